// The grid of the stitch: each vertex takes what the vertex pass computed
// for it (stitch360_stabflow_vertex.frag), texel (k % 640, k / 640) for
// vertex k.
layout(location = 0) in vec2 a_position;
out vec2 TexCoord_0;
out vec2 TexCoord_1;
out float weight;
uniform sampler2D vertex_positions;
uniform sampler2D vertex_weights;

void main()
{
    gl_Position = vec4(a_position, 0.0, 1.0);
    ivec2 texel = ivec2(gl_VertexID % 640, gl_VertexID / 640);
    vec4 positions = texelFetch(vertex_positions, texel, 0);
    TexCoord_0 = positions.xy;
    TexCoord_1 = positions.zw;
    weight = texelFetch(vertex_weights, texel, 0).r;
}
