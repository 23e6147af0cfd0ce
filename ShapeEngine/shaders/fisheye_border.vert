// Fades each lens of a side-by-side frame out towards the rim of its image
// circle. Border coordinates: (2s, t), the left lens in x 0..1, the right in 1..2.
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_texcoord;
out vec2 TexCoord;
out float weight;
uniform float center_0[2];
uniform float center_1[2];
uniform float rads_0[2];
uniform float rads_1[2];

void main()
{
    TexCoord = a_texcoord;
    vec2 p = vec2(2.0 * a_texcoord.x, a_texcoord.y);
    bool left = a_texcoord.x < 0.5;
    vec2 centre = left ? vec2(center_0[0], center_0[1]) : vec2(center_1[0], center_1[1]);
    vec2 rads = left ? vec2(rads_0[0], rads_0[1]) : vec2(rads_1[0], rads_1[1]);
    float rad = distance(p, centre);
    if (rad < rads.x)
        weight = 1.0;
    else if (rad > rads.y)
        weight = 0.0;
    else
        weight = 1.0 - (rad - rads.x) / (rads.y - rads.x);
    gl_Position = vec4(a_position, 1.0);
}
