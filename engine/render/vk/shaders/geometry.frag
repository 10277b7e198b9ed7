#version 450
// One PowerVR pixel: base and offset colour, the texture with one of the
// four shading instructions, fog, the punch-through alpha test and the
// outside tile clip. The depth written is a logarithm of the reciprocal
// depth, so that the whole range the guest uses keeps its precision.
//
// The discards come last, after the texture was sampled: a fragment that
// leaves early would spoil its neighbours' derivatives and so their mipmap
// level.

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

layout(set = 0, binding = 0) uniform sampler2D tex;

layout(location = 0) in vec4 base_z;
layout(location = 1) in vec4 offset_z;
layout(location = 2) in vec3 uv_z;
layout(location = 3) in float fog_value;
layout(location = 4) flat in vec4 flat_base;
layout(location = 5) flat in vec4 flat_offset;

layout(location = 0) out vec4 colour;

const int kTextured = 1 << 2;
const int kIgnoreTextureAlpha = 1 << 3;
const int kOffset = 1 << 4;
const int kAlphaTest = 1 << 5;
const int kVertexAlpha = 1 << 6;
const int kClipOutside = 1 << 9;
const int kFlat = 1 << 10;

void main() {
    int flags = pc.flags;
    // One division for every perspective-corrected value: a software
    // device pays for each.
    float w = 1.0 / uv_z.z;
    bool flat_shaded = (flags & kFlat) != 0;
    vec4 base = flat_shaded ? flat_base : base_z * w;
    if ((flags & kVertexAlpha) == 0) base.a = 1.0;

    int fog = (flags >> 7) & 3;
    vec4 c = fog == 3 ? vec4(pc.table_fog.rgb, fog_value) : base;
    if ((flags & kTextured) != 0) {
        vec4 t = texture(tex, uv_z.xy * w);
        if ((flags & kIgnoreTextureAlpha) != 0) t.a = 1.0;
        int shading = flags & 3;
        if (shading == 0) {
            c = t;  // decal
        } else if (shading == 1) {
            c = vec4(t.rgb * base.rgb, t.a);  // modulate
        } else if (shading == 2) {
            c = vec4(mix(base.rgb, t.rgb, t.a), base.a);  // decal alpha
        } else {
            c = t * base;  // modulate alpha
        }
    }
    if ((flags & kOffset) != 0) {
        vec4 offset = flat_shaded ? flat_offset : offset_z * w;
        c.rgb += offset.rgb;
        // Vertex fog: the offset colour's alpha is the fog's share.
        if (fog == 1) c.rgb = mix(c.rgb, pc.vertex_fog.rgb, clamp(offset.a, 0.0, 1.0));
    }
    if (fog == 0) c.rgb = mix(c.rgb, pc.table_fog.rgb, clamp(fog_value, 0.0, 1.0));

    if ((flags & kAlphaTest) != 0) {
        // Punch-through compares 8-bit alphas; compared as whole steps, a
        // value equal to the reference passes whatever the rounding.
        if (floor(c.a * 255.0 + 0.5) < floor(pc.alpha_ref * 255.0 + 0.5)) discard;
        c.a = 1.0;
    }
    if ((flags & kClipOutside) != 0 && gl_FragCoord.x >= pc.clip.x && gl_FragCoord.x < pc.clip.z &&
        gl_FragCoord.y >= pc.clip.y && gl_FragCoord.y < pc.clip.w) {
        discard;
    }
    colour = clamp(c, 0.0, 1.0);
    gl_FragDepth = log2(1.0 + max(100000.0 * uv_z.z, -0.999999)) / 34.0;
}
