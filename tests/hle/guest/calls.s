! The ROM font call takes its selector in R1. Entered by a jump, as the title
! does: the routine returns straight to our caller.
        .text
        .global font_call
font_call:
        mov     r4, r1
        mov.l   .Lvec, r0
        mov.l   @r0, r0
        jmp     @r0
        nop
        .align  2
.Lvec:  .long   0x8C0000B4

        .section .note.GNU-stack, "", %progbits
