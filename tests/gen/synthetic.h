#pragma once
// Small synthetic guest programs with translations written by hand in the
// translator's form. Tests load the code into guest RAM (so rows with code
// words can match it); the table registers itself before main.
//
// Guest code (base 0x0C100000), as assembled by the SH-4 cross assembler:
//
//   ping    0c100000  4410 dt r4            pong   0c100020  4410 dt r4
//           0c100002  8903 bt 0c10000c              0c100022  8903 bt 0c10002c
//           0c100004  d102 mov.l @(0c100010),r1    0c100024  d102 mov.l @(0c100030),r1
//           0c100006  412b jmp @r1                  0c100026  412b jmp @r1
//           0c100008  0009 nop                      0c100028  0009 nop
//           0c10000a  0009 nop                      0c10002a  0009 nop
//           0c10000c  000b rts                      0c10002c  000b rts
//           0c10000e  0009 nop                      0c10002e  0009 nop
//           0c100010  .long 0x0c100020 (pong)       0c100030  .long 0x8c100000 (ping, P1)
//
//   caller  0c100100  4f22 sts.l pr,@-r15   callee 0c100200  7001 add #1,r0
//           0c100102  d103 mov.l @(0c100110),r1    0c100202  000b rts
//           0c100104  410b jsr @r1                  0c100204  0009 nop
//           0c100106  0009 nop
//           0c100108  4f26 lds.l @r15+,pr   jumper 0c100300  452a lds r5,pr
//           0c10010a  000b rts                      0c100302  000b rts
//           0c10010c  7001 add #1,r0                0c100304  6563 mov r6,r5
//           0c10010e  0009 nop
//           0c100110  .long 0x0c100200 (callee)
//
//   looper  0c100400  e00a mov #10,r0       rtefn  0c100500  002b rte
//           0c100402  4010 dt r0                    0c100502  0009 nop
//           0c100404  8bfd bf 0c100402
//           0c100406  000b rts
//           0c100408  0009 nop

#include <span>

#include "base/types.h"
#include "sh4/abi_bare.h"

namespace orvik::gen {

void fn_0c100000(sh4::Ctx& ctx, Memory& memory);  // ping
void fn_0c100020(sh4::Ctx& ctx, Memory& memory);  // pong
void fn_0c100100(sh4::Ctx& ctx, Memory& memory);  // caller
void fn_0c100200(sh4::Ctx& ctx, Memory& memory);  // callee
void fn_0c100300(sh4::Ctx& ctx, Memory& memory);  // jumper
void fn_0c100400(sh4::Ctx& ctx, Memory& memory);  // looper
void fn_0c100500(sh4::Ctx& ctx, Memory& memory);  // rtefn

}  // namespace orvik::gen

namespace orvik::testgen {

struct CodeBlock {
    u32 address;
    std::span<const u16> words;
};

// The guest code above, block by block.
std::span<const CodeBlock> synthetic_code();

// Writes the guest code into a 16 MiB main-RAM image.
void load_synthetic(u8* ram);

// The rows of the synthetic table (with extents, without code words).
std::span<const sh4::FunctionEntry> synthetic_rows();

}  // namespace orvik::testgen
