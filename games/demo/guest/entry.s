! The demo title's code at fixed addresses: its entries, the routines that
! have translations (games/demo/gen), the interrupt entry, and the routine the
! demo copies to low RAM. Everything here sits at an .org of its own from the
! boot address, so a change elsewhere (the C code, another assembler) cannot
! move it; the translations depend on every instruction word of it.
!
! Calling convention as in the C code: arguments in r4-r7, result in r0,
! r8-r14 and r15 kept, pr, macl and mach free.

        .include "guest/layout.inc"

        .equ    INTEVT, 0xFF000028
        .equ    QACR0, 0xFF000038
        .equ    TCR0, 0xFFD80010
        .equ    SCFTDR2, 0xFFE8000C
        .equ    SCFSR2, 0xFFE80010

        .section .text.start, "ax"
        .global _start
        .global start_return, start_unmapped, start_fault, fault_here
        .global serial_write, sq_copy, call_table, op_rotl, op_mix
        .global nl_setjmp, nl_longjmp, nl_try, nl_descend
        .global timer_handler, idle, fnv_sum, reloc_start, reloc_end, irq_entry
        .global start_scene, wait_vblank, frame_loop, scene_present, scene_send, scene_render
        .global pad_poll, net_poll, sound_poll

! 0x8C010000: the boot entry. The whole demo, its scene drawn for
! SCENE_FRAMES frames, which ends idle.
_start:
        mov.l   .Lmain, r0
        mov.l   .Lframes, r4
        jmp     @r0
        nop
        .align  2
.Lmain: .long   demo_main
.Lframes:
        .long   SCENE_FRAMES

! 0x8C010020: one line, then back to the caller (the boot ROM).
        .org    0x20
start_return:
        sts.l   pr, @-r15
        mov.l   .Lbrief1, r0
        jsr     @r0
        mov     #1, r4
        lds.l   @r15+, pr
        rts
        nop
        .align  2
.Lbrief1:
        .long   demo_brief

! 0x8C010040: one line, a read of an address nothing answers, then idle.
        .org    0x40
start_unmapped:
        mov.l   .Lbrief2, r0
        jmp     @r0
        mov     #2, r4
        nop
        .align  2
.Lbrief2:
        .long   demo_brief

! 0x8C010060: one line, then fault_here.
        .org    0x60
start_fault:
        mov.l   .Lbrief3, r0
        jmp     @r0
        mov     #3, r4
        nop
        .align  2
.Lbrief3:
        .long   demo_brief

! 0x8C010080: a word that is no SH-4 instruction.
        .org    0x80
fault_here:
        .word   0xFFFD
        rts
        nop

! 0x8C010100: serial_write(text r4, length r5) through the serial port's
! transmit FIFO: wait for TDFE (room in the FIFO), store the byte, clear TDFE
! and TEND as the port wants after a write.
        .org    0x100
serial_write:
        tst     r5, r5
        bt      .Lsw_done
        mov.l   .Lscfsr, r1
        mov.l   .Lscftdr, r2
.Lsw_wait:
        mov.w   @r1, r0
        tst     #0x20, r0
        bt      .Lsw_wait
        mov.b   @r4+, r3
        mov.b   r3, @r2
        mov.w   @r1, r0
        and     #0x9F, r0
        mov.w   r0, @r1
        dt      r5
        bf      .Lsw_wait
.Lsw_done:
        rts
        nop
        .align  2
.Lscfsr:
        .long   SCFSR2
.Lscftdr:
        .long   SCFTDR2

! 0x8C010180: sq_copy(destination r4, source r5, blocks r6): 32-byte blocks
! through the two store queues, alternately. QACR0 and QACR1 give the
! destination's area (address bits 26-28) in their bits 2-4; the store-queue
! address gives bits 5-25; PREF sends the queue.
        .org    0x180
sq_copy:
        mov     r4, r0
        shlr16  r0
        shlr8   r0
        shlr2   r0
        and     #7, r0
        shll2   r0
        mov.l   .Lqacr0, r1
        mov.l   r0, @r1
        mov.l   r0, @(4, r1)
        mov.l   .Lsqmask, r1
        and     r1, r4
        mov.l   .Lsqbase, r1
        or      r1, r4
.Lsq_block:
        mov.l   @r5+, r0
        mov.l   r0, @r4
        mov.l   @r5+, r0
        mov.l   r0, @(4, r4)
        mov.l   @r5+, r0
        mov.l   r0, @(8, r4)
        mov.l   @r5+, r0
        mov.l   r0, @(12, r4)
        mov.l   @r5+, r0
        mov.l   r0, @(16, r4)
        mov.l   @r5+, r0
        mov.l   r0, @(20, r4)
        mov.l   @r5+, r0
        mov.l   r0, @(24, r4)
        mov.l   @r5+, r0
        mov.l   r0, @(28, r4)
        pref    @r4
        dt      r6
        bf/s    .Lsq_block
        add     #32, r4
        rts
        nop
        .align  2
.Lqacr0:
        .long   QACR0
.Lsqmask:
        .long   0x03FFFFE0
.Lsqbase:
        .long   0xE0000000

! 0x8C010200: call_table(functions r4, count r5, value r6): value =
! f(value, n) for each function of the table, n counting down from count;
! returns the last value.
        .org    0x200
call_table:
        sts.l   pr, @-r15
        mov.l   r8, @-r15
        mov.l   r9, @-r15
        mov.l   r10, @-r15
        mov     r4, r8
        mov     r5, r9
        mov     r6, r10
        tst     r9, r9
        bt      .Lct_done
.Lct_next:
        mov.l   @r8+, r1
        mov     r10, r4
        jsr     @r1
        mov     r9, r5
        mov     r0, r10
        dt      r9
        bf      .Lct_next
.Lct_done:
        mov     r10, r0
        mov.l   @r15+, r10
        mov.l   @r15+, r9
        mov.l   @r15+, r8
        lds.l   @r15+, pr
        rts
        nop

! 0x8C010280 and 0x8C0102A0: two of the table's functions.
        .org    0x280
op_rotl:
        mov     r4, r0
        rotl    r0
        rotl    r0
        rotl    r0
        rts
        xor     r5, r0

        .org    0x2A0
op_mix:
        mov.l   .Lgolden, r1
        mul.l   r1, r4
        sts     macl, r0
        rts
        add     r5, r0
        .align  2
.Lgolden:
        .long   0x9E3779B1

! 0x8C010300: nl_setjmp(buffer r4) keeps r15, the return address and
! r8-r14, and returns 0; nl_longjmp(buffer r4, value r5) puts them back and
! returns the value from that nl_setjmp again.
        .org    0x300
nl_setjmp:
        mov.l   r15, @r4
        sts     pr, r0
        mov.l   r0, @(4, r4)
        mov.l   r8, @(8, r4)
        mov.l   r9, @(12, r4)
        mov.l   r10, @(16, r4)
        mov.l   r11, @(20, r4)
        mov.l   r12, @(24, r4)
        mov.l   r13, @(28, r4)
        mov.l   r14, @(32, r4)
        rts
        mov     #0, r0

        .org    0x320
nl_longjmp:
        mov.l   @(32, r4), r14
        mov.l   @(28, r4), r13
        mov.l   @(24, r4), r12
        mov.l   @(20, r4), r11
        mov.l   @(16, r4), r10
        mov.l   @(12, r4), r9
        mov.l   @(8, r4), r8
        mov.l   @(4, r4), r0
        lds     r0, pr
        mov.l   @r4, r15
        rts
        mov     r5, r0

! 0x8C010340: nl_try(depth r4): descends depth calls deep and comes back
! from the innermost by nl_longjmp; returns depth + (depth - 1) + ... + 1.
        .org    0x340
nl_try:
        sts.l   pr, @-r15
        mov.l   r14, @-r15
        mov     r4, r14
        mov.l   .Ljb, r4
        bsr     nl_setjmp
        nop
        tst     r0, r0
        bf      .Lnl_caught
        mov.l   .Ljb, r4
        mov     r14, r5
        bsr     nl_descend
        mov     #0, r6
.Lnl_caught:
        mov.l   @r15+, r14
        lds.l   @r15+, pr
        rts
        nop
        .align  2
.Ljb:   .long   STATE_JB

! 0x8C010380: nl_descend(buffer r4, depth r5, sum r6): adds the depth to the
! sum and calls itself one level less deep; at the bottom it jumps to
! nl_longjmp with the sum, so none of these calls returns.
        .org    0x380
nl_descend:
        sts.l   pr, @-r15
        add     r5, r6
        dt      r5
        bt      .Ld_bottom
        bsr     nl_descend
        nop
        lds.l   @r15+, pr
        rts
        nop
.Ld_bottom:
        mov.l   .Llongjmp, r0
        jmp     @r0
        mov     r6, r5
        .align  2
.Llongjmp:
        .long   nl_longjmp

! 0x8C010400: the timer's interrupt handler: acknowledges the underflow,
! counts it and asks the interrupt entry to switch tasks (r0 not 0) while the
! worker may run or is running.
        .org    0x400
timer_handler:
        mov.l   .Ltcr0, r1
        mov     #0x20, r0
        mov.w   r0, @r1
        mov.l   .Lstate, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        mov.l   @(8, r1), r0
        mov.l   @(12, r1), r2
        rts
        or      r2, r0
        .align  2
.Ltcr0: .long   TCR0
.Lstate:
        .long   STATE

! 0x8C010480: waits for interrupts, frame after frame, for good.
        .org    0x480
idle:
        mov.l   .Lvblanks, r1
.Lidle_frame:
        mov.l   @r1, r2
.Lidle_wait:
        mov.l   @r1, r0
        cmp/eq  r0, r2
        bt      .Lidle_wait
        bra     .Lidle_frame
        nop
        .align  2
.Lvblanks:
        .long   STATE_VBLANKS

! 0x8C010500: fnv_sum(data r4, length r5, results r6): the 32-bit FNV-1a
! hash, the sum and the count of zero bytes of the data, stored at r6, r6 + 4
! and r6 + 8. Position-independent: the demo copies it to low RAM (the
! relocation in demo.toml) and calls it there.
        .org    0x500
reloc_start:
fnv_sum:
        mov.l   .Lfnv_basis, r0
        mov.l   .Lfnv_prime, r2
        mov     #0, r3
        mov     #0, r7
        tst     r5, r5
        bt      .Lfs_done
.Lfs_byte:
        mov.b   @r4+, r1
        extu.b  r1, r1
        xor     r1, r0
        mul.l   r2, r0
        add     r1, r3
        tst     r1, r1
        movt    r1
        add     r1, r7
        dt      r5
        bf/s    .Lfs_byte
        sts     macl, r0
.Lfs_done:
        mov.l   r0, @r6
        mov.l   r3, @(4, r6)
        rts
        mov.l   r7, @(8, r6)
        .align  2
.Lfnv_basis:
        .long   0x811C9DC5
.Lfnv_prime:
        .long   0x01000193
reloc_end:

! 0x8C010E00 (the vector base 0x8C010800 + 0x600): the interrupt entry. Calls
! the handler that the table gives for INTEVT with pr, macl and mach kept on
! the interrupted stack. A handler that returns r0 not 0 makes it switch
! tasks: the interrupted task's registers go to its task block, the other
! task's come back, and RTE enters the other task where it was interrupted.
        .org    0xE00
irq_entry:
        sts.l   pr, @-r15
        sts.l   macl, @-r15
        sts.l   mach, @-r15
        mov.l   .Lintevt, r1
        mov.l   @r1, r0
        mov.l   .Levt_base, r1
        sub     r1, r0
        shlr2   r0
        shlr    r0
        mov.l   .Lirq_table, r1
        mov.l   @(r0, r1), r1
        jsr     @r1
        nop
        lds.l   @r15+, mach
        lds.l   @r15+, macl
        lds.l   @r15+, pr
        tst     r0, r0
        bf      .Lswitch
        rte
        nop
.Lswitch:
        mov.l   .Lcur, r1
        mov.l   @r1, r2
        mov.l   .Ltcbs, r3
        tst     r2, r2
        bt      .Lsave
        add     #TCB_BYTES, r3
.Lsave:
        stc     r0_bank, r0
        mov.l   r0, @r3
        stc     r1_bank, r0
        mov.l   r0, @(4, r3)
        stc     r2_bank, r0
        mov.l   r0, @(8, r3)
        stc     r3_bank, r0
        mov.l   r0, @(12, r3)
        stc     r4_bank, r0
        mov.l   r0, @(16, r3)
        stc     r5_bank, r0
        mov.l   r0, @(20, r3)
        stc     r6_bank, r0
        mov.l   r0, @(24, r3)
        stc     r7_bank, r0
        mov.l   r0, @(28, r3)
        mov.l   r8, @(32, r3)
        mov.l   r9, @(36, r3)
        mov.l   r10, @(40, r3)
        mov.l   r11, @(44, r3)
        mov.l   r12, @(48, r3)
        mov.l   r13, @(52, r3)
        mov.l   r14, @(56, r3)
        mov.l   r15, @(60, r3)
        mov     r3, r4
        add     #64, r4
        sts     pr, r0
        mov.l   r0, @r4
        sts     macl, r0
        mov.l   r0, @(4, r4)
        sts     mach, r0
        mov.l   r0, @(8, r4)
        stc     gbr, r0
        mov.l   r0, @(12, r4)
        stc     spc, r0
        mov.l   r0, @(16, r4)
        stc     ssr, r0
        mov.l   r0, @(20, r4)
        mov     #1, r0
        xor     r0, r2
        mov.l   r2, @r1
        mov.l   .Ltcbs, r3
        tst     r2, r2
        bt      .Lload
        add     #TCB_BYTES, r3
.Lload:
        mov     r3, r4
        add     #64, r4
        mov.l   @r4, r0
        lds     r0, pr
        mov.l   @(4, r4), r0
        lds     r0, macl
        mov.l   @(8, r4), r0
        lds     r0, mach
        mov.l   @(12, r4), r0
        ldc     r0, gbr
        mov.l   @(16, r4), r0
        ldc     r0, spc
        mov.l   @(20, r4), r0
        ldc     r0, ssr
        mov.l   @(32, r3), r8
        mov.l   @(36, r3), r9
        mov.l   @(40, r3), r10
        mov.l   @(44, r3), r11
        mov.l   @(48, r3), r12
        mov.l   @(52, r3), r13
        mov.l   @(56, r3), r14
        mov.l   @(60, r3), r15
        mov.l   @(28, r3), r0
        ldc     r0, r7_bank
        mov.l   @(24, r3), r0
        ldc     r0, r6_bank
        mov.l   @(20, r3), r0
        ldc     r0, r5_bank
        mov.l   @(16, r3), r0
        ldc     r0, r4_bank
        mov.l   @(12, r3), r0
        ldc     r0, r3_bank
        mov.l   @(8, r3), r0
        ldc     r0, r2_bank
        mov.l   @(4, r3), r0
        ldc     r0, r1_bank
        mov.l   @r3, r0
        ldc     r0, r0_bank
        rte
        nop
        .align  2
.Lintevt:
        .long   INTEVT
.Levt_base:
        .long   0x200
.Lirq_table:
        .long   STATE_IRQ_TABLE
.Lcur:  .long   STATE_CUR
.Ltcbs: .long   STATE_TCBS

! ---- the frame loop, from 0x8C011000 ----

! 0x8C011000: the whole demo with its scene drawn without end.
        .org    0x1000
start_scene:
        mov.l   .Lmain_scene, r0
        jmp     @r0
        mov     #0, r4
        nop
        .align  2
.Lmain_scene:
        .long   demo_main

! 0x8C011020: wait_vblank() returns once a vertical-blank interrupt has been
! taken after the call: it waits for the count the handler keeps to change.
        .org    0x1020
wait_vblank:
        mov.l   .Lwv_vblanks, r1
        mov.l   @r1, r2
.Lwv_wait:
        mov.l   @r1, r0
        cmp/eq  r0, r2
        bt      .Lwv_wait
        rts
        nop
        .align  2
.Lwv_vblanks:
        .long   STATE_VBLANKS

! 0x8C011040: frame_loop(frames r4): every vertical blank, each phase of the
! table at STATE_PHASES (its count, then the phases) once, in table order,
! called with the frame's number (from 0); after frames frames it returns
! their number, with frames 0 never.
        .org    0x1040
frame_loop:
        sts.l   pr, @-r15
        mov.l   r8, @-r15
        mov.l   r9, @-r15
        mov.l   r10, @-r15
        mov.l   r11, @-r15
        mov     r4, r8
        mov     #0, r9
.Lfl_frame:
        bsr     wait_vblank
        nop
        mov.l   .Lfl_phases, r10
        mov.l   @r10+, r11
        tst     r11, r11
        bt      .Lfl_next
.Lfl_phase:
        mov.l   @r10+, r1
        jsr     @r1
        mov     r9, r4
        dt      r11
        bf      .Lfl_phase
.Lfl_next:
        add     #1, r9
        cmp/eq  r9, r8
        bf      .Lfl_frame
        mov     r9, r0
        mov.l   @r15+, r11
        mov.l   @r15+, r10
        mov.l   @r15+, r9
        mov.l   @r15+, r8
        lds.l   @r15+, pr
        rts
        nop
        .align  2
.Lfl_phases:
        .long   STATE_PHASES

! 0x8C011100: scene_present(frame r4), the first phase: shows what was drawn.
! While a render is outstanding it waits for the render's end (the ISP, TSP
! and video render-end bits of the Holly interrupt status), acknowledges it
! and takes the buffer just drawn as the one to show. Then the shown buffer
! goes to FB_R_SOF1 and the other, the next render's target, to FB_W_SOF1.
        .org    0x1100
scene_present:
        mov.l   .Lsp_scene, r1
        mov.l   @(SC_PENDING, r1), r0
        tst     r0, r0
        bt      .Lsp_show
        mov.l   .Lsp_istnrm, r2
        mov     #7, r3
.Lsp_wait:
        mov.l   @r2, r0
        and     r3, r0
        cmp/eq  r3, r0
        bf      .Lsp_wait
        mov.l   r3, @r2
        mov     #0, r0
        mov.l   r0, @(SC_PENDING, r1)
        mov.l   @(SC_ENDED, r1), r0
        add     #1, r0
        mov.l   r0, @(SC_ENDED, r1)
        mov.l   @(SC_FRONT, r1), r0
        xor     #1, r0
        mov.l   r0, @(SC_FRONT, r1)
.Lsp_show:
        mov.l   @(SC_FRONT, r1), r0
        shll2   r0
        mov     r1, r2
        add     #SC_FB0, r2
        mov.l   @(r0, r2), r3
        xor     #4, r0
        mov.l   @(r0, r2), r2
        mov.l   .Lsp_sof1, r0
        mov.l   r3, @r0
        mov.l   r2, @(16, r0)
        mov.l   @(SC_SWAPS, r1), r0
        add     #1, r0
        rts
        mov.l   r0, @(SC_SWAPS, r1)
        .align  2
.Lsp_scene:
        .long   STATE_SCENE
.Lsp_istnrm:
        .long   0xA05F6900
.Lsp_sof1:
        .long   0xA05F8050

! 0x8C011180: scene_send(frame r4), the second phase: the frame's display
! list through the store queues. The tile accelerator is set up for a new
! list (the list-end bits acknowledged, the object lists and parameters,
! their limits, the tile clip and the object block sizes, then the list
! init); then the scene's fixed lists go out, the moving sprite's units for
! this frame (frame mod the steps, a power of two) and the end of its list,
! and the phase waits for the end of all four lists and acknowledges them.
        .org    0x1180
scene_send:
        sts.l   pr, @-r15
        mov.l   r8, @-r15
        mov.l   r9, @-r15
        mov     r4, r8
        mov.l   .Lss_regs, r1
        mov     #9, r2
.Lss_reg:
        mov.l   @r1+, r3
        mov.l   @r1+, r0
        dt      r2
        bf/s    .Lss_reg
        mov.l   r0, @r3
        mov.l   .Lss_scene, r9
        mov.l   .Lss_fifo, r4
        mov.l   @(SC_LIST, r9), r5
        mov.l   .Lss_sq_copy, r0
        jsr     @r0
        mov.l   @(SC_LIST_UNITS, r9), r6
        mov.l   @(SC_STEPS, r9), r0
        add     #-1, r0
        and     r8, r0
        mov     #96, r1
        mul.l   r1, r0
        mov.l   @(SC_SPRITES, r9), r5
        sts     macl, r0
        add     r0, r5
        mov.l   .Lss_fifo, r4
        mov.l   .Lss_sq_copy, r0
        jsr     @r0
        mov     #SPRITE_UNITS, r6
        mov.l   .Lss_fifo, r4
        mov.l   @(SC_END_UNIT, r9), r5
        mov.l   .Lss_sq_copy, r0
        jsr     @r0
        mov     #1, r6
        mov.l   .Lss_istnrm, r1
        mov.l   .Lss_ends, r2
.Lss_wait:
        mov.l   @r1, r0
        and     r2, r0
        cmp/eq  r2, r0
        bf      .Lss_wait
        mov.l   r2, @r1
        mov.l   @r15+, r9
        mov.l   @r15+, r8
        lds.l   @r15+, pr
        rts
        nop
        .align  2
.Lss_regs:
        .long   .Lss_table
.Lss_scene:
        .long   STATE_SCENE
.Lss_fifo:
        .long   0x10000000
.Lss_sq_copy:
        .long   sq_copy
.Lss_istnrm:
        .long   0xA05F6900
.Lss_ends:
        .long   0x00200380
! (register, value): ISTNRM, TA_OL_BASE, TA_ISP_BASE, TA_OL_LIMIT,
! TA_ISP_LIMIT, TA_NEXT_OPB_INIT, TA_GLOB_TILE_CLIP (20 x 15 tiles),
! TA_ALLOC_CTRL (16-word blocks for every list but the translucent modifier
! volumes'), TA_LIST_INIT.
.Lss_table:
        .long   0xA05F6900, 0x00200380
        .long   0xA05F8124, TA_OL_BASE_ADDRESS
        .long   0xA05F8128, PARAM_BASE_ADDRESS
        .long   0xA05F8130, REGION_BASE_ADDRESS
        .long   0xA05F812C, TA_ISP_LIMIT_ADDRESS
        .long   0xA05F8164, TA_NEXT_OPB_ADDRESS
        .long   0xA05F813C, 0x000E0013
        .long   0xA05F8140, 0x00020222
        .long   0xA05F8144, 0x80000000

! 0x8C011280: scene_render(frame r4), the third phase: the parameter and
! region bases, then STARTRENDER into the target scene_present chose; the
! render's end is awaited by the next frame's scene_present.
        .org    0x1280
scene_render:
        mov.l   .Lsr_pvr, r1
        mov.l   .Lsr_param, r0
        mov.l   r0, @(0x20, r1)
        mov.l   .Lsr_region, r0
        mov.l   r0, @(0x2C, r1)
        mov     #1, r0
        mov.l   r0, @(0x14, r1)
        mov.l   .Lsr_scene, r1
        mov.l   r0, @(SC_PENDING, r1)
        mov.l   @(SC_RENDERS, r1), r0
        add     #1, r0
        rts
        mov.l   r0, @(SC_RENDERS, r1)
        .align  2
.Lsr_pvr:
        .long   0xA05F8000
.Lsr_param:
        .long   PARAM_BASE_ADDRESS
.Lsr_region:
        .long   REGION_BASE_ADDRESS
.Lsr_scene:
        .long   STATE_SCENE

! 0x8C011300: pad_poll(frame r4), the last phase: the pad on port A, polled
! through Maple DMA. Once the transfer the last frame started has ended
! (SB_MDST bit 0 clear), its replies are read: the further frames' by
! pad_replies, then the controller's condition, whose buttons and triggers
! word and sticks word (0 and 0 when no controller answered) are compared
! with the last; a change goes to pad_changed, which prints it and acts on
! the buttons just pressed and released. The d-pad moves the marker
! MARKER_STEP pixels a frame, the stick a sixteenth of its offset from the
! centre (nothing within 16 of it, 8 pixels at the most), its centre kept
! MARKER_HALF from the screen's edges; scene_marker puts it where it went.
! Then the next transfer starts, the frame's last act: it takes 50000 cycles
! and more, so its replies land while the loop waits for the vertical blank
! and the guest writes nothing. A phase put after this one would have its
! writes interleaved with the replies wherever the DMA happened to end. A
! transfer still going is counted and left to end; the next frame reads it.
        .org    0x1300
pad_poll:
        sts.l   pr, @-r15
        mov.l   r8, @-r15
        mov     r4, r8
        mov.l   .Lpp_state, r1
        mov.l   @(PAD_BUSY, r1), r0
        tst     r0, r0
        bt      .Lpp_start
        mov.l   .Lpp_maple, r2
        mov.l   @(0x14, r2), r0
        tst     #1, r0
        bt      .Lpp_ended
        mov.l   @(PAD_LATE, r1), r0
        add     #1, r0
        bra     .Lpp_out
        mov.l   r0, @(PAD_LATE, r1)
.Lpp_ended:
        mov.l   @(PAD_EXTRA, r1), r0
        tst     r0, r0
        bt      .Lpp_read
        mov.l   .Lpp_replies, r0
        jsr     @r0
        nop
        mov.l   .Lpp_state, r1
.Lpp_read:
        mov.l   .Lpp_recv, r2
        mov.l   @r2, r0
        extu.b  r0, r0
        cmp/eq  #8, r0
        mov     #0, r5
        bf/s    .Lpp_compare
        mov     #0, r6
        mov.l   @(8, r2), r5
        mov.l   @(12, r2), r6
.Lpp_compare:
        mov.l   @(PAD_NOW, r1), r2
        mov.l   @(PAD_NOW_STICK, r1), r3
        cmp/eq  r2, r5
        bf      .Lpp_changed
        cmp/eq  r3, r6
        bt      .Lpp_move
.Lpp_changed:
        mov.l   r2, @(PAD_WAS, r1)
        mov.l   r3, @(PAD_WAS_STICK, r1)
        mov.l   r5, @(PAD_NOW, r1)
        mov.l   r6, @(PAD_NOW_STICK, r1)
        mov.l   @(PAD_CHANGES, r1), r0
        add     #1, r0
        mov.l   r0, @(PAD_CHANGES, r1)
        mov.l   .Lpp_changed_fn, r0
        jsr     @r0
        mov     r8, r4
        mov.l   .Lpp_state, r1
.Lpp_move:
        mov.l   @(PAD_NOW, r1), r0
        tst     r0, r0
        bt      .Lpp_start
        mov.l   @(PAD_NOW_STICK, r1), r3
        mov     #0, r4
        mov     #0, r5
        tst     #0x80, r0
        bf      .Lpp_no_right
        add     #MARKER_STEP, r4
.Lpp_no_right:
        tst     #0x40, r0
        bf      .Lpp_no_left
        add     #-MARKER_STEP, r4
.Lpp_no_left:
        tst     #0x20, r0
        bf      .Lpp_no_down
        add     #MARKER_STEP, r5
.Lpp_no_down:
        tst     #0x10, r0
        bf      .Lpp_no_up
        add     #-MARKER_STEP, r5
.Lpp_no_up:
        extu.b  r3, r0
        add     #-128, r0
        cmp/pz  r0
        bt      .Lpp_x_abs
        neg     r0, r0
.Lpp_x_abs:
        shlr2   r0
        shlr2   r0
        bt      .Lpp_x_signed
        neg     r0, r0
.Lpp_x_signed:
        add     r0, r4
        shlr8   r3
        extu.b  r3, r0
        add     #-128, r0
        cmp/pz  r0
        bt      .Lpp_y_abs
        neg     r0, r0
.Lpp_y_abs:
        shlr2   r0
        shlr2   r0
        bt      .Lpp_y_signed
        neg     r0, r0
.Lpp_y_signed:
        add     r0, r5
        mov.l   @(PAD_X, r1), r6
        add     r6, r4
        mov     #MARKER_HALF, r2
        cmp/ge  r2, r4
        bt      .Lpp_x_low
        mov     r2, r4
.Lpp_x_low:
        mov.w   .Lpp_max_x, r3
        cmp/gt  r3, r4
        bf      .Lpp_x_high
        mov     r3, r4
.Lpp_x_high:
        mov.l   @(PAD_Y, r1), r7
        add     r7, r5
        cmp/ge  r2, r5
        bt      .Lpp_y_low
        mov     r2, r5
.Lpp_y_low:
        mov.w   .Lpp_max_y, r3
        cmp/gt  r3, r5
        bf      .Lpp_y_high
        mov     r3, r5
.Lpp_y_high:
        cmp/eq  r4, r6
        bf      .Lpp_place
        cmp/eq  r5, r7
        bt      .Lpp_start
.Lpp_place:
        mov.l   r4, @(PAD_X, r1)
        mov.l   r5, @(PAD_Y, r1)
        mov.l   .Lpp_marker_fn, r0
        jsr     @r0
        nop
.Lpp_start:
        mov.l   .Lpp_state, r1
        mov     #1, r0
        mov.l   r0, @(PAD_BUSY, r1)
        mov.l   @(PAD_POLLS, r1), r0
        add     #1, r0
        mov.l   r0, @(PAD_POLLS, r1)
        mov.l   .Lpp_maple, r2
        mov.l   .Lpp_list, r0
        mov.l   r0, @r2
        mov     #1, r0
        mov.l   r0, @(0x14, r2)
.Lpp_out:
        mov.l   @r15+, r8
        lds.l   @r15+, pr
        rts
        nop
        .align  2
.Lpp_state:
        .long   STATE_PAD
! SB_MDSTAR; SB_MDST follows 0x14 bytes further.
.Lpp_maple:
        .long   0xA05F6C04
.Lpp_recv:
        .long   BUF_MAPLE_RECV
.Lpp_list:
        .long   BUF_MAPLE_LIST
.Lpp_replies:
        .long   pad_replies
.Lpp_changed_fn:
        .long   pad_changed
.Lpp_marker_fn:
        .long   scene_marker
.Lpp_max_x:
        .word   640 - MARKER_HALF
.Lpp_max_y:
        .word   480 - MARKER_HALF

! 0x8C011480: sound_poll(frame r4), the sound's phase, before the pad's:
! the sound driver's reports. When the chip's interrupt toward the SH-4 is
! pending (MCIPD's software bit, which the driver sets with each report) it
! is acknowledged (MCIRE, the next register), then each report of the ring
! not yet taken, SND_REPORTS at most, goes to sound_report with its index,
! and the count taken moves past it. Then sound_tick (sound.c) has the
! frame. Acknowledged before the ring is read, a report written meanwhile
! sets the bit again and is taken at the next frame. Nothing here waits for
! the chip.
        .org    0x1480
sound_poll:
        sts.l   pr, @-r15
        mov.l   r8, @-r15
        mov.l   r9, @-r15
        mov.l   r10, @-r15
        mov     r4, r10
        mov.l   .Lsn_mcipd, r1
        mov.l   @r1, r0
        tst     #INT_SOFTWARE, r0
        bt      .Lsn_tick
        mov     #INT_SOFTWARE, r0
        mov.l   r0, @(4, r1)
        mov.l   .Lsn_cmd, r8
        mov     #SND_REPORTS, r9
.Lsn_next:
        mov.l   @(CMD_WRITTEN, r8), r0
        mov.l   @(CMD_READ, r8), r4
        cmp/eq  r0, r4
        bt      .Lsn_tick
        mov.l   .Lsn_report_fn, r0
        jsr     @r0
        nop
        mov.l   @(CMD_READ, r8), r0
        add     #1, r0
        dt      r9
        bf/s    .Lsn_next
        mov.l   r0, @(CMD_READ, r8)
.Lsn_tick:
        mov.l   .Lsn_tick_fn, r0
        jsr     @r0
        mov     r10, r4
        mov.l   @r15+, r10
        mov.l   @r15+, r9
        mov.l   @r15+, r8
        lds.l   @r15+, pr
        rts
        nop
        .align  2
.Lsn_mcipd:
        .long   AICA_SH4 + AICA_MCIPD
.Lsn_cmd:
        .long   SND_SH4 + SND_CMD
.Lsn_report_fn:
        .long   sound_report
.Lsn_tick_fn:
        .long   sound_tick

! 0x8C011800: net_poll(frame r4), the network's phase, before the pad's:
! the adapter's receive ring, NET_RX_MAX entries a frame at most. While
! ChipCmd's bit 0 says the ring holds an entry, its header (status, then
! the length of the frame and its CRC) is checked, the read position moves
! past it (the next 4-byte boundary after the CRC; the ring is written with
! its wrap bit, so an entry runs on past the ring's end and the next one
! starts inside it again), net_frame gets the frame without its CRC, and
! RxBufPtr goes 16 below the new read position with RX OK acknowledged. A
! header the controller cannot have written goes to net_ring_fault, which
! sets the receiver up again. Then net_tick (net.c) answers and sends for
! the frame. The ring was filled before the frame began: nothing here waits
! for the adapter.
        .org    0x1800
net_poll:
        sts.l   pr, @-r15
        mov.l   r8, @-r15
        mov.l   r9, @-r15
        mov.l   r10, @-r15
        mov     r4, r10
        mov.l   .Lnp_state, r8
        mov     #NET_RX_MAX, r9
.Lnp_next:
        mov.l   .Lnp_rtl, r1
        mov     #0x37, r0
        mov.b   @(r0, r1), r0
        tst     #1, r0
        bf      .Lnp_tick
        mov.l   @(NET_RX_AT, r8), r2
        mov.l   .Lnp_ring, r4
        add     r2, r4
        mov.l   @r4+, r5
        mov     r5, r0
        tst     #1, r0
        bt      .Lnp_bad
        shlr16  r5
        mov     r5, r3
        add     #-64, r3
        mov.w   .Lnp_span, r1
        cmp/hi  r1, r3
        bt      .Lnp_bad
        mov     r2, r3
        add     r5, r3
        add     #7, r3
        mov     #-4, r1
        and     r1, r3
        mov.w   .Lnp_mask, r1
        and     r1, r3
        mov.l   r3, @(NET_RX_AT, r8)
        mov.l   @(NET_RX_TAKEN, r8), r0
        add     #1, r0
        mov.l   r0, @(NET_RX_TAKEN, r8)
        mov.l   .Lnp_frame_fn, r0
        jsr     @r0
        add     #-4, r5
        mov.l   @(NET_RX_AT, r8), r0
        add     #-16, r0
        mov.l   .Lnp_capr, r1
        mov.w   r0, @r1
        mov     #1, r0
        mov.w   r0, @(6, r1)
        dt      r9
        bf      .Lnp_next
        bra     .Lnp_tick
        nop
.Lnp_bad:
        mov.l   .Lnp_fault_fn, r0
        jsr     @r0
        mov     r5, r4
.Lnp_tick:
        mov.l   .Lnp_tick_fn, r0
        jsr     @r0
        mov     r10, r4
        mov.l   @r15+, r10
        mov.l   @r15+, r9
        mov.l   @r15+, r8
        lds.l   @r15+, pr
        rts
        nop
        .align  2
.Lnp_state:
        .long   BUF_NET
.Lnp_rtl:
        .long   NET_RTL
.Lnp_ring:
        .long   NET_SRAM + NET_RING
! RxBufPtr; IntrStatus follows 6 bytes further.
.Lnp_capr:
        .long   NET_RTL + 0x38
.Lnp_frame_fn:
        .long   net_frame
.Lnp_fault_fn:
        .long   net_ring_fault
.Lnp_tick_fn:
        .long   net_tick
! Lengths a header may give, less the least (64: a 60-byte frame and its
! CRC), up to the most (1518); the ring offset's mask.
.Lnp_span:
        .word   1518 - 64
.Lnp_mask:
        .word   NET_RING_BYTES - 1

! The C code follows from 0x8C012000.
        .org    0x2000

        .section .note.GNU-stack, "", %progbits
