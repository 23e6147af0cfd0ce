// The panorama's sphere seen through a look-at rotation and a lens of
// 3473.92 x fov_ratio x tan(theta) pixels (3840 reference width); vertices
// more than 90 degrees off the view centre are moved out of the clip volume.
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aTexCoord;
out vec2 TexCoord;
uniform mat4 model;
uniform mat4 view;
uniform mat4 projection;
uniform float fov_ratio;
uniform int width;
uniform int height;

void main()
{
    vec4 e = view * vec4(aPos, 1.0);
    float r = length(e.xyz);
    float theta = acos(e.z / r);
    float phi = atan(-e.y, e.x);
    float rho = 1357.0 * (float(width) / 1500.0) * fov_ratio * tan(theta);
    float x = float(width / 2) + rho * cos(phi);
    float y = float(height / 2) + rho * sin(phi);
    vec3 position = vec3(x / float(width / 2) - 1.0, y / float(height / 2) - 1.0, 0.0);
    if (theta > 3.1415926 / 2.0)
        position = vec3(0.0, 0.0, -1000.0);
    gl_Position = vec4(position, 1.0);
    TexCoord = aTexCoord;
}
