! Exits at once: the start-up cost of a qemu process.
    .section .text.start,"ax"
    .global _start
_start:
    mov #0,r4
    mov #1,r3
    trapa #0x17
