// Compiled into every program of the sanitizer builds (-DORVICA_ASAN=ON,
// -DORVICA_TSAN=ON): the environment those programs need, set before main.
//
// With no session bus named, libdbus starts one itself: Qt's D-Bus thread
// forks and the child looks for dbus-launch. A child forked from a threaded
// program under a sanitizer can wait forever on an allocator lock another
// thread held at the fork (a test hung so). "disabled:" names no bus, so
// nothing is forked and Qt goes on without one; a bus named by the caller is
// kept.
#include <cstdlib>

namespace {
const bool sessionBusNeverLaunched = setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0) == 0;
}
