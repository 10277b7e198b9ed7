! Entry of the guest test programs: calls guest_main and returns to the boot
! ROM's return address, which ends the test's run.
        .section .text.start, "ax"
        .global _start
_start:
        sts.l   pr, @-r15
        mov.l   .Lmain, r0
        jsr     @r0
        nop
        lds.l   @r15+, pr
        rts
        nop
        .align  2
.Lmain: .long   guest_main

        .section .note.GNU-stack, "", %progbits
