! Privileged state and exceptions, run bare-metal on the reference machine
! and on ours: SR bank switching, exception entry, RTE and its delay slot,
! IMASK and BL acceptance, interrupt priorities. Results are printed as
! "name=XXXXXXXX" lines on the serial port, then "done".

	.equ SCFTDR2, 0xFFE8000C
	.equ TRA, 0xFF000020
	.equ EXPEVT, 0xFF000024
	.equ INTEVT, 0xFF000028
	.equ IPRA, 0xFFD00004
	.equ TSTR, 0xFFD80004
	.equ TCOR0, 0xFFD80008
	.equ TCNT0, 0xFFD8000C
	.equ TCR0, 0xFFD80010
	.equ TCOR1, 0xFFD80014
	.equ TCNT1, 0xFFD80018
	.equ TCR1, 0xFFD8001C

	.section .text.start
	.global _start
_start:
	mov.l .Lsr_md_b0, r0		! MD=1 RB=0 BL=0 IMASK=15
	ldc r0, sr
	mov.l .Lvectors, r0
	ldc r0, vbr
	mov.l .Lstack, r15
	mov #0, r0
	lds r0, pr
	sts.l pr, @-r15			! the final RTS goes to 0

	! --- bank switching: bank 0 r0 = 0x10, bank 1 r0 = 0x21
	mov #0x10, r0
	mov #0x21, r1
	ldc r1, r0_bank
	mov.l .Lsr_md_b1, r2		! RB=1: r0 is now bank 1's
	ldc r2, sr
	mov.l .Lres, r8			! r8 and r9 are not banked
	mov.l r0, @(0, r8)		! res[0] = bank1 r0 as seen with RB=1
	stc r0_bank, r9			! with RB=1, r0_bank is bank 0's r0
	mov.l r9, @(4, r8)		! res[1]
	mov.l .Lsr_md_b0, r2
	ldc r2, sr			! back to bank 0
	mov.l r0, @(8, r8)		! res[2] = bank 0 r0

	! --- TRAPA entry and RTE with a delay slot
	mov #0x10, r0			! bank 0 r0 before the trap
	mov #0x21, r1
	ldc r1, r0_bank			! bank 1 r0 before the trap
	mov.l .Lsr_s_t, r1		! S and T set, to see SSR keep them
	ldc r1, sr
	mov.l .Ltrap_at, r1
	mov.l .Lres, r4
	mov.l r1, @(44, r4)		! res[11] = address of the TRAPA
trap_at:
	trapa #0x20
	mov.l .Lres, r4
	mov.l r0, @(48, r4)		! res[12] = bank 0 r0 after RTE
	stc r0_bank, r1
	mov.l r1, @(52, r4)		! res[13] = bank 1 r0 after RTE
	stc sr, r1
	mov.l r1, @(56, r4)		! res[14] = SR after RTE
	mov.l .Lsr_md_b0, r2
	ldc r2, sr

	! --- interrupts: TMU0 priority 5, TMU1 priority 3, both pending
	mov.l .Lipra, r1
	mov.l .Lipra_val, r2
	mov.w r2, @r1
	bsr fire_both
	nop
	bsr spin			! IMASK 15: nothing is taken
	nop
	bsr snapshot_count
	mov #60, r0			! res[15]
	mov.l .Lsr_bl_imask0, r0	! BL set, IMASK 0: nothing is taken
	ldc r0, sr
	bsr spin
	nop
	bsr snapshot_count
	mov #32, r0			! res[8]
	mov.l .Lsr_md_b0_imask0, r0	! BL clear: both, the higher priority first
	ldc r0, sr
	bsr spin
	nop
	mov.l .Lsr_md_b0, r0
	ldc r0, sr
	! TMU1 above TMU0 now
	mov.l .Lipra, r1
	mov.l .Lipra_rev, r2
	mov.w r2, @r1
	bsr fire_both
	nop
	mov.l .Lsr_md_b0_imask0, r0
	ldc r0, sr
	bsr spin
	nop
	mov.l .Lsr_md_b0, r0
	ldc r0, sr
	! IMASK 4 between the two: only TMU1 (5) is taken, then TMU0 (3) at IMASK 0
	bsr fire_both
	nop
	mov.l .Lsr_imask4, r0
	ldc r0, sr
	bsr spin
	nop
	mov.l .Lsr_md_b0_imask0, r0
	ldc r0, sr
	bsr spin
	nop
	mov.l .Lsr_md_b0, r0
	ldc r0, sr
	bra report
	nop

! Stores the interrupt count at results + r0 (set in the delay slot).
snapshot_count:
	mov.l .Lcount, r1
	mov.l @r1, r2
	mov.l .Lres, r1
	add r0, r1
	rts
	mov.l r2, @r1

	.align 2
.Lsr_md_b0:	.long 0x400000F0
.Lsr_md_b1:	.long 0x600000F0
.Lsr_s_t:	.long 0x400000F3
.Lsr_imask4:	.long 0x40000040
.Lsr_bl_imask0:	.long 0x50000000
.Lsr_md_b0_imask0: .long 0x40000000
.Lvectors:	.long vectors
.Lstack:	.long 0x8C7F0000
.Lres:		.long results
.Lcount:	.long icount
.Ltrap_at:	.long trap_at
.Lipra:		.long IPRA
.Lipra_val:	.long 0x5300
.Lipra_rev:	.long 0x3500

! Starts TMU0 and TMU1 with a short first count and a reload too long to
! come round again, and waits until both have underflowed (masked). They are
! stopped while being set up, so the underflow cannot come before its
! interrupt enable however slowly the code runs; then they keep running: the
! reference lowers a timer's interrupt only while it runs.
fire_both:
	mov.l .Ltstr, r3
	mov #0, r2
	mov.b r2, @r3			! stopped while they are set up
	mov.l .Ltcor0, r1
	mov #-1, r2
	mov.l r2, @r1			! TCOR0
	mov.l r2, @(12, r1)		! TCOR1
	mov #4, r2
	mov.l r2, @(4, r1)		! TCNT0
	mov.l r2, @(16, r1)		! TCNT1
	mov #0x20, r0			! UNIE, Pphi/4
	mov.w r0, @(8, r1)		! TCR0
	mov.w r0, @(20, r1)		! TCR1
	mov #3, r2
	mov.b r2, @r3			! start both
1:	mov.w @(8, r1), r0
	extu.w r0, r0
	mov r0, r2
	mov.w @(20, r1), r0
	and r0, r2
	mov.l .Lunf, r0
	tst r0, r2
	bt 1b
	rts
	nop

! A short loop, so pending interrupts meet a poll point.
spin:
	mov #16, r1
1:	dt r1
	bf 1b
	rts
	nop

	.align 2
.Ltcor0:	.long TCOR0
.Ltstr:		.long TSTR
.Lunf:		.long 0x100

! Prints res[0..15] and the interrupt list, then "done".
report:
	mov.l .Lres2, r8
	mov #0, r9
1:	mov r9, r4
	bsr putname
	nop
	mov.l @r8+, r4
	bsr puthex
	nop
	add #1, r9
	mov #16, r0
	cmp/eq r0, r9
	bf 1b
	mov.l .Lcount2, r1
	mov.l @r1, r10			! interrupts taken
	mov.l .Llist, r8
	mov #0, r9
2:	cmp/eq r10, r9
	bt 3f
	mov #0x69, r4			! 'i'
	bsr putc
	nop
	mov.l @r8+, r4			! INTEVT
	bsr puthex
	nop
	mov.l @r8+, r4			! SSR at entry
	bsr puthex
	nop
	add #1, r9
	bra 2b
	nop
3:	mov.l .Ldone, r4
	bsr puts
	nop
	lds.l @r15+, pr
	rts
	nop

! r4: an index 0-15 as "r" and two hex digits and "="
putname:
	sts.l pr, @-r15
	mov.l r4, @-r15
	mov #0x72, r4
	bsr putc
	nop
	mov.l @r15+, r4
	mov r4, r5
	shlr2 r4
	shlr2 r4
	bsr putnib
	nop
	mov r5, r4
	bsr putnib
	nop
	mov #0x3D, r4
	bsr putc
	nop
	lds.l @r15+, pr
	rts
	nop

! r4: eight hex digits and a line feed
puthex:
	sts.l pr, @-r15
	mov r4, r6
	mov #8, r7
1:	mov r6, r4
	shlr16 r4
	shlr8 r4
	shlr2 r4
	shlr2 r4
	bsr putnib
	nop
	shll2 r6
	shll2 r6
	dt r7
	bf 1b
	mov #10, r4
	bsr putc
	nop
	lds.l @r15+, pr
	rts
	nop

putnib:
	mov #15, r0
	and r0, r4
	mov #10, r0
	cmp/hs r0, r4
	bf 1f
	add #39, r4			! 'a' - '0' - 10
1:	add #48, r4
	! fall through
putc:
	mov.l .Lscftdr, r1
	rts
	mov.b r4, @r1

puts:
	sts.l pr, @-r15
	mov r4, r2
1:	mov.b @r2+, r4
	tst r4, r4
	bt 2f
	mov.l r2, @-r15
	bsr putc
	nop
	mov.l @r15+, r2
	bra 1b
	nop
2:	lds.l @r15+, pr
	rts
	nop

	.align 2
.Lres2:		.long results
.Lcount2:	.long icount
.Llist:		.long ilist
.Ldone:		.long done_text
.Lscftdr:	.long SCFTDR2
done_text:	.asciz "done\n"

! --- exception vectors
	.align 10
vectors:
	.skip 0x100
! General exceptions: records the entry state of the TRAPA, leaves a value
! in bank 1 r0, and returns with a delay slot that writes r0.
	mov.l .Lres3, r0
	stc ssr, r1
	mov.l r1, @(12, r0)		! res[3] = SSR
	stc spc, r1
	mov.l r1, @(16, r0)		! res[4] = SPC
	stc sgr, r1
	mov.l r1, @(20, r0)		! res[5] = SGR
	mov.l .Lexpevt, r2
	mov.l @r2, r1
	mov.l r1, @(24, r0)		! res[6] = EXPEVT
	mov.l .Ltra, r2
	mov.l @r2, r1
	mov.l r1, @(28, r0)		! res[7] = TRA
	stc sr, r1
	mov.l r1, @(36, r0)		! res[9] = SR in the handler
	mov.l r15, @(40, r0)		! res[10] = R15 in the handler
	mov #0x77, r0			! bank 1 r0 before the RTE
	rte
	mov #0x55, r0			! the slot: which bank does it write?
	.align 2
.Lres3:		.long results
.Lexpevt:	.long EXPEVT
.Ltra:		.long TRA

	.skip 0x600 - (. - vectors)
! Interrupts: appends {INTEVT, SSR} and acknowledges the timer by clearing
! its control register (the underflow flag and its interrupt enable).
	mov.l .Lcount3, r1
	mov.l @r1, r2
	mov r2, r3
	shll2 r3
	shll r3				! 8 bytes a record
	mov.l .Llist3, r4
	add r3, r4
	mov.l .Lintevt, r5
	mov.l @r5, r6
	mov.l r6, @r4
	stc ssr, r7
	mov.l r7, @(4, r4)
	add #1, r2
	mov.l r2, @r1
	mov.l .Ltcr0, r4
	mov.w .Lcode1, r3
	extu.w r3, r3
	cmp/eq r3, r6
	bf 1f
	add #12, r4			! TCR1
1:	mov #0, r0
	mov.w r0, @r4			! UNF and UNIE cleared
	rte
	nop				! the slot sees the restored SR, so bank 0
.Lcode1:	.word 0x420
	.align 2
.Lcount3:	.long icount
.Llist3:	.long ilist
.Lintevt:	.long INTEVT
.Ltcr0:		.long TCR0

	.align 2
results:	.skip 64
icount:		.long 0
ilist:		.skip 64
