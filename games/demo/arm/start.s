@ The demo's sound driver, from sound RAM address 0: the exception vectors,
@ the start after the ARM7 leaves reset, the fast-interrupt entry and the
@ loop the core waits in between interrupts.
@
@ The sound chip gives the core 512 cycles a sample. The idle loop costs 16
@ cycles a pass (an add with a register-specified shift, 7, and a branch,
@ 9), which divides 512: the core then waits in the same state at every
@ sample, however long it has waited, so an interrupt finds it the same
@ whenever the driver was started, and what the driver writes lands in the
@ same sample relative to the interrupt.

    .equ    AICA, 0x00800000
    .equ    SCIEB, 0x289C
    .equ    SCIPD, 0x28A0
    .equ    SCIRE, 0x28A4
    .equ    INT_ACK, 0x2D04
    .equ    SVC_STACK, 0x00E000
    .equ    FIQ_STACK, 0x00F000
    .equ    MODE_FIQ_MASKED, 0xD1     @ FIQ mode, both interrupts masked
    .equ    MODE_SVC_MASKED, 0xD3
    .equ    MODE_SVC_FIQ_ON, 0x93     @ supervisor, FIQ taken (the core has no IRQ)

    .section .text.start, "ax"
    .arm
    .global _start
_start:
    b       reset
    b       .                       @ undefined instruction
    b       .                       @ software interrupt
    b       .                       @ prefetch abort
    b       .                       @ data abort
    b       .
    b       .                       @ IRQ: never taken
@ 0x1C: FIQ, the handler in place. It takes every source that is both
@ enabled and pending, clears them, acknowledges the interrupt (a source
@ still pending latches again and is taken after the return) and hands them
@ to the C side. r8-r12 are the FIQ mode's own; r0-r3 and lr are saved.
fiq:
    sub     lr, lr, #4
    stmfd   sp!, {r0-r3, lr}
    mov     r8, #AICA
    add     r8, r8, #0x2800
    ldr     r0, [r8, #(SCIPD - 0x2800)]
    ldr     r1, [r8, #(SCIEB - 0x2800)]
    and     r0, r0, r1
    str     r0, [r8, #(SCIRE - 0x2800)]
    mov     r9, #1
    str     r9, [r8, #(INT_ACK - 0x2800)]
    bl      driver_fiq
    ldmfd   sp!, {r0-r3, pc}^

reset:
    msr     cpsr_c, #MODE_FIQ_MASKED
    ldr     sp, =FIQ_STACK
    msr     cpsr_c, #MODE_SVC_MASKED
    ldr     sp, =SVC_STACK
    bl      driver_init
    msr     cpsr_c, #MODE_SVC_FIQ_ON
idle:
    add     r0, r0, r0, lsl r1
    b       idle
    .ltorg
