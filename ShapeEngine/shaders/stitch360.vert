layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aTexCoord_0;
layout(location = 2) in vec2 aTexCoord_1;
layout(location = 3) in float weight_in;
out vec2 TexCoord_0;
out vec2 TexCoord_1;
out float weight;

void main()
{
    gl_Position = vec4(aPos, 1.0);
    TexCoord_0 = aTexCoord_0;
    TexCoord_1 = aTexCoord_1;
    weight = weight_in;
}
