! Draws a 64 x 32 RGB565 picture with the CPU through the 32-bit path of
! video memory (P2, 0xA5000000 up) and shows it: FB_R_SOF1 = 0x200000,
! FB_R_SIZE for 32 words a line and 32 lines, FB_R_CTRL = display on,
! RGB565. Pixel n (raster order) holds the value n; halfword stores, as a
! program drawing its own screen makes them. Linked at 0x8C010000; returns
! to its caller when done.

    .section .text.start, "ax"
    .global _start
_start:
    mov.l   .Lfb,r1
    mov     #0,r4
    mov.l   .Lcount,r5
.Ldraw:
    mov.w   r4,@r1
    add     #2,r1
    add     #1,r4
    dt      r5
    bf      .Ldraw

    mov.l   .Lsof1,r1
    mov.l   .Lfb_offset,r0
    mov.l   r0,@r1
    mov.l   .Lsize,r1
    mov.l   .Lsize_value,r0
    mov.l   r0,@r1
    mov.l   .Lctrl,r1
    mov     #5,r0
    mov.l   r0,@r1
    rts
    nop

    .align 2
.Lfb:         .long 0xA5200000
.Lcount:      .long 2048
.Lsof1:       .long 0xA05F8050
.Lfb_offset:  .long 0x00200000
.Lsize:       .long 0xA05F805C
.Lsize_value: .long 31 | (31 << 10) | (1 << 20)
.Lctrl:       .long 0xA05F8044
