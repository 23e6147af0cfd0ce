#include "base/allocator_arenas.h"

#include <malloc.h>

namespace {

// Few enough for the address space, enough that the threads decoding and
// drawing at once seldom wait for one another.
constexpr int kArenas = 4;

}  // namespace

void limitAllocatorArenas()
{
    mallopt(M_ARENA_MAX, kArenas);
}
