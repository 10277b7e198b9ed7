#version 450
// Guest screen coordinates to clip space with w = 1, so everything is
// interpolated linearly in screen space; colours and texture coordinates
// go out multiplied by the reciprocal depth z, and the fragment shader's
// division by the interpolated z makes them perspective-correct.

layout(push_constant) uniform Constants {
    vec2 scale;
    vec2 translate;
    int flags;
    float alpha_ref;
    vec2 unused;
    vec4 vertex_fog;
    vec4 table_fog;
    vec4 clip;
} pc;

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 base;
layout(location = 3) in vec4 offset;
layout(location = 4) in float fog;

layout(location = 0) out vec4 base_z;
layout(location = 1) out vec4 offset_z;
layout(location = 2) out vec3 uv_z;
layout(location = 3) out float fog_value;
// For flat polygons: the provoking vertex's colours, not divided.
layout(location = 4) flat out vec4 flat_base;
layout(location = 5) flat out vec4 flat_offset;

void main() {
    float z = position.z;
    gl_Position = vec4(position.xy * pc.scale + pc.translate, 0.0, 1.0);
    base_z = base * z;
    offset_z = offset * z;
    uv_z = vec3(uv * z, z);
    fog_value = fog;
    flat_base = base;
    flat_offset = offset;
}
