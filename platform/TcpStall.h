#pragma once
// Linux stand-in for a connection's stall limit: a library that opens its
// own TCP connections (FFmpeg's RTMP) gives no handle to them, so the
// connections a call made are found among the process's sockets, by
// comparing them before and after it, and get TCP_USER_TIMEOUT. The kernel
// then ends such a connection once the data sent on it stays unacknowledged,
// or cannot be sent for a peer's zero window (a server that stopped
// reading), for the time given; the next write fails.

#include <chrono>
#include <set>

namespace tarsin::platform {

// The identities (socket inode numbers) of the process's open sockets now.
std::set<unsigned long> openSockets();

// Gives the stall limit to every TCP connection of the process that is not
// in `before` and whose peer listens on `peerPort`. Returns how many got it.
int limitStalls(const std::set<unsigned long>& before, int peerPort, std::chrono::milliseconds limit);

}  // namespace tarsin::platform
