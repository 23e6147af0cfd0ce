#pragma once
// The root of the MP4 box tree: the whole file as a list of top-level boxes.
// Saving it writes a new file in which every chunk offset follows the media
// data it points into (the mdat that holds it) to its new place.

#include <istream>
#include <memory>
#include <ostream>

#include "media/Container.h"

namespace tarsin {

class Mpeg4Container : public Container {
public:
    Mpeg4Container();

    // Loads the file open in `in` (binary, positioned at its end, which gives
    // the file size). Null when a box fails to load or moov or mdat is missing.
    static std::unique_ptr<Mpeg4Container> load(std::istream& in);

    // Writes the whole file; `delta` and `indent` are not used (pass 0). Chunk
    // offsets that would no longer fit 32 bits are written as co64.
    bool save(std::istream& in, std::ostream& out, int64_t delta, int indent) override;
    // Two files cannot be merged box by box: prints "Cannot merge mpeg4 files"
    // to standard error and returns false, leaving both trees as they are. It
    // does not end the process, which would stop the caller and report success.
    bool merge(Container& other) override;
    void print(const std::string& prefix) const override;

    Box* moovBox = nullptr;         // the last top-level "moov"
    Box* freeBox = nullptr;         // the last top-level "free"
    Box* ftypBox = nullptr;         // the last top-level "ftyp"
    Box* firstMdatBox = nullptr;    // the first top-level "mdat"
    int64_t firstMdatPosition = 0;  // input offset of that mdat's payload

private:
    // Where the payload of each top-level mdat goes with the children as they are now.
    MediaMoves mediaMoves() const;
};

}  // namespace tarsin
