@ A process that exits at once: qemu's start-up cost.
    .section .text.start,"ax"
    .arm
    .global _start
_start:
    mov r0, #0
    mov r7, #1
    swi 0
