// The decoding table and the 64 KiB word lookup built from it.

#include <array>

#include "sh4/decode.h"

namespace orvik::sh4 {
namespace {

// How a row's operand fields are taken from the word.
enum Fmt : u8 {
    kNone = 0,     // no operands
    // The register lands in n even where the assembler text names a source: flds FRm,FPUL, ftrc
    // FRm,FPUL and fcnvds DRm,FPUL leave m at 0. For fsca the field stays an even FR number, so
    // 0xF2FD gives n = 2, while fsca() in ctx.h takes the pair index, which is 1 for FR2 and FR3.
    kN = 1,        // n = bits 8-11
    kM = 2,        // m = bits 8-11
    kNM = 3,       // n = bits 8-11, m = bits 4-7
    // The 4 bits are stored as they stand, so a longword form with imm = 3 means a byte offset of
    // 12; the code that uses the Instr has to scale by the operand size.
    kNMD4 = 4,     // n, m, imm = bits 0-3
    // The store forms use m as well, although their text is written with Rn: for MovbStoreDisp and
    // MovwStoreDisp the base address register is in m, and n is 0. R0 is implied by the op and
    // appears in no field.
    kMD4 = 5,      // m = bits 4-7, imm = bits 0-3
    kNI8s = 6,     // n, imm = bits 0-7 sign-extended
    kNI8u = 7,     // n, imm = bits 0-7 unsigned
    kI8s = 8,      // imm = bits 0-7 sign-extended
    kI8u = 9,      // imm = bits 0-7 unsigned
    kD8s = 10,     // imm = bits 0-7 sign-extended (branch displacement)
    kD12s = 11,    // imm = bits 0-11 sign-extended
    kNBank = 12,   // n = bits 8-11, bank = bits 4-6
    kMBank = 13,   // m = bits 8-11, bank = bits 4-6
    kFvNM = 14,    // n = bits 10-11 times 4, m = bits 8-9 times 4
    kFvN = 15,     // n = bits 10-11 times 4
};

// A word belongs to a row when (word & mask) == match. The match value must therefore have no bit
// set outside the mask, or the row could not match any word.
struct Row {
    u16 mask;
    u16 match;
    Op op;
    // A Fmt value held as u8, which keeps the row small but means the switch in decode() works on
    // a plain number, not on the enum type.
    u8 fmt;
};

// One row per form, in Op order. The masks are the fixed bits of the
// published encodings; no word matches two rows.
constexpr Row kTable[kOpCount] = {
    {0xF000, 0xE000, Op::MovImm, kNI8s},
    {0xF000, 0x9000, Op::MovwPcrel, kNI8u},
    {0xF000, 0xD000, Op::MovlPcrel, kNI8u},
    {0xF00F, 0x6003, Op::Mov, kNM},
    {0xF00F, 0x2000, Op::MovbStore, kNM},
    {0xF00F, 0x2001, Op::MovwStore, kNM},
    {0xF00F, 0x2002, Op::MovlStore, kNM},
    {0xF00F, 0x6000, Op::MovbLoad, kNM},
    {0xF00F, 0x6001, Op::MovwLoad, kNM},
    {0xF00F, 0x6002, Op::MovlLoad, kNM},
    {0xF00F, 0x2004, Op::MovbStoreDec, kNM},
    {0xF00F, 0x2005, Op::MovwStoreDec, kNM},
    {0xF00F, 0x2006, Op::MovlStoreDec, kNM},
    {0xF00F, 0x6004, Op::MovbLoadInc, kNM},
    {0xF00F, 0x6005, Op::MovwLoadInc, kNM},
    {0xF00F, 0x6006, Op::MovlLoadInc, kNM},
    {0xF000, 0x1000, Op::MovlStoreDisp, kNMD4},
    {0xF000, 0x5000, Op::MovlLoadDisp, kNMD4},
    {0xFF00, 0x8000, Op::MovbStoreDisp, kMD4},
    {0xFF00, 0x8100, Op::MovwStoreDisp, kMD4},
    {0xFF00, 0x8400, Op::MovbLoadDisp, kMD4},
    {0xFF00, 0x8500, Op::MovwLoadDisp, kMD4},
    {0xF00F, 0x0004, Op::MovbStoreIdx, kNM},
    {0xF00F, 0x0005, Op::MovwStoreIdx, kNM},
    {0xF00F, 0x0006, Op::MovlStoreIdx, kNM},
    {0xF00F, 0x000C, Op::MovbLoadIdx, kNM},
    {0xF00F, 0x000D, Op::MovwLoadIdx, kNM},
    {0xF00F, 0x000E, Op::MovlLoadIdx, kNM},
    {0xFF00, 0xC000, Op::MovbStoreGbr, kI8u},
    {0xFF00, 0xC100, Op::MovwStoreGbr, kI8u},
    {0xFF00, 0xC200, Op::MovlStoreGbr, kI8u},
    {0xFF00, 0xC400, Op::MovbLoadGbr, kI8u},
    {0xFF00, 0xC500, Op::MovwLoadGbr, kI8u},
    {0xFF00, 0xC600, Op::MovlLoadGbr, kI8u},
    {0xFF00, 0xC700, Op::Mova, kI8u},
    {0xF0FF, 0x0029, Op::Movt, kN},
    {0xF00F, 0x6008, Op::SwapB, kNM},
    {0xF00F, 0x6009, Op::SwapW, kNM},
    {0xF00F, 0x200D, Op::Xtrct, kNM},
    {0xF00F, 0x300C, Op::Add, kNM},
    {0xF000, 0x7000, Op::AddImm, kNI8s},
    {0xF00F, 0x300E, Op::Addc, kNM},
    {0xF00F, 0x300F, Op::Addv, kNM},
    {0xFF00, 0x8800, Op::CmpEqImm, kI8s},
    {0xF00F, 0x3000, Op::CmpEq, kNM},
    {0xF00F, 0x3002, Op::CmpHs, kNM},
    {0xF00F, 0x3003, Op::CmpGe, kNM},
    {0xF00F, 0x3006, Op::CmpHi, kNM},
    {0xF00F, 0x3007, Op::CmpGt, kNM},
    {0xF0FF, 0x4011, Op::CmpPz, kN},
    {0xF0FF, 0x4015, Op::CmpPl, kN},
    {0xF00F, 0x200C, Op::CmpStr, kNM},
    {0xF00F, 0x3004, Op::Div1, kNM},
    {0xF00F, 0x2007, Op::Div0s, kNM},
    {0xFFFF, 0x0019, Op::Div0u, kNone},
    {0xF00F, 0x300D, Op::DmulsL, kNM},
    {0xF00F, 0x3005, Op::DmuluL, kNM},
    {0xF0FF, 0x4010, Op::Dt, kN},
    {0xF00F, 0x600E, Op::ExtsB, kNM},
    {0xF00F, 0x600F, Op::ExtsW, kNM},
    {0xF00F, 0x600C, Op::ExtuB, kNM},
    {0xF00F, 0x600D, Op::ExtuW, kNM},
    {0xF00F, 0x000F, Op::MacL, kNM},
    {0xF00F, 0x400F, Op::MacW, kNM},
    {0xF00F, 0x0007, Op::MulL, kNM},
    {0xF00F, 0x200F, Op::MulsW, kNM},
    {0xF00F, 0x200E, Op::MuluW, kNM},
    {0xF00F, 0x600B, Op::Neg, kNM},
    {0xF00F, 0x600A, Op::Negc, kNM},
    {0xF00F, 0x3008, Op::Sub, kNM},
    {0xF00F, 0x300A, Op::Subc, kNM},
    {0xF00F, 0x300B, Op::Subv, kNM},
    {0xF00F, 0x2009, Op::And, kNM},
    {0xFF00, 0xC900, Op::AndImm, kI8u},
    {0xFF00, 0xCD00, Op::AndB, kI8u},
    {0xF00F, 0x6007, Op::Not, kNM},
    {0xF00F, 0x200B, Op::Or, kNM},
    {0xFF00, 0xCB00, Op::OrImm, kI8u},
    {0xFF00, 0xCF00, Op::OrB, kI8u},
    {0xF0FF, 0x401B, Op::TasB, kN},
    {0xF00F, 0x2008, Op::Tst, kNM},
    {0xFF00, 0xC800, Op::TstImm, kI8u},
    {0xFF00, 0xCC00, Op::TstB, kI8u},
    {0xF00F, 0x200A, Op::Xor, kNM},
    {0xFF00, 0xCA00, Op::XorImm, kI8u},
    {0xFF00, 0xCE00, Op::XorB, kI8u},
    {0xF0FF, 0x4004, Op::Rotl, kN},
    {0xF0FF, 0x4005, Op::Rotr, kN},
    {0xF0FF, 0x4024, Op::Rotcl, kN},
    {0xF0FF, 0x4025, Op::Rotcr, kN},
    {0xF00F, 0x400C, Op::Shad, kNM},
    {0xF0FF, 0x4020, Op::Shal, kN},
    {0xF0FF, 0x4021, Op::Shar, kN},
    {0xF00F, 0x400D, Op::Shld, kNM},
    {0xF0FF, 0x4000, Op::Shll, kN},
    {0xF0FF, 0x4008, Op::Shll2, kN},
    {0xF0FF, 0x4018, Op::Shll8, kN},
    {0xF0FF, 0x4028, Op::Shll16, kN},
    {0xF0FF, 0x4001, Op::Shlr, kN},
    {0xF0FF, 0x4009, Op::Shlr2, kN},
    {0xF0FF, 0x4019, Op::Shlr8, kN},
    {0xF0FF, 0x4029, Op::Shlr16, kN},
    {0xFF00, 0x8B00, Op::Bf, kD8s},
    {0xFF00, 0x8F00, Op::BfS, kD8s},
    {0xFF00, 0x8900, Op::Bt, kD8s},
    {0xFF00, 0x8D00, Op::BtS, kD8s},
    {0xF000, 0xA000, Op::Bra, kD12s},
    {0xF0FF, 0x0023, Op::Braf, kM},
    {0xF000, 0xB000, Op::Bsr, kD12s},
    {0xF0FF, 0x0003, Op::Bsrf, kM},
    {0xF0FF, 0x402B, Op::Jmp, kM},
    {0xF0FF, 0x400B, Op::Jsr, kM},
    {0xFFFF, 0x000B, Op::Rts, kNone},
    {0xFFFF, 0x0028, Op::Clrmac, kNone},
    {0xFFFF, 0x0048, Op::Clrs, kNone},
    {0xFFFF, 0x0008, Op::Clrt, kNone},
    {0xF0FF, 0x400E, Op::LdcSr, kM},
    {0xF0FF, 0x401E, Op::LdcGbr, kM},
    {0xF0FF, 0x402E, Op::LdcVbr, kM},
    {0xF0FF, 0x403E, Op::LdcSsr, kM},
    {0xF0FF, 0x404E, Op::LdcSpc, kM},
    {0xF0FF, 0x40FA, Op::LdcDbr, kM},
    {0xF0FF, 0x403A, Op::LdcSgr, kM},
    {0xF08F, 0x408E, Op::LdcBank, kMBank},
    {0xF0FF, 0x4007, Op::LdclSr, kM},
    {0xF0FF, 0x4017, Op::LdclGbr, kM},
    {0xF0FF, 0x4027, Op::LdclVbr, kM},
    {0xF0FF, 0x4037, Op::LdclSsr, kM},
    {0xF0FF, 0x4047, Op::LdclSpc, kM},
    {0xF0FF, 0x40F6, Op::LdclDbr, kM},
    {0xF0FF, 0x4036, Op::LdclSgr, kM},
    {0xF08F, 0x4087, Op::LdclBank, kMBank},
    {0xF0FF, 0x400A, Op::LdsMach, kM},
    {0xF0FF, 0x401A, Op::LdsMacl, kM},
    {0xF0FF, 0x402A, Op::LdsPr, kM},
    {0xF0FF, 0x4006, Op::LdslMach, kM},
    {0xF0FF, 0x4016, Op::LdslMacl, kM},
    {0xF0FF, 0x4026, Op::LdslPr, kM},
    {0xFFFF, 0x0038, Op::Ldtlb, kNone},
    {0xF0FF, 0x00C3, Op::MovcaL, kN},
    {0xFFFF, 0x0009, Op::Nop, kNone},
    {0xF0FF, 0x0093, Op::Ocbi, kN},
    {0xF0FF, 0x00A3, Op::Ocbp, kN},
    {0xF0FF, 0x00B3, Op::Ocbwb, kN},
    {0xF0FF, 0x0083, Op::Pref, kN},
    {0xFFFF, 0x002B, Op::Rte, kNone},
    {0xFFFF, 0x0058, Op::Sets, kNone},
    {0xFFFF, 0x0018, Op::Sett, kNone},
    {0xFFFF, 0x001B, Op::Sleep, kNone},
    {0xF0FF, 0x0002, Op::StcSr, kN},
    {0xF0FF, 0x0012, Op::StcGbr, kN},
    {0xF0FF, 0x0022, Op::StcVbr, kN},
    {0xF0FF, 0x0032, Op::StcSsr, kN},
    {0xF0FF, 0x0042, Op::StcSpc, kN},
    {0xF0FF, 0x003A, Op::StcSgr, kN},
    {0xF0FF, 0x00FA, Op::StcDbr, kN},
    {0xF08F, 0x0082, Op::StcBank, kNBank},
    {0xF0FF, 0x4003, Op::StclSr, kN},
    {0xF0FF, 0x4013, Op::StclGbr, kN},
    {0xF0FF, 0x4023, Op::StclVbr, kN},
    {0xF0FF, 0x4033, Op::StclSsr, kN},
    {0xF0FF, 0x4043, Op::StclSpc, kN},
    {0xF0FF, 0x4032, Op::StclSgr, kN},
    {0xF0FF, 0x40F2, Op::StclDbr, kN},
    {0xF08F, 0x4083, Op::StclBank, kNBank},
    {0xF0FF, 0x000A, Op::StsMach, kN},
    {0xF0FF, 0x001A, Op::StsMacl, kN},
    {0xF0FF, 0x002A, Op::StsPr, kN},
    {0xF0FF, 0x4002, Op::StslMach, kN},
    {0xF0FF, 0x4012, Op::StslMacl, kN},
    {0xF0FF, 0x4022, Op::StslPr, kN},
    {0xFF00, 0xC300, Op::Trapa, kI8u},
    {0xF0FF, 0xF08D, Op::Fldi0, kN},
    {0xF0FF, 0xF09D, Op::Fldi1, kN},
    {0xF00F, 0xF00C, Op::Fmov, kNM},
    {0xF00F, 0xF008, Op::FmovLoad, kNM},
    {0xF00F, 0xF00A, Op::FmovStore, kNM},
    {0xF00F, 0xF009, Op::FmovLoadInc, kNM},
    {0xF00F, 0xF00B, Op::FmovStoreDec, kNM},
    {0xF00F, 0xF006, Op::FmovLoadIdx, kNM},
    {0xF00F, 0xF007, Op::FmovStoreIdx, kNM},
    {0xF0FF, 0xF01D, Op::Flds, kN},
    {0xF0FF, 0xF00D, Op::Fsts, kN},
    {0xF0FF, 0xF05D, Op::Fabs, kN},
    {0xF0FF, 0xF04D, Op::Fneg, kN},
    {0xF00F, 0xF000, Op::Fadd, kNM},
    {0xF00F, 0xF001, Op::Fsub, kNM},
    {0xF00F, 0xF002, Op::Fmul, kNM},
    {0xF00F, 0xF003, Op::Fdiv, kNM},
    {0xF00F, 0xF00E, Op::Fmac, kNM},
    {0xF00F, 0xF004, Op::FcmpEq, kNM},
    {0xF00F, 0xF005, Op::FcmpGt, kNM},
    {0xF0FF, 0xF02D, Op::Float, kN},
    {0xF0FF, 0xF03D, Op::Ftrc, kN},
    {0xF0FF, 0xF06D, Op::Fsqrt, kN},
    {0xF0FF, 0xF07D, Op::Fsrra, kN},
    {0xF1FF, 0xF0BD, Op::Fcnvds, kN},
    {0xF1FF, 0xF0AD, Op::Fcnvsd, kN},
    {0xF0FF, 0xF0ED, Op::Fipr, kFvNM},
    {0xF3FF, 0xF1FD, Op::Ftrv, kFvN},
    {0xF1FF, 0xF0FD, Op::Fsca, kN},
    {0xFFFF, 0xF3FD, Op::Fschg, kNone},
    {0xFFFF, 0xFBFD, Op::Frchg, kNone},
    {0xF0FF, 0x405A, Op::LdsFpul, kM},
    {0xF0FF, 0x406A, Op::LdsFpscr, kM},
    {0xF0FF, 0x4056, Op::LdslFpul, kM},
    {0xF0FF, 0x4066, Op::LdslFpscr, kM},
    {0xF0FF, 0x005A, Op::StsFpul, kN},
    {0xF0FF, 0x006A, Op::StsFpscr, kN},
    {0xF0FF, 0x4052, Op::StslFpul, kN},
    {0xF0FF, 0x4062, Op::StslFpscr, kN},
};

// Numbering starts at 1 because Op::None takes 0, so row i has to carry op i + 1. This also
// catches a forgotten row: the array size is fixed at kOpCount, so a short list would end in
// zeroed rows whose mask 0 and match 0 fit any word, but their op 0 fails the test. Masks, match
// values and formats are not checked here.
constexpr bool rows_in_op_order() {
    for (u32 i = 0; i < kOpCount; ++i) {
        if (static_cast<u32>(kTable[i].op) != i + 1) return false;
    }
    return true;
}
// Evaluated at compile time, so a row that is inserted, dropped or moved without the same change
// to Op stops the build.
static_assert(rows_in_op_order());

// For each word: 0 (no row) or the row number plus 1.
struct Lookup {
    // One byte is enough because the largest stored value is kOpCount = 211. Past 255 rows the
    // cast in the constructor would wrap and select wrong rows, so the element type would have to
    // grow.
    std::array<u8, 65536> row;
    // The row{} initializer matters: words that match nothing are not written by the loop and must
    // read as 0.
    Lookup() : row{} {
        for (u32 w = 0; w < 65536; ++w) {
            // A linear scan is affordable since it runs once, with at most 65536 * 211 mask tests.
            // For example, 0xE5FF & 0xF000 is 0xE000, which is row 0, so the stored value is 1.
            for (u32 i = 0; i < kOpCount; ++i) {
                if ((w & kTable[i].mask) == kTable[i].match) {
                    row[w] = static_cast<u8>(i + 1);
                    // The first match wins. While the masks stay disjoint the row order has no
                    // effect on the result; an overlapping new row would be silently hidden by the
                    // earlier one for the shared words.
                    break;
                }
            }
        }
    }
};

// A function-local static is built on the first call, so decode() also works when called during
// the static initialization of another source file. It also keeps the 64 KiB array off the stack.
const Lookup& lookup() {
    static const Lookup table;
    return table;
}

// Masks first, so callers can pass the whole instruction word. The trip through s8 makes 0x7F into
// 127, 0x80 into -128 and 0xFF into -1.
constexpr s32 sext8(u32 v) { return static_cast<s8>(v & 0xFF); }
// There is no 12-bit type to cast through, so the sign is applied by hand: with bit 11 set, 0x1000
// is subtracted. 0xFFE becomes 4094 - 4096 = -2, and the range is -2048 to 2047. The opcode bits
// above bit 11 are masked away.
constexpr s32 sext12(u32 v) { return (v & 0x800) != 0 ? static_cast<s32>(v & 0xFFF) - 0x1000 : static_cast<s32>(v & 0xFFF); }

}  // namespace

// Looks up the row for the word, then lets the row's format pick the operand fields. The function
// does not fail: a word without a row comes back as Op::None with raw still set, so a caller can
// print or report it.
Instr decode(u16 word) {
    // The initializer is positional (op, raw, n, m, imm, bank) and must follow the field order of
    // Instr. The zeros are what guarantees that unused fields read as 0.
    Instr in{Op::None, word, 0, 0, 0, 0};
    const u32 index = lookup().row[word];
    if (index == 0) return in;
    // Undoes the plus 1 applied in Lookup, which is why index 0 has to be handled before this
    // line.
    const Row& row = kTable[index - 1];
    in.op = row.op;
    const u32 w = word;
    const u8 b8 = static_cast<u8>((w >> 8) & 15);
    const u8 b4 = static_cast<u8>((w >> 4) & 15);
    switch (row.fmt) {
    case kNone: break;
    case kN: in.n = b8; break;
    case kM: in.m = b8; break;
    case kNM: in.n = b8; in.m = b4; break;
    case kNMD4: in.n = b8; in.m = b4; in.imm = static_cast<s32>(w & 15); break;
    case kMD4: in.m = b4; in.imm = static_cast<s32>(w & 15); break;
    case kNI8s: in.n = b8; in.imm = sext8(w); break;
    case kNI8u: in.n = b8; in.imm = static_cast<s32>(w & 0xFF); break;
    case kI8s: in.imm = sext8(w); break;
    case kI8u: in.imm = static_cast<s32>(w & 0xFF); break;
    case kD8s: in.imm = sext8(w); break;
    case kD12s: in.imm = sext12(w); break;
    // Only three bits are taken because bit 7 is a fixed 1 in these encodings. 0x0392 gives n = 3
    // and bank = 1; using b4 here would give 9, which is no banked register.
    case kNBank: in.n = b8; in.bank = static_cast<u8>((w >> 4) & 7); break;
    case kMBank: in.m = b8; in.bank = static_cast<u8>((w >> 4) & 7); break;
    // The two vector numbers share the nibble that holds n in other formats. In 0xF6ED that nibble
    // is binary 0110, so n = 1 * 4 = 4 and m = 2 * 4 = 8, the first FR registers of FV4 and FV8.
    case kFvNM: in.n = static_cast<u8>(((w >> 10) & 3) * 4); in.m = static_cast<u8>(((w >> 8) & 3) * 4); break;
    // Bits 8-9 are part of the fixed encoding of ftrv, not an operand: 0xF9FD has binary 1001
    // there, giving n = 2 * 4 = 8.
    case kFvN: in.n = static_cast<u8>(((w >> 10) & 3) * 4); break;
    // A format added to Fmt without a case here ends up in this branch and decodes with its
    // operands left at 0.
    default: break;
    }
    return in;
}

// The pc argument is the address of the instruction itself; the + 4 in both formulas accounts for
// PC reading as two instructions ahead. A result of 0 cannot be told apart from a real target of
// 0, so callers should go by the op.
u32 pcrel_target(const Instr& instr, u32 pc) {
    // Backward branches rely on unsigned wraparound. A bra with imm = -2 gives disp * 2 =
    // 0xFFFFFFFC, and adding 4 wraps to 0, so the target is pc itself.
    const u32 disp = static_cast<u32>(instr.imm);
    switch (instr.op) {
    case Op::MovlPcrel:
    // The pc is rounded down to a longword boundary before the displacement is added, because a
    // longword operand must be aligned. With pc = 0x1002 and imm = 1 the result is 0x1000 + 4 + 4
    // = 0x1008; without the rounding it would be 0x100A.
    case Op::Mova: return (pc & ~3u) + disp * 4 + 4;
    case Op::MovwPcrel:
    case Op::Bf:
    case Op::BfS:
    case Op::Bt:
    case Op::BtS:
    case Op::Bra:
    // Displacements count 2-byte units here, so an even pc needs no rounding: pc = 0x1002 and imm
    // = 3 give 0x100C. mov.w reaches forward only, since its imm was decoded as unsigned, while
    // the branches go both ways.
    case Op::Bsr: return pc + disp * 2 + 4;
    // braf and bsrf end up here too: their target depends on a register value, which the
    // instruction word does not hold.
    default: return 0;
    }
}

}  // namespace orvik::sh4
