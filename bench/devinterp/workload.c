/* A compiled guest workload for the interpreter benchmark: integer loops,
   block copies, data-dependent branches, calls and some single-precision
   floating point, as the cross compiler emits them at -O0. */

typedef unsigned int u32;

static u32 buf_a[256];
static u32 buf_b[256];
static unsigned char bytes[512];
float fv[64];

static void copy_words(u32* d, const u32* s, int n) {
    for (int i = 0; i < n; ++i) d[i] = s[i];
}

static void copy_bytes(unsigned char* d, const unsigned char* s, int n) {
    while (n-- > 0) *d++ = *s++;
}

static u32 mix(u32 h, u32 v) {
    if (v & 1) return (h ^ v) * 16777619u;
    return h + (v >> 3);
}

static u32 step(u32 h, u32 v) {
    switch (v & 3) {
    case 0: return h ^ 0x55;
    case 1: return h + 7;
    case 2: return h - 3;
    default: return (h << 5) | (h >> 27);
    }
}

static float dot(const float* a, int n) {
    float acc = 0.0f;
    for (int i = 0; i < n; ++i) acc += a[i] * a[i];
    return acc;
}

u32 work(int iterations) {
    u32 h = 2166136261u;
    for (int k = 0; k < iterations; ++k) {
        for (int i = 0; i < 256; ++i) buf_a[i] = h ^ ((u32)i * 2654435761u);
        copy_words(buf_b, buf_a, 256);
        copy_bytes(bytes, (const unsigned char*)buf_b, 512);
        for (int i = 0; i < 256; ++i) h = step(mix(h, buf_b[i]), bytes[i]);
        for (int i = 0; i < 64; ++i) fv[i] = (float)(bytes[i] & 0x7F) * 0.5f;
        h += (u32)dot(fv, 64);
    }
    return h;
}
