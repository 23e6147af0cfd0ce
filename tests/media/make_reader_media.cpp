// Makes the reader tests' clips and ffmpeg's reference decodes of them once per build
// tree: the set-up of the ctest fixture "ReaderMedia".

#include "tests/media/ReaderMedia.h"

int main()
{
    reader_media::makeAll();
    return reader_media::makeFailures() == 0 ? 0 : 1;
}
