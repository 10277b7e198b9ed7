/* Where the demo title keeps things in guest memory. Plain C, included by the
 * guest program and by the host tests; the assembly routines take the
 * addresses they need from layout.inc, which must say the same. */
#ifndef ORVIK_GAMES_DEMO_GUEST_LAYOUT_H
#define ORVIK_GAMES_DEMO_GUEST_LAYOUT_H

/* The console's boot address: the boot file is loaded and entered here. */
#define DEMO_LOAD 0x8C010000u
/* The fixed-address entries (entry.s). */
#define DEMO_ENTRY_MAIN 0x8C010000u      /* the whole demo, then idle */
#define DEMO_ENTRY_RETURN 0x8C010020u    /* a line of output, then return */
#define DEMO_ENTRY_UNMAPPED 0x8C010040u  /* a line, an unmapped read, then idle */
#define DEMO_ENTRY_FAULT 0x8C010060u     /* a line, then an unimplemented instruction */
/* The interrupt vector base; the interrupt entry is at +0x600. */
#define DEMO_VBR 0x8C010800u
/* The routine the demo copies out of its image and calls there. */
#define DEMO_RELOC_DEST 0x8C000800u

/* Shared state, cleared at start. */
#define STATE 0x8C0C0000u
#define STATE_TICKS (STATE + 0x00u)     /* timer interrupts taken */
#define STATE_VBLANKS (STATE + 0x04u)   /* vblank interrupts taken */
#define STATE_SCHED (STATE + 0x08u)     /* 1 while the worker task may run */
#define STATE_CUR (STATE + 0x0Cu)       /* the running task: 0 main, 1 worker */
#define STATE_DONE (STATE + 0x10u)      /* the worker has finished */
#define STATE_IRQ_TABLE (STATE + 0x40u) /* handler by (INTEVT - 0x200) / 32, 64 words */
#define STATE_TCBS (STATE + 0x200u)     /* two task blocks of TCB_BYTES */
#define STATE_JB (STATE + 0x300u)       /* the non-local return's jump buffer, 9 words */
#define STATE_SIZE 0x400u
#define IRQ_TABLE_WORDS 64u
#define TCB_BYTES 96u
/* Words of a task block, in the order the interrupt entry saves them. */
#define TCB_R0 0u   /* r0-r15 at TCB_R0 + 4n */
#define TCB_PR 64u
#define TCB_MACL 68u
#define TCB_MACH 72u
#define TCB_GBR 76u
#define TCB_SPC 80u
#define TCB_SSR 84u

/* Buffers. */
#define BUF_SECTOR 0x8C0D0000u   /* directory sectors */
#define BUF_FILE 0x8C100000u     /* files read off the disc */
#define BUF_SQ_SRC 0x8C140000u   /* the store-queue copy */
#define BUF_SQ_DST 0x8C150000u
#define BUF_SIEVE 0x8C200000u    /* the worker's sieve */
#define WORKER_STACK_TOP 0x8C0F0000u

/* What the demo computes, and the files it reads for it. */
#define SQ_COPY_BYTES 4096u
#define NL_DEPTH 8u
#define SIEVE_LIMIT 5000u
#define TIMER_PERIOD_COUNTS 3125u  /* 50000 cycles at 16 cycles per count */

#endif
