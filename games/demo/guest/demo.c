/* The demo title: a small program of our own that uses the console the way a
 * title does and reports on its serial port. One run calls the boot ROM's
 * system information, font, flash and miscellaneous calls, finds its files on
 * the disc's ISO 9660 tree and reads them through the GD-ROM call, copies a
 * routine out of its image and calls it there, moves data and a display list
 * through the store queues, makes computed calls and a non-local return, lets
 * the timer switch between two tasks and counts vertical blanks. Then it
 * draws a scene (scene.c) in its frame loop, a frame every vertical blank,
 * and polls its pad on port A (pad.c), whose d-pad and stick move a marker
 * in the scene, whose A button runs the vibration pack and whose X and Y
 * buttons save a counter to the memory card and read it back; with a
 * console id and the broadband adapter it also exchanges datagrams with
 * another console through the adapter (net.c). Its sound driver, on the
 * sound chip's ARM7, plays a short piece from the loop's first frame on and
 * reports what it does (sound.c). It does so for as many frames as its
 * entry asks (or without end), waits for the piece's end, writes "demo:
 * done" and waits for interrupts for good.
 *
 * Nothing it prints depends on when an interrupt came, so every way of
 * running it (translated, interpreted, mixed) prints the same text; only
 * what the network exchange prints beside its datagrams depends on when the
 * other console's frames arrived.
 *
 * Freestanding C for -O0: no library, no division, no floating point, no
 * zero-initialised globals (there is no start-up code to clear them; shared
 * state lives at fixed addresses, layout.h). */
#include "demo.h"

/* Boot ROM system-call vectors. */
#define VEC_SYSINFO 0x8C0000B0u
#define VEC_FLASH 0x8C0000B8u
#define VEC_GD 0x8C0000BCu
#define VEC_MISC 0x8C0000E0u

/* Holly's level-6 mask. */
#define HOLLY_IML6NRM 0xA05F6930u

/* SH-4 interrupt priorities and timer unit. */
#define IPRA 0xFFD00004u
#define TSTR 0xFFD80004u
#define TCOR0 0xFFD80008u
#define TCNT0 0xFFD8000Cu
#define TCR0 0xFFD80010u
#define TCR_UNIE 0x0020u /* underflow interrupt on, prescaler 0 (16 cycles a count) */

/* PowerVR: the tile accelerator's set-up and the render start. */
#define TA_OL_BASE 0xA05F8124u
#define TA_ISP_BASE 0xA05F8128u
#define TA_ISP_LIMIT 0xA05F812Cu
#define TA_OL_LIMIT 0xA05F8130u
#define TA_GLOB_TILE_CLIP 0xA05F813Cu
#define TA_ALLOC_CTRL 0xA05F8140u
#define TA_LIST_INIT 0xA05F8144u
#define TA_NEXT_OPB_INIT 0xA05F8164u
#define PVR_START_RENDER 0xA05F8014u
#define PVR_PARAM_BASE 0xA05F8020u
#define PVR_REGION_BASE 0xA05F802Cu
#define TA_FIFO 0x10000000u

/* An address that no device answers (area 6). */
#define UNMAPPED_ADDRESS 0xB8000000u

typedef int (*sys_fn)(u32, u32, u32, u32);
typedef void (*fnv_fn)(const u8*, u32, u32*);

/* ---- output ---- */

static u32 text_length(const char* s) {
    u32 n = 0;
    while (s[n] != 0) n++;
    return n;
}

void say(const char* s) { serial_write(s, text_length(s)); }

void say_hex(u32 v, u32 digits) {
    char buf[8];
    u32 i;
    for (i = 0; i < digits; i++) {
        u32 d = (v >> (4 * (digits - 1 - i))) & 15;
        buf[i] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
    }
    serial_write(buf, digits);
}

static const u32 kPowers[10] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                10000u,      1000u,      100u,      10u,      1u};

void say_dec(u32 v) {
    char buf[10];
    u32 n = 0;
    u32 i;
    for (i = 0; i < 10; i++) {
        u32 d = 0;
        while (v >= kPowers[i]) {
            v -= kPowers[i];
            d++;
        }
        if (d != 0 || n != 0 || i == 9) buf[n++] = (char)('0' + d);
    }
    serial_write(buf, n);
}

/* ---- small helpers ---- */

static int call_vector(u32 vector, u32 r4, u32 r5, u32 r6, u32 r7) {
    sys_fn f = (sys_fn)REG32(vector);
    return f(r4, r5, r6, r7);
}

u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }

void fill_words(u32 addr, u32 bytes, u32 value) {
    u32 i;
    for (i = 0; i < bytes; i += 4) REG32(addr + i) = value;
}

/* 32-bit FNV-1a, as the copied routine computes it. */
u32 fnv(const u8* p, u32 n) {
    u32 h = 0x811C9DC5u;
    u32 i;
    for (i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x01000193u;
    }
    return h;
}

/* ---- interrupts ---- */

u32 vblank_handler(void) {
    REG32(HOLLY_ISTNRM) = IRQ_VBLANK_IN;
    REG32(STATE_VBLANKS) = REG32(STATE_VBLANKS) + 1;
    return 0;
}

u32 irq_ignore(void) { return 0; }

static void interrupts_on(void) {
    u32 i;
    for (i = 0; i < IRQ_TABLE_WORDS; i++) REG32(STATE_IRQ_TABLE + 4 * i) = (u32)irq_ignore;
    REG32(STATE_IRQ_TABLE + ((0x320 - 0x200) >> 3)) = (u32)vblank_handler; /* IRL level 6 */
    REG32(STATE_IRQ_TABLE + ((0x400 - 0x200) >> 3)) = (u32)timer_handler;  /* TMU0 underflow */
    set_vbr(DEMO_VBR);
    REG32(HOLLY_ISTNRM) = IRQ_VBLANK_IN;
    REG32(HOLLY_IML6NRM) = IRQ_VBLANK_IN;
    REG16(IPRA) = 0x4000; /* TMU0 at priority 4, below the vblank's level 6 */
    REG32(TCOR0) = TIMER_PERIOD_COUNTS;
    REG32(TCNT0) = TIMER_PERIOD_COUNTS;
    REG16(TCR0) = TCR_UNIE;
    REG8(TSTR) = 1;
    set_sr(0x40000000u); /* privileged, bank 0, no interrupt masked */
}

/* ---- boot ROM calls ---- */

static void bios_calls(void) {
    u32 part[2];
    u8 digits[5];
    const u8* info;
    u32 i;

    say("bios: system information ");
    say_hex(call_vector(VEC_SYSINFO, 0, 0, 0, 0), 8);
    info = (const u8*)call_vector(VEC_SYSINFO, 0, 0, 0, 3);
    say(", console id ");
    for (i = 0; i < 8; i++) say_hex(info[i], 2);
    say(", settings ");
    serial_write((const char*)info + 8, 5);
    say("\n");

    say("bios: font at ");
    say_hex(font_call(0), 8);
    say("\n");

    say("bios: flash partition 2 ");
    say_hex(call_vector(VEC_FLASH, 2, (u32)part, 0, 0), 8);
    say(" at ");
    say_hex(part[0], 5);
    say(", ");
    say_dec(part[1]);
    say(" bytes; system area reads ");
    call_vector(VEC_FLASH, 0x1A000, (u32)digits, 5, 1);
    serial_write((const char*)digits, 5);
    say("\n");

    say("bios: miscellaneous ");
    say_hex(call_vector(VEC_MISC, 0, 0, 0, 0), 8);
    say("\n");
}

/* ---- the disc ---- */

static int gd(u32 r4, u32 r5, u32 r6, u32 r7) { return call_vector(VEC_GD, r4, r5, r6, r7); }

/* Sends a command and runs the drive until it is no longer busy: 2 done,
 * -1 failed, 0 refused. */
static int gd_command(u32 command, u32* params, u32* results) {
    int id = gd(command, (u32)params, 0, 0);
    int status;
    if (id == 0) return 0;
    do {
        gd(0, 0, 0, 2);
        status = gd((u32)id, (u32)results, 0, 1);
    } while (status == 1);
    return status;
}

/* Reads whole sectors from a frame address; the bytes read, or 0. */
u32 gd_read(u32 fad, u32 sectors, u32 dest, u32 dma) {
    u32 p[4];
    u32 res[4];
    p[0] = fad;
    p[1] = sectors;
    p[2] = dest;
    p[3] = 0;
    if (gd_command(dma != 0 ? 17 : 16, p, res) != 2) return 0;
    if (dma != 0) gd(0, 0, 0, 5); /* the end of the DMA transfer */
    return res[2];
}

/* Whether a directory record's name, up to its ";" version, is `name`. */
static int name_is(const u8* record, const char* name) {
    u32 len = record[32];
    u32 i;
    for (i = 0; i < len && record[33 + i] != ';'; i++) {
        if (name[i] == 0 || name[i] != (char)record[33 + i]) return 0;
    }
    return name[i] == 0;
}

/* Finds a file in the root folder's records (root_size bytes at
 * BUF_SECTOR): its frame address and size. */
int find_file(u32 root_size, const char* name, u32* fad, u32* size) {
    u32 off = 0;
    while (off < root_size) {
        const u8* rec = (const u8*)(BUF_SECTOR + off);
        if (rec[0] == 0) {
            off = (off | 2047) + 1; /* records do not cross sectors */
            continue;
        }
        if (name_is(rec, name)) {
            *fad = le32(rec + 2) + 150;
            *size = le32(rec + 10);
            return 1;
        }
        off += rec[0];
    }
    return 0;
}

/* Reads the demo's files; NUMBERS.BIN stays at BUF_FILE, its size and hash
 * go to numbers[0] and numbers[1]. */
static int disc_files(u32* numbers) {
    u32 drive[2];
    u32 p[4];
    u32 res[4];
    u32 first;
    u32 track_fad;
    u32 fad;
    u32 size;
    u32 got;
    u32 root_fad;
    u32 root_size;
    const u8* pvd = (const u8*)BUF_SECTOR;

    say("gdrom: initialise ");
    say_hex(gd(0, 0, 0, 3), 1);
    gd((u32)drive, 0, 0, 4);
    say(", drive status ");
    say_hex(drive[0], 1);
    say(", disc type ");
    say_hex(drive[1], 2);
    say("\n");

    /* The high-density area's table of contents: word 99 names its first
     * track, and that track's word its frame address. */
    p[0] = 1;
    p[1] = BUF_SECTOR;
    p[2] = 0;
    p[3] = 0;
    if (gd_command(19, p, res) != 2) {
        say("gdrom: no table of contents\n");
        return 0;
    }
    first = (REG32(BUF_SECTOR + 4 * 99) >> 16) & 0xFF;
    track_fad = REG32(BUF_SECTOR + 4 * (first - 1)) & 0xFFFFFF;
    say("gdrom: data track ");
    say_dec(first);
    say(" at frame ");
    say_dec(track_fad);
    say("\n");

    if (gd_read(track_fad + 16, 1, BUF_SECTOR, 0) != 2048 || pvd[1] != 'C' || pvd[2] != 'D' ||
        pvd[3] != '0' || pvd[4] != '0' || pvd[5] != '1') {
        say("gdrom: no ISO 9660 volume\n");
        return 0;
    }
    root_fad = le32(pvd + 156 + 2) + 150;
    root_size = le32(pvd + 156 + 10);
    if (root_size > 4 * 2048) root_size = 4 * 2048;
    gd_read(root_fad, (root_size + 2047) >> 11, BUF_SECTOR, 0);
    REG32(STATE_ROOT_SIZE) = root_size; /* the scene finds its file there */

    if (!find_file(root_size, "GREETING.TXT", &fad, &size) || size > 2048) {
        say("disc: GREETING.TXT is missing\n");
        return 0;
    }
    got = gd_read(fad, 1, BUF_FILE, 0);
    say("disc: GREETING.TXT, ");
    say_dec(size);
    say(" bytes by PIO (");
    say_dec(got);
    say(" read): ");
    serial_write((const char*)BUF_FILE, size);

    if (!find_file(root_size, "NUMBERS.BIN", &fad, &size) || size > 0x40000) {
        say("disc: NUMBERS.BIN is missing\n");
        return 0;
    }
    got = gd_read(fad, (size + 2047) >> 11, BUF_FILE, 1);
    numbers[0] = size;
    numbers[1] = fnv((const u8*)BUF_FILE, size);
    say("disc: NUMBERS.BIN, ");
    say_dec(size);
    say(" bytes by DMA (");
    say_dec(got);
    say(" read), fnv-1a ");
    say_hex(numbers[1], 8);
    say("\n");
    return 1;
}

/* ---- the routine copied out of the image ---- */

static void relocation(const u32* numbers) {
    u32 n = (u32)(reloc_end - reloc_start);
    u32 results[3];
    u32 i;
    for (i = 0; i < n; i++) REG8(DEMO_RELOC_DEST + i) = reloc_start[i];
    ((fnv_fn)DEMO_RELOC_DEST)((const u8*)BUF_FILE, numbers[0], results);
    say("relocation: fnv_sum copied to ");
    say_hex(DEMO_RELOC_DEST, 8);
    say(" (");
    say_dec(n);
    say(" bytes) gives fnv-1a ");
    say_hex(results[0], 8);
    say(", byte sum ");
    say_dec(results[1]);
    say(", ");
    say_dec(results[2]);
    say(" zero bytes; ");
    say(results[0] == numbers[1] ? "agrees with the C code\n" : "differs from the C code\n");
}

/* ---- store queues and the tile accelerator ---- */

/* An opaque triangle: a polygon header, three vertices (the last ends the
 * strip) and the end of the list; 32-byte units. */
static const u32 kDisplayList[40] __attribute__((aligned(32))) = {
    0x80000002u, 0xC0000000u, 0x20800440u, 0, 0, 0, 0, 0,            /* header: opaque, gouraud */
    0xE0000000u, 0x43A00000u, 0x42C80000u, 0x3F800000u, 0, 0, 0xFFFF0000u, 0, /* (320, 100) */
    0xE0000000u, 0x44020000u, 0x43BE0000u, 0x3F800000u, 0, 0, 0xFF00FF00u, 0, /* (520, 380) */
    0xF0000000u, 0x42F00000u, 0x43BE0000u, 0x3F800000u, 0, 0, 0xFF0000FFu, 0, /* (120, 380) */
    0, 0, 0, 0, 0, 0, 0, 0,                                            /* end of list */
};

int wait_holly(u32 bits) {
    u32 i;
    for (i = 0; i < 100000; i++) {
        if ((REG32(HOLLY_ISTNRM) & bits) == bits) {
            REG32(HOLLY_ISTNRM) = bits;
            return 1;
        }
    }
    return 0;
}

static void store_queues(void) {
    u32 i;
    int ok = 1;
    for (i = 0; i < SQ_COPY_BYTES; i += 4) REG32(BUF_SQ_SRC + i) = (i * 0x01010101u) ^ 0x5A3C96F0u;
    fill_words(BUF_SQ_DST, SQ_COPY_BYTES, 0);
    sq_copy(BUF_SQ_DST, (const void*)BUF_SQ_SRC, SQ_COPY_BYTES >> 5);
    for (i = 0; i < SQ_COPY_BYTES; i += 4) {
        if (REG32(BUF_SQ_DST + i) != REG32(BUF_SQ_SRC + i)) ok = 0;
    }
    say("store queues: ");
    say_dec(SQ_COPY_BYTES);
    say(" bytes copied, fnv-1a ");
    say_hex(fnv((const u8*)BUF_SQ_DST, SQ_COPY_BYTES), 8);
    say(ok ? ", same as the source\n" : ", differs from the source\n");

    REG32(TA_OL_BASE) = 0x00100000u;
    REG32(TA_ISP_BASE) = 0x00000000u;
    REG32(TA_OL_LIMIT) = 0x00200000u;
    REG32(TA_ISP_LIMIT) = 0x00100000u;
    REG32(TA_NEXT_OPB_INIT) = 0x00200000u;
    REG32(TA_GLOB_TILE_CLIP) = 0x000E0013u; /* 20 x 15 tiles: 640 x 480 */
    REG32(TA_ALLOC_CTRL) = 0x00000002u;     /* opaque list, 16-word object blocks */
    REG32(TA_LIST_INIT) = 0x80000000u;
    REG32(HOLLY_ISTNRM) = IRQ_OPAQUE_END | IRQ_RENDER_END;
    sq_copy(TA_FIFO, kDisplayList, sizeof kDisplayList >> 5);
    say("pvr: display list of ");
    say_dec(sizeof kDisplayList >> 5);
    say(" units through the store queues, ");
    say(wait_holly(IRQ_OPAQUE_END) ? "opaque list ended" : "no list end");
    REG32(PVR_PARAM_BASE) = 0x00000000u;
    REG32(PVR_REGION_BASE) = 0x00200000u;
    REG32(PVR_START_RENDER) = 1;
    say(wait_holly(IRQ_RENDER_END) ? ", rendered\n" : ", no render end\n");
}

/* ---- computed calls ---- */

static u32 op_add(u32 value, u32 n) { return value + n + 0x1234u; }
static u32 op_xorshift(u32 value, u32 n) { return value ^ (value >> 7) ^ (n << 9); }

static void computed_calls(void) {
    u32 table[6];
    table[0] = (u32)op_rotl;
    table[1] = (u32)op_add;
    table[2] = (u32)op_mix;
    table[3] = (u32)op_xorshift;
    table[4] = (u32)op_rotl;
    table[5] = (u32)op_mix;
    say("calls: six computed calls give ");
    say_hex(call_table(table, 6, 0x12345678u), 8);
    say("\n");
}

/* ---- tasks ---- */

void worker_exit(void) {
    for (;;) {
    }
}

/* The worker task: a sieve, then it waits for the switch back for good. */
void worker_main(void) {
    u8* composite = (u8*)BUF_SIEVE;
    u32 count = 0;
    u32 sum = 0;
    u32 i;
    u32 j;
    for (i = 0; i < SIEVE_LIMIT; i++) composite[i] = 0;
    for (i = 2; i < SIEVE_LIMIT; i++) {
        if (composite[i] != 0) continue;
        count++;
        sum += i;
        for (j = i + i; j < SIEVE_LIMIT; j += i) composite[j] = 1;
    }
    REG32(STATE + 0x20) = count;
    REG32(STATE + 0x24) = sum;
    REG32(STATE_SCHED) = 0;
    REG32(STATE_DONE) = 1;
    worker_exit();
}

static void tasks(void) {
    u32 w = STATE_TCBS + TCB_BYTES;
    fill_words(w, TCB_BYTES, 0);
    REG32(w + TCB_R0 + 4 * 15) = WORKER_STACK_TOP;
    REG32(w + TCB_PR) = (u32)worker_exit;
    REG32(w + TCB_SPC) = (u32)worker_main;
    REG32(w + TCB_SSR) = 0x40000000u; /* privileged, bank 0, no interrupt masked */
    REG32(STATE_DONE) = 0;
    REG32(STATE_SCHED) = 1;
    while (REG32(STATE_DONE) == 0) {
    }
    say("tasks: the worker found ");
    say_dec(REG32(STATE + 0x20));
    say(" primes below ");
    say_dec(SIEVE_LIMIT);
    say(", their sum ");
    say_dec(REG32(STATE + 0x24));
    say("\n");
}

/* ---- the entries ---- */

/* The whole demo: its checks, then its scene in the frame loop for frames
 * frames (0: without end), then "demo: done" and idle. */
void demo_main(u32 frames) {
    u32 numbers[2];
    u32 i;
    int scene;
    int pad;
    int net;
    int sound;
    for (i = 0; i < STATE_SIZE; i += 4) REG32(STATE + i) = 0;
    say("demo: start\n");
    interrupts_on();
    bios_calls();
    if (disc_files(numbers)) relocation(numbers);
    store_queues();
    computed_calls();
    say("nonlocal: back from ");
    say_dec(NL_DEPTH);
    say(" calls deep with ");
    say_dec(nl_try(NL_DEPTH));
    say("\n");
    tasks();
    while (REG32(STATE_VBLANKS) < 3) {
    }
    REG8(TSTR) = 0;
    say("interrupts: the timer and the vertical blank were taken\n");

    /* The frame loop: each vertical blank, each phase of the table once, in
     * order: the scene's, the network's, the sound's, the pad's last
     * (entry.s says why). */
    REG32(STATE_PHASES) = 0;
    scene = scene_setup();
    if (scene) {
        REG32(STATE_PHASES + 4) = (u32)scene_present;
        REG32(STATE_PHASES + 8) = (u32)scene_send;
        REG32(STATE_PHASES + 12) = (u32)scene_render;
        REG32(STATE_PHASES) = 3;
    }
    /* With the network on, the main entry's loop lasts long enough for the
     * exchange, and for the peer to hear the last acknowledgements. */
    net = net_setup();
    if (net) {
        REG32(STATE_PHASES + 4 + 4 * REG32(STATE_PHASES)) = (u32)net_poll;
        REG32(STATE_PHASES) = REG32(STATE_PHASES) + 1;
        if (frames != 0) frames = NET_FRAMES;
    }
    sound = sound_setup();
    if (sound) {
        REG32(STATE_PHASES + 4 + 4 * REG32(STATE_PHASES)) = (u32)sound_poll;
        REG32(STATE_PHASES) = REG32(STATE_PHASES) + 1;
    }
    pad = pad_setup();
    if (pad) {
        REG32(STATE_PHASES + 4 + 4 * REG32(STATE_PHASES)) = (u32)pad_poll;
        REG32(STATE_PHASES) = REG32(STATE_PHASES) + 1;
    }
    frames = frame_loop(frames);
    /* The sound's piece outlasts the main entry's loop: its end is waited
     * for first, so that its reports come one after another, however many
     * the loop saw. */
    if (sound) sound_finish();
    if (scene) scene_finish(frames);
    if (pad) pad_finish();
    if (net) net_finish();
    say("demo: done\n");
    idle();
}

void demo_brief(u32 mode) {
    u32 i;
    for (i = 0; i < STATE_SIZE; i += 4) REG32(STATE + i) = 0;
    if (mode == 1) {
        say("demo: returning to the boot ROM\n");
        return;
    }
    if (mode == 2) {
        say("demo: reading an address nothing answers\n");
        say("demo: it reads ");
        say_hex(REG32(UNMAPPED_ADDRESS), 8);
        say("\n");
        idle();
    }
    say("demo: reaching a word that is no instruction\n");
    fault_here();
}
