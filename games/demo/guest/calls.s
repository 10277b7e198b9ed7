! Helpers of the C code that C cannot express: control registers and the ROM
! font call, whose selector goes in r1. None of them has a translation.

        .text
        .global set_sr, set_vbr, font_call

! set_sr(value r4): interrupt mask and mode. The write takes effect at once.
set_sr:
        ldc     r4, sr
        rts
        nop

! set_vbr(base r4): where exceptions and interrupts enter.
set_vbr:
        ldc     r4, vbr
        rts
        nop

! font_call(selector r4): the ROM font call through its vector. Entered by a
! jump, so the routine returns straight to our caller.
font_call:
        mov     r4, r1
        mov.l   .Lfont_vector, r0
        mov.l   @r0, r0
        jmp     @r0
        nop
        .align  2
.Lfont_vector:
        .long   0x8C0000B4

        .section .note.GNU-stack, "", %progbits
