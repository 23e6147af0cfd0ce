#pragma once
// What the editor's and the live writer decide alike about the jobs the
// render side hands them: which are taken in the service's work mode, and
// which of the waiting ones the writer thread writes next.

#include "app/RenderJob.h"
#include "app/State.h"

#include <deque>

// The gate of writeFrame and encodeAudio: the first job after an output was
// prepared (a sound block too) starts the writing; a job is taken only while
// writing. A refused job is lost work: "state = <mode>, write job ignored".
// A null job is no job of the output and changes nothing.
bool admitWriteJob(State& state, const pRenderJob& job);

// The writer thread's pick from its non-empty queue (the queue's lock held):
// the first STITCHING job; waiting jobs of another mode are stale and
// dropped, except the last one when no STITCHING job follows it. May be null
// when a null job was queued.
pRenderJob takeWriterJob(std::deque<pRenderJob>& queue);
