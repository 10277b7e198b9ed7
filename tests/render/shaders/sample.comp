#version 450
// Reads a texture through its descriptor set, so the tests see on the
// device what the renderer's shaders will see: mode 0 samples it with its
// sampler at given coordinates and levels of detail; mode 1 fetches every
// texel of one level, row by row.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform sampler2D tex;

struct Probe {
    vec2 uv;
    float lod;
    float unused;
};
layout(set = 1, binding = 0, std430) readonly buffer Probes { Probe probes[]; };
layout(set = 1, binding = 1, std430) writeonly buffer Results { vec4 results[]; };

layout(push_constant) uniform Job {
    uint mode;
    uint count;
    uint width;
    int level;
} job;

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= job.count) return;
    if (job.mode == 0) {
        results[i] = textureLod(tex, probes[i].uv, probes[i].lod);
    } else {
        results[i] = texelFetch(tex, ivec2(i % job.width, i / job.width), job.level);
    }
}
