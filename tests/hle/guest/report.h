/* What the guest programs and their host tests share: where things are in
 * guest memory, the words the host hands in, and the keys of the records the
 * programs report. Plain C, included by both sides. */
#ifndef ORVIK_TESTS_HLE_GUEST_REPORT_H
#define ORVIK_TESTS_HLE_GUEST_REPORT_H

/* The boot address the programs are linked at. */
#define GUEST_ENTRY 0x8C010000u
/* A word count, then {key, value} pairs. */
#define REPORT_BASE 0x8C0F0000u
#define REPORT_MAX 1024u
/* Words the host writes before the run (enum input). */
#define INPUT_BASE 0x8C0E0000u
/* Buffers. */
#define BUF_A 0x8C100000u
#define BUF_B 0x8C200000u
#define BUF_C 0x8C300000u
#define BUF_TOC0 0x8C0E1000u
#define BUF_TOC1 0x8C0E2000u
#define BUF_SMALL 0x8C0E3000u
/* The test's serial capture (transmit and status registers) and its clock
 * probe, which records the guest's cycle count with each word written. */
#define SERIAL_TX 0xFFE8000Cu
#define SERIAL_STATUS 0xFFE80010u
#define CLOCK_PROBE 0xFFEA0000u
/* Holly's normal interrupt status; bit 14 is the GD-ROM. */
#define HOLLY_ISTNRM 0xA05F6900u
#define IRQ_GDROM_BIT 0x4000u

/* The system-call vectors. */
#define VEC_SYSINFO 0x8C0000B0u
#define VEC_FONT 0x8C0000B4u
#define VEC_FLASH 0x8C0000B8u
#define VEC_GD 0x8C0000BCu
#define VEC_GD2 0x8C0000C0u
#define VEC_MISC 0x8C0000E0u

/* Flash offsets the programs touch. */
#define FLASH_SCRATCH 0x8000u   /* inside partition 4, empty after formatting */
#define FLASH_PART1 0x18000u

enum input {
    IN_SCENARIO = 0,
    IN_FILE_FAD = 1,   /* frame address of the file to read */
    IN_FILE_BYTES = 2,
    IN_FILE_SECTORS = 3,
    IN_COUNT = 4
};

enum scenario { SC_READS = 1, SC_TIMING = 2, SC_ERRORS = 3 };

/* Clock-probe tags of the timing scenario (progress stamps carry the byte count). */
#define STAMP_START 0x80000001u
#define STAMP_END 0x80000002u

enum key {
    /* system information */
    K_SI_INIT = 1, K_SI_SIZE9, K_SI_SIZE10, K_SI_ADDR, K_SI_FN1, K_SI_FN7,
    /* ROM font, by R1 */
    K_FONT0, K_FONT1, K_FONT2, K_FONT3,
    /* flash */
    K_FL_INFO_R0 = 20,     /* + partition 0..5 */
    K_FL_INFO_OFF = 30,    /* + partition */
    K_FL_INFO_SIZE = 40,   /* + partition */
    K_FL_READ = 50, K_FL_WRITE_FF, K_FL_WRITE_A5, K_FL_WRITE_0F, K_FL_WRITE_00,
    K_FL_READ_HUGE, K_FL_WRITE_HUGE, K_FL_ERASE, K_FL_ERASE_OUTSIDE, K_FL_UNKNOWN,
    /* miscellaneous call, by R4 */
    K_MISC0 = 70, K_MISC1, K_MISC2, K_MISC7,
    /* GD-ROM miscellaneous sub-call (R6 = -1), by R7, through both vectors */
    K_GDMISC0 = 80, K_GDMISC1, K_GDMISC2, K_GD2MISC0, K_GD2MISC1, K_GD2MISC2,
    /* GD-ROM functions other than commands: R0 of function n at K_GD_FN + n */
    K_GD_FN = 100,
    K_DRIVE0 = 300, K_DRIVE1,
    K_DONE = 399,

    /* reads */
    K_INIT = 400, K_DRV_R0, K_DRV0, K_DRV1,
    K_TOC0_ID, K_TOC0_ST, K_TOC0_BYTES, K_TOC1_ID, K_TOC1_ST, K_TOC1_BYTES,
    K_PIO_ID, K_PIO_ST, K_PIO_BYTES, K_PIO_SUM, K_PIO_IRQ, K_PIO_IRQ_CLEARED,
    K_DMA_ID, K_DMA_ST, K_DMA_BYTES, K_DMA_SUM, K_DMA_IRQ, K_DMA_IRQ_CLEARED,
    K_IRQ_BEFORE,

    /* timing */
    K_TIME_ST = 450, K_TIME_BYTES, K_TIME_CHECKS,

    /* errors */
    K_BUSY_FIRST = 500, K_BUSY_SECOND, K_STALE, K_AFTER_STALE, K_CONSUMED,
    K_UNK_ST, K_UNK_SENSE,
    K_ABORT_PROGRESS, K_ABORT_R0, K_ABORT_ST, K_ABORT_BYTES_AFTER, K_ABORT_STALE, K_ABORT_IRQ,
    K_RESET_ID, K_RESET_R0, K_RESET_CHECK, K_RESET_NEXT_ID, K_RESET_NEXT_ST,
    K_ZERO_ID, K_ZERO_ST, K_ZERO_SENSE, K_ZERO_CHECKS,
    K_REINIT_ID
};

#endif
