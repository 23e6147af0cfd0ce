#pragma once
// The figures an export's progress dialog shows: the share done, the export
// rate measured over blocks of progress reports, and the time left.

#include <QtGlobal>

namespace export_rate {

// Progress reports per measured block.
constexpr int kBlock = 30;

// Whole percent of the range start..end that frame `cur` has reached.
// Callers pass start < end and cur >= start.
int percent(long start, long end, long cur);

// The rate (frames per second) after a block of kBlock reports that took
// `blockMs` ms, given the rate so far: the block's own rate for the first
// block, later 10 % of it blended into the rate so far. A block of 0 ms has
// no measurable rate and leaves the rate as it was.
double blend(double fps, qint64 blockMs, bool firstBlock);

// Seconds until frame `end` at `fps`; 0 without a positive rate (the
// dialogs then hide time and rate).
double secondsLeft(long end, long cur, double fps);

}  // namespace export_rate
