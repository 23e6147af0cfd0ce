layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_texcoord;
out vec2 TexCoord;

void main()
{
    TexCoord = a_texcoord;
    gl_Position = vec4(a_position, 1.0);
}
