// The grid vertices' work as one fragment per vertex: a 640 x 320 target
// whose texel (j, i) holds vertex 640 i + j's lens positions and weight.
// The rasteriser's threads share it, where vertex programs run on one.
uniform sampler2D grid_positions;
layout(location = 0) out vec4 positions;
layout(location = 1) out float lensWeight;

void main()
{
    vec2 position = texelFetch(grid_positions, ivec2(gl_FragCoord.xy), 0).rg;
    vec2 texCoord0;
    vec2 texCoord1;
    stitchVertex(position, texCoord0, texCoord1, lensWeight);
    positions = vec4(texCoord0, texCoord1);
}
