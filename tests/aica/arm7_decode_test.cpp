// The sound CPU's decoder over all 4096 table indexes: against a list of
// encoding patterns written from the ARMv4 instruction set as this core
// runs it, and against objdump's reading of one canonical word per index.
// objdump knows later architectures too, so it only confirms the indexes
// that hold an ARMv4 family; where this core takes the undefined entry,
// objdump may well name a newer instruction.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aica/arm7.h"
#include "aica/arm7_decode.h"
#include "tests/aica/arm_guest.h"

namespace orvik::aica {
namespace {

using F = ArmFamily;

// Index bits 11-0 (instruction bits 27-20, then 7-4), most significant
// first; the first pattern that matches names the family.
struct Pattern {
    const char* bits;
    F family;
};
constexpr Pattern kPatterns[] = {
    {"000000xx 1001", F::Multiply},
    {"00001xxx 1001", F::MultiplyLong},
    {"00010x00 1001", F::Swap},
    {"000xxxxx 1001", F::Undefined},  // the rest of the multiply space
    {"000xxxx1 1101", F::LoadSigned},  // LDRSB
    {"000xxxx1 1111", F::LoadSigned},  // LDRSH
    {"000xxxxx 1xx1", F::Undefined},  // LDRH, STRH and the rest of the halfword space
    {"00010x00 0000", F::Mrs},
    {"00010x10 0000", F::MsrRegister},
    {"00010xx0 xxxx", F::Undefined},  // BX and the rest of the status-register space
    {"000xxxxx xxx0", F::DataImmediateShift},
    {"000xxxxx 0xx1", F::DataRegisterShift},
    {"00110x10 xxxx", F::MsrImmediate},
    {"00110x00 xxxx", F::Undefined},
    {"001xxxxx xxxx", F::DataImmediate},
    {"010xxxxx xxxx", F::TransferImmediate},
    {"011xxxxx xxx0", F::TransferRegister},
    {"011xxxxx xxx1", F::Undefined},
    {"100xxxxx xxxx", F::Block},
    {"101xxxxx xxxx", F::Branch},
    {"1111xxxx xxxx", F::Swi},
    {"11xxxxxx xxxx", F::Undefined},  // coprocessors
};

bool matches(const char* bits, u32 index) {
    u32 bit = 11;
    for (const char* p = bits; *p != 0; ++p) {
        if (*p == ' ') continue;
        const u32 b = (index >> bit) & 1;
        if ((*p == '0' && b != 0) || (*p == '1' && b != 1)) return false;
        --bit;
    }
    return true;
}

F listed_family(u32 index) {
    for (const Pattern& p : kPatterns) {
        if (matches(p.bits, index)) return p.family;
    }
    return F::Undefined;
}

const char* name(F f) {
    switch (f) {
    case F::DataImmediateShift: return "data, immediate shift";
    case F::DataRegisterShift: return "data, register shift";
    case F::DataImmediate: return "data, immediate";
    case F::Multiply: return "multiply";
    case F::MultiplyLong: return "long multiply";
    case F::Swap: return "swap";
    case F::Mrs: return "MRS";
    case F::MsrRegister: return "MSR, register";
    case F::MsrImmediate: return "MSR, immediate";
    case F::LoadSigned: return "signed load";
    case F::TransferImmediate: return "transfer, immediate";
    case F::TransferRegister: return "transfer, register";
    case F::Block: return "block transfer";
    case F::Branch: return "branch";
    case F::Swi: return "SWI";
    case F::Undefined: return "undefined";
    }
    return "?";
}

TEST(Arm7Decode, EveryIndexHoldsTheFamilyTheEncodingListGives) {
    std::map<F, u32> counts;
    for (u32 i = 0; i < kArmIndexCount; ++i) {
        EXPECT_EQ(name(arm_family(i)), std::string(name(listed_family(i)))) << "index 0x" << std::hex << i;
        counts[arm_family(i)] += 1;
    }
    // Sizes of the families: each is the product of the fields its index holds.
    EXPECT_EQ(counts[F::Multiply], 4u);
    EXPECT_EQ(counts[F::MultiplyLong], 8u);
    EXPECT_EQ(counts[F::Swap], 2u);
    EXPECT_EQ(counts[F::Mrs], 2u);
    EXPECT_EQ(counts[F::MsrRegister], 2u);
    EXPECT_EQ(counts[F::MsrImmediate], 32u);
    EXPECT_EQ(counts[F::LoadSigned], 32u);
    EXPECT_EQ(counts[F::TransferImmediate], 512u);
    EXPECT_EQ(counts[F::TransferRegister], 256u);
    EXPECT_EQ(counts[F::Block], 512u);
    EXPECT_EQ(counts[F::Branch], 512u);
    EXPECT_EQ(counts[F::Swi], 256u);
    // 32 opcodes-and-S, less the 4 status-register rows (the tests without
    // S), by 8 and 4 values of bits 7-4 and all 16 for the immediate form.
    EXPECT_EQ(counts[F::DataImmediateShift], 28u * 8);
    EXPECT_EQ(counts[F::DataRegisterShift], 28u * 4);
    EXPECT_EQ(counts[F::DataImmediate], 28u * 16);
}

// One word per index, its other fields filled as each family's canonical
// form wants them (registers r1-r4 apart, zero where the encoding asks
// for it), condition AL.
u32 canonical_word(u32 index, F f) {
    const u32 hi = index >> 4, lo = index & 0xF;
    u32 w = 0xE0000000 | (hi << 20) | (lo << 4);
    const u32 op = (hi >> 1) & 0xF;
    switch (f) {
    case F::DataImmediateShift:
    case F::DataRegisterShift:
    case F::DataImmediate: {
        const bool test = op >= 8 && op <= 11, move = op == 13 || op == 15;
        w |= (move ? 0 : 1u << 16) | (test ? 0 : 2u << 12) | 3;
        if (f == F::DataRegisterShift) w |= 4u << 8;
        break;
    }
    case F::Multiply: w |= (2u << 16) | (((hi & 2) != 0 ? 4u : 0u) << 12) | (1u << 8) | 3; break;
    case F::MultiplyLong: w |= (2u << 16) | (4u << 12) | (1u << 8) | 3; break;
    case F::Swap: w |= (1u << 16) | (2u << 12) | 3; break;
    case F::Mrs: w |= (0xFu << 16) | (2u << 12); break;
    case F::MsrRegister: w |= (0x9u << 16) | (0xFu << 12) | 3; break;
    case F::MsrImmediate: w |= (0x9u << 16) | (0xFu << 12) | 3; break;
    case F::LoadSigned: w |= (1u << 16) | (2u << 12) | 3; break;
    case F::TransferImmediate:
    case F::TransferRegister: w |= (1u << 16) | (2u << 12) | 3; break;
    case F::Block: w |= (1u << 16) | 0x0C; break;
    default: break;
    }
    return w;
}

// The family an objdump mnemonic belongs to, "" for one outside ARMv4's
// families (or one this core does not run).
std::string family_of_mnemonic(std::string m) {
    static const char* kData[] = {"and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc", "tst", "teq", "cmp",
                                  "cmn", "orr", "mov", "bic", "mvn", "lsl", "lsr", "asr", "ror", "rrx"};
    for (const char* d : kData) {
        if (m == d || m == std::string(d) + "s") return "data";
    }
    if (m == "mul" || m == "mla" || m == "muls" || m == "mlas") return "multiply";
    for (const char* d : {"umull", "umlal", "smull", "smlal"}) {
        if (m == d || m == std::string(d) + "s") return "long multiply";
    }
    if (m == "swp" || m == "swpb") return "swap";
    if (m == "mrs") return "MRS";
    if (m == "msr") return "MSR";
    if (m == "ldrsb" || m == "ldrsh") return "signed load";
    for (const char* d : {"ldr", "ldrb", "str", "strb", "ldrt", "ldrbt", "strt", "strbt"}) {
        if (m == d) return "transfer";
    }
    if (m.rfind("ldm", 0) == 0 || m.rfind("stm", 0) == 0) return "block transfer";
    if (m == "b" || m == "bl") return "branch";
    if (m == "svc" || m == "swi") return "SWI";
    return "";
}

std::string family_group(F f) {
    switch (f) {
    case F::DataImmediateShift:
    case F::DataRegisterShift:
    case F::DataImmediate: return "data";
    case F::MsrRegister:
    case F::MsrImmediate: return "MSR";
    case F::TransferImmediate:
    case F::TransferRegister: return "transfer";
    default: return name(f);
    }
}

TEST(Arm7Decode, ObjdumpReadsTheCanonicalWordOfEveryArmv4IndexAsItsFamily) {
    const std::filesystem::path dir = testing::scratch_dir("decode");
    const std::string bin = (dir / "words.bin").string();
    {
        std::ofstream out(bin, std::ios::binary);
        for (u32 i = 0; i < kArmIndexCount; ++i) {
            const u32 w = canonical_word(i, arm_family(i));
            out.write(reinterpret_cast<const char*>(&w), 4);
        }
    }
    std::string text, error;
    ASSERT_TRUE(testing::run_command(std::string(ORVIK_ARM_OBJDUMP) + " -D -b binary -m armv4 -EL " + bin, text, error))
        << error;
    std::map<u32, std::string> mnemonic;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // "  1c:	e1a02003 	mov	r2, r3"
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        const u32 address = static_cast<u32>(std::strtoul(line.c_str(), nullptr, 16));
        std::istringstream fields(line.substr(colon + 2));
        std::string word, m;
        fields >> word >> m;
        mnemonic[address / 4] = m;
    }
    ASSERT_EQ(mnemonic.size(), kArmIndexCount);
    for (u32 i = 0; i < kArmIndexCount; ++i) {
        const F f = arm_family(i);
        if (f == F::Undefined) continue;
        const u32 w = canonical_word(i, f);
        EXPECT_EQ(family_of_mnemonic(mnemonic[i]), family_group(f))
            << "index 0x" << std::hex << i << ", word 0x" << w << ": objdump says " << mnemonic[i];
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The handler table follows the decoder: the undefined indexes all reach one
// handler, and no other index does.
TEST(Arm7Decode, UndefinedIndexesShareOneHandlerThatNoOtherFamilyUses) {
    const Arm7::Handler undefined = Arm7::kHandlers[0xC00];
    for (u32 i = 0; i < kArmIndexCount; ++i) {
        const bool is_undefined = arm_family(i) == F::Undefined;
        EXPECT_EQ(Arm7::kHandlers[i] == undefined, is_undefined) << "index 0x" << std::hex << i;
    }
}

}  // namespace
}  // namespace orvik::aica
