#version 450
// One triangle that covers the target: vertex i has uv ((i << 1) & 2, i & 2),
// that is (0, 0), (2, 0), (0, 2); the part of uv inside 0..1 is the image,
// scaled about the centre of the target.

layout(push_constant) uniform Constants {
    vec2 scale;
    vec2 translate;
    vec2 texel;
    vec2 ratio;
    float blend;
    float pad;
} pc;

layout(location = 0) out vec2 uv;

void main() {
    uv = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4((uv * 2.0 - 1.0) * pc.scale + pc.translate, 0.0, 1.0);
}
