// Packs a W x H picture into a W x 1.5H single-channel target: luma in the
// lower two thirds (GL order), U and V side by side above it.
in vec2 TexCoord;
out float color;
uniform sampler2D texture0;

void main()
{
    float s = TexCoord.x;
    float t = TexCoord.y;
    if (t < 2.0 / 3.0) {
        vec3 c = texture(texture0, vec2(s, t * 1.5)).rgb;
        color = 0.257 * c.r + 0.504 * c.g + 0.098 * c.b + 0.062745;
    } else if (s < 0.5) {
        vec3 c = texture(texture0, vec2(2.0 * s, 3.0 * t - 2.0)).rgb;
        color = -0.148 * c.r - 0.291 * c.g + 0.439 * c.b + 0.5;
    } else {
        vec3 c = texture(texture0, vec2(2.0 * s - 1.0, 3.0 * t - 2.0)).rgb;
        color = 0.439 * c.r - 0.368 * c.g - 0.071 * c.b + 0.5;
    }
}
