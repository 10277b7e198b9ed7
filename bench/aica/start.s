@ Entry for qemu's user mode and for the sound CPU alike: a stack of its
@ own, work(iterations), then exit with the result's low byte.
    .section .text.start,"ax"
    .arm
    .global _start
_start:
    ldr sp, =stack_top
    ldr r0, =iterations
    ldr r0, [r0]
    bl work
    and r0, r0, #0xFF
    mov r7, #1
    swi 0
    .ltorg
    .data
    .global iterations
iterations: .word 1500
    .bss
    .align 4
    .space 8192
stack_top:
