// First half of the stitch: the grid's lens positions and weight as the
// rasteriser interpolates them, stored per pixel (32-bit floats, exact) for
// the sampling half (stitch360_stabflow.frag).
in vec2 TexCoord_0;
in vec2 TexCoord_1;
in float weight;
layout(location = 0) out vec4 positions;
layout(location = 1) out float lensWeight;

void main()
{
    positions = vec4(TexCoord_0, TexCoord_1);
    lensWeight = weight;
}
