/*
 * Admits a render job only while stitching, turning a prepared output into a stitching one first,
 * and picks the writer queue's next job by dropping stale ones.
 */
#include "app/WriterJobRules.h"

bool admitWriteJob(State& state, const pRenderJob& job)
{
    if (!job)
        return false;
    if (state.workMode() == State::PREPARE_TO_STITCH)
        state.changeWorkMode(State::STITCHING);
    return state.admits({State::STITCHING}, "write job", State::Refusal::LosesWork);
}

pRenderJob takeWriterJob(std::deque<pRenderJob>& queue)
{
    // Keeps at least one job, so a non-empty queue never reaches the front and pop below empty.
    while (queue.size() > 1 && !(queue.front() && queue.front()->work_mode == State::STITCHING))
        queue.pop_front();
    pRenderJob job = std::move(queue.front());
    queue.pop_front();
    return job;
}
