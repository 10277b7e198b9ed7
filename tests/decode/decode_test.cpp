// The decoder and disassembler: every instruction word against the cross
// objdump, and the forms whose fields and text are easy to get wrong.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "sh4/decode.h"

namespace orvik::sh4 {
namespace {

// Strips the end only; leading blanks stay, and a string of nothing but blanks comes back empty.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.pop_back();
    return s;
}

// objdump's text for every word, disassembled at address 2 * word, keyed by
// address. Its layout is "addr:\tbytes\tmnemonic\toperands"; spacing is
// normalised to ours (one space between mnemonic and operands) and the
// comments it appends are dropped.
std::map<u32, std::string> objdump_all_words() {
    const char* dir = std::getenv("ORVIK_BINARY_DIR");
    // The process id keeps test processes that run at the same time from writing over each other's
    // file.
    const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/decode_all_words." +
                             std::to_string(getpid()) + ".bin";
    {
        // The inner scope closes the stream, so the words are all flushed before objdump opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        for (u32 w = 0; w < 65536; ++w) {
            // Low byte first, to match -EL below. Two bytes per word put word w at address 2 * w,
            // the key the test looks up.
            const char bytes[2] = {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
            out.write(bytes, 2);
        }
    }
    const std::string cmd = std::string(ORVIK_SH4_OBJDUMP) + " -D -b binary -m sh4 -EL " + path;
    std::map<u32, std::string> text;
    // popen() starts a shell, so it can succeed even if objdump cannot be run. The map then stays
    // empty, as it does when popen() itself fails, and the caller's size check reports it.
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return text;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string s(line);
        // Header lines have no colon followed directly by a tab, so they are skipped here.
        const size_t colon = s.find(":\t");
        if (colon == std::string::npos) continue;
        // strtoul() skips the blanks that pad the address on the left.
        const u32 addr = static_cast<u32>(std::strtoul(s.substr(0, colon).c_str(), nullptr, 16));
        // The search starts behind the tab that follows the colon, so it finds the one that ends
        // the byte column.
        const size_t t1 = s.find('\t', colon + 2);  // after the bytes
        if (t1 == std::string::npos) continue;
        std::string rest = trim(s.substr(t1 + 1));
        // A mnemonic without operands has no tab left after trimming and is kept as it is.
        const size_t t2 = rest.find('\t');
        if (t2 != std::string::npos) {
            std::string operands = rest.substr(t2 + 1);
            // objdump appends the value of a literal it can see ("\t! 9002").
            const size_t comment = operands.find("\t!");
            // Operands "0x400,r1\t! 9002" are cut at the tab, and a mov.l line ends up as "mov.l
            // 0x400,r1".
            if (comment != std::string::npos) operands.resize(comment);
            operands = trim(operands);
            rest = rest.substr(0, t2);
            if (!operands.empty()) rest += " " + operands;
        }
        text[addr] = rest;
    }
    // pclose() waits for objdump to exit, so the file is removed only once nothing reads it.
    pclose(pipe);
    std::remove(path.c_str());
    return text;
}

// Every word: the recognised set equals objdump's (its ".word" lines are
// exactly our undefined words) and the text is the same. There is no
// deliberate difference to allow for: pc-relative operands print as absolute
// addresses in both, and only objdump's literal comments are dropped.
TEST(Decode, EveryWordAgreesWithObjdump) {
    const std::map<u32, std::string> reference = objdump_all_words();
    // Checked before the loop because reference.at() throws on an address that is absent.
    ASSERT_EQ(reference.size(), 65536u) << "objdump output could not be read";
    u32 undefined = 0;
    u32 mismatches = 0;
    for (u32 w = 0; w < 65536; ++w) {
        const Instr in = decode(static_cast<u16>(w));
        ASSERT_EQ(in.raw, w);
        const std::string& want = reference.at(2 * w);
        // rfind() from position 0 can match only at the start, which makes this a prefix test.
        const bool theirs_undefined = want.rfind(".word", 0) == 0;
        EXPECT_EQ(in.op == Op::None, theirs_undefined) << std::hex << w << ": " << want;
        if (in.op == Op::None) ++undefined;
        const std::string ours = format(in, 2 * w);
        // The count goes up only when the texts differ, and goes on past 20. The first 20
        // differences are printed, and the total is checked after the loop.
        if (ours != want && ++mismatches <= 20) ADD_FAILURE() << std::hex << w << ": ours '" << ours << "' objdump '" << want << "'";
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(undefined, 6503u);
}

// These expectations are written out by hand, so they check the decoded fields, which the
// comparison with objdump does not see. Fields that a form does not use are expected to be 0.
TEST(Decode, FieldsAndText) {
    struct Case {
        u16 word;
        // Matters only to forms that print a pc-relative address; the other cases leave it 0.
        u32 pc;
        Op op;
        // The position in the word does not settle which field a register lands in: 0x432B (jmp
        // @r3) and 0x03C3 (movca.l r0,@r3) both have 3 in the second hex digit, but the first
        // gives m = 3 and the second n = 3. Vector registers are given by their first register, so
        // fv12 is 12.
        u8 n, m;
        // Extended but not scaled. 0xE3FF gives -1 where 0xC9FF gives 255, and 0x1234 keeps 4
        // although its text shows the byte offset 4 * 4 = 16.
        s32 imm;
        // The low three bits of the third hex digit: in 0x01F2 that digit is 15, so the bank
        // register is 7.
        u8 bank;
        const char* text;
    };
    // Branch targets are pc + 4 + 2 * imm: for 0xB7FF, 0x8C010000 + 4 + 4094 = 0x8C011002. mov.l
    // and mova first round pc down to a multiple of 4, but mov.w does not: with imm 2 at
    // 0x8C010002, mov.l reaches 0x8C010000 + 4 + 8 = 0x8C01000C and mov.w reaches 0x8C010002 + 4 +
    // 4 = 0x8C01000A.
    const Case cases[] = {
        {0x0009, 0, Op::Nop, 0, 0, 0, 0, "nop"},
        {0xFFFD, 0, Op::None, 0, 0, 0, 0, ".word 0xfffd"},
        {0xE3FF, 0, Op::MovImm, 3, 0, -1, 0, "mov #-1,r3"},
        {0x7F80, 0, Op::AddImm, 15, 0, -128, 0, "add #-128,r15"},
        {0xC9FF, 0, Op::AndImm, 0, 0, 255, 0, "and #255,r0"},
        {0x88FF, 0, Op::CmpEqImm, 0, 0, -1, 0, "cmp/eq #-1,r0"},
        {0x8BFE, 0x8C010000, Op::Bf, 0, 0, -2, 0, "bf 0x8c010000"},
        {0xAFFF, 0x8C010000, Op::Bra, 0, 0, -1, 0, "bra 0x8c010002"},
        {0xB7FF, 0x8C010000, Op::Bsr, 0, 0, 2047, 0, "bsr 0x8c011002"},
        {0xD102, 0x8C010002, Op::MovlPcrel, 1, 0, 2, 0, "mov.l 0x8c01000c,r1"},
        {0x9102, 0x8C010002, Op::MovwPcrel, 1, 0, 2, 0, "mov.w 0x8c01000a,r1"},
        {0xC7FF, 0x8C010006, Op::Mova, 0, 0, 255, 0, "mova 0x8c010404,r0"},
        {0x4F22, 0, Op::StslPr, 15, 0, 0, 0, "sts.l pr,@-r15"},
        {0x1234, 0, Op::MovlStoreDisp, 2, 3, 4, 0, "mov.l r3,@(16,r2)"},
        {0x5234, 0, Op::MovlLoadDisp, 2, 3, 4, 0, "mov.l @(16,r3),r2"},
        {0x8512, 0, Op::MovwLoadDisp, 0, 1, 2, 0, "mov.w @(4,r1),r0"},
        {0x801F, 0, Op::MovbStoreDisp, 0, 1, 15, 0, "mov.b r0,@(15,r1)"},
        {0xC2FF, 0, Op::MovlStoreGbr, 0, 0, 255, 0, "mov.l r0,@(1020,gbr)"},
        {0xC5FF, 0, Op::MovwLoadGbr, 0, 0, 255, 0, "mov.w @(510,gbr),r0"},
        {0xCD80, 0, Op::AndB, 0, 0, 128, 0, "and.b #128,@(r0,gbr)"},
        {0xF4ED, 0, Op::Fipr, 4, 0, 0, 0, "fipr fv0,fv4"},
        {0xFBED, 0, Op::Fipr, 8, 12, 0, 0, "fipr fv12,fv8"},
        {0xF9FD, 0, Op::Ftrv, 8, 0, 0, 0, "ftrv xmtrx,fv8"},
        {0xFEFD, 0, Op::Fsca, 14, 0, 0, 0, "fsca fpul,dr14"},
        {0xF4BD, 0, Op::Fcnvds, 4, 0, 0, 0, "fcnvds dr4,fpul"},
        {0xF12E, 0, Op::Fmac, 1, 2, 0, 0, "fmac fr0,fr2,fr1"},
        {0x0082, 0, Op::StcBank, 0, 0, 0, 0, "stc r0_bank,r0"},
        {0x01F2, 0, Op::StcBank, 1, 0, 0, 7, "stc r7_bank,r1"},
        {0x43D7, 0, Op::LdclBank, 0, 3, 0, 5, "ldc.l @r3+,r5_bank"},
        {0x45CE, 0, Op::LdcBank, 0, 5, 0, 4, "ldc r5,r4_bank"},
        {0x432B, 0, Op::Jmp, 0, 3, 0, 0, "jmp @r3"},
        {0x4A66, 0, Op::LdslFpscr, 0, 10, 0, 0, "lds.l @r10+,fpscr"},
        {0x03C3, 0, Op::MovcaL, 3, 0, 0, 0, "movca.l r0,@r3"},
        {0x0C3E, 0, Op::MovlLoadIdx, 12, 3, 0, 0, "mov.l @(r0,r3),r12"},
        {0x3ABF, 0, Op::Addv, 10, 11, 0, 0, "addv r11,r10"},
        {0x0000, 0, Op::None, 0, 0, 0, 0, ".word 0x0000"},
    };
    for (const Case& c : cases) {
        const Instr in = decode(c.word);
        EXPECT_EQ(in.op, c.op) << std::hex << c.word;
        EXPECT_EQ(in.raw, c.word);
        EXPECT_EQ(in.n, c.n) << std::hex << c.word;
        EXPECT_EQ(in.m, c.m) << std::hex << c.word;
        EXPECT_EQ(in.imm, c.imm) << std::hex << c.word;
        EXPECT_EQ(in.bank, c.bank) << std::hex << c.word;
        EXPECT_EQ(format(in, c.pc), c.text) << std::hex << c.word;
    }
}

TEST(Decode, Predicates) {
    u32 slots = 0, flow = 0;
    // Totals over the whole range catch an op that is wrongly in a group, which the single checks
    // further down could miss.
    for (u32 v = 0; v <= kOpCount; ++v) {
        const Op op = static_cast<Op>(v);
        slots += has_delay_slot(op) ? 1 : 0;
        flow += is_control_flow(op) ? 1 : 0;
    }
    EXPECT_EQ(slots, 10u);  // bf.s, bt.s, bra, braf, bsr, bsrf, jmp, jsr, rts, rte
    EXPECT_EQ(flow, 13u);   // those, bf, bt and trapa
    EXPECT_TRUE(has_delay_slot(Op::BfS));
    EXPECT_FALSE(has_delay_slot(Op::Bt));
    EXPECT_TRUE(has_delay_slot(Op::Rte));
    EXPECT_TRUE(is_control_flow(Op::Trapa));
    EXPECT_FALSE(is_control_flow(Op::Clrmac));

    // The offset of braf is in a register, so the word and pc alone give no target and the result
    // is 0, the same as for an instruction with no pc-relative operand.
    EXPECT_EQ(pcrel_target(decode(0x0123), 0x8C000000), 0u);  // braf
    EXPECT_EQ(pcrel_target(decode(0x6013), 0x8C000000), 0u);  // mov
    // The pc is rounded down here too: 0x8C000000 + 4 + 4 * 255 = 0x8C000400.
    EXPECT_EQ(pcrel_target(decode(0xD0FF), 0x8C000002), 0x8C000400u);

    EXPECT_EQ(mnemonic(Op::None), ".word");
    EXPECT_EQ(mnemonic(Op::FmovStoreIdx), "fmov");
    EXPECT_EQ(ctrl_name(Op::LdslFpscr), "fpscr");
    EXPECT_EQ(ctrl_name(Op::StcDbr), "dbr");
    // An op that names no control register gives "?", not an empty name.
    EXPECT_EQ(ctrl_name(Op::Add), "?");
}

}  // namespace
}  // namespace orvik::sh4
