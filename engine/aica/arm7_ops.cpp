// The ARM7's instruction handlers and the 4096-entry table that dispatches
// to them. Each handler is a template on its table index, so the fields the
// index holds (opcode, S, shift type, addressing mode) are constants in it;
// indexes that differ only in bits a family does not decode share one
// instantiation.
//
// Every instruction has already been charged kBaseCycles (6) when its
// handler runs; a handler adds what its family costs beyond that.

#include <bit>
#include <utility>

#include "aica/arm7.h"
#include "aica/arm7_decode.h"

namespace orvik::aica {

namespace {

constexpr u32 kPcAlign = ~3u;

// Set bits of every byte value: the size of a block transfer's list.
constexpr std::array<u8, 256> make_bits_set() {
    std::array<u8, 256> t{};
    for (u32 i = 0; i < 256; ++i) t[i] = static_cast<u8>(std::popcount(i));
    return t;
}
constexpr std::array<u8, 256> kBitsSet = make_bits_set();

constexpr u32 field(u32 word, u32 lo) { return (word >> lo) & 0xF; }

// Significant bytes of a multiplier (1 to 4): the multiplier array stops
// early when the remaining bytes are all zero (or, folded, all ones).
constexpr u32 significant_bytes(u32 x) {
    return 1 + static_cast<u32>(x > 0xFF) + static_cast<u32>(x > 0xFFFF) + static_cast<u32>(x > 0xFFFFFF);
}
constexpr u32 folded(u32 x) { return x ^ static_cast<u32>(static_cast<s32>(x) >> 31); }

constexpr u32 kLsl = 0, kLsr = 1, kAsr = 2, kRor = 3;

// Shift by an immediate amount (0-31), as operand 2 and as a transfer
// offset: LSR #0 and ASR #0 mean 32, ROR #0 is RRX.
template <u32 kType>
inline u32 shift_immediate(u32 value, u32 amount, u32 carry_in, u32& carry) {
    if constexpr (kType == kLsl) {
        if (amount == 0) {
            carry = carry_in;
            return value;
        }
        carry = (value >> (32 - amount)) & 1;
        return value << amount;
    } else if constexpr (kType == kLsr) {
        if (amount == 0) {
            carry = value >> 31;
            return 0;
        }
        carry = (value >> (amount - 1)) & 1;
        return value >> amount;
    } else if constexpr (kType == kAsr) {
        if (amount == 0) {
            carry = value >> 31;
            return static_cast<u32>(static_cast<s32>(value) >> 31);
        }
        carry = (value >> (amount - 1)) & 1;
        return static_cast<u32>(static_cast<s32>(value) >> amount);
    } else {
        static_assert(kType == kRor);
        if (amount == 0) {
            carry = value & 1;
            return (carry_in << 31) | (value >> 1);
        }
        carry = (value >> (amount - 1)) & 1;
        return std::rotr(value, static_cast<int>(amount));
    }
}

// Shift by the low byte of a register: 0 leaves value and carry for every
// type; 32 and beyond saturate as the architecture defines.
template <u32 kType>
inline u32 shift_register(u32 value, u32 amount, u32 carry_in, u32& carry) {
    if (amount == 0) {
        carry = carry_in;
        return value;
    }
    if constexpr (kType == kLsl) {
        if (amount < 32) {
            carry = (value >> (32 - amount)) & 1;
            return value << amount;
        }
        carry = amount == 32 ? value & 1 : 0;
        return 0;
    } else if constexpr (kType == kLsr) {
        if (amount < 32) {
            carry = (value >> (amount - 1)) & 1;
            return value >> amount;
        }
        carry = amount == 32 ? value >> 31 : 0;
        return 0;
    } else if constexpr (kType == kAsr) {
        if (amount < 32) {
            carry = (value >> (amount - 1)) & 1;
            return static_cast<u32>(static_cast<s32>(value) >> amount);
        }
        carry = value >> 31;
        return static_cast<u32>(static_cast<s32>(value) >> 31);
    } else {
        const u32 k = amount & 31;
        if (k == 0) {  // a nonzero multiple of 32
            carry = value >> 31;
            return value;
        }
        carry = (value >> (k - 1)) & 1;
        return std::rotr(value, static_cast<int>(k));
    }
}

inline void set_nz(Arm7& a, u32 result) {
    a.n = static_cast<u8>(result >> 31);
    a.z = result == 0 ? 1 : 0;
}

// The CPSR becomes the SPSR of the current mode.
inline void restore_cpsr(Arm7& a) { a.switch_mode(a.spsr & 0x1F, false); }

enum : u32 { kAnd, kEor, kSub, kRsb, kAdd, kAdc, kSbc, kRsc, kTst, kTeq, kCmp, kCmn, kOrr, kMov, kBic, kMvn };

constexpr bool is_logical(u32 op) {
    return op == kAnd || op == kEor || op == kTst || op == kTeq || op == kOrr || op == kMov || op == kBic ||
           op == kMvn;
}

template <u32 I>
void data_processing(Arm7& a, u32 w) {
    constexpr ArmFamily kFamily = arm_family(I);
    constexpr bool kImmediate = kFamily == ArmFamily::DataImmediate;
    constexpr bool kRegisterShift = kFamily == ArmFamily::DataRegisterShift;
    constexpr u32 kOp = (I >> 5) & 0xF;
    constexpr bool kS = ((I >> 4) & 1) != 0;
    constexpr u32 kShift = (I >> 1) & 3;
    constexpr bool kTest = kOp >= kTst && kOp <= kCmn;
    constexpr bool kLogical = is_logical(kOp);

    u32 op2;
    u32 carry = a.c;
    if constexpr (kImmediate) {
        const u32 rotate = (w >> 7) & 0x1E;
        op2 = std::rotr(w & 0xFF, static_cast<int>(rotate));
        if (rotate != 0) carry = op2 >> 31;
    } else if constexpr (kRegisterShift) {
        // The extra cycle of the register read; r15 reads one word further on.
        a.r[15] += 4;
        a.budget += 1;
        op2 = shift_register<kShift>(a.r[w & 0xF], a.r[field(w, 8)] & 0xFF, a.c, carry);
    } else {
        op2 = shift_immediate<kShift>(a.r[w & 0xF], (w >> 7) & 0x1F, a.c, carry);
    }
    const u32 rn = a.r[field(w, 16)];
    const u32 borrow = 1u - a.c;
    u32 result = 0;
    u32 c_out = carry, v_out = a.v;
    switch (kOp) {
    case kAnd:
    case kTst: result = rn & op2; break;
    case kEor:
    case kTeq: result = rn ^ op2; break;
    case kOrr: result = rn | op2; break;
    case kMov: result = op2; break;
    case kBic: result = rn & ~op2; break;
    case kMvn: result = ~op2; break;
    case kSub:
    case kCmp:
        result = rn - op2;
        c_out = rn >= op2 ? 1 : 0;
        v_out = ((rn ^ op2) & (rn ^ result)) >> 31;
        break;
    case kRsb:
        result = op2 - rn;
        c_out = op2 >= rn ? 1 : 0;
        v_out = ((op2 ^ rn) & (op2 ^ result)) >> 31;
        break;
    case kAdd:
    case kCmn:
        result = rn + op2;
        c_out = result < rn ? 1 : 0;
        v_out = (~(rn ^ op2) & (rn ^ result)) >> 31;
        break;
    case kAdc: {
        const u64 sum = u64{rn} + op2 + a.c;
        result = static_cast<u32>(sum);
        c_out = static_cast<u32>(sum >> 32);
        v_out = (~(rn ^ op2) & (rn ^ result)) >> 31;
        break;
    }
    case kSbc:
        result = rn - op2 - borrow;
        c_out = u64{rn} >= u64{op2} + borrow ? 1 : 0;
        v_out = ((rn ^ op2) & (rn ^ result)) >> 31;
        break;
    case kRsc:
        result = op2 - rn - borrow;
        c_out = u64{op2} >= u64{rn} + borrow ? 1 : 0;
        v_out = ((op2 ^ rn) & (op2 ^ result)) >> 31;
        break;
    default: break;
    }
    const u32 rd = field(w, 12);
    auto set_flags = [&] {
        set_nz(a, result);
        a.c = static_cast<u8>(c_out);
        if constexpr (!kLogical) a.v = static_cast<u8>(v_out);
    };
    if constexpr (kTest) {
        static_assert(kS, "the test operations without S are the status register transfers");
        set_flags();
        // The old status-setting form (Rd = 15): the flags, then CPSR = SPSR,
        // then a jump to r15 as this instruction read it.
        if (rd == 15) [[unlikely]] {
            a.budget += 1;
            restore_cpsr(a);
            a.pc = a.r[15] & kPcAlign;
        }
        return;
    } else {
        if (rd == 15) [[unlikely]] {
            a.r[15] = result;
            if constexpr (kS) {
                a.budget += 1;
                restore_cpsr(a);
            }
            a.pc = result & kPcAlign;
            return;
        }
        a.r[rd] = result;
        if constexpr (kS) set_flags();
    }
}

template <u32 I>
void multiply(Arm7& a, u32 w) {
    constexpr bool kAccumulate = ((I >> 5) & 1) != 0;
    constexpr bool kS = ((I >> 4) & 1) != 0;
    const u32 rs = a.r[field(w, 8)];
    u32 result = a.r[w & 0xF] * rs;
    if constexpr (kAccumulate) result += a.r[field(w, 12)];
    // MUL 7 + m, MLA 8 + m.
    a.budget += static_cast<s32>((kAccumulate ? 2 : 1) + significant_bytes(folded(rs)));
    a.r[field(w, 16)] = result;
    if constexpr (kS) set_nz(a, result);
}

template <u32 I>
void multiply_long(Arm7& a, u32 w) {
    constexpr bool kSigned = ((I >> 6) & 1) != 0;
    constexpr bool kAccumulate = ((I >> 5) & 1) != 0;
    constexpr bool kS = ((I >> 4) & 1) != 0;
    const u32 rm = a.r[w & 0xF], rs = a.r[field(w, 8)];
    const u32 lo = field(w, 12), hi = field(w, 16);
    u64 result;
    if constexpr (kSigned) {
        result = static_cast<u64>(s64{static_cast<s32>(rm)} * s64{static_cast<s32>(rs)});
    } else {
        result = u64{rm} * rs;
    }
    if constexpr (kAccumulate) result += (u64{a.r[hi]} << 32) | a.r[lo];
    a.budget += static_cast<s32>((kAccumulate ? 2 : 1) + significant_bytes(kSigned ? folded(rs) : rs));
    a.r[lo] = static_cast<u32>(result);
    a.r[hi] = static_cast<u32>(result >> 32);
    if constexpr (kS) {
        a.n = static_cast<u8>(result >> 63);
        a.z = result == 0 ? 1 : 0;
    }
}

template <u32 I>
void swap(Arm7& a, u32 w) {
    constexpr bool kByte = ((I >> 6) & 1) != 0;
    // Bits 11-8 are part of the encoding: 0000.
    if (field(w, 8) != 0) {
        a.undefined();
        return;
    }
    const u32 address = a.r[field(w, 16)];
    const u32 value = a.r[w & 0xF];
    if constexpr (kByte) {
        const u32 old = a.read<u8>(address);
        a.write<u8>(address, static_cast<u8>(value));
        a.r[field(w, 12)] = old;
    } else {
        const u32 old = a.read<u32>(address);
        a.write<u32>(address, value);
        a.r[field(w, 12)] = old;
    }
}

template <u32 I>
void mrs(Arm7& a, u32 w) {
    constexpr bool kSpsr = ((I >> 6) & 1) != 0;
    a.r[field(w, 12)] = kSpsr ? a.spsr : a.current_cpsr();
}

template <u32 I>
void msr(Arm7& a, u32 w) {
    constexpr bool kImmediate = arm_family(I) == ArmFamily::MsrImmediate;
    constexpr bool kSpsr = ((I >> 6) & 1) != 0;
    const u32 value = kImmediate ? std::rotr(w & 0xFF, static_cast<int>((w >> 7) & 0x1E)) : a.r[w & 0xF];
    if constexpr (kSpsr) {
        // User and system mode have no SPSR.
        if (a.mode == Arm7::kModeUser || a.mode == Arm7::kModeSystem) return;
        for (u32 byte = 0; byte < 4; ++byte) {
            if (((w >> (16 + byte)) & 1) == 0) continue;
            const u32 mask = 0xFFu << (8 * byte);
            a.spsr = (a.spsr & ~mask) | (value & mask);
        }
    } else {
        u32 word = a.current_cpsr();
        auto replace = [&](u32 byte) {
            const u32 mask = 0xFFu << (8 * byte);
            word = (word & ~mask) | (value & mask);
        };
        // User mode may only write the flags.
        if (a.mode >= Arm7::kModeFiq) {
            for (u32 byte = 0; byte < 3; ++byte) {
                if (((w >> (16 + byte)) & 1) != 0) replace(byte);
            }
        }
        if (((w >> 19) & 1) != 0) replace(3);
        word |= 0x10;  // there are no 26-bit modes
        a.switch_mode(word & 0x1F, false);
        a.cpsr = word;
        a.update_flags();
    }
}

// LDR, LDRB, STR, STRB. Post-indexed forms always write back; with W set
// they are the user-mode T forms, which behave as the plain ones here.
template <u32 I>
void transfer(Arm7& a, u32 w) {
    constexpr bool kRegister = arm_family(I) == ArmFamily::TransferRegister;
    constexpr bool kPre = ((I >> 8) & 1) != 0;
    constexpr bool kUp = ((I >> 7) & 1) != 0;
    constexpr bool kByte = ((I >> 6) & 1) != 0;
    constexpr bool kWriteBack = !kPre || ((I >> 5) & 1) != 0;
    constexpr bool kLoad = ((I >> 4) & 1) != 0;
    constexpr u32 kShift = (I >> 1) & 3;

    u32 offset;
    if constexpr (kRegister) {
        u32 unused_carry;
        offset = shift_immediate<kShift>(a.r[w & 0xF], (w >> 7) & 0x1F, a.c, unused_carry);
    } else {
        offset = w & 0xFFF;
    }
    const u32 rn = field(w, 16), rd = field(w, 12);
    const u32 base = a.r[rn];
    const u32 moved = kUp ? base + offset : base - offset;
    const u32 address = kPre ? moved : base;
    if constexpr (kLoad) {
        a.budget += 10 - Arm7::kBaseCycles;
        const u32 value = kByte ? u32{a.read<u8>(address)} : a.read<u32>(address);
        // A load into the base register keeps the loaded value.
        if (kWriteBack && rn != rd) a.r[rn] = moved;
        a.r[rd] = value;
        if constexpr (!kByte) {
            if (rd == 15) [[unlikely]] {
                a.budget += 2;
                a.pc = value & kPcAlign;
            }
        }
    } else {
        a.budget += 9 - Arm7::kBaseCycles;
        // Pre-indexed write-back lands before the stored value is read, so a
        // base that is also the source stores its new value.
        if (kPre && kWriteBack) a.r[rn] = moved;
        const u32 value = a.r[rd];
        if constexpr (kByte) {
            a.write<u8>(address, static_cast<u8>(value));
        } else {
            a.write<u32>(address, value);
        }
        if (!kPre) a.r[rn] = moved;
    }
}

// LDRSB, LDRSH: register or split 8-bit immediate offset.
template <u32 I>
void load_signed(Arm7& a, u32 w) {
    constexpr bool kPre = ((I >> 8) & 1) != 0;
    constexpr bool kUp = ((I >> 7) & 1) != 0;
    constexpr bool kImmediate = ((I >> 6) & 1) != 0;
    constexpr bool kWriteBack = !kPre || ((I >> 5) & 1) != 0;
    constexpr bool kHalf = ((I >> 1) & 1) != 0;
    const u32 offset = kImmediate ? (((w >> 4) & 0xF0) | (w & 0xF)) : a.r[w & 0xF];
    const u32 rn = field(w, 16), rd = field(w, 12);
    const u32 base = a.r[rn];
    const u32 moved = kUp ? base + offset : base - offset;
    const u32 address = kPre ? moved : base;
    a.budget += 10 - Arm7::kBaseCycles;
    const u32 value = kHalf ? static_cast<u32>(s32{static_cast<s16>(a.read<u16>(address))})
                            : static_cast<u32>(s32{static_cast<s8>(a.read<u8>(address))});
    if (kWriteBack && rn != rd) a.r[rn] = moved;
    a.r[rd] = value;
}

// The register that an S-form block transfer without r15 reaches: the
// user-mode one.
inline u32& user_register(Arm7& a, u32 i) {
    if (i >= 8 && i <= 12 && a.mode == Arm7::kModeFiq) return a.fiq_exchange[i - 8];
    if (i >= 13 && i <= 14 && a.mode != Arm7::kModeUser && a.mode != Arm7::kModeSystem) {
        return i == 13 ? a.user_bank.r13 : a.user_bank.r14;
    }
    return a.r[i];
}

template <u32 I>
void block(Arm7& a, u32 w) {
    constexpr bool kPre = ((I >> 8) & 1) != 0;
    constexpr bool kUp = ((I >> 7) & 1) != 0;
    constexpr bool kS = ((I >> 6) & 1) != 0;
    constexpr bool kWriteBack = ((I >> 5) & 1) != 0;
    constexpr bool kLoad = ((I >> 4) & 1) != 0;

    const u32 list = w & 0xFFFF;
    const u32 rn = field(w, 16);
    const u32 count = kBitsSet[list & 0xFF] + kBitsSet[list >> 8];
    a.budget += static_cast<s32>(8 - Arm7::kBaseCycles + 2 * count);
    if (count == 0) return;
    const u32 base = a.r[rn];
    // The lowest register always goes to the lowest address.
    u32 address;
    if constexpr (kUp) {
        address = (base & ~3u) + (kPre ? 4 : 0);
    } else {
        address = ((base - 4 * count) & ~3u) + (kPre ? 0 : 4);
    }
    const u32 written_back = kUp ? base + 4 * count : base - 4 * count;
    const bool r15 = (list & 0x8000) != 0;
    // S with r15 in a load is the exception return; every other S form
    // reaches the user-mode registers.
    const bool user = kS && !(kLoad && r15);

    if constexpr (kLoad) {
        for (u32 bits = list; bits != 0; bits &= bits - 1) {
            const u32 i = static_cast<u32>(std::countr_zero(bits));
            const u32 value = a.read<u32>(address);
            address += 4;
            if (user) {
                user_register(a, i) = value;
            } else {
                a.r[i] = value;
            }
        }
        if (kWriteBack && (list & (1u << rn)) == 0) a.r[rn] = written_back;
        if (r15) {
            a.budget += 1;
            const u32 target = a.r[15];
            if constexpr (kS) {
                restore_cpsr(a);
                // Back to the loaded address itself: a pipeline offset here
                // would return one instruction after the interrupted one.
                a.pc = target & kPcAlign;
            } else {
                // Fetches ignore the two low bits.
                a.pc = target;
                a.r[15] = target + 4;
            }
        }
    } else {
        bool first = true;
        for (u32 bits = list; bits != 0; bits &= bits - 1) {
            const u32 i = static_cast<u32>(std::countr_zero(bits));
            // r15 is stored as the instruction + 12.
            const u32 value = i == 15 ? a.r[15] + 4 : (user ? user_register(a, i) : a.r[i]);
            a.write<u32>(address, value);
            address += 4;
            if (first && kWriteBack) a.r[rn] = written_back;
            first = false;
        }
    }
}

template <u32 I>
void branch(Arm7& a, u32 w) {
    constexpr bool kLink = ((I >> 8) & 1) != 0;
    a.budget += 9 - Arm7::kBaseCycles;
    if constexpr (kLink) a.r[14] = a.pc;  // the instruction + 4
    a.pc = a.r[15] + static_cast<u32>(static_cast<s32>(w << 8) >> 6);
}

void software_interrupt(Arm7& a, u32) {
    a.budget += 9 - Arm7::kBaseCycles;
    a.swi();
}

void undefined_instruction(Arm7& a, u32) { a.undefined(); }

template <u32 I>
constexpr Arm7::Handler handler() {
    constexpr ArmFamily f = arm_family(I);
    if constexpr (f == ArmFamily::DataImmediateShift || f == ArmFamily::DataRegisterShift ||
                  f == ArmFamily::DataImmediate) {
        return &data_processing<I>;
    } else if constexpr (f == ArmFamily::Multiply) {
        return &multiply<I>;
    } else if constexpr (f == ArmFamily::MultiplyLong) {
        return &multiply_long<I>;
    } else if constexpr (f == ArmFamily::Swap) {
        return &swap<I>;
    } else if constexpr (f == ArmFamily::Mrs) {
        return &mrs<I>;
    } else if constexpr (f == ArmFamily::MsrRegister || f == ArmFamily::MsrImmediate) {
        return &msr<I>;
    } else if constexpr (f == ArmFamily::LoadSigned) {
        return &load_signed<I>;
    } else if constexpr (f == ArmFamily::TransferImmediate || f == ArmFamily::TransferRegister) {
        return &transfer<I>;
    } else if constexpr (f == ArmFamily::Block) {
        return &block<I>;
    } else if constexpr (f == ArmFamily::Branch) {
        return &branch<I>;
    } else if constexpr (f == ArmFamily::Swi) {
        return &software_interrupt;
    } else {
        return &undefined_instruction;
    }
}

// The index with the bits its family does not decode cleared, so that
// equal handlers are one instantiation.
constexpr u32 canonical(u32 i) {
    switch (arm_family(i)) {
    case ArmFamily::DataImmediateShift:
    case ArmFamily::TransferRegister: return i & 0xFF6;  // bit 7 belongs to the shift amount
    case ArmFamily::DataImmediate:
    case ArmFamily::TransferImmediate:
    case ArmFamily::MsrImmediate:
    case ArmFamily::Block: return i & 0xFF0;
    case ArmFamily::Branch: return i & 0xF00;
    case ArmFamily::Swi: return 0xF00;
    case ArmFamily::Undefined: return 0xC00;
    default: return i;
    }
}

template <size_t... Is>
constexpr std::array<Arm7::Handler, kArmIndexCount> make_handlers(std::index_sequence<Is...>) {
    return {{handler<canonical(Is)>()...}};
}

// Every index keeps its family through canonical().
constexpr bool canonical_keeps_families() {
    for (u32 i = 0; i < kArmIndexCount; ++i) {
        if (arm_family(canonical(i)) != arm_family(i)) return false;
    }
    return true;
}
static_assert(canonical_keeps_families());

}  // namespace

const std::array<Arm7::Handler, kArmIndexCount> Arm7::kHandlers =
    make_handlers(std::make_index_sequence<kArmIndexCount>{});

}  // namespace orvik::aica
