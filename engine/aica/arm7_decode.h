#pragma once
// The ARM7's decoder: which instruction family each of the 4096 handler
// table indexes holds. An index is instruction bits 27-20 shifted left 4,
// plus bits 7-4.

#include "base/types.h"

namespace orvik::aica {

enum class ArmFamily : u8 {
    DataImmediateShift,  // operand 2 a register shifted by an immediate
    DataRegisterShift,   // operand 2 a register shifted by a register
    DataImmediate,       // operand 2 a rotated 8-bit immediate
    Multiply,            // MUL, MLA
    MultiplyLong,        // UMULL, UMLAL, SMULL, SMLAL
    Swap,                // SWP, SWPB
    Mrs,
    MsrRegister,
    MsrImmediate,
    LoadSigned,          // LDRSB, LDRSH
    TransferImmediate,   // LDR, LDRB, STR, STRB with a 12-bit offset
    TransferRegister,    // the same with a register offset shifted by an immediate
    Block,               // LDM, STM
    Branch,              // B, BL
    Swi,
    Undefined,           // LDRH, STRH, BX, coprocessors and the rest
};

inline constexpr u32 kArmIndexCount = 4096;

// Instruction word bits 27-20 and 7-4 as a table index.
constexpr u32 arm_index(u32 word) { return ((word >> 16) & 0xFF0) | ((word >> 4) & 0xF); }

constexpr ArmFamily arm_family(u32 index) {
    const u32 hi = index >> 4;   // instruction bits 27-20
    const u32 lo = index & 0xF;  // instruction bits 7-4
    switch (hi >> 5) {           // bits 27-25
    case 0: {
        if (lo == 0x9) {
            if ((hi >> 2) == 0) return ArmFamily::Multiply;                 // 000000AS
            if ((hi >> 3) == 0x1) return ArmFamily::MultiplyLong;           // 00001UAS
            if ((hi & 0xFB) == 0x10) return ArmFamily::Swap;                // 00010B00
            return ArmFamily::Undefined;
        }
        // Bits 7 and 4 both set: the halfword and signed transfers. Only the
        // signed loads exist here.
        if ((lo & 0x9) == 0x9) {
            const bool load = (hi & 1) != 0;
            return load && (lo == 0xD || lo == 0xF) ? ArmFamily::LoadSigned : ArmFamily::Undefined;
        }
        // TST, TEQ, CMP, CMN without S: the status register transfers.
        if ((hi & 0x19) == 0x10) {
            if (lo != 0) return ArmFamily::Undefined;
            if ((hi & 0x3) == 0) return ArmFamily::Mrs;          // 00010R00
            if ((hi & 0x3) == 0x2) return ArmFamily::MsrRegister;  // 00010R10
            return ArmFamily::Undefined;
        }
        return (lo & 1) == 0 ? ArmFamily::DataImmediateShift : ArmFamily::DataRegisterShift;
    }
    case 1:
        if ((hi & 0x19) == 0x10) return (hi & 0x3) == 0x2 ? ArmFamily::MsrImmediate : ArmFamily::Undefined;
        return ArmFamily::DataImmediate;
    case 2: return ArmFamily::TransferImmediate;
    case 3: return (lo & 1) == 0 ? ArmFamily::TransferRegister : ArmFamily::Undefined;
    case 4: return ArmFamily::Block;
    case 5: return ArmFamily::Branch;
    case 6: return ArmFamily::Undefined;  // coprocessor transfers
    default: return (hi & 0x10) != 0 ? ArmFamily::Swi : ArmFamily::Undefined;  // coprocessor operations below
    }
}

}  // namespace orvik::aica
