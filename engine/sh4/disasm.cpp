// Assembler text of decoded instructions.

#include <string>

#include "base/hex.h"
#include "sh4/decode.h"

namespace orvik::sh4 {
namespace {

// Mnemonic and operand pattern per form. In a pattern, %n/%m are Rn/Rm,
// %N/%M FRn/FRm, %D DRn, %V/%W FVn/FVm, %i the immediate, %p the PC-relative
// address, %d the displacement scaled by the access size, %c the control
// register, %b the banked register; anything else is literal.
struct Text {
    // Static string literals, so views handed out by mnemonic() stay valid for the whole run.
    const char* mnemonic;
    // Empty for forms without operands; format() then returns the bare mnemonic with no trailing
    // space.
    const char* operands;
};

// Indexed directly by the numeric value of Op, so the rows must stay in the order of that enum; a
// row inserted or swapped here alone mislabels the forms after it. Row 0 stands for a word that
// decodes to no instruction. The array has room for kOpCount + 1 rows: an extra one fails to
// compile, but a missing one leaves null pointers at the end without an error. Rows that look
// identical, such as the runs of ldc and sts, are separate forms whose %c register is chosen by
// the op.
constexpr Text kText[kOpCount + 1] = {
    {".word", ""},
    {"mov", "%i,%n"},
    {"mov.w", "%p,%n"},
    {"mov.l", "%p,%n"},
    {"mov", "%m,%n"},
    {"mov.b", "%m,@%n"},
    {"mov.w", "%m,@%n"},
    {"mov.l", "%m,@%n"},
    {"mov.b", "@%m,%n"},
    {"mov.w", "@%m,%n"},
    {"mov.l", "@%m,%n"},
    {"mov.b", "%m,@-%n"},
    {"mov.w", "%m,@-%n"},
    {"mov.l", "%m,@-%n"},
    {"mov.b", "@%m+,%n"},
    {"mov.w", "@%m+,%n"},
    {"mov.l", "@%m+,%n"},
    {"mov.l", "%m,@(%d,%n)"},
    {"mov.l", "@(%d,%m),%n"},
    {"mov.b", "r0,@(%d,%m)"},
    {"mov.w", "r0,@(%d,%m)"},
    {"mov.b", "@(%d,%m),r0"},
    {"mov.w", "@(%d,%m),r0"},
    {"mov.b", "%m,@(r0,%n)"},
    {"mov.w", "%m,@(r0,%n)"},
    {"mov.l", "%m,@(r0,%n)"},
    {"mov.b", "@(r0,%m),%n"},
    {"mov.w", "@(r0,%m),%n"},
    {"mov.l", "@(r0,%m),%n"},
    {"mov.b", "r0,@(%d,gbr)"},
    {"mov.w", "r0,@(%d,gbr)"},
    {"mov.l", "r0,@(%d,gbr)"},
    {"mov.b", "@(%d,gbr),r0"},
    {"mov.w", "@(%d,gbr),r0"},
    {"mov.l", "@(%d,gbr),r0"},
    {"mova", "%p,r0"},
    {"movt", "%n"},
    {"swap.b", "%m,%n"},
    {"swap.w", "%m,%n"},
    {"xtrct", "%m,%n"},
    {"add", "%m,%n"},
    {"add", "%i,%n"},
    {"addc", "%m,%n"},
    {"addv", "%m,%n"},
    {"cmp/eq", "%i,r0"},
    {"cmp/eq", "%m,%n"},
    {"cmp/hs", "%m,%n"},
    {"cmp/ge", "%m,%n"},
    {"cmp/hi", "%m,%n"},
    {"cmp/gt", "%m,%n"},
    {"cmp/pz", "%n"},
    {"cmp/pl", "%n"},
    {"cmp/str", "%m,%n"},
    {"div1", "%m,%n"},
    {"div0s", "%m,%n"},
    {"div0u", ""},
    {"dmuls.l", "%m,%n"},
    {"dmulu.l", "%m,%n"},
    {"dt", "%n"},
    {"exts.b", "%m,%n"},
    {"exts.w", "%m,%n"},
    {"extu.b", "%m,%n"},
    {"extu.w", "%m,%n"},
    {"mac.l", "@%m+,@%n+"},
    {"mac.w", "@%m+,@%n+"},
    {"mul.l", "%m,%n"},
    {"muls.w", "%m,%n"},
    {"mulu.w", "%m,%n"},
    {"neg", "%m,%n"},
    {"negc", "%m,%n"},
    {"sub", "%m,%n"},
    {"subc", "%m,%n"},
    {"subv", "%m,%n"},
    {"and", "%m,%n"},
    {"and", "%i,r0"},
    {"and.b", "%i,@(r0,gbr)"},
    {"not", "%m,%n"},
    {"or", "%m,%n"},
    {"or", "%i,r0"},
    {"or.b", "%i,@(r0,gbr)"},
    {"tas.b", "@%n"},
    {"tst", "%m,%n"},
    {"tst", "%i,r0"},
    {"tst.b", "%i,@(r0,gbr)"},
    {"xor", "%m,%n"},
    {"xor", "%i,r0"},
    {"xor.b", "%i,@(r0,gbr)"},
    {"rotl", "%n"},
    {"rotr", "%n"},
    {"rotcl", "%n"},
    {"rotcr", "%n"},
    {"shad", "%m,%n"},
    {"shal", "%n"},
    {"shar", "%n"},
    {"shld", "%m,%n"},
    {"shll", "%n"},
    {"shll2", "%n"},
    {"shll8", "%n"},
    {"shll16", "%n"},
    {"shlr", "%n"},
    {"shlr2", "%n"},
    {"shlr8", "%n"},
    {"shlr16", "%n"},
    {"bf", "%p"},
    {"bf.s", "%p"},
    {"bt", "%p"},
    {"bt.s", "%p"},
    {"bra", "%p"},
    {"braf", "%m"},
    {"bsr", "%p"},
    {"bsrf", "%m"},
    {"jmp", "@%m"},
    {"jsr", "@%m"},
    {"rts", ""},
    {"clrmac", ""},
    {"clrs", ""},
    {"clrt", ""},
    {"ldc", "%m,%c"},
    {"ldc", "%m,%c"},
    {"ldc", "%m,%c"},
    {"ldc", "%m,%c"},
    {"ldc", "%m,%c"},
    {"ldc", "%m,%c"},
    {"ldc", "%m,%c"},
    {"ldc", "%m,%b"},
    {"ldc.l", "@%m+,%c"},
    {"ldc.l", "@%m+,%c"},
    {"ldc.l", "@%m+,%c"},
    {"ldc.l", "@%m+,%c"},
    {"ldc.l", "@%m+,%c"},
    {"ldc.l", "@%m+,%c"},
    {"ldc.l", "@%m+,%c"},
    {"ldc.l", "@%m+,%b"},
    {"lds", "%m,%c"},
    {"lds", "%m,%c"},
    {"lds", "%m,%c"},
    {"lds.l", "@%m+,%c"},
    {"lds.l", "@%m+,%c"},
    {"lds.l", "@%m+,%c"},
    {"ldtlb", ""},
    {"movca.l", "r0,@%n"},
    {"nop", ""},
    {"ocbi", "@%n"},
    {"ocbp", "@%n"},
    {"ocbwb", "@%n"},
    {"pref", "@%n"},
    {"rte", ""},
    {"sets", ""},
    {"sett", ""},
    {"sleep", ""},
    {"stc", "%c,%n"},
    {"stc", "%c,%n"},
    {"stc", "%c,%n"},
    {"stc", "%c,%n"},
    {"stc", "%c,%n"},
    {"stc", "%c,%n"},
    {"stc", "%c,%n"},
    {"stc", "%b,%n"},
    {"stc.l", "%c,@-%n"},
    {"stc.l", "%c,@-%n"},
    {"stc.l", "%c,@-%n"},
    {"stc.l", "%c,@-%n"},
    {"stc.l", "%c,@-%n"},
    {"stc.l", "%c,@-%n"},
    {"stc.l", "%c,@-%n"},
    {"stc.l", "%b,@-%n"},
    {"sts", "%c,%n"},
    {"sts", "%c,%n"},
    {"sts", "%c,%n"},
    {"sts.l", "%c,@-%n"},
    {"sts.l", "%c,@-%n"},
    {"sts.l", "%c,@-%n"},
    {"trapa", "%i"},
    {"fldi0", "%N"},
    {"fldi1", "%N"},
    {"fmov", "%M,%N"},
    {"fmov", "@%m,%N"},
    {"fmov", "%M,@%n"},
    {"fmov", "@%m+,%N"},
    {"fmov", "%M,@-%n"},
    {"fmov", "@(r0,%m),%N"},
    {"fmov", "%M,@(r0,%n)"},
    {"flds", "%N,fpul"},
    {"fsts", "fpul,%N"},
    {"fabs", "%N"},
    {"fneg", "%N"},
    {"fadd", "%M,%N"},
    {"fsub", "%M,%N"},
    {"fmul", "%M,%N"},
    {"fdiv", "%M,%N"},
    {"fmac", "fr0,%M,%N"},
    {"fcmp/eq", "%M,%N"},
    {"fcmp/gt", "%M,%N"},
    {"float", "fpul,%N"},
    {"ftrc", "%N,fpul"},
    {"fsqrt", "%N"},
    {"fsrra", "%N"},
    {"fcnvds", "%D,fpul"},
    {"fcnvsd", "fpul,%D"},
    {"fipr", "%W,%V"},
    {"ftrv", "xmtrx,%V"},
    {"fsca", "fpul,%D"},
    {"fschg", ""},
    {"frchg", ""},
    {"lds", "%m,%c"},
    {"lds", "%m,%c"},
    {"lds.l", "@%m+,%c"},
    {"lds.l", "@%m+,%c"},
    {"sts", "%c,%n"},
    {"sts", "%c,%n"},
    {"sts.l", "%c,@-%n"},
    {"sts.l", "%c,@-%n"},
};

// Bytes per displacement step of the displacement forms.
constexpr s32 disp_scale(Op op) {
    // Only %d reads this result, so the default can cover both the byte forms and everything
    // without a displacement. A new word or long displacement form must be listed here, or its
    // text shows the unscaled count.
    switch (op) {
    case Op::MovlStoreDisp:
    case Op::MovlLoadDisp:
    case Op::MovlStoreGbr:
    case Op::MovlLoadGbr: return 4;
    case Op::MovwStoreDisp:
    case Op::MovwLoadDisp:
    case Op::MovwStoreGbr:
    case Op::MovwLoadGbr: return 2;
    default: return 1;
    }
}

// These four print the number in decimal without a range check; the caller chooses between the n,
// m and bank fields.
std::string r(u32 n) { return "r" + std::to_string(n); }
std::string fr(u32 n) { return "fr" + std::to_string(n); }
std::string dr(u32 n) { return "dr" + std::to_string(n); }
std::string fv(u32 n) { return "fv" + std::to_string(n); }

}  // namespace

// Gives the name alone, without operands. An op beyond the table falls back to row 0, so the
// result is usable for every value.
std::string_view mnemonic(Op op) {
    const u32 v = static_cast<u32>(op);
    // The bound is inclusive because the table has one row more than kOpCount.
    return v <= kOpCount ? kText[v].mnemonic : kText[0].mnemonic;
}

// The register is implied by the op and not by an operand field, so the load and store forms of
// one register share a case. The banked forms are not found here: their register number varies,
// and format() prints it through %b.
std::string_view ctrl_name(Op op) {
    switch (op) {
    case Op::LdcSr:
    case Op::LdclSr:
    case Op::StcSr:
    case Op::StclSr: return "sr";
    case Op::LdcGbr:
    case Op::LdclGbr:
    case Op::StcGbr:
    case Op::StclGbr: return "gbr";
    case Op::LdcVbr:
    case Op::LdclVbr:
    case Op::StcVbr:
    case Op::StclVbr: return "vbr";
    case Op::LdcSsr:
    case Op::LdclSsr:
    case Op::StcSsr:
    case Op::StclSsr: return "ssr";
    case Op::LdcSpc:
    case Op::LdclSpc:
    case Op::StcSpc:
    case Op::StclSpc: return "spc";
    case Op::LdcDbr:
    case Op::LdclDbr:
    case Op::StcDbr:
    case Op::StclDbr: return "dbr";
    case Op::LdcSgr:
    case Op::LdclSgr:
    case Op::StcSgr:
    case Op::StclSgr: return "sgr";
    case Op::LdsMach:
    case Op::LdslMach:
    case Op::StsMach:
    case Op::StslMach: return "mach";
    case Op::LdsMacl:
    case Op::LdslMacl:
    case Op::StsMacl:
    case Op::StslMacl: return "macl";
    case Op::LdsPr:
    case Op::LdslPr:
    case Op::StsPr:
    case Op::StslPr: return "pr";
    case Op::LdsFpul:
    case Op::LdslFpul:
    case Op::StsFpul:
    case Op::StslFpul: return "fpul";
    case Op::LdsFpscr:
    case Op::LdslFpscr:
    case Op::StsFpscr:
    case Op::StslFpscr: return "fpscr";
    // Reached by ops that name no control register. Seen in a listing, it means that a row uses %c
    // while its op has no case above.
    default: return "?";
    }
}

// Expands the row's pattern from left to right, copying literals and replacing each % pair with a
// field of instr. For MovlLoadDisp with n = 1, m = 4 and imm = 3, the pattern "@(%d,%m),%n" gives
// "mov.l @(12,r4),r1". The pc argument matters only to patterns with %p.
std::string format(const Instr& instr, u32 pc) {
    const u32 v = static_cast<u32>(instr.op);
    // Op 0 is caught here and not left to its row, whose empty pattern would lose the raw value.
    // The namespace must be spelled out, since a plain format would find this function's own name
    // first.
    if (v == 0 || v > kOpCount) return orvik::format(".word 0x%04x", instr.raw);
    const Text& text = kText[v];
    std::string out = text.mnemonic;
    if (text.operands[0] == '\0') return out;
    out += ' ';
    // The loop steps over one character per pass; a % pair takes its second step in the switch
    // below.
    for (const char* p = text.operands; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // Moves on to the letter after the %. A pattern must therefore not end in a lone %: the
        // terminator would be consumed here and the loop would run past the string.
        switch (*++p) {
        case 'n': out += r(instr.n); break;
        case 'm': out += r(instr.m); break;
        case 'N': out += fr(instr.n); break;
        case 'M': out += fr(instr.m); break;
        // The field is printed as it stands, with no doubling or halving, so the decoder must
        // already supply the number to be shown. The same holds for the FV cases below.
        case 'D': out += dr(instr.n); break;
        case 'V': out += fv(instr.n); break;
        // The source vector comes from m and the destination from n: fipr with m = 1 and n = 2
        // reads "fipr fv1,fv2".
        case 'W': out += fv(instr.m); break;
        // Decimal and unscaled, unlike %d, which reads the same field.
        case 'i': out += '#' + std::to_string(instr.imm); break;
        case 'p': out += orvik::format("0x%x", pcrel_target(instr, pc)); break;
        // The immediate holds a count of access units, while assembler text wants bytes: 5 in a
        // word form prints as 10.
        case 'd': out += std::to_string(instr.imm * disp_scale(instr.op)); break;
        // LdsPr with m = 3 reads "lds r3,pr".
        case 'c': out += ctrl_name(instr.op); break;
        // Uses the bank field, leaving n or m for the general register in the same pattern; bank 3
        // gives "r3_bank".
        case 'b': out += r(instr.bank) + "_bank"; break;
        // An unknown letter vanishes together with its %, so a mistyped pattern shows up only as a
        // missing operand.
        default: break;
        }
    }
    return out;
}

}  // namespace orvik::sh4
