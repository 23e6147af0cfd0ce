#pragma once
// A box whose payload is a list of child boxes, possibly after a fixed-size
// prefix (the fields of a sample description), and the loader that decides
// which class each box of a file becomes.

#include <functional>
#include <memory>
#include <vector>

#include "media/Box.h"

namespace tarsin {

// Sample-entry types whose children are boxes; "NONE" and "raw " are both.
bool isVideoSampleEntry(const char type[4]);
bool isSoundSampleEntry(const char type[4]);
// One of the 23 types that are loaded as containers.
bool isContainerType(const char type[4]);

class Container : public Box {
public:
    // Boxes nested deeper than this fail to load: sizes come from the file and
    // must not drive the recursion without end.
    static constexpr int kMaxDepth = 32;

    Container();

    // The box at `position`, of whatever class fits its type, or null. `indent`
    // is the nesting depth (log indentation and the depth limit).
    static std::unique_ptr<Box> load(std::istream& in, int64_t position, int64_t end, int indent);
    // The consecutive boxes from `start` to `end` into `boxes`. False (and no
    // boxes) when one of them fails to load; true with no boxes for an empty range.
    static bool loadMultiple(std::istream& in, int64_t start, int64_t end, int indent,
                             std::vector<std::unique_ptr<Box>>& boxes);

    // Appends `box` unless a child of the same type exists; "uuid" boxes may repeat.
    bool add(std::unique_ptr<Box> box);
    // Moves the children of `other` in, in order, with add; false at the first
    // that is refused (those before it stay moved).
    virtual bool merge(Container& other);
    // Removes every descendant named `type`.
    void remove(const char* type);
    // Removes every descendant for which `match` holds.
    void removeIf(const std::function<bool(const Box&)>& match);
    // Recomputes `contentSize` down the tree.
    void resize();

    bool save(std::istream& in, std::ostream& out, int64_t delta, int indent) override;
    void print(const std::string& prefix) const override;

    uint32_t prefixSize = 0;
    std::vector<std::unique_ptr<Box>> children;
};

}  // namespace tarsin
