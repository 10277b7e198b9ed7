#version 450
// A modifier-volume triangle: the geometry's position transform.

layout(push_constant) uniform Constants {
    vec2 scale;
    vec2 translate;
    int flags;
    float shade;
} pc;

layout(location = 0) in vec3 position;
layout(location = 0) out float z;

void main() {
    gl_Position = vec4(position.xy * pc.scale + pc.translate, 0.0, 1.0);
    z = position.z;
}
