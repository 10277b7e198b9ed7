#version 450
// Modifier volumes write only stencil, except the final pass: black with
// alpha 1 - shadow, blended by source alpha, leaves shadow times the colour
// that was there.

layout(push_constant) uniform Constants {
    vec2 scale;
    vec2 translate;
    int flags;
    float shade;
} pc;

layout(location = 0) in float z;
layout(location = 0) out vec4 colour;

void main() {
    colour = vec4(0.0, 0.0, 0.0, pc.shade);
    gl_FragDepth = log2(1.0 + max(100000.0 * z, -0.999999)) / 34.0;
}
