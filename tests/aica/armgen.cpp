// The case generator of the sound CPU's differential run (see armgen.h).

#include "tests/aica/armgen.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <random>

namespace orvik::aica::armdiff {
namespace {

// Source of every choice in a case. The standard fixes the sequence of mt19937_64, and a plain
// modulo replaces the library distributions, whose results differ between implementations. Each
// draw advances the same stream, so adding, removing or reordering one changes the rest of the
// case.
class Rng {
public:
    explicit Rng(u64 seed) : g_(seed) {}
    u32 next() { return static_cast<u32>(g_()); }
    // A bound of 0 gives 0 without a division and without using up a draw.
    u32 below(u32 n) { return n == 0 ? 0 : next() % n; }
    // Both ends are included: range(15, 40) has 26 possible results.
    u32 range(u32 lo, u32 hi) { return lo + below(hi - lo + 1); }
    bool chance(u32 percent) { return below(100) < percent; }

private:
    std::mt19937_64 g_;
};

// Register values that reach the corners: carries, overflows, signs, shift
// amounts in the low byte (0, 32, beyond 32), significant multiplier bytes.
u32 int_value(Rng& r) {
    switch (r.below(10)) {
    case 0: return r.below(16);
    case 1: return 0u - r.below(16);
    case 2: return 1u << r.below(32);
    // Gives 0x7FFFFFFF, 0x80000000 or 0x80000001, the values around the sign change.
    case 3: return 0x80000000u + r.below(3) - 1;
    case 4: return r.next() & 0xFF;
    // A shift by register uses only the low byte of the amount, so the upper 24 bits stay random
    // while the low byte is 32 or one of 31 to 34.
    case 5: return (r.next() & ~0xFFu) | (r.chance(50) ? 32 : 31 + r.below(4));
    case 6: return r.next() >> (8 * r.below(4));                     // one to four significant bytes
    case 7: return ~(r.next() >> (8 * r.below(4)));                  // the same, negative
    case 8: return 0x7FFFFFFFu - r.below(3);
    default: return r.next();
    }
}

std::string R(u32 n) {
    switch (n) {
    case 13: return "sp";
    case 14: return "lr";
    case 15: return "pc";
    default: return "r" + std::to_string(n);
    }
}
// Prints unsigned, so a caller with a negative value must handle the sign itself: -4 would come
// out as #4294967292.
std::string num(u32 v) { return "#" + std::to_string(v); }
std::string hex(u32 v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// A value a data-processing immediate can hold: 8 bits rotated right by an
// even amount.
bool encodable(u32 v) {
    // Rotating left undoes the encoding's rotate right. 0x3F0 passes at rot 28, where it becomes
    // 0x3F; 0x101 spans nine bits and fails at each rotation.
    for (int rot = 0; rot < 32; rot += 2) {
        if ((std::rotl(v, rot) & ~0xFFu) == 0) return true;
    }
    return false;
}

constexpr const char* kConditions[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                       "hi", "ls", "ge", "lt", "gt", "le", "al"};
// The order matters: data_processing picks by index and treats 8 to 11 as the compares without a
// destination, and 13 and 15 as the moves without a first operand.
constexpr const char* kOps[] = {"and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc",
                                "tst", "teq", "cmp", "cmn", "orr", "mov", "bic", "mvn"};
constexpr const char* kShifts[] = {"lsl", "lsr", "asr", "ror"};

// Writes the text of one case. build() emits a prologue, a run of random steps and an epilogue;
// step() picks control flow or a simple form, and each form draws its registers through dst() and
// src(). Code goes wherever out_ points: body_ for the main path, subs_ for subroutines. The text
// and label count are never reset, so a Builder serves for a single build(). Memory operands are
// placed relative to sp, so no form may pick sp as a destination.
class Builder {
public:
    // The 64-bit products wrap by design and spread neighbouring seeds and indices far apart, so
    // adjacent cases don't start from similar generator states.
    Builder(u64 seed, u32 index) : r_(seed * 0x9E3779B97F4A7C15ull + index * 0xBF58476D1CE4E5B9ull + 7), idx_(index) {}

    Case build() {
        Case c;
        c.index = idx_;
        for (u32 i = 0; i < 14; ++i) c.init.push_back(int_value(r_));
        // Word 14 holds the starting N, Z, C and V flags, after the 14 words for r0-r12 and lr.
        // That puts it at byte 56, where the prologue loads it.
        c.init.push_back(r_.next() & 0xF0000000);
        c.scratch.resize(kScratchBytes);
        for (u8& b : c.scratch) b = static_cast<u8>(r_.next());

        const std::string n = std::to_string(idx_);
        body_ += "case_" + n + ":\n";
        // The flags go in first, through r0, because the ldmia then gives r0 its real value and
        // leaves the flags alone. sp serves as the table pointer until then, so it gets its final
        // value last.
        emit("ldr sp, =init_" + n);
        emit("ldr r0, [sp, #56]");
        emit("msr cpsr_f, r0");
        emit("ldmia sp, {r0-r12, lr}");
        emit("ldr sp, =block_" + n + " + " + std::to_string(kAnchorOffset));
        const u32 count = r_.range(15, 40);
        for (u32 i = 0; i < count; ++i) step();
        // Without write-back the 14 registers fill sp - 56 to sp - 4 and sp stays put, so the
        // flags stored at [sp] follow directly. r0 must be saved before mrs overwrites it, and
        // none of these instructions alters the flags.
        emit("stmdb sp, {r0-r12, lr}");
        emit("mrs r0, cpsr");
        emit("str r0, [sp]");
        // Jumps over the subroutines and the literal pool, which would otherwise run as part of
        // the main path. The pool is placed per case because a PC-relative load reaches only about
        // 4 KiB.
        emit("b .Lend_" + n);
        c.text = body_ + subs_ + "\t.ltorg\n.Lend_" + n + ":\n";
        return c;
    }

private:
    Rng r_;
    u32 idx_;
    u32 labels_ = 0;
    u32 reserved_ = 1u << 13;  // never written: sp, and live loop counters
    std::string body_, subs_;
    std::string* out_ = &body_;

    // The case index keeps labels distinct when many cases are joined into one source.
    std::string label() { return ".Lc" + std::to_string(idx_) + "_" + std::to_string(labels_++); }
    void emit(const std::string& line) { *out_ += "\t" + line + "\n"; }
    void place(const std::string& l) { *out_ += l + ":\n"; }

    std::string cond() {
        // About a quarter of the instructions get a condition. The generator doesn't track the
        // flags, so each form has to be valid whether or not the instruction executes.
        if (!r_.chance(25)) return "";
        return kConditions[r_.below(15)];
    }

    // A register the body may write: r0-r12 and lr, less the reserved.
    u32 dst() {
        // Draws again until the register is free. A draw of 13 stands for lr, as sp is never
        // writable. Loops and calls don't nest, so at most two registers are reserved at once and
        // the search ends quickly.
        for (;;) {
            const u32 n = r_.below(14);
            const u32 reg = n == 13 ? 14 : n;
            if ((reserved_ & (1u << reg)) == 0) return reg;
        }
    }
    // A source: any of r0-r14.
    u32 src() { return r_.below(15); }
    // A source that may be pc too (it reads the instruction + 8).
    u32 src_or_pc() { return r_.chance(8) ? 15 : src(); }

    // rb = sp + k, the address a base register starts from (k may be
    // negative: an offset added later brings the access into the block).
    void set_base(u32 rb, u32 k) {
        // The sign is split off because the immediate is emitted as a magnitude. A value that
        // doesn't encode is built in two steps, such as 0x101 as 0x100 and then 1; the upper part
        // is sure to encode while the magnitude is below 64 KiB. Neither instruction sets flags,
        // so a condition on the access that follows still sees the earlier ones.
        const bool down = static_cast<s32>(k) < 0;
        const u32 m = down ? 0u - k : k;
        const std::string op = down ? "sub " : "add ";
        if (encodable(m)) {
            emit(op + R(rb) + ", sp, " + num(m));
        } else {
            emit(op + R(rb) + ", sp, " + num(m & ~0xFFu));
            emit(op + R(rb) + ", " + R(rb) + ", " + num(m & 0xFF));
        }
    }
    // Offset of a scratch byte from sp.
    static constexpr u32 kScratchFromSp = kScratchOffset - kAnchorOffset;

    // ---- instruction forms ----
    void data_processing() {
        const u32 op = r_.below(16);
        const bool test = op >= 8 && op <= 11, move = op == 13 || op == 15;
        const bool s = test || r_.chance(50);
        // Unified syntax wants the s before the condition, as in addseq. The compares always set
        // flags and take no s.
        std::string m = std::string(kOps[op]) + (s && !test ? "s" : "") + cond();
        std::string operands;
        if (!test) operands += R(dst()) + ", ";
        const u32 form = r_.below(3);
        const u32 rn = form == 1 ? src() : src_or_pc();
        if (!move) operands += R(rn) + ", ";
        if (form == 0) {
            // With pc as Rn the assembler reads the form as an address
            // computation and wants a small constant.
            const u32 rot = r_.below(3) == 0 || rn == 15 ? 0 : 2 * r_.below(16);
            // Eight bits rotated right by an even amount, so the constant is encodable by
            // construction.
            operands += num(std::rotr(r_.next() & 0xFF, static_cast<int>(rot)));
        } else if (form == 1) {
            // Register shift: neither Rn nor Rm may be pc (qemu reads it as + 8).
            const u32 rs = src();
            // Sometimes loads rs with a boundary amount first: 256 has a low byte of 0 and so
            // shifts by nothing, while 255 shifts everything out. The check matters because src()
            // can return sp or a live loop counter.
            if (r_.chance(30) && (reserved_ & (1u << rs)) == 0) {
                static constexpr u32 kAmounts[] = {0, 1, 31, 32, 33, 255, 256, 64};
                emit("mov " + R(rs) + ", " + num(kAmounts[r_.below(8)]));
            }
            operands += R(src()) + ", " + kShifts[r_.below(4)] + " " + R(rs);
        } else {
            operands += R(src_or_pc()) + shift_text(r_.below(4), r_.chance(30) ? 0 : r_.below(32));
        }
        emit(m + " " + operands);
    }

    // Follows the instruction encoding, where an amount of 0 is special: no shift for lsl, 32 for
    // lsr and asr, and rrx in place of ror. Callers that need a plain shift must pass a nonzero
    // amount for types 1 to 3.
    static std::string shift_text(u32 type, u32 amount) {
        switch (type) {
        case 0: return amount == 0 ? "" : ", lsl #" + std::to_string(amount);
        case 1: return ", lsr #" + std::to_string(amount == 0 ? 32 : amount);
        case 2: return ", asr #" + std::to_string(amount == 0 ? 32 : amount);
        default: return amount == 0 ? ", rrx" : ", ror #" + std::to_string(amount);
        }
    }

    void multiply() {
        const bool s = r_.chance(40);
        const std::string c = cond();
        if (r_.chance(50)) {
            const u32 rm = src();
            u32 rd;
            // Before ARMv6 a multiply whose destination equals rm is unpredictable, so there would
            // be no defined result to compare.
            do rd = dst();
            while (rd == rm);
            if (r_.chance(50)) {
                emit(std::string("mul") + (s ? "s" : "") + c + " " + R(rd) + ", " + R(rm) + ", " + R(src()));
            } else {
                emit(std::string("mla") + (s ? "s" : "") + c + " " + R(rd) + ", " + R(rm) + ", " + R(src()) + ", " +
                     R(src()));
            }
        } else {
            static constexpr const char* kLong[] = {"umull", "umlal", "smull", "smlal"};
            const u32 rm = src();
            u32 lo, hi;
            // The two halves of the result and rm must all differ, for the same reason. The
            // accumulating forms also read lo and hi, so their old values feed the sum.
            do lo = dst();
            while (lo == rm);
            do hi = dst();
            while (hi == rm || hi == lo);
            emit(std::string(kLong[r_.below(4)]) + (s ? "s" : "") + c + " " + R(lo) + ", " + R(hi) + ", " + R(rm) +
                 ", " + R(src()));
        }
    }

    // A scratch address for an access of `size` bytes with `room` bytes
    // after it, aligned to size: its offset from sp.
    u32 scratch_at(u32 size, u32 room = 0) {
        // Counts the aligned positions that leave the whole access inside the buffer. With a
        // 64-byte buffer, size 4 and room 8, there are 14 slots; the last starts at 52 and its 12
        // bytes end at 64.
        const u32 slots = (kScratchBytes - size - room) / size + 1;
        return kScratchFromSp + size * r_.below(slots);
    }

    void transfer() {
        const bool load = r_.chance(55);
        const bool byte = r_.chance(30);
        const u32 size = byte ? 1 : 4;
        // The address to be accessed is chosen first and the base is worked back from it. For a
        // pre-indexed access at sp + 40 with offset -12, rb starts at sp + 52. A post-indexed
        // access uses rb unchanged, and the offset shows only in the write-back.
        const u32 target = scratch_at(size);
        const bool pre = r_.chance(60);
        const bool up = r_.chance(50);
        // Post-indexed forms always write the base back.
        const bool wb = !pre || r_.chance(40);
        const bool user_form = !pre && r_.chance(30);  // LDRT and friends: plain in user mode
        const u32 rb = dst();
        u32 rd = load ? dst() : src();
        if (r_.chance(6) && !load && !byte) rd = 15;  // STR pc: the instruction + 8
        // With write-back, a transfer register equal to the base is unpredictable. A plain store
        // may share the two and then stores the base address.
        if (wb || load) {
            while (rd == rb) rd = load ? dst() : src();
        }
        std::string m = std::string(load ? "ldr" : "str") + (byte ? "b" : "") + (user_form ? "t" : "") + cond();
        if (r_.chance(60)) {
            // 12-bit immediate offset.
            const u32 offset = size * r_.below(16) + (byte ? r_.below(3) : 0);
            const u32 base = pre ? (up ? target - offset : target + offset) : target;
            set_base(rb, base);
            const std::string off = std::string(up ? "#" : "#-") + std::to_string(offset);
            if (pre) {
                emit(m + " " + R(rd) + ", [" + R(rb) + ", " + off + "]" + (wb ? "!" : ""));
            } else {
                emit(m + " " + R(rd) + ", [" + R(rb) + "], " + off);
            }
        } else {
            // Register offset shifted by an immediate.
            u32 ro;
            // ro is loaded before set_base writes rb, so sharing one register would destroy the
            // offset.
            do ro = dst();
            while (ro == rb || ro == rd);
            const u32 offset = size * r_.below(12);
            const u32 type = r_.below(4);
            u32 amount = 0, value = offset;
            // Chooses the register value that gives offset after the shift. For an offset of 12,
            // lsl #2 needs 3 and lsr #3 needs 96. The values for asr stay small and positive, so
            // it acts like lsr; for ror the value is rotated left beforehand.
            switch (type) {
            case 0:
                amount = offset % 4 == 0 && r_.chance(50) ? 2 : 0;
                value = offset >> amount;
                break;
            case 1:
            case 2:
                amount = 1 + r_.below(4);
                value = offset << amount;
                break;
            default:
                // Never 0, because ror with amount 0 would be rrx, which brings in the carry flag
                // and makes the address depend on it.
                amount = 2 * (1 + r_.below(11));
                value = std::rotl(offset, static_cast<int>(amount));
                break;
            }
            emit("ldr " + R(ro) + ", =" + hex(value));
            const u32 base = pre ? (up ? target - offset : target + offset) : target;
            set_base(rb, base);
            const std::string off = std::string(up ? "" : "-") + R(ro) + (type == 0 && amount == 0 ? "" : shift_text(type, amount));
            if (pre) {
                emit(m + " " + R(rd) + ", [" + R(rb) + ", " + off + "]" + (wb ? "!" : ""));
            } else {
                emit(m + " " + R(rd) + ", [" + R(rb) + "], " + off);
            }
        }
    }

    void load_signed() {
        const bool half = r_.chance(50);
        const u32 size = half ? 2 : 1;
        const u32 target = scratch_at(size);
        const bool pre = r_.chance(60);
        const bool up = r_.chance(50);
        const bool wb = !pre || r_.chance(40);
        const u32 rb = dst();
        u32 rd;
        do rd = dst();
        while (rd == rb);
        const std::string m = std::string(half ? "ldrsh" : "ldrsb") + cond();
        std::string off;
        // At most 63 * 2 = 126, within the 8-bit immediate of these loads. The register form has
        // no shift, so the register holds the offset itself.
        const u32 offset = size * r_.below(64);
        if (r_.chance(60)) {
            off = std::string(up ? "#" : "#-") + std::to_string(offset);
        } else {
            u32 ro;
            do ro = dst();
            while (ro == rb || ro == rd);
            emit("ldr " + R(ro) + ", =" + std::to_string(offset));
            off = std::string(up ? "" : "-") + R(ro);
        }
        set_base(rb, pre ? (up ? target - offset : target + offset) : target);
        if (pre) {
            emit(m + " " + R(rd) + ", [" + R(rb) + ", " + off + "]" + (wb ? "!" : ""));
        } else {
            emit(m + " " + R(rd) + ", [" + R(rb) + "], " + off);
        }
    }

    void block() {
        static constexpr const char* kModes[] = {"ia", "ib", "da", "db"};
        const bool load = r_.chance(50);
        const u32 mode = r_.below(4);
        const bool wb = r_.chance(50);
        const u32 rb = dst();
        // The list: up to six registers, never sp; for loads only writable ones.
        u32 list = 0;
        const u32 want = r_.range(1, 6);
        // Repeated draws merge, so the list can be shorter than want: r2, r2, r5 makes two
        // registers.
        for (u32 i = 0; i < want; ++i) list |= 1u << (load ? dst() : src());
        list &= ~(1u << 13);
        // Loading the base, or storing it with write-back in the wrong position, has no dependable
        // result. This can empty the list, which the loop below refills.
        if (load || wb) list &= ~(1u << rb);
        // A store may hold its write-back base when it is the lowest register.
        if (!load && wb && r_.chance(20)) {
            // Clears the registers below rb so that it becomes the lowest: for r4 the mask drops
            // r0 to r3.
            list &= ~((1u << rb) - 1);
            list |= 1u << rb;
        }
        while (list == 0) {
            const u32 reg = dst();
            if (reg != rb) list = 1u << reg;
        }
        const u32 count = static_cast<u32>(std::popcount(list));
        const u32 first = scratch_at(4, 4 * (count - 1));
        u32 base;
        // The lowest register goes to the lowest address in each mode, so only the base differs.
        // With three registers and first at sp + 100, ia starts at 100, ib at 96, da at 108 and db
        // at 112.
        switch (mode) {
        case 0: base = first; break;
        case 1: base = first - 4; break;
        case 2: base = first + 4 * count - 4; break;
        default: base = first + 4 * count; break;
        }
        set_base(rb, base);
        std::string regs;
        for (u32 i = 0; i < 16; ++i) {
            if ((list & (1u << i)) != 0) regs += (regs.empty() ? "" : ", ") + R(i);
        }
        emit(std::string(load ? "ldm" : "stm") + kModes[mode] + cond() + " " + R(rb) + (wb ? "!" : "") + ", {" +
             regs + "}");
    }

    void swap() {
        const bool byte = r_.chance(40);
        const u32 rb = dst();
        u32 rd, rm;
        // Neither data register may be the base, but rd and rm may be the same, which exchanges a
        // register with memory.
        do rd = dst();
        while (rd == rb);
        do rm = src();
        while (rm == rb);
        set_base(rb, scratch_at(byte ? 1 : 4));
        emit(std::string(byte ? "swpb" : "swp") + cond() + " " + R(rd) + ", " + R(rm) + ", [" + R(rb) + "]");
    }

    void status() {
        switch (r_.below(4)) {
        case 0: emit("mrs" + cond() + " " + R(dst()) + ", cpsr"); break;
        case 1: emit("msr" + cond() + " cpsr_f, " + num((r_.next() & 0xF) << 28)); break;
        case 2: emit("msr" + cond() + " cpsr_f, " + R(src())); break;
        default: {
            // Control and other fields: ignored in user mode on both sides.
            static constexpr const char* kFields[] = {"cpsr_c", "cpsr_fc", "cpsr_fsxc", "cpsr_x"};
            // The two field lists with an f still replace the flags from the register.
            emit("msr" + cond() + " " + kFields[r_.below(4)] + ", " + R(src()));
            break;
        }
        }
    }

    void simple() {
        // The limits are cumulative, so the shares are 45, 10, 17, 6, 10, 5 and 7 percent. None of
        // these forms writes pc or sp, which lets skips, subroutines and loops use them as filler.
        const u32 k = r_.below(100);
        if (k < 45) {
            data_processing();
        } else if (k < 55) {
            multiply();
        } else if (k < 72) {
            transfer();
        } else if (k < 78) {
            load_signed();
        } else if (k < 88) {
            block();
        } else if (k < 93) {
            swap();
        } else {
            status();
        }
    }

    // ---- control flow ----
    void skip_forward() {
        const std::string l = label();
        // Each filler form may be several instructions; the label after them makes the branch
        // clear them all.
        emit("b" + cond() + " " + l);
        const u32 n = r_.range(1, 3);
        for (u32 i = 0; i < n; ++i) simple();
        place(l);
    }

    void call() {
        const std::string sub = label();
        // bl overwrites lr. That would break a loop counting in lr, but loop bodies contain only
        // simple forms.
        emit("bl" + cond() + " " + sub);
        std::string* saved = out_;
        // Redirects emit to the subroutine text, which build() places after the main path. out_
        // must be put back before returning, or the rest of the case would land there too.
        out_ = &subs_;
        place(sub);
        const bool push = r_.chance(50);
        const u32 kept = reserved_;
        reserved_ |= 1u << 14;  // the return address
        u32 saved_reg = 0;
        if (push) {
            // Drawn after lr is reserved, so it can't be lr and the register list stays in
            // ascending order. The two words lie just below sp, in the area the epilogue later
            // overwrites with the registers.
            saved_reg = dst();
            emit("stmfd sp!, {" + R(saved_reg) + ", lr}");
        }
        const u32 n = r_.range(1, 4);
        for (u32 i = 0; i < n; ++i) simple();
        if (push) {
            emit("ldmfd sp!, {" + R(saved_reg) + ", pc}");
        } else {
            emit("mov pc, lr");
        }
        reserved_ = kept;
        out_ = saved;
    }

    void loop() {
        const u32 counter = dst();
        // Keeps the body from writing the counter, which is what guarantees that the loop ends
        // after one to four passes.
        reserved_ |= 1u << counter;
        emit("mov " + R(counter) + ", " + num(r_.range(1, 4)));
        const std::string top = label();
        place(top);
        const u32 n = r_.range(2, 5);
        for (u32 i = 0; i < n; ++i) simple();
        // Sets the flags last, so bne tests the counter and not whatever the body left behind.
        emit("subs " + R(counter) + ", " + R(counter) + ", #1");
        emit("bne " + top);
        reserved_ &= ~(1u << counter);
    }

    // Writes of pc itself: ADD pc, pc (skipping k + 1 instructions), a load
    // from a literal, MOV from an address made with ADR, and LDR from the
    // scratch buffer after storing a label's address there.
    void write_pc() {
        const std::string l = label();
        switch (r_.below(4)) {
        case 0: {
            const u32 k = r_.below(3);
            // pc reads as this instruction + 8, so k = 2 jumps to + 16, over three instructions.
            // The k + 1 forms below supply at least that many; a form can emit two, and then the
            // jump lands among them.
            emit("add" + cond() + " pc, pc, " + num(4 * k));
            for (u32 i = 0; i <= k; ++i) data_processing();
            return;
        }
        case 1: emit("ldr" + cond() + " pc, =" + l); break;
        case 2: {
            const u32 t = dst();
            emit("adr " + R(t) + ", " + l);
            emit("mov" + cond() + " pc, " + R(t));
            break;
        }
        default: {
            const u32 t = dst();
            const u32 at = scratch_at(4);
            // Leaves a code address in a register and in the scratch buffer, so two runs can match
            // only if the program is linked at the same address for both.
            emit("adr " + R(t) + ", " + l);
            emit("str " + R(t) + ", [sp, " + num(at) + "]");
            emit("ldr" + cond() + " pc, [sp, " + num(at) + "]");
            break;
        }
        }
        const u32 n = r_.range(1, 2);
        for (u32 i = 0; i < n; ++i) data_processing();
        place(l);
    }

    void step() {
        // Four steps in five are simple. Only build() calls this, so calls, loops and pc writes
        // stay at the top level and never contain one another.
        const u32 k = r_.below(100);
        if (k < 80) {
            simple();
        } else if (k < 87) {
            skip_forward();
        } else if (k < 92) {
            call();
        } else if (k < 96) {
            loop();
        } else {
            write_pc();
        }
    }
};

}  // namespace

// Each call uses a new Builder, so a single case can be generated again from its seed and index
// without the ones before it.
Case generate(u64 seed, u32 index) { return Builder(seed, index).build(); }

// Joins the cases into one program in which each falls through to the next. Their indices must
// differ, since the labels are made from them. At the end it makes two Linux system calls, with
// the number in r7: write (4) sends all the blocks to stdout, and exit (1) ends with status 0.
std::string batch_source(const std::vector<Case>& cases) {
    std::string s = "\t.syntax unified\n\t.arm\n\t.text\n\t.global _start\n_start:\n";
    for (const Case& c : cases) s += c.text;
    s += "finish:\n"
         "\tmov r0, #1\n"
         "\tldr r1, =blocks\n"
         "\tldr r2, =" +
         std::to_string(cases.size() * kBlockBytes) +
         "\n"
         "\tmov r7, #4\n"
         "\tswi 0\n"
         "\tmov r0, #0\n"
         "\tmov r7, #1\n"
         "\tswi 0\n"
         "\t.ltorg\n"
         "\t.data\n"
         "\t.align 4\n";
    for (const Case& c : cases) {
        s += "init_" + std::to_string(c.index) + ":\n\t.word ";
        for (size_t i = 0; i < c.init.size(); ++i) s += (i == 0 ? "" : ", ") + hex(c.init[i]);
        s += "\n";
    }
    s += "\t.align 4\nblocks:\n";
    // Blocks follow each other in the order of the cases: first zeroed space for the register dump
    // and pushed words, then the initial scratch bytes. The length passed to write relies on both
    // parts adding up to kBlockBytes.
    for (const Case& c : cases) {
        s += "block_" + std::to_string(c.index) + ":\n\t.space " + std::to_string(kScratchOffset) + "\n\t.byte ";
        for (size_t i = 0; i < c.scratch.size(); ++i) s += (i == 0 ? "" : ",") + std::to_string(c.scratch[i]);
        s += "\n";
    }
    return s;
}

// Matches the epilogue's layout: words 0 to 12 are r0-r12, 13 is lr, and 14 holds the flags.
// Larger numbers also give cpsr, so the caller has to keep within the 15 words.
std::string dump_name(u32 word) {
    if (word < 13) return "r" + std::to_string(word);
    return word == 13 ? "r14" : "cpsr";
}

}  // namespace orvik::aica::armdiff
