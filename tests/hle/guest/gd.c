/* Drives the GD-ROM system call as a title does: commands sent, the main loop
 * run, the status checked, sectors read by PIO and DMA. The host picks the
 * scenario and the file to read through the input words. */
#include "guest.h"

static u32 in(u32 i) { return REG32(INPUT_BASE + 4 * i); }
static u32 irq_raised(void) { return (REG32(HOLLY_ISTNRM) & IRQ_GDROM_BIT) != 0; }

static void set4(u32* p, u32 a, u32 b, u32 c, u32 d) {
    p[0] = a;
    p[1] = b;
    p[2] = c;
    p[3] = d;
}

/* One read of the host's file to `dest`; reports id, status, bytes, checksum
 * and the interrupt before and after the end-of-DMA function. */
static void read_file(u32 cmd, u32 dest, u32 k_id) {
    u32 p[4];
    u32 res[4];
    int id;
    set4(p, in(IN_FILE_FAD), in(IN_FILE_SECTORS), dest, 0);
    id = gd_send(cmd, p);
    put(k_id, id);
    put(k_id + 1, gd_wait(id, res));
    put(k_id + 2, res[2]);
    put(k_id + 3, fnv(dest, in(IN_FILE_BYTES)));
    put(k_id + 4, irq_raised());
    gd(0, 0, 0, 5);
    put(k_id + 5, irq_raised());
}

static void reads(void) {
    u32 p[4];
    u32 res[4];
    u32 drive[2];
    int id;
    put(K_INIT, gd(0, 0, 0, 3));
    put(K_DRV_R0, gd((u32)drive, 0, 0, 4));
    put(K_DRV0, drive[0]);
    put(K_DRV1, drive[1]);

    set4(p, 0, BUF_TOC0, 0, 0);
    id = gd_send(19, p);
    put(K_TOC0_ID, id);
    put(K_TOC0_ST, gd_wait(id, res));
    put(K_TOC0_BYTES, res[2]);
    set4(p, 1, BUF_TOC1, 0, 0);
    id = gd_send(19, p);
    put(K_TOC1_ID, id);
    put(K_TOC1_ST, gd_wait(id, res));
    put(K_TOC1_BYTES, res[2]);

    put(K_IRQ_BEFORE, irq_raised());
    read_file(16, BUF_A, K_PIO_ID);
    read_file(17, BUF_B, K_DMA_ID);
}

/* A read of twelve sectors: the clock probe gets the start, each change of
 * the transferred byte count, and the end. */
static void timing(void) {
    u32 p[4];
    u32 res[4];
    u32 last = 0;
    u32 checks = 0;
    int id;
    int s;
    set4(p, in(IN_FILE_FAD), 12, BUF_A, 0);
    id = gd_send(16, p);
    stamp(STAMP_START);
    gd_main();
    do {
        s = gd_check(id, res);
        checks++;
        if (res[2] != last) {
            last = res[2];
            stamp(last);
        }
    } while (s == 1);
    stamp(STAMP_END);
    put(K_TIME_ST, s);
    put(K_TIME_BYTES, last);
    put(K_TIME_CHECKS, checks);
}

static void errors(void) {
    u32 p[4];
    u32 res[4];
    int id;
    int s;
    u32 i;
    u32 checks;

    /* A second command while the first is pending; a stale id. */
    set4(p, 0, BUF_TOC0, 0, 0);
    id = gd_send(19, p);
    put(K_BUSY_FIRST, id);
    put(K_BUSY_SECOND, gd_send(19, p));
    gd_main();
    put(K_STALE, gd_check(id + 5, res));
    put(K_AFTER_STALE, gd_check(id, res));
    put(K_CONSUMED, gd_check(id, res));

    /* An unknown command. */
    id = gd_send(0x55, 0);
    put(K_UNK_ST, gd_wait(id, res));
    put(K_UNK_SENSE, res[0]);

    /* A long read aborted after its first sectors; time passes afterwards. */
    set4(p, in(IN_FILE_FAD), 30, BUF_A, 0);
    id = gd_send(16, p);
    gd_main();
    do {
        s = gd_check(id, res);
    } while (s == 1 && res[2] == 0);
    put(K_ABORT_PROGRESS, res[2]);
    put(K_ABORT_R0, gd(id, 0, 0, 8));
    put(K_ABORT_ST, gd_check(id, res));
    for (i = 0; i < 20000; i++) gd_main();
    gd_check(id, res);
    put(K_ABORT_BYTES_AFTER, res[2]);
    put(K_ABORT_STALE, gd(id + 7, 0, 0, 8));
    put(K_ABORT_IRQ, irq_raised());

    /* Reset forgets the pending command; ids go on. */
    set4(p, 0, BUF_TOC0, 0, 0);
    id = gd_send(19, p);
    put(K_RESET_ID, id);
    put(K_RESET_R0, gd(0, 0, 0, 9));
    put(K_RESET_CHECK, gd_check(id, res));
    id = gd_send(19, p);
    put(K_RESET_NEXT_ID, id);
    put(K_RESET_NEXT_ST, gd_wait(id, res));

    /* A read of no sectors ends at once, failed. */
    set4(p, in(IN_FILE_FAD), 0, BUF_C, 0);
    id = gd_send(16, p);
    put(K_ZERO_ID, id);
    checks = 0;
    do {
        gd_main();
        s = gd_check(id, res);
        checks++;
    } while (s == 1 && checks < 100);
    put(K_ZERO_ST, s);
    put(K_ZERO_SENSE, res[0]);
    put(K_ZERO_CHECKS, checks);

    /* Initialising starts the ids again. */
    gd(0, 0, 0, 3);
    put(K_REINIT_ID, gd_send(24, 0));
}

void guest_main(void) {
    u32 sc = in(IN_SCENARIO);
    if (sc == SC_READS) reads();
    if (sc == SC_TIMING) timing();
    if (sc == SC_ERRORS) errors();
    put(K_DONE, 1);
    serial_puts("gd: done\n");
}
