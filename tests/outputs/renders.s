! A boot file that renders once a frame, for the display-list captures: at
! each vertical blank it opens the tile accelerator's lists and sends 75
! units by single stores (a polygon header whose second word is the frame
! number, 73 vertices, the end of the list), 600 words, then starts a render.
! Its entry, at 0x8C010000, has a translation (renders_tables.cpp); the loop
! is left to the interpreter. It waits with SLEEP, which takes it to the next
! timed event, so a frame costs few instructions.

    .equ    ISTNRM, 0xA05F6900
    .equ    VBLANK_IN, 8
    .equ    TA_LIST_INIT, 0xA05F8144
    .equ    STARTRENDER, 0xA05F8014
    .equ    TA_FIFO, 0x10000000

    .section .text.start, "ax"
    .global _start
_start:
    mov.l   .Lloop,r1
    jmp     @r1
    nop
    nop
    .align 2
.Lloop: .long render_loop

    .text
render_loop:
    mov     #0,r8                  ! the frame number
    mov.l   .Listnrm,r9
    mov.l   .Lfifo,r10
.Lframe:
    sleep                          ! to the next event, then look for the vertical blank
    mov.l   @r9,r0
    tst     #VBLANK_IN,r0
    bt      .Lframe
    mov     #VBLANK_IN,r0
    mov.l   r0,@r9
    add     #1,r8
    mov.l   .Llistinit,r1
    mov.l   .Lgo,r0
    mov.l   r0,@r1
    mov.l   .Lheader,r0            ! the polygon header
    mov.l   r0,@r10
    mov.l   r8,@(4,r10)
    bsr     rest_of_unit
    mov     #0,r0
    mov     #73,r11                ! the vertices
.Lvertex:
    mov.l   .Lvertexword,r0
    mov.l   r0,@r10
    mov.l   r11,@(4,r10)
    bsr     rest_of_unit
    mov     #0,r0
    dt      r11
    bf      .Lvertex
    mov     #0,r0                  ! the end of the list
    mov.l   r0,@r10
    mov.l   r0,@(4,r10)
    bsr     rest_of_unit
    nop
    mov.l   .Lstart,r1
    mov     #1,r0
    bra     .Lframe
    mov.l   r0,@r1

! Words 2 to 7 of a unit, r0 each; the seventh completes it.
rest_of_unit:
    mov.l   r0,@(8,r10)
    mov.l   r0,@(12,r10)
    mov.l   r0,@(16,r10)
    mov.l   r0,@(20,r10)
    mov.l   r0,@(24,r10)
    rts
    mov.l   r0,@(28,r10)

    .align 2
.Listnrm:     .long ISTNRM
.Lfifo:       .long TA_FIFO
.Llistinit:   .long TA_LIST_INIT
.Lgo:         .long 0x80000000
.Lheader:     .long 0x80000000
.Lvertexword: .long 0xE0000000
.Lstart:      .long STARTRENDER
