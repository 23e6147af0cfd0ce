#pragma once

// Caps the C library's malloc arenas for the process. glibc gives threads up
// to eight arenas per core, each reserving 64 MB of address space and keeping
// what its threads freed; with a reader thread per source, FFmpeg's decoding
// threads and the rasteriser's, a hundred 4K recordings left the editor out of
// address space under an 8 GB limit, and the arenas alone held over a gigabyte
// of freed memory. Call it first in main, before any thread starts.
void limitAllocatorArenas();
