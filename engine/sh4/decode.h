#pragma once
// The SH-4 instruction decoder and disassembler: a 16-bit instruction word
// becomes an Instr, an Instr becomes assembler text. The interpreter executes
// Instrs; its trace and the diagnostics print them with format().
//
// Encodings and operand fields are the published SH-4 (SH7750 series) ones,
// floating-point and control-register instructions included.

#include <string>
#include <string_view>

#include "base/types.h"

namespace orvik::sh4 {

// One value per encoding form. The numbering is fixed: predicates below test
// numeric ranges of it, and decoded records carry it.
enum class Op : u8 {
    None = 0,  // any word that matches no form
    MovImm,        // 1   mov #imm,Rn
    MovwPcrel,     // 2   mov.w @(disp,PC),Rn
    MovlPcrel,     // 3   mov.l @(disp,PC),Rn
    Mov,           // 4   mov Rm,Rn
    MovbStore,     // 5   mov.b Rm,@Rn
    MovwStore,     // 6   mov.w Rm,@Rn
    MovlStore,     // 7   mov.l Rm,@Rn
    MovbLoad,      // 8   mov.b @Rm,Rn
    MovwLoad,      // 9   mov.w @Rm,Rn
    MovlLoad,      // 10  mov.l @Rm,Rn
    MovbStoreDec,  // 11  mov.b Rm,@-Rn
    MovwStoreDec,  // 12  mov.w Rm,@-Rn
    MovlStoreDec,  // 13  mov.l Rm,@-Rn
    MovbLoadInc,   // 14  mov.b @Rm+,Rn
    MovwLoadInc,   // 15  mov.w @Rm+,Rn
    MovlLoadInc,   // 16  mov.l @Rm+,Rn
    MovlStoreDisp, // 17  mov.l Rm,@(disp,Rn)
    MovlLoadDisp,  // 18  mov.l @(disp,Rm),Rn
    MovbStoreDisp, // 19  mov.b R0,@(disp,Rn)
    MovwStoreDisp, // 20  mov.w R0,@(disp,Rn)
    MovbLoadDisp,  // 21  mov.b @(disp,Rm),R0
    MovwLoadDisp,  // 22  mov.w @(disp,Rm),R0
    MovbStoreIdx,  // 23  mov.b Rm,@(R0,Rn)
    MovwStoreIdx,  // 24  mov.w Rm,@(R0,Rn)
    MovlStoreIdx,  // 25  mov.l Rm,@(R0,Rn)
    MovbLoadIdx,   // 26  mov.b @(R0,Rm),Rn
    MovwLoadIdx,   // 27  mov.w @(R0,Rm),Rn
    MovlLoadIdx,   // 28  mov.l @(R0,Rm),Rn
    MovbStoreGbr,  // 29  mov.b R0,@(disp,GBR)
    MovwStoreGbr,  // 30  mov.w R0,@(disp,GBR)
    MovlStoreGbr,  // 31  mov.l R0,@(disp,GBR)
    MovbLoadGbr,   // 32  mov.b @(disp,GBR),R0
    MovwLoadGbr,   // 33  mov.w @(disp,GBR),R0
    MovlLoadGbr,   // 34  mov.l @(disp,GBR),R0
    Mova,          // 35  mova @(disp,PC),R0
    Movt,          // 36  movt Rn
    SwapB,         // 37  swap.b Rm,Rn
    SwapW,         // 38  swap.w Rm,Rn
    Xtrct,         // 39  xtrct Rm,Rn
    Add,           // 40  add Rm,Rn
    AddImm,        // 41  add #imm,Rn
    Addc,          // 42  addc Rm,Rn
    Addv,          // 43  addv Rm,Rn
    CmpEqImm,      // 44  cmp/eq #imm,R0
    CmpEq,         // 45  cmp/eq Rm,Rn
    CmpHs,         // 46  cmp/hs Rm,Rn
    CmpGe,         // 47  cmp/ge Rm,Rn
    CmpHi,         // 48  cmp/hi Rm,Rn
    CmpGt,         // 49  cmp/gt Rm,Rn
    CmpPz,         // 50  cmp/pz Rn
    CmpPl,         // 51  cmp/pl Rn
    CmpStr,        // 52  cmp/str Rm,Rn
    Div1,          // 53  div1 Rm,Rn
    Div0s,         // 54  div0s Rm,Rn
    Div0u,         // 55  div0u
    DmulsL,        // 56  dmuls.l Rm,Rn
    DmuluL,        // 57  dmulu.l Rm,Rn
    Dt,            // 58  dt Rn
    ExtsB,         // 59  exts.b Rm,Rn
    ExtsW,         // 60  exts.w Rm,Rn
    ExtuB,         // 61  extu.b Rm,Rn
    ExtuW,         // 62  extu.w Rm,Rn
    MacL,          // 63  mac.l @Rm+,@Rn+
    MacW,          // 64  mac.w @Rm+,@Rn+
    MulL,          // 65  mul.l Rm,Rn
    MulsW,         // 66  muls.w Rm,Rn
    MuluW,         // 67  mulu.w Rm,Rn
    Neg,           // 68  neg Rm,Rn
    Negc,          // 69  negc Rm,Rn
    Sub,           // 70  sub Rm,Rn
    Subc,          // 71  subc Rm,Rn
    Subv,          // 72  subv Rm,Rn
    And,           // 73  and Rm,Rn
    AndImm,        // 74  and #imm,R0
    AndB,          // 75  and.b #imm,@(R0,GBR)
    Not,           // 76  not Rm,Rn
    Or,            // 77  or Rm,Rn
    OrImm,         // 78  or #imm,R0
    OrB,           // 79  or.b #imm,@(R0,GBR)
    TasB,          // 80  tas.b @Rn
    Tst,           // 81  tst Rm,Rn
    TstImm,        // 82  tst #imm,R0
    TstB,          // 83  tst.b #imm,@(R0,GBR)
    Xor,           // 84  xor Rm,Rn
    XorImm,        // 85  xor #imm,R0
    XorB,          // 86  xor.b #imm,@(R0,GBR)
    Rotl,          // 87  rotl Rn
    Rotr,          // 88  rotr Rn
    Rotcl,         // 89  rotcl Rn
    Rotcr,         // 90  rotcr Rn
    Shad,          // 91  shad Rm,Rn
    Shal,          // 92  shal Rn
    Shar,          // 93  shar Rn
    Shld,          // 94  shld Rm,Rn
    Shll,          // 95  shll Rn
    Shll2,         // 96  shll2 Rn
    Shll8,         // 97  shll8 Rn
    Shll16,        // 98  shll16 Rn
    Shlr,          // 99  shlr Rn
    Shlr2,         // 100 shlr2 Rn
    Shlr8,         // 101 shlr8 Rn
    Shlr16,        // 102 shlr16 Rn
    Bf,            // 103 bf label
    BfS,           // 104 bf.s label
    Bt,            // 105 bt label
    BtS,           // 106 bt.s label
    Bra,           // 107 bra label
    Braf,          // 108 braf Rm
    Bsr,           // 109 bsr label
    Bsrf,          // 110 bsrf Rm
    Jmp,           // 111 jmp @Rm
    Jsr,           // 112 jsr @Rm
    Rts,           // 113 rts
    Clrmac,        // 114 clrmac
    Clrs,          // 115 clrs
    Clrt,          // 116 clrt
    LdcSr,         // 117 ldc Rm,SR
    LdcGbr,        // 118 ldc Rm,GBR
    LdcVbr,        // 119 ldc Rm,VBR
    LdcSsr,        // 120 ldc Rm,SSR
    LdcSpc,        // 121 ldc Rm,SPC
    LdcDbr,        // 122 ldc Rm,DBR
    LdcSgr,        // 123 ldc Rm,SGR
    LdcBank,       // 124 ldc Rm,Rn_BANK
    LdclSr,        // 125 ldc.l @Rm+,SR
    LdclGbr,       // 126 ldc.l @Rm+,GBR
    LdclVbr,       // 127 ldc.l @Rm+,VBR
    LdclSsr,       // 128 ldc.l @Rm+,SSR
    LdclSpc,       // 129 ldc.l @Rm+,SPC
    LdclDbr,       // 130 ldc.l @Rm+,DBR
    LdclSgr,       // 131 ldc.l @Rm+,SGR
    LdclBank,      // 132 ldc.l @Rm+,Rn_BANK
    LdsMach,       // 133 lds Rm,MACH
    LdsMacl,       // 134 lds Rm,MACL
    LdsPr,         // 135 lds Rm,PR
    LdslMach,      // 136 lds.l @Rm+,MACH
    LdslMacl,      // 137 lds.l @Rm+,MACL
    LdslPr,        // 138 lds.l @Rm+,PR
    Ldtlb,         // 139 ldtlb
    MovcaL,        // 140 movca.l R0,@Rn
    Nop,           // 141 nop
    Ocbi,          // 142 ocbi @Rn
    Ocbp,          // 143 ocbp @Rn
    Ocbwb,         // 144 ocbwb @Rn
    Pref,          // 145 pref @Rn
    Rte,           // 146 rte
    Sets,          // 147 sets
    Sett,          // 148 sett
    Sleep,         // 149 sleep
    StcSr,         // 150 stc SR,Rn
    StcGbr,        // 151 stc GBR,Rn
    StcVbr,        // 152 stc VBR,Rn
    StcSsr,        // 153 stc SSR,Rn
    StcSpc,        // 154 stc SPC,Rn
    StcSgr,        // 155 stc SGR,Rn
    StcDbr,        // 156 stc DBR,Rn
    StcBank,       // 157 stc Rm_BANK,Rn
    StclSr,        // 158 stc.l SR,@-Rn
    StclGbr,       // 159 stc.l GBR,@-Rn
    StclVbr,       // 160 stc.l VBR,@-Rn
    StclSsr,       // 161 stc.l SSR,@-Rn
    StclSpc,       // 162 stc.l SPC,@-Rn
    StclSgr,       // 163 stc.l SGR,@-Rn
    StclDbr,       // 164 stc.l DBR,@-Rn
    StclBank,      // 165 stc.l Rm_BANK,@-Rn
    StsMach,       // 166 sts MACH,Rn
    StsMacl,       // 167 sts MACL,Rn
    StsPr,         // 168 sts PR,Rn
    StslMach,      // 169 sts.l MACH,@-Rn
    StslMacl,      // 170 sts.l MACL,@-Rn
    StslPr,        // 171 sts.l PR,@-Rn
    Trapa,         // 172 trapa #imm
    Fldi0,         // 173 fldi0 FRn
    Fldi1,         // 174 fldi1 FRn
    Fmov,          // 175 fmov FRm,FRn
    FmovLoad,      // 176 fmov @Rm,FRn
    FmovStore,     // 177 fmov FRm,@Rn
    FmovLoadInc,   // 178 fmov @Rm+,FRn
    FmovStoreDec,  // 179 fmov FRm,@-Rn
    FmovLoadIdx,   // 180 fmov @(R0,Rm),FRn
    FmovStoreIdx,  // 181 fmov FRm,@(R0,Rn)
    Flds,          // 182 flds FRm,FPUL
    Fsts,          // 183 fsts FPUL,FRn
    Fabs,          // 184 fabs FRn
    Fneg,          // 185 fneg FRn
    Fadd,          // 186 fadd FRm,FRn
    Fsub,          // 187 fsub FRm,FRn
    Fmul,          // 188 fmul FRm,FRn
    Fdiv,          // 189 fdiv FRm,FRn
    Fmac,          // 190 fmac FR0,FRm,FRn
    FcmpEq,        // 191 fcmp/eq FRm,FRn
    FcmpGt,        // 192 fcmp/gt FRm,FRn
    Float,         // 193 float FPUL,FRn
    Ftrc,          // 194 ftrc FRm,FPUL
    Fsqrt,         // 195 fsqrt FRn
    Fsrra,         // 196 fsrra FRn
    Fcnvds,        // 197 fcnvds DRm,FPUL
    Fcnvsd,        // 198 fcnvsd FPUL,DRn
    Fipr,          // 199 fipr FVm,FVn
    Ftrv,          // 200 ftrv XMTRX,FVn
    Fsca,          // 201 fsca FPUL,DRn
    Fschg,         // 202 fschg
    Frchg,         // 203 frchg
    LdsFpul,       // 204 lds Rm,FPUL
    LdsFpscr,      // 205 lds Rm,FPSCR
    LdslFpul,      // 206 lds.l @Rm+,FPUL
    LdslFpscr,     // 207 lds.l @Rm+,FPSCR
    StsFpul,       // 208 sts FPUL,Rn
    StsFpscr,      // 209 sts FPSCR,Rn
    StslFpul,      // 210 sts.l FPUL,@-Rn
    StslFpscr,     // 211 sts.l FPSCR,@-Rn
};

constexpr u32 kOpCount = 211;
static_assert(static_cast<u32>(Op::StslFpscr) == kOpCount);

// A decoded instruction. Fields a form does not use are 0.
struct Instr {
    Op op;
    u16 raw;   // the instruction word
    u8 n;      // register numbers; for fipr and ftrv the FV base (0, 4, 8, 12)
    u8 m;
    s32 imm;   // immediate or unscaled displacement
    u8 bank;   // the banked register of the Rm_BANK and Rn_BANK forms
};

// The first call builds the 64 KiB lookup (safe under concurrent first use);
// afterwards a decode is one table load and a switch on the operand format.
Instr decode(u16 word);

// The mnemonic as printed; ".word" for Op::None.
std::string_view mnemonic(Op op);

// bf.s, bt.s, bra, braf, bsr, bsrf, jmp, jsr, rts and rte.
constexpr bool has_delay_slot(Op op) {
    const u32 v = static_cast<u32>(op);
    return v == 104 || (v >= 106 && v <= 113) || v == 146;
}

// Every branch, jump and rts, rte and trapa.
constexpr bool is_control_flow(Op op) {
    const u32 v = static_cast<u32>(op);
    return (v >= 103 && v <= 113) || v == 146 || v == 172;
}

// The address a PC-relative form names (mov.w/mov.l @(disp,PC), mova, the
// displacement branches); 0 for every other form.
u32 pcrel_target(const Instr& instr, u32 pc);

// The control or system register an ldc/stc/lds/sts form names, lower case;
// "?" for any other form.
std::string_view ctrl_name(Op op);

// Assembler text: mnemonic, one space, operands joined by "," in the
// manual's order (source first). PC-relative operands print as addresses.
std::string format(const Instr& instr, u32 pc);

}  // namespace orvik::sh4
