/* Helpers of the guest test programs: system calls through the vectors, the
 * report, the serial port and a checksum. Freestanding C for -O0. */
#ifndef ORVIK_TESTS_HLE_GUEST_GUEST_H
#define ORVIK_TESTS_HLE_GUEST_GUEST_H

#include "report.h"

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define REG32(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))

/* A system call as the title makes it: load the routine from its vector and
 * call it with the arguments in R4-R7; the result comes back in R0. */
typedef int (*sys_fn)(u32, u32, u32, u32);
static inline int call_vector(u32 vector, u32 r4, u32 r5, u32 r6, u32 r7) {
    sys_fn f = (sys_fn)REG32(vector);
    return f(r4, r5, r6, r7);
}

/* The font call takes its selector in R1 (calls.s). */
int font_call(u32 selector);

static inline void put(u32 key, u32 value) {
    u32 n = REG32(REPORT_BASE);
    if (n >= REPORT_MAX) return;
    REG32(REPORT_BASE + 4 + 8 * n) = key;
    REG32(REPORT_BASE + 8 + 8 * n) = value;
    REG32(REPORT_BASE) = n + 1;
}

static inline void serial_putc(char c) {
    while ((REG16(SERIAL_STATUS) & 0x20) == 0) {
    }
    REG8(SERIAL_TX) = (u8)c;
}

static inline void serial_puts(const char* s) {
    while (*s != 0) {
        serial_putc(*s);
        s++;
    }
}

static inline void stamp(u32 tag) { REG32(CLOCK_PROBE) = tag; }

/* 32-bit FNV-1a over guest bytes. */
static inline u32 fnv(u32 addr, u32 n) {
    u32 h = 2166136261u;
    u32 i;
    for (i = 0; i < n; i++) {
        h ^= REG8(addr + i);
        h *= 16777619u;
    }
    return h;
}

static inline void fill(u32 addr, u32 n, u8 value) {
    u32 i;
    for (i = 0; i < n; i++) REG8(addr + i) = value;
}

/* GD-ROM functions. */
static inline int gd(u32 r4, u32 r5, u32 r6, u32 r7) { return call_vector(VEC_GD, r4, r5, r6, r7); }
static inline int gd_send(u32 cmd, u32* params) { return gd(cmd, (u32)params, 0, 0); }
static inline int gd_check(int id, u32* res) { return gd((u32)id, (u32)res, 0, 1); }
static inline void gd_main(void) { gd(0, 0, 0, 2); }
/* Runs the main loop and checks until the command is no longer busy. */
static inline int gd_wait(int id, u32* res) {
    int s;
    do {
        gd_main();
        s = gd_check(id, res);
    } while (s == 1);
    return s;
}

#endif
