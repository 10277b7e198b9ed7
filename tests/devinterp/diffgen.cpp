// The program generator of the differential run (see diffgen.h).

#include "tests/devinterp/diffgen.h"

#include <bit>
#include <cmath>
#include <random>

#include "base/hex.h"

namespace orvik::difftest {
namespace {

class Rng {
public:
    explicit Rng(u64 seed) : g_(seed) {}
    u32 next() { return static_cast<u32>(g_()); }
    u32 below(u32 n) { return n == 0 ? 0 : next() % n; }
    // An integer in [lo, hi].
    s32 range(s32 lo, s32 hi) { return lo + static_cast<s32>(below(static_cast<u32>(hi - lo + 1))); }
    bool chance(u32 percent) { return below(100) < percent; }

private:
    std::mt19937_64 g_;
};

// Register values that reach the corners: carries, overflows, equal byte
// lanes, shift counts, signs.
u32 int_value(Rng& r) {
    switch (r.below(9)) {
    case 0: return r.below(16);
    case 1: return 0u - r.below(16);
    case 2: return 1u << r.below(32);
    case 3: return 0x80000000u + r.below(3) - 1;
    case 4: return r.next() & 0xFF;
    case 5: return (r.next() & 0xFF) * 0x01010101u ^ (r.next() & 0xFF) << (8 * r.below(4));
    case 6: return r.next() & 0x8000FFFF;
    default: return r.next();
    }
}

// Finite, normal, moderate values: no NaN, infinity or denormal to start from.
float float_value(Rng& r) {
    switch (r.below(6)) {
    case 0: return static_cast<float>(r.range(-8, 8)) / 2.0f;
    case 1: return static_cast<float>(r.range(-1000, 1000));
    default: {
        const float mant = 1.0f + static_cast<float>(r.next() & 0x7FFFFF) / 8388608.0f;
        const float v = std::ldexp(mant, r.range(-12, 12));
        return r.chance(50) ? -v : v;
    }
    }
}

double double_value(Rng& r) {
    switch (r.below(5)) {
    case 0: return static_cast<double>(r.range(-8, 8)) / 4.0;
    case 1: return static_cast<double>(r.range(-100000, 100000));
    default: {
        const u64 bits = (u64{r.next()} << 32 | r.next()) & 0x000FFFFFFFFFFFFFull;
        const double mant = 1.0 + static_cast<double>(bits) / 4503599627370496.0;
        const double v = std::ldexp(mant, r.range(-20, 20));
        return r.chance(50) ? -v : v;
    }
    }
}

constexpr u32 kFr = 1u << 21, kSz = 1u << 20, kPr = 1u << 19, kDn = 1u << 18;

// An FPSCR value without flags, causes or enables: RM 0 or 1, DN, PR, SZ, FR.
u32 fpscr_value(Rng& r, u32 pr, u32 sz, u32 fr) {
    // DN = 1 in a quarter: qemu does not flush denormal inputs, so where one
    // appears with DN set the program cannot be compared.
    return (r.below(2)) | (r.chance(25) ? kDn : 0) | (pr ? kPr : 0) | (sz ? kSz : 0) | (fr ? kFr : 0);
}

std::string R(u32 n) { return "r" + std::to_string(n); }
std::string FR(u32 n) { return "fr" + std::to_string(n); }

class Builder {
public:
    Builder(u64 seed, u32 index) : r_(seed * 0x9E3779B97F4A7C15ull + index * 0xBF58476D1CE4E5B9ull + 1), idx_(index) {
        static constexpr Kind kKinds[] = {Kind::IntegerStraight, Kind::IntegerBranching, Kind::FloatStraight,
                                          Kind::FloatBranching};
        kind_ = kKinds[index % 4];
        fp_ = kind_ == Kind::FloatStraight || kind_ == Kind::FloatBranching;
        branching_ = kind_ == Kind::IntegerBranching || kind_ == Kind::FloatBranching;
        // With loops and shared subroutines, code runs again after a later
        // GBR write: every GBR access sets GBR itself.
        gbr_dirty_ = branching_;
    }

    Program build() {
        Program p;
        p.kind = kind_;
        p.index = idx_;
        // Every PR/SZ/FR combination in turn among the float programs.
        const u32 combo = (idx_ / 4) % 8;
        pr_ = fp_ ? combo & 1 : 0;
        sz_ = fp_ ? (combo >> 1) & 1 : 0;
        const u32 fr = fp_ ? (combo >> 2) & 1 : r_.below(2);
        p.initial_fpscr = fpscr_value(r_, pr_, sz_, fr);
        s_ = r_.chance(fp_ ? 0 : 25) ? 1 : 0;
        initial_s_ = s_;

        make_init(p);
        p.scratch.resize(kPairBytes + kGeneralBytes);
        for (u8& b : p.scratch) b = static_cast<u8>(r_.next());

        body_ = &main_;
        const u32 count = r_.range(40, 110);
        for (u32 i = 0; i < count; ++i) step(0);
        epilogue();
        p.text = prologue() + main_ + tail_ + subs_;
        return p;
    }

private:
    Rng r_;
    u32 idx_;
    Kind kind_;
    bool fp_ = false;
    bool branching_ = false;
    u32 pr_ = 0, sz_ = 0;  // the FPU mode at the point being generated
    u32 s_ = 0;            // SR.S, fixed for the body except straight-line sets/clrs
    u32 initial_s_ = 0;    // SR.S as the prologue sets it
    bool gbr_dirty_ = false;
    bool in_sub_ = false;
    bool keep_pr_ = false;  // no PR write: in a subroutine, or in a call's slot
    u32 labels_ = 0;
    std::string main_, tail_, subs_;
    std::string* body_ = nullptr;
    std::vector<std::string> pool_longs_, pool_shorts_;
    u32 pool_age_ = 0;
    std::vector<std::string> sub_names_;

    std::string label() { return ".Lg" + std::to_string(idx_) + "_" + std::to_string(labels_++); }
    std::string suffix() const { return std::to_string(idx_); }

    void emit(const std::string& line) {
        *body_ += "\t" + line + "\n";
        if (!pool_longs_.empty() || !pool_shorts_.empty()) ++pool_age_;
    }
    void place(const std::string& l) { *body_ += l + ":\n"; }

    // ---- registers ----
    // r13 is the loop counter and r14 the scratch base: never written by the
    // generated body.
    u32 dst() {
        static constexpr u32 kDst[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15};
        return kDst[r_.below(14)];
    }
    u32 src() { return r_.below(16); }
    u32 base_reg() { return 1 + r_.below(12); }  // r1-r12: not r0, which the indexed forms need

    // ---- literal pools ----
    std::string pool_long(const std::string& expr) {
        const std::string l = label();
        pool_longs_.push_back(l + ":\t.long " + expr);
        return l;
    }
    std::string pool_short(u32 v) {
        const std::string l = label();
        pool_shorts_.push_back(l + ":\t.short " + std::to_string(v & 0xFFFF));
        return l;
    }
    // Written into a region that is never executed (after an unconditional
    // branch and its slot).
    void flush_pool() {
        if (pool_longs_.empty() && pool_shorts_.empty()) return;
        // Shorts first (MOV.W reaches half as far as MOV.L), after one spare
        // word: a MOV.W in the slot just before reaches from its pc + 4 on.
        *body_ += "\t.align 1\n\t.short 0\n";
        for (const std::string& l : pool_shorts_) *body_ += l + "\n";
        *body_ += "\t.align 2\n";
        for (const std::string& l : pool_longs_) *body_ += l + "\n";
        pool_longs_.clear();
        pool_shorts_.clear();
        pool_age_ = 0;
    }
    // MOV.W reaches 510 bytes forward, MOV.L and MOVA 1020.
    void keep_pool_in_reach() {
        if (pool_age_ < 60) return;
        const std::string over = label();
        emit("bra " + over);
        emit("nop");
        flush_pool();
        place(over);
    }

    // ---- scratch addresses ----
    // rb = r14 + off (general region, off in [0, 127]).
    void set_base(std::vector<std::string>& setup, u32 rb, s32 off) {
        setup.push_back("mov r14," + R(rb));
        if (off != 0) setup.push_back("add #" + std::to_string(off) + "," + R(rb));
    }
    // An offset in the general region for an access of `size` bytes, aligned,
    // leaving `room` bytes after it.
    s32 general_off(u32 size, u32 room = 0) {
        const u32 slots = (kGeneralBytes - size - room) / size + 1;
        return static_cast<s32>(r_.below(slots) * size);  // at most 124, 126 or 127
    }

    // ---- one instruction (with any set-up it needs) ----
    struct Instr {
        std::vector<std::string> setup;  // must run first (before a branch whose slot holds op)
        std::string op;
    };

    // One integer instruction; `slot`: a single word that may sit in a delay slot.
    Instr alu(bool slot = false) {
        static const char* const kTwo[] = {
            "add",     "addc",   "addv",    "sub",     "subc",   "subv",   "and",    "or",     "xor",
            "tst",     "not",    "neg",     "negc",    "cmp/eq", "cmp/hs", "cmp/ge", "cmp/hi", "cmp/gt",
            "cmp/str", "div0s",  "dmuls.l", "dmulu.l", "mul.l", "muls.w", "mulu.w", "exts.b",
            "exts.w",  "extu.b", "extu.w",  "swap.b",  "swap.w", "xtrct",  "mov",    "shad",   "shld",
        };
        static const char* const kOne[] = {"cmp/pz", "cmp/pl", "dt",     "movt",  "rotl",  "rotr",
                                           "rotcl",  "rotcr",  "shal",   "shar",  "shll",  "shll2",
                                           "shll8",  "shll16", "shlr",   "shlr2", "shlr8", "shlr16"};
        Instr in;
        switch (r_.below(10)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const char* op = kTwo[r_.below(std::size(kTwo))];
            const std::string o(op);
            // Compares and TST write only T: their destination may be any register.
            const bool reads_only = o.rfind("cmp", 0) == 0 || o == "tst" || o == "div0s" || o.rfind("dmul", 0) == 0 ||
                                    o.rfind("mul", 0) == 0;
            if (o == "addv" || o == "subv") {
                // qemu writes these into Rm: only n == m agrees with the console.
                const u32 n = dst();
                in.op = o + " " + R(n) + "," + R(n);
            } else {
                in.op = o + " " + R(src()) + "," + R(reads_only ? src() : dst());
            }
            break;
        }
        case 4:
        case 5: {
            const std::string o = kOne[r_.below(std::size(kOne))];
            in.op = o + " " + R(dst());
            // qemu's ROTL and ROTR leave a wrong T: write T before anything
            // reads it (which a slot cannot do: its branch follows).
            if (o == "rotl" || o == "rotr") {
                if (slot) {
                    in.op = "shll " + R(dst());
                } else {
                    in.op += r_.chance(50) ? "\n\tclrt" : "\n\tsett";
                }
            }
            break;
        }
        case 6: in.op = "mov #" + std::to_string(r_.range(-128, 127)) + "," + R(dst()); break;
        case 7: in.op = "add #" + std::to_string(r_.range(-128, 127)) + "," + R(dst()); break;
        case 8: {
            static const char* const kImm[] = {"cmp/eq", "and", "or", "xor", "tst"};
            const char* op = kImm[r_.below(5)];
            const s32 v = std::string(op) == "cmp/eq" ? r_.range(-128, 127) : r_.range(0, 255);
            in.op = std::string(op) + " #" + std::to_string(v) + ",r0";
            break;
        }
        default: {
            static const char* const kNone[] = {"clrt", "sett", "clrmac", "div0u", "nop"};
            in.op = kNone[r_.below(5)];
            break;
        }
        }
        return in;
    }

    // System-register moves that need no memory.
    Instr sysreg() {
        Instr in;
        switch (r_.below(7)) {
        case 0: in.op = "sts mach," + R(dst()); break;
        case 1: in.op = "sts macl," + R(dst()); break;
        case 2: in.op = "sts pr," + R(dst()); break;
        case 3: in.op = "lds " + R(src()) + (r_.chance(50) ? ",mach" : ",macl"); break;
        case 4:
            if (in_sub_ || keep_pr_) {  // a subroutine needs its PR
                in.op = "sts pr," + R(dst());
            } else {
                in.op = "lds " + R(src()) + ",pr";
            }
            break;
        case 5:
            gbr_dirty_ = true;
            in.op = "ldc " + R(src()) + ",gbr";
            break;
        default: in.op = "stc gbr," + R(dst()); break;
        }
        return in;
    }

    // A PC-relative load through a literal pool.
    Instr pcrel() {
        Instr in;
        switch (r_.below(3)) {
        case 0: in.op = "mov.l " + pool_long(hex(int_value(r_))) + "," + R(dst()); break;
        case 1: in.op = "mov.w " + pool_short(int_value(r_)) + "," + R(dst()); break;
        default: in.op = "mova " + pool_long(hex(int_value(r_))) + ",r0"; break;
        }
        return in;
    }

    // An access to the general scratch region.
    Instr memory() {
        Instr in;
        const u32 rb = base_reg();
        const u32 sizes[] = {1, 2, 4};
        const u32 size = sizes[r_.below(3)];
        const char* sfx = size == 1 ? ".b" : size == 2 ? ".w" : ".l";
        const std::string S(sfx);
        switch (r_.below(16)) {
        case 0:  // mov Rm,@Rn
            set_base(in.setup, rb, general_off(size));
            in.op = "mov" + S + " " + R(src()) + ",@" + R(rb);
            break;
        case 1:  // mov @Rm,Rn
            set_base(in.setup, rb, general_off(size));
            in.op = "mov" + S + " @" + R(rb) + "," + R(dst());
            break;
        case 2: {  // mov Rm,@-Rn (n == m allowed: the value before the decrement is stored)
            const s32 off = general_off(size) + static_cast<s32>(size);
            set_base(in.setup, rb, off > 127 ? 124 : off);
            in.op = "mov" + S + " " + R(r_.chance(20) ? rb : src()) + ",@-" + R(rb);
            break;
        }
        case 3:  // mov @Rm+,Rn (n == m allowed: not advanced)
            set_base(in.setup, rb, general_off(size, size));
            in.op = "mov" + S + " @" + R(rb) + "+," + R(r_.chance(20) ? rb : dst());
            break;
        case 4: {  // displacement forms
            if (size == 4) {
                const u32 disp = r_.below(16) * 4;
                set_base(in.setup, rb, general_off(4, disp));
                if (r_.chance(50)) {
                    in.op = "mov.l " + R(src()) + ",@(" + std::to_string(disp) + "," + R(rb) + ")";
                } else {
                    in.op = "mov.l @(" + std::to_string(disp) + "," + R(rb) + ")," + R(dst());
                }
            } else {
                const u32 disp = r_.below(16) * size;
                set_base(in.setup, rb, general_off(size, disp));
                if (r_.chance(50)) {
                    in.op = "mov" + S + " r0,@(" + std::to_string(disp) + "," + R(rb) + ")";
                } else {
                    in.op = "mov" + S + " @(" + std::to_string(disp) + "," + R(rb) + "),r0";
                }
            }
            break;
        }
        case 5: {  // @(R0,Rn)
            const u32 index = r_.below(16) * size;
            set_base(in.setup, rb, general_off(size, index));
            in.setup.push_back("mov #" + std::to_string(index) + ",r0");
            if (r_.chance(50)) {
                in.op = "mov" + S + " " + R(src()) + ",@(r0," + R(rb) + ")";
            } else {
                in.op = "mov" + S + " @(r0," + R(rb) + ")," + R(dst());
            }
            break;
        }
        case 6: {  // GBR displacement forms, GBR = r14
            if (gbr_dirty_) in.setup.push_back("ldc r14,gbr");
            const u32 disp = r_.below(128 / size) * size;
            const u32 d = disp + size > kGeneralBytes ? 0 : disp;
            if (r_.chance(50)) {
                in.op = "mov" + S + " r0,@(" + std::to_string(d) + ",gbr)";
            } else {
                in.op = "mov" + S + " @(" + std::to_string(d) + ",gbr),r0";
            }
            break;
        }
        case 7: {  // read-modify-write bytes at GBR + R0
            static const char* const kOps[] = {"and.b", "or.b", "xor.b", "tst.b"};
            if (gbr_dirty_) in.setup.push_back("ldc r14,gbr");
            in.setup.push_back("mov #" + std::to_string(r_.range(0, 127)) + ",r0");
            in.op = std::string(kOps[r_.below(4)]) + " #" + std::to_string(r_.range(0, 255)) + ",@(r0,gbr)";
            break;
        }
        case 8:  // tas.b
            set_base(in.setup, rb, general_off(1));
            in.op = "tas.b @" + R(rb);
            break;
        case 9: {  // cache operations and movca.l
            static const char* const kOps[] = {"ocbi", "ocbp", "ocbwb", "pref"};
            set_base(in.setup, rb, general_off(4));
            in.op = r_.chance(40) ? "movca.l r0,@" + R(rb) : std::string(kOps[r_.below(4)]) + " @" + R(rb);
            break;
        }
        case 10: {  // sts.l / stc.l to the stack-like pre-decrement
            static const char* const kRegs[] = {"mach", "macl", "pr", "fpul"};
            set_base(in.setup, rb, 4 + general_off(4, 4));
            const u32 which = r_.below(5);
            in.op = which == 4 ? "stc.l gbr,@-" + R(rb) : std::string("sts.l ") + kRegs[which] + ",@-" + R(rb);
            break;
        }
        case 11: {  // lds.l / ldc.l from scratch
            set_base(in.setup, rb, general_off(4, 4));
            switch (r_.below(5)) {
            case 0: in.op = "lds.l @" + R(rb) + "+,mach"; break;
            case 1: in.op = "lds.l @" + R(rb) + "+,macl"; break;
            case 2: in.op = "lds.l @" + R(rb) + "+,fpul"; break;
            case 3:
                if (in_sub_ || keep_pr_) {
                    in.op = "lds.l @" + R(rb) + "+,macl";
                } else {
                    in.op = "lds.l @" + R(rb) + "+,pr";
                }
                break;
            default:
                gbr_dirty_ = true;
                in.op = "ldc.l @" + R(rb) + "+,gbr";
                break;
            }
            break;
        }
        case 12:
        case 13: {  // mac.w / mac.l: only with S clear, n != m, 4-aligned
            if (s_ != 0) return alu(true);
            const u32 ra = base_reg();
            u32 rc = base_reg();
            while (rc == ra) rc = base_reg();
            const bool l = r_.chance(50);
            set_base(in.setup, ra, general_off(4, 4));
            set_base(in.setup, rc, general_off(4, 4));
            in.op = std::string(l ? "mac.l" : "mac.w") + " @" + R(ra) + "+,@" + R(rc) + "+";
            break;
        }
        default: return fp_ ? fpu_memory() : alu(true);
        }
        return in;
    }

    // ---- floating point ----
    u32 fpr() { return pr_ ? 2 * r_.below(8) : r_.below(16); }

    Instr fpu_memory() {
        Instr in;
        const u32 rb = base_reg();
        if (sz_) {
            // 64-bit pairs: the pair region [r14 - 128, r14), 8-aligned.
            const u32 reg = r_.below(16);
            const s32 slot = static_cast<s32>(r_.below(16));  // 8-byte slots
            switch (r_.below(6)) {
            case 0:
                set_base(in.setup, rb, -128 + 8 * slot);
                in.op = "fmov.s @" + R(rb) + "," + FR(reg);
                break;
            case 1:
                set_base(in.setup, rb, -128 + 8 * slot);
                in.op = "fmov.s " + FR(reg) + ",@" + R(rb);
                break;
            case 2:
                set_base(in.setup, rb, -128 + 8 * (slot % 15));
                in.op = "fmov.s @" + R(rb) + "+," + FR(reg);
                break;
            case 3:
                set_base(in.setup, rb, -128 + 8 * (slot % 15 + 1));
                in.op = "fmov.s " + FR(reg) + ",@-" + R(rb);
                break;
            default: {
                const u32 index = 8 * r_.below(8);
                set_base(in.setup, rb, -128 + 8 * static_cast<s32>(r_.below(8)));
                in.setup.push_back("mov #" + std::to_string(index) + ",r0");
                in.op = r_.chance(50) ? "fmov.s @(r0," + R(rb) + ")," + FR(reg) : "fmov.s " + FR(reg) + ",@(r0," + R(rb) + ")";
                break;
            }
            }
            return in;
        }
        const u32 reg = r_.below(16);
        switch (r_.below(6)) {
        case 0:
            set_base(in.setup, rb, general_off(4));
            in.op = "fmov.s @" + R(rb) + "," + FR(reg);
            break;
        case 1:
            set_base(in.setup, rb, general_off(4));
            in.op = "fmov.s " + FR(reg) + ",@" + R(rb);
            break;
        case 2:
            set_base(in.setup, rb, general_off(4, 4));
            in.op = "fmov.s @" + R(rb) + "+," + FR(reg);
            break;
        case 3:
            set_base(in.setup, rb, 4 + general_off(4, 4));
            in.op = "fmov.s " + FR(reg) + ",@-" + R(rb);
            break;
        default: {
            const u32 index = 4 * r_.below(16);
            set_base(in.setup, rb, general_off(4, index));
            in.setup.push_back("mov #" + std::to_string(index) + ",r0");
            in.op = r_.chance(50) ? "fmov.s @(r0," + R(rb) + ")," + FR(reg) : "fmov.s " + FR(reg) + ",@(r0," + R(rb) + ")";
            break;
        }
        }
        return in;
    }

    // FPU instructions valid in the current mode (no FSCA, FSRRA, FIPR, FTRV).
    Instr fpu() {
        Instr in;
        const u32 n = fpr(), m = fpr();
        switch (r_.below(pr_ ? 11 : 13)) {
        case 0: {
            static const char* const kOps[] = {"fadd", "fsub", "fmul", "fdiv", "fcmp/eq", "fcmp/gt"};
            in.op = std::string(kOps[r_.below(6)]) + " " + FR(m) + "," + FR(n);
            break;
        }
        case 1: in.op = "fmov " + FR(r_.below(16)) + "," + FR(r_.below(16)); break;
        case 2:
            // A root of a negative number is a NaN: take the magnitude first.
            in.setup.push_back("fabs " + FR(n));
            in.op = "fsqrt " + FR(n);
            break;
        case 3: in.op = (r_.chance(50) ? "fabs " : "fneg ") + FR(n); break;
        case 4: in.op = "float fpul," + FR(n); break;
        case 5: in.op = "ftrc " + FR(n) + ",fpul"; break;
        case 6: in.op = "flds " + FR(r_.below(16)) + ",fpul"; break;
        case 7: in.op = "fsts fpul," + FR(r_.below(16)); break;
        case 8: in.op = "lds " + R(src()) + ",fpul"; break;
        case 9: in.op = "sts fpul," + R(dst()); break;
        case 10:
            if (pr_) {
                in.op = r_.chance(50) ? "fcnvds dr" + std::to_string(n) + ",fpul" : "fcnvsd fpul,dr" + std::to_string(n);
            } else {
                in.op = "fmac fr0," + FR(m) + "," + FR(n);
            }
            break;
        case 11: in.op = r_.chance(50) ? "fldi0 " + FR(n) : "fldi1 " + FR(n); break;
        default: in.op = "frchg"; break;  // PR = 0 only
        }
        return in;
    }

    // Changes of the FPU mode and FPSCR moves, tracked for what follows.
    void fpu_mode_change() {
        const u32 rx = dst();
        switch (r_.below(4)) {
        case 0:
            if (pr_ == 0) {
                emit("fschg");
                sz_ ^= 1;
                return;
            }
            [[fallthrough]];
        case 1: {
            const u32 pr = r_.below(2), sz = r_.below(2);
            emit("mov.l " + pool_long(hex(fpscr_value(r_, pr, sz, r_.below(2)))) + "," + R(rx));
            if (r_.chance(50)) {
                emit("lds " + R(rx) + ",fpscr");
            } else {
                // through memory: lds.l @Rm+,fpscr
                const u32 rb = rx == 1 ? 2 : 1;
                std::vector<std::string> setup;
                set_base(setup, rb, general_off(4, 4));
                for (const std::string& s : setup) emit(s);
                emit("mov.l " + R(rx) + ",@" + R(rb));
                emit("lds.l @" + R(rb) + "+,fpscr");
            }
            pr_ = pr;
            sz_ = sz;
            return;
        }
        case 2:
            // STS FPSCR: keep DN, PR, SZ and FR, drop the flag bits qemu sets.
            emit("sts fpscr," + R(rx));
            emit("shlr16 " + R(rx));
            emit("shlr2 " + R(rx));
            return;
        default: {
            const u32 rb = rx == 1 ? 2 : 1;
            std::vector<std::string> setup;
            set_base(setup, rb, 4 + general_off(4, 4));
            for (const std::string& s : setup) emit(s);
            emit("sts.l fpscr,@-" + R(rb));
            emit("mov.l @" + R(rb) + "," + R(rx));
            emit("shlr16 " + R(rx));
            emit("shlr2 " + R(rx));
            emit("mov.l " + R(rx) + ",@" + R(rb));
            return;
        }
        }
    }

    // Any instruction that may sit in a delay slot, but a PC-relative one.
    Instr slot_instr() {
        const u32 k = r_.below(fp_ ? 10 : 8);
        if (k < 5) return alu(true);
        if (k < 7) return memory();
        if (k == 7) return sysreg();
        return fpu();
    }

    Instr plain() {
        const u32 k = r_.below(fp_ ? 12 : 10);
        if (k < 5) return alu();
        if (k < 7) return memory();
        if (k == 7) return sysreg();
        if (k == 8) return in_sub_ ? alu() : pcrel();
        if (k == 9) return alu();
        return fpu();
    }

    void put(const Instr& in) {
        for (const std::string& s : in.setup) emit(s);
        emit(in.op);
    }

    // A register for a branch target that the slot's set-up does not write
    // (the slot itself may: the target is read before the slot runs).
    u32 target_reg(const Instr& slot) {
        for (;;) {
            const u32 rx = dst();
            bool clash = false;
            for (const std::string& line : slot.setup) {
                const size_t comma = line.rfind(',');
                if (comma != std::string::npos && line.substr(comma + 1) == R(rx)) clash = true;
            }
            if (!clash) return rx;
        }
    }
    // A branch with its slot: the slot's set-up goes before the branch.
    void put_branch(const std::string& branch, const Instr& slot) {
        for (const std::string& s : slot.setup) emit(s);
        emit(branch);
        emit(slot.op);
    }

    // Words after an unconditional branch that never run; the pending
    // literals go there too unless a BT must still reach past them.
    void junk(bool pool) {
        const u32 words = r_.range(0, 2);
        for (u32 i = 0; i < words; ++i) emit(".short " + std::to_string(r_.next() & 0xFFFF));
        if (pool) flush_pool();
    }

    // A compare or test that sets T before a conditional branch, most of the time.
    void maybe_compare() {
        if (r_.chance(30)) return;
        static const char* const kOps[] = {"cmp/eq", "cmp/hs", "cmp/ge", "cmp/hi", "cmp/gt", "tst", "cmp/str"};
        emit(std::string(kOps[r_.below(7)]) + " " + R(src()) + "," + R(src()));
    }

    // ---- structure ----
    // One step of the body. Structures nest one level (a skip inside a loop
    // or a skip), so every BT/BF stays within its 256-byte reach; pools are
    // placed only at the top level.
    void step(u32 depth) {
        if (depth == 0) keep_pool_in_reach();
        const u32 k = r_.below(100);
        if (fp_ && k < 45) {
            if (kind_ == Kind::FloatStraight && r_.chance(12)) return fpu_mode_change();
            if (k < 35) return put(fpu());
            return put(fpu_memory());
        }
        if (!branching_ || depth >= 2 || k < 60) {
            if (kind_ == Kind::IntegerStraight && r_.chance(3)) {
                // S changes what MAC does: changed only where it stays known
                s_ = r_.below(2);
                return emit(s_ ? "sets" : "clrs");
            }
            if (!fp_ && depth == 0 && r_.chance(4)) return division();
            return put(plain());
        }
        if (depth == 1) {
            switch (r_.below(3)) {
            case 0: return skip(depth);
            case 1: return skip_delayed(depth);
            default: return call();
            }
        }
        switch (r_.below(8)) {
        case 0:
        case 1: return skip(depth);
        case 2: return skip_delayed(depth);
        case 3: return jump_over();
        case 4:
        case 5: return call();
        default: return loop(depth);
        }
    }

    // div0u / div0s, then steps of rotcl and div1: a division as compiled code does it.
    void division() {
        const u32 divisor = dst();
        u32 rem = dst();
        while (rem == divisor) rem = dst();
        u32 quot = dst();
        while (quot == divisor || quot == rem) quot = dst();
        // qemu's DIV1 gets the borrow wrong for a zero divisor: the divisor is
        // loaded with a value that is not 0.
        u32 value = int_value(r_);
        if (value == 0) value = 1 + r_.below(255);
        emit("mov.l " + pool_long(hex(value)) + "," + R(divisor));
        if (r_.chance(50)) {
            emit("div0u");
        } else {
            emit("div0s " + R(divisor) + "," + R(rem));
        }
        const u32 steps = r_.range(4, 32);
        for (u32 i = 0; i < steps; ++i) {
            emit("rotcl " + R(quot));
            emit("div1 " + R(divisor) + "," + R(rem));
        }
        emit("rotcl " + R(quot));
    }

    // bt/bf over a few instructions.
    void skip(u32 depth) {
        maybe_compare();
        const std::string over = label();
        emit(std::string(r_.chance(50) ? "bt " : "bf ") + over);
        const u32 n = r_.range(1, depth == 0 ? 4 : 2);
        for (u32 i = 0; i < n; ++i) step(depth + 1);
        place(over);
    }

    // bt/s, bf/s with a slot; the slot may change T after the branch read it.
    void skip_delayed(u32 depth) {
        maybe_compare();
        const std::string over = label();
        put_branch(std::string(r_.chance(50) ? "bt/s " : "bf/s ") + over, slot_instr());
        const u32 n = r_.range(1, depth == 0 ? 3 : 2);
        for (u32 i = 0; i < n; ++i) step(depth + 1);
        place(over);
    }

    // bra, braf or jmp forward over words that never run.
    void jump_over() {
        const std::string target = label();
        const u32 form = r_.below(3);
        const Instr slot = slot_instr();
        const u32 rx = target_reg(slot);
        if (form == 0) {
            put_branch("bra " + target, slot);
        } else if (form == 1) {
            const std::string at = label();
            emit("mov.l " + pool_long(target + "-(" + at + "+4)") + "," + R(rx));
            for (const std::string& s : slot.setup) emit(s);
            place(at);
            emit("braf " + R(rx));
            emit(slot.op);
        } else {
            emit("mov.l " + pool_long(target) + "," + R(rx));
            put_branch("jmp @" + R(rx), slot);
        }
        junk(true);
        place(target);
    }

    // A call of a subroutine by bsr, bsrf or jsr.
    void call() {
        const std::string sub = subroutine();
        // The call sets PR before its slot: the slot must leave it.
        keep_pr_ = true;
        const Instr slot = slot_instr();
        keep_pr_ = false;
        const u32 rx = target_reg(slot);
        switch (r_.below(3)) {
        case 0: put_branch("bsr " + sub, slot); break;
        case 1: {
            const std::string at = label();
            emit("mov.l " + pool_long(sub + "-(" + at + "+4)") + "," + R(rx));
            for (const std::string& s : slot.setup) emit(s);
            place(at);
            emit("bsrf " + R(rx));
            emit(slot.op);
            break;
        }
        default:
            emit("mov.l " + pool_long(sub) + "," + R(rx));
            put_branch("jsr @" + R(rx), slot);
            break;
        }
    }

    // A straight-line subroutine ending in rts and its slot; reused at times.
    std::string subroutine() {
        if (!sub_names_.empty() && r_.chance(40)) return sub_names_[r_.below(static_cast<u32>(sub_names_.size()))];
        const std::string name = ".Ls" + suffix() + "_" + std::to_string(sub_names_.size());
        sub_names_.push_back(name);
        std::string text;
        std::string* saved = body_;
        body_ = &text;
        in_sub_ = true;
        text += name + ":\n";
        const u32 n = r_.range(1, 5);
        for (u32 i = 0; i < n; ++i) {
            if (fp_ && r_.chance(40)) {
                put(fpu());
            } else {
                put(r_.chance(60) ? alu() : memory());
            }
        }
        put_branch("rts", r_.chance(50) ? alu(true) : memory());
        in_sub_ = false;
        body_ = saved;
        subs_ += text;
        return name;
    }

    // A counted loop on r13, closed by bf, bf/s, or bt and a bra.
    void loop(u32 depth) {
        const std::string top = label();
        emit("mov #" + std::to_string(r_.range(1, 4)) + ",r13");
        place(top);
        const u32 n = r_.range(1, 3);
        for (u32 i = 0; i < n; ++i) step(depth + 1);
        emit("dt r13");
        switch (r_.below(3)) {
        case 0: emit("bf " + top); break;
        case 1: put_branch("bf/s " + top, slot_instr()); break;
        default: {
            const std::string out = label();
            emit("bt " + out);
            put_branch("bra " + top, slot_instr());
            junk(false);
            place(out);
            break;
        }
        }
    }

    // ---- prologue, state table, epilogue ----
    void make_init(Program& p) {
        const std::string block = "block_" + suffix();
        const std::string scratch = block + "+" + std::to_string(kScratchBase);
        // FR (as FR = 0 would see it) then XF, single or double patterns.
        for (u32 bank = 0; bank < 2; ++bank) {
            for (u32 i = 0; i < 16; i += 2) {
                if (pr_) {
                    const u64 b = std::bit_cast<u64>(double_value(r_));
                    p.init.push_back(hex(static_cast<u32>(b >> 32)));
                    p.init.push_back(hex(static_cast<u32>(b)));
                } else {
                    p.init.push_back(hex(std::bit_cast<u32>(float_value(r_))));
                    p.init.push_back(hex(std::bit_cast<u32>(float_value(r_))));
                }
            }
        }
        p.init.push_back(hex(p.initial_fpscr));
        for (int i = 0; i < 2; ++i) p.init.push_back(hex(int_value(r_)));  // mach, macl
        p.init.push_back(scratch);                                        // gbr
        p.init.push_back(hex(int_value(r_)));                             // pr
        p.init.push_back(hex(int_value(r_)));                             // fpul
        p.init.push_back(hex(r_.next()));                                 // M source
        p.init.push_back(hex(r_.next()));                                 // Q source
        p.init.push_back(hex(r_.below(2)));                               // T
        for (u32 i = 1; i <= 13; ++i) p.init.push_back(hex(int_value(r_)));
        p.init.push_back(hex(int_value(r_)));  // r15
        p.init.push_back(scratch);             // r14
        p.init.push_back(hex(int_value(r_)));  // r0
    }

    std::string prologue() {
        const std::string s = suffix();
        std::string t;
        t += "\t.align 2\n\t.global prog_" + s + "\nprog_" + s + ":\n";
        t += "\tmov.l .Lsave" + s + ",r0\n\tmov.l r15,@r0\n\tsts pr,r1\n\tmov.l r1,@(4,r0)\n";
        t += "\tmov.l .Linit" + s + ",r0\n\tbra .Lstart" + s + "\n\tmov #0,r1\n\t.align 2\n";
        t += ".Lsave" + s + ":\t.long save_area\n.Linit" + s + ":\t.long init_" + s + "\n";
        t += ".Lstart" + s + ":\n\tlds r1,fpscr\n";
        for (u32 bank = 0; bank < 2; ++bank) {
            for (u32 i = 0; i < 16; ++i) t += "\tfmov.s @r0+," + FR(i) + "\n";
            t += "\tfrchg\n";
        }
        t += "\tlds.l @r0+,fpscr\n\tlds.l @r0+,mach\n\tlds.l @r0+,macl\n\tldc.l @r0+,gbr\n";
        t += "\tlds.l @r0+,pr\n\tlds.l @r0+,fpul\n";
        t += "\tmov.l @r0+,r1\n\tmov.l @r0+,r2\n\tdiv0s r1,r2\n\tmov.l @r0+,r1\n\tshlr r1\n";
        t += initial_s_ ? "\tsets\n" : "\tclrs\n";
        for (u32 i = 1; i <= 13; ++i) t += "\tmov.l @r0+," + R(i) + "\n";
        t += "\tmov.l @r0+,r15\n\tmov.l @r0+,r14\n\tmov.l @r0,r0\n";
        return t;
    }

    void epilogue() {
        const std::string s = suffix();
        std::string& t = main_;
        t += "\tadd #-128,r14\n\tmov.l r0,@-r14\n\tmovt r0\n\tmov.l r0,@-r14\n";
        for (u32 i = 1; i <= 13; ++i) t += "\tmov.l " + R(i) + ",@-r14\n";
        t += "\tmov.l r15,@-r14\n\tsts.l mach,@-r14\n\tsts.l macl,@-r14\n\tstc.l gbr,@-r14\n";
        t += "\tsts.l pr,@-r14\n\tsts.l fpul,@-r14\n\tsts.l fpscr,@-r14\n";
        // FPSCR with only FR kept: 32-bit moves, single precision.
        t += "\tsts fpscr,r0\n\tmov #1,r1\n\tshll16 r1\n\tshll2 r1\n\tshll2 r1\n\tshll r1\n\tand r1,r0\n\tlds r0,fpscr\n";
        for (u32 bank = 0; bank < 2; ++bank) {
            for (int i = 15; i >= 0; --i) t += "\tfmov.s " + FR(static_cast<u32>(i)) + ",@-r14\n";
            t += "\tfrchg\n";
        }
        t += "\tmov.l .Lsave" + s + "_end,r0\n\tmov.l @r0,r15\n\tmov.l @(4,r0),r1\n\tlds r1,pr\n\trts\n\tnop\n";
        t += "\t.align 2\n.Lsave" + s + "_end:\t.long save_area\n";
        flush_pool();
    }
};

}  // namespace

Program generate(u64 seed, u32 index) { return Builder(seed, index).build(); }

std::string batch_source(const std::vector<Program>& programs) {
    std::string t;
    t += "\t.section .text.start,\"ax\"\n\t.global _start\n_start:\n";
    t += "\tmov.l .Lstack,r15\n\tmov.l .Lmain,r0\n\tjsr @r0\n\tnop\n";
    t += "\tmov #4,r3\n\tmov #1,r4\n\tmov.l .Lblocks,r5\n\tmov.l .Lsize,r6\n\ttrapa #0x17\n";
    t += "\tmov #1,r3\n\tmov #0,r4\n\ttrapa #0x17\n\t.align 2\n";
    t += ".Lstack:\t.long stack_top\n.Lmain:\t.long main\n.Lblocks:\t.long blocks\n";
    t += ".Lsize:\t.long " + std::to_string(programs.size() * kBlockBytes) + "\n";
    // main: every program in turn.
    t += "\t.text\n\t.align 2\n\t.global main\nmain:\n\tsts.l pr,@-r15\n\tmov.l .Ltable,r8\n\tmov.l .Lcount,r9\n";
    t += ".Lnext:\n\tmov.l @r8+,r0\n\tmov.l r8,@-r15\n\tmov.l r9,@-r15\n\tjsr @r0\n\tnop\n";
    t += "\tmov.l @r15+,r9\n\tmov.l @r15+,r8\n\tdt r9\n\tbf .Lnext\n\tlds.l @r15+,pr\n\trts\n\tnop\n\t.align 2\n";
    t += ".Ltable:\t.long program_table\n.Lcount:\t.long " + std::to_string(programs.size()) + "\n";
    for (const Program& p : programs) t += p.text;
    t += "\t.data\n\t.align 3\nsave_area:\t.long 0,0\n";
    t += "\t.align 2\nprogram_table:\n";
    for (const Program& p : programs) t += "\t.long prog_" + std::to_string(p.index) + "\n";
    for (const Program& p : programs) {
        t += "\t.align 2\ninit_" + std::to_string(p.index) + ":\n";
        for (const std::string& v : p.init) t += "\t.long " + v + "\n";
    }
    t += "\t.align 5\n\t.global blocks\nblocks:\n";
    for (const Program& p : programs) {
        t += "block_" + std::to_string(p.index) + ":\n\t.space " + std::to_string(kDumpBytes) + "\n";
        for (size_t i = 0; i < p.scratch.size(); i += 16) {
            t += "\t.byte ";
            for (size_t j = i; j < i + 16 && j < p.scratch.size(); ++j) {
                t += (j == i ? "" : ",") + std::to_string(p.scratch[j]);
            }
            t += "\n";
        }
    }
    t += "\t.bss\n\t.align 4\n\t.space 8192\n\t.global stack_top\nstack_top:\n";
    return t;
}

std::string dump_name(u32 word) {
    if (word < 16) return "xf" + std::to_string(word);
    if (word < 32) return "fr" + std::to_string(word - 16);
    switch (word) {
    case DumpIndex::kFpscr: return "fpscr";
    case DumpIndex::kFpul: return "fpul";
    case DumpIndex::kPr: return "pr";
    case DumpIndex::kGbr: return "gbr";
    case DumpIndex::kMacl: return "macl";
    case DumpIndex::kMach: return "mach";
    case DumpIndex::kR15: return "r15";
    case DumpIndex::kT: return "t";
    case DumpIndex::kR0: return "r0";
    default: return "r" + std::to_string(52 - word);
    }
}

}  // namespace orvik::difftest
