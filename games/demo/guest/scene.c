/* The demo's scene, what its frame loop draws, set up once here: the
 * textures read off the disc (SCENE.TEX) and put into video memory three
 * ways (channel-2 DMA, the store queues through the direct texture path, CPU
 * stores), their palettes, the video output (640 x 480 progressive from two
 * RGB565 framebuffers), the background, table fog, the modifier volumes'
 * shading and the tile accelerator's region array; then the display list's
 * fixed part and every step of the moving sprite, built once in main RAM.
 * Each frame the phases at fixed addresses (entry.s) only send them to the
 * tile accelerator, start the render and swap the framebuffers.
 *
 * The display list: in the opaque list a textured floor under table fog,
 * six textured quads (twiddled, vector-quantised, 4- and 8-bit palette,
 * mipmapped at two sizes, a stride texture), a flat, a Gouraud, a
 * floating-colour and an intensity polygon, and the marker the pad moves
 * (pad.c); in the opaque modifier-volume
 * list one closed volume that shades the polygons marked for it; in the
 * translucent list three overlapping polygons sent out of depth order; and
 * in the punch-through list a sprite that turns and moves every frame.
 *
 * Coordinates are worked out in 16.16 fixed point and stored as the
 * single-precision bit patterns the tile accelerator reads. Depths are the
 * reciprocal depth the hardware compares: larger is nearer. */
#include "demo.h"

/* PowerVR registers, by offset from PVR. */
#define PVR 0xA05F8000u
#define PVR_REG(off) REG32(PVR + (off))
#define FB_R_CTRL 0x044u
#define FB_W_CTRL 0x048u
#define FB_W_LINESTRIDE 0x04Cu
#define FB_R_SOF1 0x050u
#define FB_R_SOF2 0x054u
#define FB_R_SIZE 0x05Cu
#define FB_W_SOF1 0x060u
#define FB_X_CLIP 0x068u
#define FB_Y_CLIP 0x06Cu
#define FPU_SHAD_SCALE 0x074u
#define FPU_PARAM_CFG 0x07Cu
#define ISP_BACKGND_D 0x088u
#define ISP_BACKGND_T 0x08Cu
#define FOG_COL_RAM 0x0B0u
#define FOG_COL_VERT 0x0B4u
#define FOG_DENSITY 0x0B8u
#define FOG_CLAMP_MAX 0x0BCu
#define FOG_CLAMP_MIN 0x0C0u
#define SPG_HBLANK_INT 0x0C8u
#define SPG_VBLANK_INT 0x0CCu
#define SPG_CONTROL 0x0D0u
#define SPG_HBLANK 0x0D4u
#define SPG_LOAD 0x0D8u
#define SPG_VBLANK 0x0DCu
#define SPG_WIDTH 0x0E0u
#define TEXT_CONTROL 0x0E4u
#define VO_STARTX 0x0ECu
#define VO_STARTY 0x0F0u
#define PAL_RAM_CTRL 0x108u
#define PT_ALPHA_REF 0x11Cu
#define FOG_TABLE 0x200u
#define PALETTE_RAM 0x1000u

/* Video memory as the CPU sees it: the 64-bit path (textures) and the
 * 32-bit path (everything else); the direct texture path for the store
 * queues. */
#define VRAM64 0xA4000000u
#define VRAM32 0xA5000000u
#define TEX_PATH 0x11000000u

/* Channel 2 of the SH-4's DMA controller and the Holly side of it. */
#define DMAOR 0xFFA00040u
#define SAR2 0xFFA00020u
#define DMATCR2 0xFFA00028u
#define CHCR2 0xFFA0002Cu
#define SB_C2DSTAT 0xA05F6800u
#define SB_C2DLEN 0xA05F6804u
#define SB_C2DST 0xA05F6808u
#define SB_LMMODE0 0xA05F6884u

/* SCENE.TEX: "STEX", the counts, then the records (make_textures.py). */
#define TEX_MAGIC 0x58455453u
#define TEX_COUNT 7u
#define PALETTE_COUNT 2u
#define TEX_RECORD(i) (BUF_TEX + 16u + 32u * (i))
#define PALETTE_RECORD(i) (BUF_TEX + 16u + 32u * TEX_COUNT + 16u * (i))
/* The textures in the file's order. */
#define TEX_TWIDDLED 0u
#define TEX_VQ 1u
#define TEX_PAL4 2u
#define TEX_PAL8 3u
#define TEX_MIPMAP 4u
#define TEX_STRIDE 5u
#define TEX_PUNCH 6u

/* Parameter control words. */
#define PCW_POLYGON 0x80000000u
#define PCW_SPRITE 0xA0000000u
#define PCW_VERTEX 0xE0000000u
#define PCW_END_OF_STRIP 0x10000000u
#define PCW_LIST(l) ((u32)(l) << 24)
#define PCW_SHADOW 0x80u
#define PCW_FLOAT 0x10u
#define PCW_INTENSITY 0x20u
#define PCW_TEXTURE 0x08u
#define PCW_OFFSET 0x04u
#define PCW_GOURAUD 0x02u
#define PCW_UV16 0x01u
#define LIST_OPAQUE 0u
#define LIST_OPAQUE_MOD 1u
#define LIST_TRANSLUCENT 2u
#define LIST_PUNCH_THROUGH 4u
/* ISP/TSP instruction words: depth test greater-or-equal (nearer or as
 * near passes), no culling; the polygon's kind as its header says. */
#define ISP_GEQUAL 0xC0000000u
#define ISP_NO_Z_WRITE 0x04000000u
#define ISP_TEXTURE 0x02000000u
#define ISP_OFFSET 0x01000000u
#define ISP_GOURAUD 0x00800000u
#define ISP_UV16 0x00400000u
#define MODVOL_INSIDE_LAST 0x20000000u /* the volume's last triangle */
/* TSP words: blending, fog, filtering, shading and the texture's size. */
#define TSP_ONE_ZERO 0x20000000u      /* source times one, destination times zero */
#define TSP_ALPHA_BLEND 0x94000000u   /* source alpha, one minus source alpha */
#define TSP_FOG_TABLE 0x00000000u
#define TSP_FOG_NONE 0x00800000u
#define TSP_USE_ALPHA 0x00100000u
#define TSP_BILINEAR 0x00002000u
#define TSP_MIP_ADJUST_1 0x00000400u
#define TSP_MODULATE 0x00000040u

#define FX(n) ((s32)((u32)(n) << 16)) /* an integer in 16.16 */
#define F32_ONE 0x3F800000u

/* sin(k pi / 32) in 16.16 for k = 0-16: a quarter turn in 16 steps. */
static const s32 kSin[17] = {0,     6424,  12785, 19024, 25080, 30893, 36410, 41576, 46341,
                             50660, 54491, 57798, 60547, 62714, 64277, 65220, 65536};

/* sin of a 64th of a turn, 16.16. */
static s32 sin64(u32 i) {
    u32 j = i & 15;
    switch ((i >> 4) & 3) {
    case 0: return kSin[j];
    case 1: return kSin[16 - j];
    case 2: return -kSin[j];
    default: return -kSin[16 - j];
    }
}

/* The single-precision bit pattern of v / 65536; below 2^-16 in size it is
 * not exact, above 256 the fraction is cut to 24 significant bits. */
static u32 fx(s32 v) {
    u32 sign = 0;
    u32 m;
    u32 e = 134; /* a 24-bit m, read as m * 2^-16, is 1.f * 2^7 */
    if (v == 0) return 0;
    if (v < 0) {
        sign = 0x80000000u;
        v = -v;
    }
    m = (u32)v;
    while (m >= 0x1000000u) {
        m >>= 1;
        e++;
    }
    while (m < 0x800000u) {
        m <<= 1;
        e--;
    }
    return sign | (e << 23) | (m & 0x7FFFFFu);
}

/* ---- video memory ---- */

/* A texture by channel 2: from main RAM to the 64-bit texture path (SB_LMMODE0
 * 0), 32 bytes a burst; waits for the transfer's end. */
static int ch2_texture(u32 vram, u32 src, u32 bytes) {
    REG32(DMAOR) = 0x8201;    /* on, on-demand transfers from Holly */
    REG32(SAR2) = src & 0x1FFFFFE0u;
    REG32(DMATCR2) = bytes >> 5;
    REG32(CHCR2) = 0x12C1;    /* source counts up, 32-byte units, external request, on */
    REG32(SB_LMMODE0) = 0;
    REG32(SB_C2DSTAT) = TEX_PATH | vram;
    REG32(SB_C2DLEN) = bytes;
    REG32(SB_C2DST) = 1;
    return wait_holly(IRQ_CH2_END);
}

/* Reads SCENE.TEX off the disc, by DMA, into BUF_TEX; its size, or 0. */
static u32 read_textures(void) {
    u32 fad;
    u32 size;
    u32 got;
    if (REG32(STATE_ROOT_SIZE) == 0 || !find_file(REG32(STATE_ROOT_SIZE), "SCENE.TEX", &fad, &size) ||
        size > BUF_TEX_BYTES) {
        say("scene: SCENE.TEX is missing\n");
        return 0;
    }
    got = gd_read(fad, (size + 2047) >> 11, BUF_TEX, 1);
    say("scene: SCENE.TEX, ");
    say_dec(size);
    say(" bytes by DMA (");
    say_dec(got);
    say(" read), fnv-1a ");
    say_hex(fnv((const u8*)BUF_TEX, size), 8);
    say("\n");
    if (REG32(BUF_TEX) != TEX_MAGIC || REG32(BUF_TEX + 4) != TEX_COUNT || REG32(BUF_TEX + 8) != PALETTE_COUNT) {
        say("scene: SCENE.TEX is no texture file\n");
        return 0;
    }
    return size;
}

/* Whether a piece of the file lies inside it. */
static int inside(u32 offset, u32 bytes, u32 size) { return offset <= size && bytes <= size - offset; }

/* Puts the textures and palettes into video memory, each texture by the
 * next of the three ways in turn, and reads everything back through the
 * 64-bit path and the palette RAM. */
static int upload_textures(u32 size, u32* tcw) {
    u32 by[3];
    u32 method = 0;
    u32 entries = 0;
    int same = 1;
    u32 i;
    u32 j;
    by[0] = 0;
    by[1] = 0;
    by[2] = 0;
    for (i = 0; i < TEX_COUNT; i++) {
        const u32* r = (const u32*)TEX_RECORD(i);
        u32 vram = (r[2] & 0x1FFFFFu) << 3;
        u32 src = BUF_TEX + r[4];
        u32 bytes = (r[5] + 31) & ~31u; /* the file pads every piece to 32 bytes */
        if (!inside(r[4], bytes, size) || (r[4] & 31) != 0 || vram + bytes > FB0_ADDRESS) {
            say("scene: a texture lies outside SCENE.TEX\n");
            return 0;
        }
        tcw[i] = r[2];
        if (method == 0) {
            if (!ch2_texture(vram, src, bytes)) same = 0;
        } else if (method == 1) {
            sq_copy(TEX_PATH + vram, (const void*)src, bytes >> 5);
        } else {
            for (j = 0; j < bytes; j += 4) REG32(VRAM64 + vram + j) = REG32(src + j);
        }
        by[method]++;
        method = method == 2 ? 0 : method + 1;
        for (j = 0; j < bytes; j += 4) {
            if (REG32(VRAM64 + vram + j) != REG32(src + j)) same = 0;
        }
    }
    for (i = 0; i < PALETTE_COUNT; i++) {
        const u32* r = (const u32*)PALETTE_RECORD(i);
        if (r[0] > 1024 || r[1] > 1024 - r[0] || !inside(r[2], 4 * r[1], size)) {
            say("scene: a palette lies outside SCENE.TEX\n");
            return 0;
        }
        for (j = 0; j < r[1]; j++) PVR_REG(PALETTE_RAM + 4 * (r[0] + j)) = REG32(BUF_TEX + r[2] + 4 * j);
        for (j = 0; j < r[1]; j++) {
            if (PVR_REG(PALETTE_RAM + 4 * (r[0] + j)) != REG32(BUF_TEX + r[2] + 4 * j)) same = 0;
        }
        entries += r[1];
    }
    PVR_REG(PAL_RAM_CTRL) = 3; /* ARGB8888 */
    /* The stride texture's line length, in 32-texel units. */
    PVR_REG(TEXT_CONTROL) = ((const u32*)TEX_RECORD(TEX_STRIDE))[6] >> 5;

    say("scene: ");
    say_dec(TEX_COUNT);
    say(" textures, ");
    say_dec(by[0]);
    say(" by channel-2 DMA, ");
    say_dec(by[1]);
    say(" through the store queues, ");
    say_dec(by[2]);
    say(" by the CPU, and ");
    say_dec(entries);
    say(same ? " palette entries; video memory reads back the same\n"
             : " palette entries; video memory reads back otherwise\n");
    return 1;
}

/* ---- the video output and the renderer's fixed state ---- */

static void video_on(void) {
    /* 640 x 480 progressive: 525 lines of 858 pixels at the 27 MHz pixel
     * clock, blank from line 520 to line 40, the vertical-blank interrupt
     * in at line 520 and out at line 21. */
    PVR_REG(SPG_HBLANK_INT) = 0x03450000u;
    PVR_REG(SPG_VBLANK_INT) = 0x00150208u;
    PVR_REG(SPG_CONTROL) = 0x00000100u;
    PVR_REG(SPG_HBLANK) = 0x007E0345u;
    PVR_REG(SPG_LOAD) = 0x020C0359u;
    PVR_REG(SPG_VBLANK) = 0x00280208u;
    PVR_REG(SPG_WIDTH) = 0x07F1933Fu;
    PVR_REG(VO_STARTX) = 0x000000A8u;
    PVR_REG(VO_STARTY) = 0x00280028u;
    /* Shown: RGB565, 320 32-bit units by 480 lines, one line after the
     * other (a line modulo of 1). */
    PVR_REG(FB_R_SIZE) = (1u << 20) | (479u << 10) | 319u;
    PVR_REG(FB_R_SOF1) = FB0_ADDRESS;
    PVR_REG(FB_R_SOF2) = FB0_ADDRESS;
    PVR_REG(FB_R_CTRL) = 0x00800005u; /* on, RGB565, the 27 MHz pixel clock */
    /* Drawn: RGB565 (pack mode 1), 640 pixels a line (in 8-byte units). */
    PVR_REG(FB_W_CTRL) = 1;
    PVR_REG(FB_W_LINESTRIDE) = 640 * 2 / 8;
    PVR_REG(FB_W_SOF1) = FB1_ADDRESS;
    PVR_REG(FB_X_CLIP) = 639u << 16;
    PVR_REG(FB_Y_CLIP) = 479u << 16;
}

/* The fog table's value at entry i: entry 16 e + f holds depth times
 * density 2^e (1 + f / 16). Dense fog from 64 (entry 96, the floor's
 * horizon at depth 0.25) down, none from 2^7 x 1.8 (entry 125) up. */
static u32 fog_at(u32 i) {
    if (i < 96) return 200;
    if (i >= 125) return 0;
    return 200 - 7 * (i - 96);
}

static void renderer_state(void) {
    u32 tag = VRAM32 + PARAM_BASE_ADDRESS + BACKGROUND_TAG_OFFSET;
    u32 i;
    /* The background: a Gouraud-shaded polygon in the parameters' format,
     * three vertices of x, y, z and a packed colour (one word to skip after
     * z), dark at the top and lighter at the bottom. */
    REG32(tag) = ISP_GOURAUD;
    REG32(tag + 4) = TSP_ONE_ZERO | TSP_FOG_NONE;
    REG32(tag + 8) = 0;
    for (i = 0; i < 3; i++) {
        u32 v = tag + 12 + 16 * i;
        REG32(v) = i == 1 ? fx(FX(640)) : 0;
        REG32(v + 4) = i == 2 ? fx(FX(480)) : 0;
        REG32(v + 8) = 0x38D1B717u; /* 0.0001 */
        REG32(v + 12) = i == 2 ? 0xFF4070A0u : 0xFF102040u;
    }
    PVR_REG(ISP_BACKGND_D) = 0x38D1B717u;
    PVR_REG(ISP_BACKGND_T) = (1u << 24) | (BACKGROUND_TAG_OFFSET << 1); /* skip 1; the tag in words */

    /* Table fog: density 1.0 x 2^8, a blue-grey colour, no clamping. */
    PVR_REG(FOG_COL_RAM) = 0x00607080u;
    PVR_REG(FOG_COL_VERT) = 0x00607080u;
    PVR_REG(FOG_DENSITY) = 0x00008008u;
    PVR_REG(FOG_CLAMP_MAX) = 0xFFFFFFFFu;
    PVR_REG(FOG_CLAMP_MIN) = 0;
    for (i = 0; i < 128; i++) PVR_REG(FOG_TABLE + 4 * i) = (fog_at(i) << 8) | fog_at(i + 1);

    PVR_REG(FPU_SHAD_SCALE) = 0x180; /* modifier volumes halve the intensity inside */
    PVR_REG(FPU_PARAM_CFG) = 0x0027DF77u; /* region headers of six words */
    PVR_REG(PT_ALPHA_REF) = 0x80;

    /* The region array: one six-word entry per 32 x 32 tile, in rows, each
     * naming its object list of every list type (16-word blocks, one list
     * type after the other); no translucent modifier volumes. */
    for (i = 0; i < 300; i++) {
        u32 a = VRAM32 + REGION_BASE_ADDRESS + 24 * i;
        u32 ol = TA_OL_BASE_ADDRESS + 64 * i;
        u32 y = 0;
        u32 x = i;
        while (x >= 20) {
            x -= 20;
            y++;
        }
        REG32(a) = (i == 299 ? 0x80000000u : 0) | (y << 8) | (x << 2);
        REG32(a + 4) = ol;
        REG32(a + 8) = ol + 300 * 64;
        REG32(a + 12) = ol + 2 * 300 * 64;
        REG32(a + 16) = 0x80000000u;
        REG32(a + 20) = ol + 3 * 300 * 64;
    }
}

/* ---- the display list ---- */

static u32* unit(u32* w, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, u32 h) {
    w[0] = a;
    w[1] = b;
    w[2] = c;
    w[3] = d;
    w[4] = e;
    w[5] = f;
    w[6] = g;
    w[7] = h;
    return w + 8;
}

static u32* end_of_list(u32* w) { return unit(w, 0, 0, 0, 0, 0, 0, 0, 0); }

/* A quad as a strip of four packed-colour vertices (top left, top right,
 * bottom left, bottom right), x0-x1 by y0-y1 pixels at depth z (16.16),
 * textured from (0, 0) to (u, v) (16.16) when the header says so. */
static u32* quad(u32* w, const u32* head, s32 x0, s32 y0, s32 x1, s32 y1, s32 z, s32 u, s32 v, const u32* colours,
                 u32 offset) {
    u32 i;
    w = unit(w, head[0], head[1], head[2], head[3], 0, 0, 0, 0);
    for (i = 0; i < 4; i++) {
        w = unit(w, i == 3 ? PCW_VERTEX | PCW_END_OF_STRIP : PCW_VERTEX, fx(FX((i & 1) != 0 ? x1 : x0)),
                 fx(FX((i & 2) != 0 ? y1 : y0)), fx(z), fx((i & 1) != 0 ? u : 0), fx((i & 2) != 0 ? v : 0),
                 colours[i], offset);
    }
    return w;
}

static const u32 kWhite[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
static const u32 kMarker[4] = {0xFFFFD020u, 0xFFFFD020u, 0xFFFFD020u, 0xFFFFD020u};

/* One triangle of a modifier volume: three corners of x, y (pixels) and z
 * (16.16), over two units. */
static u32* volume_triangle(u32* w, const s32* a, const s32* b, const s32* c) {
    w = unit(w, PCW_VERTEX | PCW_END_OF_STRIP, fx(FX(a[0])), fx(FX(a[1])), fx(a[2]), fx(FX(b[0])), fx(FX(b[1])),
             fx(b[2]), fx(FX(c[0])));
    return unit(w, fx(FX(c[1])), fx(c[2]), 0, 0, 0, 0, 0, 0);
}

static u32* opaque_list(u32* w, const u32* tcw) {
    u32 head[4];
    u32 colours[4];
    u32 i;
    u32 tsp64 = TSP_ONE_ZERO | TSP_FOG_NONE | TSP_BILINEAR | TSP_MODULATE | 0x1B; /* 64 x 64 */

    /* The floor: the checkerboard repeated, fading into table fog towards
     * the horizon, shaded where the modifier volume covers it. */
    head[0] = PCW_POLYGON | PCW_LIST(LIST_OPAQUE) | PCW_SHADOW | PCW_TEXTURE | PCW_GOURAUD;
    head[1] = ISP_GEQUAL | ISP_TEXTURE | ISP_GOURAUD;
    head[2] = TSP_ONE_ZERO | TSP_FOG_TABLE | TSP_BILINEAR | TSP_MODULATE | 0x1B;
    head[3] = tcw[TEX_TWIDDLED];
    w = unit(w, head[0], head[1], head[2], head[3], 0, 0, 0, 0);
    /* A plane seen in perspective: a quarter as near at the horizon as at
     * the bottom, its edges and texture four times as wide there, so that
     * depth and texture coordinates times depth are linear across it. */
    w = unit(w, PCW_VERTEX, fx(FX(160)), fx(FX(260)), fx(FX(1) >> 2), 0, 0, 0xFFFFFFFFu, 0);
    w = unit(w, PCW_VERTEX, fx(FX(480)), fx(FX(260)), fx(FX(1) >> 2), fx(FX(8)), 0, 0xFFFFFFFFu, 0);
    w = unit(w, PCW_VERTEX, fx(FX(-320)), fx(FX(480)), fx(FX(1)), 0, fx(FX(6)), 0xFFFFFFFFu, 0);
    w = unit(w, PCW_VERTEX | PCW_END_OF_STRIP, fx(FX(960)), fx(FX(480)), fx(FX(1)), fx(FX(8)), fx(FX(6)),
             0xFFFFFFFFu, 0);

    /* A row of textured quads, one per kind of texture. */
    head[0] = PCW_POLYGON | PCW_LIST(LIST_OPAQUE) | PCW_TEXTURE | PCW_GOURAUD;
    head[1] = ISP_GEQUAL | ISP_TEXTURE | ISP_GOURAUD;
    head[2] = tsp64;
    for (i = 0; i < 5; i++) {
        static const u32 kRow[5] = {TEX_TWIDDLED, TEX_VQ, TEX_PAL4, TEX_PAL8, TEX_MIPMAP};
        u32 t = kRow[i];
        u32 offset = 0;
        head[0] = PCW_POLYGON | PCW_LIST(LIST_OPAQUE) | PCW_TEXTURE | PCW_GOURAUD;
        head[1] = ISP_GEQUAL | ISP_TEXTURE | ISP_GOURAUD;
        head[2] = tsp64;
        head[3] = tcw[t];
        if (t == TEX_PAL4) head[2] = (tsp64 & ~0x3Fu) | 0x12; /* 32 x 32 */
        if (t == TEX_PAL8) {
            /* With an offset colour added. */
            head[0] |= PCW_OFFSET;
            head[1] |= ISP_OFFSET;
            offset = 0x00303030u;
        }
        if (t == TEX_MIPMAP) head[2] |= TSP_MIP_ADJUST_1;
        w = quad(w, head, 16 + 104 * i, 24, 112 + 104 * i, 120, FX(2), FX(1), FX(1), kWhite, offset);
    }
    /* The mipmapped texture again, small enough for a smaller level. */
    w = quad(w, head, 560, 80, 584, 104, FX(2), FX(1), FX(1), kWhite, 0);
    /* The stride texture: 160 of the 256 texels its TSP size gives. */
    head[2] = (tsp64 & ~0x3Fu) | 0x2B; /* 256 x 64 */
    head[3] = tcw[TEX_STRIDE];
    w = quad(w, head, 536, 24, 636, 64, FX(2), 40960, FX(1), kWhite, 0);

    /* Untextured: flat (the last vertex's colour), Gouraud, floating-point
     * colours and intensities of a face colour. */
    head[0] = PCW_POLYGON | PCW_LIST(LIST_OPAQUE);
    head[1] = ISP_GEQUAL;
    head[2] = TSP_ONE_ZERO | TSP_FOG_NONE;
    head[3] = 0;
    colours[0] = 0xFFE03030u;
    colours[1] = 0xFF30E030u;
    colours[2] = 0xFF3030E0u;
    colours[3] = 0xFFE03030u;
    w = quad(w, head, 16, 136, 112, 232, FX(3) >> 1, 0, 0, colours, 0);
    head[0] |= PCW_GOURAUD;
    head[1] |= ISP_GOURAUD;
    colours[0] = 0xFFFF0000u;
    colours[1] = 0xFF00FF00u;
    colours[2] = 0xFF0000FFu;
    colours[3] = 0xFFFFFF00u;
    w = quad(w, head, 120, 136, 216, 232, FX(3) >> 1, 0, 0, colours, 0);

    w = unit(w, PCW_POLYGON | PCW_LIST(LIST_OPAQUE) | PCW_FLOAT | PCW_GOURAUD, ISP_GEQUAL | ISP_GOURAUD,
             TSP_ONE_ZERO | TSP_FOG_NONE, 0, 0, 0, 0, 0);
    w = unit(w, PCW_VERTEX, fx(FX(272)), fx(FX(136)), fx(FX(3) >> 1), F32_ONE, F32_ONE, 0, 0);
    w = unit(w, PCW_VERTEX, fx(FX(224)), fx(FX(232)), fx(FX(3) >> 1), F32_ONE, 0, F32_ONE, 0);
    w = unit(w, PCW_VERTEX | PCW_END_OF_STRIP, fx(FX(320)), fx(FX(232)), fx(FX(3) >> 1), F32_ONE, 0, 0, F32_ONE);

    /* Intensity mode 1: an orange face colour (alpha, red, green, blue) in
     * the header, an intensity per vertex; shaded by the volume. */
    w = unit(w, PCW_POLYGON | PCW_LIST(LIST_OPAQUE) | PCW_SHADOW | PCW_INTENSITY | PCW_GOURAUD,
             ISP_GEQUAL | ISP_GOURAUD, TSP_ONE_ZERO | TSP_FOG_NONE, 0, F32_ONE, F32_ONE, fx(FX(1) >> 1), 0);
    for (i = 0; i < 4; i++) {
        w = unit(w, i == 3 ? PCW_VERTEX | PCW_END_OF_STRIP : PCW_VERTEX, fx(FX((i & 1) != 0 ? 424 : 328)),
                 fx(FX((i & 2) != 0 ? 232 : 136)), fx(FX(3) >> 1), 0, 0, fx(FX(4 - i) >> 2), 0);
    }

    /* The marker the pad moves: a flat yellow square nearer than anything
     * else, so that it shows over the whole scene. Its vertices are
     * rewritten where it goes (scene_marker). */
    head[0] = PCW_POLYGON | PCW_LIST(LIST_OPAQUE);
    head[1] = ISP_GEQUAL;
    head[2] = TSP_ONE_ZERO | TSP_FOG_NONE;
    head[3] = 0;
    REG32(STATE_SCENE + SC_MARKER) = (u32)(w + 8);
    w = quad(w, head, MARKER_START_X - MARKER_HALF, MARKER_START_Y - MARKER_HALF, MARKER_START_X + MARKER_HALF,
             MARKER_START_Y + MARKER_HALF, FX(10), 0, 0, kMarker, 0);
    return end_of_list(w);
}

/* The marker's four vertices (top left, top right, bottom left, bottom
 * right) around a centre of x, y pixels; nothing without a scene. */
void scene_marker(u32 x, u32 y) {
    u32 v = REG32(STATE_SCENE + SC_MARKER);
    u32 i;
    if (v == 0) return;
    for (i = 0; i < 4; i++) {
        REG32(v + 32 * i + 4) = fx(FX((i & 1) != 0 ? x + MARKER_HALF : x - MARKER_HALF));
        REG32(v + 32 * i + 8) = fx(FX((i & 2) != 0 ? y + MARKER_HALF : y - MARKER_HALF));
    }
}

/* One closed volume, a slanted box from in front of everything (z 8) to
 * behind everything but the background (z about 0.001): the near face, the
 * far face and four sides, two triangles each; its last triangle comes
 * under a header of its own that closes the volume. */
static u32* modifier_list(u32* w) {
    static const s32 kNear[4][3] = {{300, 180, FX(8)}, {460, 180, FX(8)}, {300, 400, FX(8)}, {460, 400, FX(8)}};
    static const s32 kFar[4][3] = {{340, 220, 66}, {500, 220, 66}, {340, 440, 66}, {500, 440, 66}};
    const s32* n0 = kNear[0];
    const s32* n1 = kNear[1];
    const s32* n2 = kNear[2];
    const s32* n3 = kNear[3];
    const s32* f0 = kFar[0];
    const s32* f1 = kFar[1];
    const s32* f2 = kFar[2];
    const s32* f3 = kFar[3];
    w = unit(w, PCW_POLYGON | PCW_LIST(LIST_OPAQUE_MOD), 0, 0, 0, 0, 0, 0, 0);
    w = volume_triangle(w, n0, n1, n2);
    w = volume_triangle(w, n1, n3, n2);
    w = volume_triangle(w, f0, f2, f1);
    w = volume_triangle(w, f1, f2, f3);
    w = volume_triangle(w, n0, n1, f0);
    w = volume_triangle(w, n1, f1, f0);
    w = volume_triangle(w, n2, f2, n3);
    w = volume_triangle(w, n3, f2, f3);
    w = volume_triangle(w, n0, f0, n2);
    w = volume_triangle(w, n2, f0, f2);
    w = volume_triangle(w, n1, n3, f1);
    w = unit(w, PCW_POLYGON | PCW_LIST(LIST_OPAQUE_MOD), MODVOL_INSIDE_LAST, 0, 0, 0, 0, 0, 0);
    w = volume_triangle(w, n3, f3, f1);
    return end_of_list(w);
}

/* Three overlapping half-transparent quads at three depths, sent nearest,
 * farthest, middle: the renderer has to sort them. */
static u32* translucent_list(u32* w) {
    static const s32 kQuads[3][5] = {
        {440, 150, 580, 260, FX(3)}, {460, 230, 600, 340, FX(9) >> 2}, {480, 190, 620, 300, FX(5) >> 1}};
    static const u32 kColours[3] = {0x00FF3030u, 0x003030FFu, 0x0030FF30u};
    u32 head[4];
    u32 colours[4];
    u32 i;
    head[0] = PCW_POLYGON | PCW_LIST(LIST_TRANSLUCENT) | PCW_GOURAUD;
    head[1] = ISP_GEQUAL | ISP_NO_Z_WRITE | ISP_GOURAUD;
    head[2] = TSP_ALPHA_BLEND | TSP_FOG_NONE | TSP_USE_ALPHA;
    head[3] = 0;
    for (i = 0; i < 3; i++) {
        colours[0] = 0x90000000u | kColours[i];
        colours[1] = 0x90000000u | kColours[i];
        colours[2] = 0x60000000u | kColours[i];
        colours[3] = 0x60000000u | kColours[i];
        w = quad(w, head, kQuads[i][0], kQuads[i][1], kQuads[i][2], kQuads[i][3], kQuads[i][4], 0, 0, colours, 0);
    }
    return end_of_list(w);
}

/* The punch-through sprite at every step: a textured square that turns a
 * full circle over SPRITE_STEPS frames while its centre goes across the
 * screen and back and bobs up and down. Its corners top left, top right,
 * bottom right, bottom left; the texture's transparent texels are left out. */
static void sprite_steps(u32 tcw) {
    u32* w = (u32*)BUF_SCENE_SPRITES;
    u32 s;
    for (s = 0; s < SPRITE_STEPS; s++) {
        static const u32 kCorner[4] = {40, 56, 8, 24}; /* 64ths of a turn from the right */
        u32 tri = s < SPRITE_STEPS / 2 ? s : SPRITE_STEPS - s;
        s32 cx = FX(100) + (s32)tri * 901120; /* 440 pixels over half the steps */
        s32 cy = FX(290) + 24 * sin64(2 * s);
        u32 p[4][2];
        u32 z = fx(FX(4));
        u32 k;
        for (k = 0; k < 4; k++) {
            u32 a = s + kCorner[k];
            p[k][0] = fx(cx + 40 * sin64(a + 16));
            p[k][1] = fx(cy + 40 * sin64(a));
        }
        w = unit(w, PCW_SPRITE | PCW_LIST(LIST_PUNCH_THROUGH) | PCW_TEXTURE | PCW_UV16,
                 ISP_GEQUAL | ISP_TEXTURE | ISP_UV16, TSP_ONE_ZERO | TSP_FOG_NONE | TSP_BILINEAR | TSP_MODULATE | 0x1B,
                 tcw, 0xFFFFFFFFu, 0, 0, 0);
        /* u and v in the upper halves of one word each: 1.0 is 0x3F80. */
        w = unit(w, PCW_VERTEX | PCW_END_OF_STRIP, p[0][0], p[0][1], z, p[1][0], p[1][1], z, p[2][0]);
        w = unit(w, p[2][1], z, p[3][0], p[3][1], 0, 0x00000000u, 0x3F800000u, 0x3F803F80u);
    }
}

/* ---- set-up and end ---- */

int scene_setup(void) {
    u32 tcw[TEX_COUNT];
    u32 size = read_textures();
    u32* w;
    u32 units;
    if (size == 0 || !upload_textures(size, tcw)) return 0;
    video_on();
    renderer_state();

    w = opaque_list((u32*)BUF_SCENE_LIST, tcw);
    w = modifier_list(w);
    w = translucent_list(w);
    units = ((u32)w - BUF_SCENE_LIST) >> 5;
    sprite_steps(tcw[TEX_PUNCH]);
    end_of_list((u32*)BUF_SCENE_END);

    REG32(STATE_SCENE + SC_FRONT) = 0;
    REG32(STATE_SCENE + SC_PENDING) = 0;
    REG32(STATE_SCENE + SC_SWAPS) = 1; /* the FB_R_SOF1 write above */
    REG32(STATE_SCENE + SC_RENDERS) = 0;
    REG32(STATE_SCENE + SC_ENDED) = 0;
    REG32(STATE_SCENE + SC_LIST) = BUF_SCENE_LIST;
    REG32(STATE_SCENE + SC_LIST_UNITS) = units;
    REG32(STATE_SCENE + SC_SPRITES) = BUF_SCENE_SPRITES;
    REG32(STATE_SCENE + SC_STEPS) = SPRITE_STEPS;
    REG32(STATE_SCENE + SC_END_UNIT) = BUF_SCENE_END;
    REG32(STATE_SCENE + SC_FB0) = FB0_ADDRESS;
    REG32(STATE_SCENE + SC_FB1) = FB1_ADDRESS;

    say("scene: display on, 640 x 480 RGB565 from two framebuffers; ");
    say_dec(units + SPRITE_UNITS + 1);
    say(" units a frame through the store queues\n");
    return 1;
}

/* After the frame loop: the last frame drawn shown from the next vertical
 * blank on, as the loop would have, and the counts. Its render has ended
 * by then: a render takes well under a frame. */
void scene_finish(u32 frames) {
    wait_vblank();
    scene_present(frames);
    say("scene: ");
    say_dec(frames);
    say(" frames, ");
    say_dec(REG32(STATE_SCENE + SC_RENDERS));
    say(" renders, ");
    say_dec(REG32(STATE_SCENE + SC_ENDED));
    say(" render ends, ");
    say_dec(REG32(STATE_SCENE + SC_SWAPS));
    say(" frame swaps\n");
}
