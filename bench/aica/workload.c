/* A sound driver's inner work for the ARM7 benchmark: eight voices stepped
 * through a wave table at fractional pitch, enveloped, panned and mixed into
 * a stereo block, then clamped and hashed. 8-bit and 32-bit data only: the
 * sound CPU has no unsigned halfword transfers. No division (no libgcc). */

typedef unsigned int u32;
typedef int s32;
typedef signed char s8;

#define VOICES 8
#define FRAMES 64
#define WAVE 1024

struct voice {
    u32 pos;
    u32 step;
    s32 left;
    s32 right;
    u32 env;
    u32 decay;
};

static s8 wave[WAVE];
static s32 mix[2 * FRAMES];
static struct voice voices[VOICES];

static void init(void) {
    u32 seed = 12345;
    for (u32 i = 0; i < WAVE; ++i) {
        seed = seed * 1103515245u + 12345u;
        wave[i] = (s8)(seed >> 24);
    }
    for (u32 v = 0; v < VOICES; ++v) {
        voices[v].pos = v << 12;
        voices[v].step = 0x1000 + v * 0x321;
        voices[v].left = 40 + (s32)v * 7;
        voices[v].right = 90 - (s32)v * 5;
        voices[v].env = 0xFFFF;
        voices[v].decay = 3 + v;
    }
}

static u32 frame(void) {
    for (u32 f = 0; f < 2 * FRAMES; ++f) mix[f] = 0;
    for (u32 v = 0; v < VOICES; ++v) {
        struct voice* p = &voices[v];
        for (u32 f = 0; f < FRAMES; ++f) {
            const s32 s = wave[(p->pos >> 12) & (WAVE - 1)];
            const s32 e = (s * (s32)(p->env >> 8)) >> 8;
            mix[2 * f] += e * p->left;
            mix[2 * f + 1] += e * p->right;
            p->pos += p->step;
            p->env -= p->decay;
            if ((s32)p->env < 0x1000) p->env = 0xFFFF;
        }
    }
    u32 sum = 0;
    for (u32 f = 0; f < 2 * FRAMES; ++f) {
        s32 x = mix[f] >> 6;
        if (x > 32767) x = 32767;
        if (x < -32768) x = -32768;
        sum = sum * 31 + (u32)x;
    }
    return sum;
}

u32 work(u32 n) {
    init();
    u32 h = 0;
    for (u32 i = 0; i < n; ++i) h ^= frame() + i;
    return h;
}
