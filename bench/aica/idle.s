@ A sound driver between its ticks: it polls timer A's count through the
@ chip's register space until the count moves.
    .section .text.start,"ax"
    .arm
    .global _start
_start:
    ldr r0, =0x00802890
    ldr r1, [r0]
wait:
    ldr r2, [r0]
    cmp r2, r1
    beq wait
    mov r1, r2
    b wait
    .ltorg
