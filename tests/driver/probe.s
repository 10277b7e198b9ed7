! A boot file for the run driver's tests, linked at 0x8C010000. Each entry
! point below has a translation written by hand (probe_tables.cpp); the
! routines they reach are left to the interpreter. The entry points sit at
! fixed offsets, because the tables and the tests name their addresses.

    .section .text.start, "ax"
    .global _start
_start:

! 0x8C010000: prints a greeting, changes an image word, copies `relocated`
! to 0x8C004000, then calls the copy and returns.
entry_main:
    sts.l   pr,@-r15
    mov.l   .Lmain,r1
    jsr     @r1
    nop
    mov.l   .Lcopy,r1
    jsr     @r1
    nop
    lds.l   @r15+,pr
    rts
    nop
    .align 2
.Lmain: .long main_routine
.Lcopy: .long 0x8C004000

! 0x8C010040: reads the pad once per frame for ever, printing each change.
    .org 0x40
entry_spin:
    mov.l   .Lspin,r1
    jmp     @r1
    nop
    .align 2
.Lspin: .long spin_routine

! 0x8C010060: sends one unit to the tile accelerator, then spins.
    .org 0x60
entry_ta:
    mov.l   .Lta,r1
    jmp     @r1
    nop
    .align 2
.Lta:   .long ta_routine

! 0x8C010080: calls a translated function that reads an unmapped address,
! then spins.
    .org 0x80
entry_unmapped:
    sts.l   pr,@-r15
    mov.l   .Lreader,r1
    jsr     @r1
    nop
    mov.l   .Lspin2,r1
    jmp     @r1
    lds.l   @r15+,pr
    .align 2
.Lreader: .long unmapped_reader
.Lspin2: .long spin_routine

! 0x8C0100A0: runs into an instruction the interpreter does not know.
    .org 0xA0
entry_fault:
    mov.l   .Lfault,r1
    jmp     @r1
    nop
    .align 2
.Lfault: .long fault_routine

! 0x8C0100C0: the unmapped read (area 5 holds no device here).
    .org 0xC0
unmapped_reader:
    mov.l   .Lhole,r1
    mov.l   @r1,r0
    rts
    nop
    .align 2
.Lhole: .long 0xB4000000

! 0x8C0100E0: returns at once; its translation charges a long block's cycles
! without a poll, so the run ends with the guest clock ahead of the devices.
    .org 0xE0
entry_late:
    rts
    nop

! 0x8C010100
    .org 0x100
main_routine:
    sts.l   pr,@-r15
    mova    hello,r0
    mov     r0,r4
    bsr     puts
    nop
    mov.l   .Lcounter,r1
    mov.l   @r1,r0
    add     #1,r0
    mov.l   r0,@r1
    mov.l   .Lsrc,r4
    mov.l   .Ldst,r5
    mov     #16,r6
1:  mov.l   @r4+,r0
    mov.l   r0,@r5
    dt      r6
    bf/s    1b
    add     #4,r5
    lds.l   @r15+,pr
    rts
    nop
    .align 2
.Lcounter: .long counter
.Lsrc:  .long relocated
.Ldst:  .long 0x8C004000
hello:  .asciz "hello from the guest\n"

! 64 bytes copied to 0x8C004000 and run there: everything it uses is
! PC-relative, so it works at any address.
    .org 0x200
relocated:
    mov.l   .Lr_scif,r1
    mov     #82,r0          ! 'R'
    mov.b   r0,@r1
    mov     #10,r0
    mov.b   r0,@r1
    rts
    nop
    .align 2
.Lr_scif: .long 0xFFE8000C
    .long 0x13572468, 0x24681357, 0x0badc0de, 0x5eed5eed
    .long 0x01234567, 0x89abcdef, 0x76543210, 0xfedcba98
    .long 0x31415926, 0x27182818, 0x16180339
relocated_end:
    .long 0x0f1e2d3c        ! never copied

! The pad reader: after each vertical blank (Holly ISTNRM bit 3) it runs one
! Maple transfer asking the controller on port A for its condition, and
! prints "BUTTONS@FRAME\n" in hexadecimal whenever the button word changed.
    .org 0x300
spin_routine:
    mov.l   .Listnrm,r10
    mov     #0,r9
    mov     #-1,r8
    mov.l   .Ldesc,r12
    mov.l   .Ldesc0,r0
    mov.l   r0,@r12
    mov.l   .Lreply,r0
    mov.l   r0,@(4,r12)
    mov.l   .Lheader,r0
    mov.l   r0,@(8,r12)
    mov.l   .Lfunction,r0
    mov.l   r0,@(12,r12)
    mov.l   .Lmaple,r11
    mov.l   r12,@(4,r11)    ! SB_MDSTAR
    mov     #1,r0
    mov.l   r0,@(20,r11)    ! SB_MDEN
frame:
    sleep
    mov.l   @r10,r0
    tst     #8,r0
    bt      frame
    mov     #8,r0
    mov.l   r0,@r10         ! acknowledge vblank-in
    add     #1,r9
    mov     #1,r0
    mov.l   r0,@(24,r11)    ! SB_MDST: start
busy:
    sleep
    mov.l   @(24,r11),r0
    tst     r0,r0
    bf      busy
    mov.l   .Lreply,r1
    mov.w   @(8,r1),r0
    extu.w  r0,r0
    cmp/eq  r0,r8
    bt      frame
    mov     r0,r8
    mov     r8,r4
    bsr     puthex16
    nop
    mov.l   .Lscif,r1
    mov     #64,r0          ! '@'
    mov.b   r0,@r1
    mov     r9,r4
    bsr     puthex16
    nop
    mov.l   .Lscif,r1
    mov     #10,r0
    mov.b   r0,@r1
    bra     frame
    nop
    .align 2
.Listnrm:   .long 0xA05F6900
.Lmaple:    .long 0xA05F6C00
.Ldesc:     .long 0x8C200000
.Lreply:    .long 0x8C200040
.Ldesc0:    .long 0x80000001    ! last, port A, one data word
.Lheader:   .long 0x01002009    ! get condition, to the main device, one word
.Lfunction: .long 0x01000000    ! the controller function

    .org 0x400
ta_routine:
    mov.l   .Lfifo,r1
    mov     #0,r0
    mov     #8,r2
1:  mov.l   r0,@r1
    dt      r2
    bf/s    1b
    add     #4,r1
    mov.l   .Lspin3,r1
    jmp     @r1
    nop
    .align 2
.Lfifo:  .long 0x10000000
.Lspin3: .long spin_routine

    .org 0x440
fault_routine:
    nop
    .word   0xFFFD

! puts(r4): the bytes up to the terminating zero, to the serial port.
    .org 0x500
puts:
    mov.l   .Lscif,r1
1:  mov.b   @r4+,r0
    tst     r0,r0
    bt      2f
    bra     1b
    mov.b   r0,@r1
2:  rts
    nop

! puthex16(r4): the low 16 bits as four lower-case hexadecimal digits.
puthex16:
    mov.l   .Lscif,r1
    shll16  r4
    mov     #4,r6
1:  mov     r4,r0
    shlr16  r0
    shlr8   r0
    shlr2   r0
    shlr2   r0
    mov     #10,r2
    cmp/hs  r2,r0
    bf      2f
    add     #39,r0
2:  add     #48,r0
    mov.b   r0,@r1
    shll2   r4
    shll2   r4
    dt      r6
    bf      1b
    rts
    nop
    .align 2
.Lscif: .long 0xFFE8000C

    .org 0x600
counter:
    .long 0x00c0ffee
    .long 0x600dcafe, 0x7e577e57
