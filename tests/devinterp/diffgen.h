#pragma once
// Generated SH-4 assembly programs for the differential run of the
// interpreter against qemu-sh4: seeded and reproducible, memory confined to
// a scratch area of their own, straight-line and branching, integer and
// floating point under every PR/SZ/FR combination.
//
// Each program is a function. Its prologue loads the whole initial state
// from a table, its body is generated, its epilogue stores the final state
// (r0-r15 but r14, T, MACH, MACL, GBR, PR, FPUL, FPSCR, the active and the
// other FPU bank) below its scratch area. A batch is one file: a start-up
// routine for qemu's user mode calls every program, then writes all blocks
// (dumps and scratch areas) to standard output and exits. The interpreter
// runs the same file, program by program, and the blocks are compared.
//
// Where qemu's user mode differs from the console, the programs stay clear
// of the difference (checked against tables in the semantics tests instead):
// - a 64-bit FMOV moves the pair as one little-endian 64-bit value there
//   (FR(2n) from address + 4), in register order on the console: pair moves
//   touch only the pair region, whose 32-bit halves the harness swaps on our
//   side before and after the run, so both see the same registers;
// - MAC.W and MAC.L with SR.S set do not saturate as the console does, and
//   MAC.x @Rm+,@Rn+ with n == m reads one address twice there: MAC runs only
//   with S clear and n != m (and, as qemu loads MAC.W operands as 32-bit
//   words, from 4-byte-aligned addresses);
// - FSCA, FSRRA, FIPR and FTRV are computed differently there: not
//   generated; its default NaN, its FTRC of a NaN and its FPSCR flag bits
//   differ: FPSCR is compared without flag, cause and enable bits, NaNs by
//   NaN-ness only, and a program that differs after a NaN appeared is
//   counted as not comparable;
// - with FPSCR.DN set the console reads denormal inputs as zero, qemu only
//   flushes results: DN is set in a quarter of the programs, and one that
//   differs after a denormal appeared under DN is not comparable either;
// - ADDV and SUBV write their result into Rm there instead of Rn: they run
//   with n == m only, where both agree;
// - ROTL and ROTR set a wrong T there: each is followed by CLRT or SETT
//   (and neither sits in a delay slot);
// - DIV1 takes a borrow there when the divisor is 0 and Q == M: DIV1 runs
//   in division sequences whose divisor is loaded with a value that is not 0;
// - privileged instructions, TRAPA and SLEEP do not run in user mode;
// - a PC-relative instruction (MOVA, MOV.W and MOV.L @(disp,PC)) in a delay
//   slot is a slot-illegal instruction there, while the console computes it
//   from the slot's own address: no slot holds one.

#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::difftest {

// Layout of one program's block, in bytes from the block's start.
constexpr u32 kDumpWords = 54;  // r0 T r1-r13 r15 mach macl gbr pr fpul fpscr fr0-15 xf0-15
constexpr u32 kDumpBytes = 224;
constexpr u32 kDumpOffset = kDumpBytes - kDumpWords * 4;  // where the lowest dump word lies
constexpr u32 kPairBytes = 128;     // scratch reached by 64-bit FMOV only
constexpr u32 kGeneralBytes = 128;  // scratch for every other access
constexpr u32 kBlockBytes = kDumpBytes + kPairBytes + kGeneralBytes;
// r14 holds the block + kScratchBase during the body.
constexpr u32 kScratchBase = kDumpBytes + kPairBytes;

enum class Kind { IntegerStraight, IntegerBranching, FloatStraight, FloatBranching };

struct Program {
    Kind kind;
    u32 index;
    u32 initial_fpscr;
    std::string text;               // the function, its literal pools and subroutines
    std::vector<std::string> init;  // operands of the prologue's state table (.long lines)
    std::vector<u8> scratch;        // initial pair and general regions (kPairBytes + kGeneralBytes)
};

// Program `index` of the stream that `seed` starts: the same pair always
// gives the same program.
Program generate(u64 seed, u32 index);

// The whole batch as one assembly file. Symbols: prog_<i> and block_<i> for
// each program, blocks (the first block; the block of the program in
// position k follows at k * kBlockBytes), main.
std::string batch_source(const std::vector<Program>& programs);

// Offsets of the dump words, in the order the epilogue stores them (lowest
// address first).
struct DumpIndex {
    static constexpr u32 kXf = 0;   // xf0..xf15
    static constexpr u32 kFr = 16;  // fr0..fr15
    static constexpr u32 kFpscr = 32;
    static constexpr u32 kFpul = 33;
    static constexpr u32 kPr = 34;
    static constexpr u32 kGbr = 35;
    static constexpr u32 kMacl = 36;
    static constexpr u32 kMach = 37;
    static constexpr u32 kR15 = 38;
    static constexpr u32 kR13 = 39;  // r13 down to r1 at 39..51
    static constexpr u32 kT = 52;
    static constexpr u32 kR0 = 53;
};

// The name of dump word i ("r3", "fr7", "fpscr", ...).
std::string dump_name(u32 word);

}  // namespace orvik::difftest
