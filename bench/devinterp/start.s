! Entry for qemu's user mode: stack, FPSCR with PR = 1 (what -m4 code
! expects at calls), work(ITERATIONS), then exit with the result's low byte.
    .section .text.start,"ax"
    .global _start
_start:
    mov.l .Lstack,r15
    mov.l .Lfpscr,r0
    lds r0,fpscr
    mov.l .Lwork,r1
    mov.l .Literations,r4
    jsr @r1
    nop
    mov r0,r4
    mov #1,r3
    trapa #0x17
    .align 2
.Lstack: .long stack_top
.Lfpscr: .long 0x00080000
.Lwork: .long work
    .global iterations
iterations:
.Literations: .long 4000
    .section .bss
    .align 4
    .space 16384
    .global stack_top
stack_top:
