#version 450
// Samples the image where the triangle covers it and leaves the rest of the
// target as the render pass cleared or drew it. Shrinking by more than a
// little averages an n x n grid of texels (n up to 4) so that a large
// off-screen image does not shimmer; enlarging is left to the sampler.

layout(push_constant) uniform Constants {
    vec2 scale;
    vec2 translate;
    vec2 texel;
    vec2 ratio;
    float blend;
    float pad;
} pc;

layout(set = 0, binding = 0) uniform sampler2D image;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() {
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) discard;
    // 0.05 of slack: a ratio a hair above a whole number (rounding in the
    // scale) keeps the smaller grid.
    ivec2 n = clamp(ivec2(ceil(pc.ratio - 0.05)), ivec2(1), ivec2(4));
    vec4 c;
    if (n.x == 1 && n.y == 1) {
        c = textureLod(image, uv, 0.0);
    } else {
        vec2 first = uv - (vec2(n) - 1.0) * 0.5 * pc.texel;
        c = vec4(0.0);
        for (int j = 0; j < n.y; ++j) {
            for (int i = 0; i < n.x; ++i) {
                c += textureLod(image, first + vec2(i, j) * pc.texel, 0.0);
            }
        }
        c /= float(n.x * n.y);
    }
    if (pc.blend <= 0.5) c.a = 1.0;
    colour = c;
}
