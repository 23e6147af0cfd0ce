#pragma once
// Mesh: an indexed triangle list as the render passes draw it. The floats per
// vertex are a convention between a builder and the pass that draws it; the
// flat builders use five (x, y, z, s, t) with x, y in [-1, 1] (y = -1 at the
// bottom of the target), z = 0, and (s, t) a texture position in [0, 1].

#include <cstdint>
#include <vector>

struct Mesh {
    std::vector<float> vertices;
    std::vector<int32_t> indices;
};
