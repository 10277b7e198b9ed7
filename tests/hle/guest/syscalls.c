/* Calls every system-call vector with each of its selectors and reports R0
 * (and what the call wrote) for the host test to check. */
#include "guest.h"

static void system_info(void) {
    fill(0x8C000068u, 24, 0x55);
    put(K_SI_INIT, call_vector(VEC_SYSINFO, 0, 0, 0, 0));
    put(K_SI_SIZE9, call_vector(VEC_SYSINFO, 9, 0, 0, 2));
    put(K_SI_SIZE10, call_vector(VEC_SYSINFO, 10, 0, 0, 2));
    put(K_SI_ADDR, call_vector(VEC_SYSINFO, 0, 0, 0, 3));
    put(K_SI_FN1, call_vector(VEC_SYSINFO, 0, 0, 0, 1));
    put(K_SI_FN7, call_vector(VEC_SYSINFO, 0, 0, 0, 7));
}

static void font(void) {
    put(K_FONT0, font_call(0));
    put(K_FONT1, font_call(1));
    put(K_FONT2, font_call(2));
    put(K_FONT3, font_call(3));
}

static int flash(u32 r4, u32 r5, u32 r6, u32 r7) { return call_vector(VEC_FLASH, r4, r5, r6, r7); }

static void flash_calls(void) {
    u32 p;
    for (p = 0; p <= 5; p++) {
        REG32(BUF_SMALL) = 0xDEADBEEFu;
        REG32(BUF_SMALL + 4) = 0xDEADBEEFu;
        put(K_FL_INFO_R0 + p, flash(p, BUF_SMALL, 0, 0));
        put(K_FL_INFO_OFF + p, REG32(BUF_SMALL));
        put(K_FL_INFO_SIZE + p, REG32(BUF_SMALL + 4));
    }
    /* The system area's identifier. */
    put(K_FL_READ, flash(0x1A000u, BUF_A, 16, 1));

    /* Writes only clear bits: 0xFF changes nothing, 0xA5 then 0x0F leave
     * 0x05, 0x00 clears. Four bytes of each at the scratch offset. */
    fill(BUF_B, 4, 0xFF);
    put(K_FL_WRITE_FF, flash(FLASH_SCRATCH, BUF_B, 4, 2));
    fill(BUF_B, 4, 0xA5);
    put(K_FL_WRITE_A5, flash(FLASH_SCRATCH + 4, BUF_B, 4, 2));
    fill(BUF_B, 4, 0x0F);
    put(K_FL_WRITE_0F, flash(FLASH_SCRATCH + 4, BUF_B, 4, 2));
    fill(BUF_B, 4, 0x00);
    put(K_FL_WRITE_00, flash(FLASH_SCRATCH + 8, BUF_B, 4, 2));

    /* Lengths near 2^32: a read fills one flash's worth, a write of 0xFF
     * bytes changes nothing (the RAM after the 128 KiB of 0xFF is zero). */
    put(K_FL_READ_HUGE, flash(0, BUF_C, 0xFFFFFFFFu, 1));
    fill(BUF_B, 0x20000, 0xFF);
    put(K_FL_WRITE_HUGE, flash(0, BUF_B, 0xFFFFFFFFu, 2));

    /* Clear a byte of partition 1, then erase the partition by an offset inside it. */
    fill(BUF_B, 1, 0x00);
    flash(FLASH_PART1 + 0x100, BUF_B, 1, 2);
    put(K_FL_ERASE, flash(FLASH_PART1 + 0x1234, 0, 0, 3));
    put(K_FL_ERASE_OUTSIDE, flash(0x30000u, 0, 0, 3));
    put(K_FL_UNKNOWN, flash(0, 0, 0, 4));
}

static void misc(void) {
    put(K_MISC0, call_vector(VEC_MISC, 0, 0, 0, 0));
    put(K_MISC1, call_vector(VEC_MISC, 1, 0, 0, 0));
    put(K_MISC2, call_vector(VEC_MISC, 2, 0, 0, 0));
    put(K_MISC7, call_vector(VEC_MISC, 7, 0, 0, 0));
}

static void gd_functions(void) {
    u32 fn;
    put(K_GDMISC0, call_vector(VEC_GD, 0, 0, 0xFFFFFFFFu, 0));
    put(K_GDMISC1, call_vector(VEC_GD, 0, 0, 0xFFFFFFFFu, 1));
    put(K_GDMISC2, call_vector(VEC_GD, 0, 0, 0xFFFFFFFFu, 2));
    put(K_GD2MISC0, call_vector(VEC_GD2, 0, 0, 0xFFFFFFFFu, 0));
    put(K_GD2MISC1, call_vector(VEC_GD2, 0, 0, 0xFFFFFFFFu, 1));
    put(K_GD2MISC2, call_vector(VEC_GD2, 0, 0, 0xFFFFFFFFu, 2));

    /* Functions that take no command id: initialise, drive status, end of
     * DMA, the streaming ones, reset, sector mode, DMA callback, and two
     * past the last. */
    put(K_GD_FN + 3, gd(0, 0, 0, 3));
    REG32(BUF_SMALL) = 0xDEADBEEFu;
    REG32(BUF_SMALL + 4) = 0xDEADBEEFu;
    put(K_GD_FN + 4, gd(BUF_SMALL, 0, 0, 4));
    put(K_DRIVE0, REG32(BUF_SMALL));
    put(K_DRIVE1, REG32(BUF_SMALL + 4));
    put(K_GD_FN + 5, gd(0x11u, 0x22u, 0, 5));
    for (fn = 6; fn <= 7; fn++) put(K_GD_FN + fn, gd(0, 0, 0, fn));
    put(K_GD_FN + 9, gd(0, 0, 0, 9));
    REG32(BUF_SMALL) = 0x2000u;
    REG32(BUF_SMALL + 4) = 0x1000u;
    REG32(BUF_SMALL + 8) = 0x400u;
    REG32(BUF_SMALL + 12) = 0x800u;
    put(K_GD_FN + 10, gd(BUF_SMALL, 0, 0, 10));
    put(K_GD_FN + 11, gd(0x33u, 0x44u, 0, 11));
    for (fn = 12; fn <= 14; fn++) put(K_GD_FN + fn, gd(0, 0, 0, fn));
    put(K_GD_FN + 99, gd(0, 0, 0, 99));
}

void guest_main(void) {
    system_info();
    font();
    flash_calls();
    misc();
    gd_functions();
    put(K_DONE, 1);
    serial_puts("syscalls: done\n");
}
