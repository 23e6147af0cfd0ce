// Redraws one lens image through its ray grid, each ray turned by the
// rotation of its image row band, then projected through the fisheye model.
layout(location = 0) in vec3 pt_pos;
layout(location = 1) in vec2 pt_tex;
layout(location = 2) in vec3 draw_pos;
layout(location = 3) in vec2 draw_tex;
out vec2 TexCoord;
uniform int n_grids;
uniform mat3 row_rotations[80];
uniform float dst_shift;
uniform float src_shift;
uniform mat3 rotation;
uniform float distortion[4];
uniform float intrinsics[4];
uniform float size[2];

void main()
{
    int row = int(floor(pt_tex.y * float(n_grids - 1) + 0.5));
    vec3 P = rotation * (row_rotations[row] * pt_pos);
    float r = length(P);
    float theta = acos(P.z / r);
    float t2 = theta * theta;
    float thetaD = theta * (1.0 + t2 * (distortion[0] + t2 * (distortion[1] + t2 * (distortion[2] + t2 * distortion[3]))));
    float rho = intrinsics[0] * thetaD;
    float l = sqrt(P.x * P.x + P.y * P.y);
    if (l == 0.0)
        l = 1.0;
    float x = intrinsics[1] + rho * P.x / l;
    float y = intrinsics[2] + rho * P.y / l;
    if (int(intrinsics[3] + 0.5) == 1)
        y = size[1] - y;
    x /= size[0];
    y /= size[1];
    gl_Position = vec4((2.0 * x - 1.0) * 0.5 + dst_shift, 2.0 * y - 1.0, 0.0, 1.0);
    TexCoord = vec2(draw_tex.x * 0.5 + src_shift, draw_tex.y);
}
