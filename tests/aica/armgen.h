#pragma once
// Generated ARM cases for the differential run of the sound CPU against
// qemu-arm -cpu sa1110 in user mode: seeded and reproducible, each case a
// straight or branching run of ARMv4 instructions over registers and NZCV
// from its seed and a scratch buffer of its own.
//
// A batch is one program linked at fixed addresses, code and data on pages
// of their own, so PC-relative values agree between the two sides. Each
// case loads its registers and flags from a table, runs its body, and
// stores r0-r12, r14 and the CPSR into its block, in front of its scratch
// buffer; r13 points into the block throughout (the body never writes it,
// subroutines push and pop through it). After the last case the program
// writes every block to standard output with the write system call and
// exits. This core runs the same file from its entry in user mode until
// that first SWI, and the blocks are compared.
//
// qemu is not a strict ARMv4 core everywhere: the cases stay clear of the
// differences (the core's own tests hold its values instead): unaligned
// word loads, LDRSH at odd addresses, STM of r15, a register-specified
// shift reading r15, a store with write-back whose base is also its source,
// STM write-back with the base in the list but not first, condition 0xF,
// LDRH/STRH, BX. They also avoid what ARMv4 leaves unpredictable (loads with
// write-back into their own base, LDM write-back with the base in the list,
// multiplies with Rd = Rm or equal long-multiply registers, SWP with the base
// as a data register, post-indexed signed loads with W set) and what user
// mode cannot do (SPSR, S-form block transfers, mode changes, SWI).

#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::aica::armdiff {

inline constexpr u32 kTextAddress = 0x10000;

// One case's block: the dump (r0-r12 and r14, then the CPSR), a spare word,
// then the scratch buffer. r13 holds the address of the CPSR word.
inline constexpr u32 kDumpWords = 15;
inline constexpr u32 kAnchorOffset = 56;
inline constexpr u32 kScratchOffset = 64;
inline constexpr u32 kScratchBytes = 256;
inline constexpr u32 kBlockBytes = kScratchOffset + kScratchBytes;

struct Case {
    u32 index = 0;
    std::string text;        // the case's code: prologue, body, epilogue, subroutines, pool
    std::vector<u32> init;   // r0-r12, r14, then the NZCV word
    std::vector<u8> scratch; // kScratchBytes
};

// Case `index` of the stream that `seed` starts: the same pair always gives
// the same case.
Case generate(u64 seed, u32 index);

// The batch as one assembly file. Symbols: case_<i>, block_<i> (the block of
// the case in position k lies at blocks + k * kBlockBytes), blocks, _start.
std::string batch_source(const std::vector<Case>& cases);

// The name of dump word i ("r3", "r14", "cpsr").
std::string dump_name(u32 word);

}  // namespace orvik::aica::armdiff
