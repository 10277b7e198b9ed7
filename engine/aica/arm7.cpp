// The ARM7's state, its modes and exceptions, its interrupt input and its
// run loop. The instruction handlers are in arm7_ops.cpp.

#include "aica/arm7.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "base/env.h"

namespace orvik::aica {

namespace {

// Stack tops the boot code of the sound program expects after reset.
constexpr u32 kResetSp = 0x03007F00;
constexpr u32 kResetIrqSp = 0x03007FA0;
constexpr u32 kResetSupervisorSp = 0x03007FE0;
// Supervisor mode with FIQ masked and IRQ enabled.
constexpr u32 kResetCpsr = 0x53;

constexpr u32 kFlagsMask = 0xF0000000;
constexpr u32 kIrqMask = 0x80;
constexpr u32 kFiqMask = 0x40;
constexpr u32 kModeMask = 0x1F;
// Above every u32: the trace point when there is none.
constexpr u64 kNoAddress = u64{1} << 32;

// The register trace point: ORVIK_ARM7_WATCH = address[,count]. The address
// is any C number (decimal, 0x hexadecimal, 0 octal), the count decimal,
// 8 when none is given. Read once per process.
struct Watch {
    u32 address = 0xFFFFFFFF;
    u32 count = 0;
};

Watch read_watch() {
    Watch w;
    const std::optional<std::string> value = env_value("ORVIK_ARM7_WATCH");
    if (!value) return w;
    w.address = static_cast<u32>(std::strtoul(value->c_str(), nullptr, 0));
    const size_t comma = value->find(',');
    w.count = comma == std::string::npos ? 8 : static_cast<u32>(std::strtoul(value->c_str() + comma + 1, nullptr, 10));
    return w;
}

Watch& watch() {
    static Watch w = read_watch();
    return w;
}

}  // namespace

Arm7::Arm7(ArmBus& b) : bus(b) {}

void Arm7::reset() {
    r.fill(0);
    r[13] = kResetSp;
    r[15] = 4;
    irq_bank = Bank{kResetIrqSp, 0, 0};
    user_bank = Bank{};
    supervisor_bank = Bank{kResetSupervisorSp, 0, 0};
    abort_bank = Bank{};
    undefined_bank = Bank{};
    fiq_exchange.fill(0);
    fiq_bank = Bank{};
    cpsr = kResetCpsr;
    spsr = 0;
    mode = kModeSupervisor;
    n = z = c = v = 0;
    irq_enabled = 1;
    fiq_enabled = 0;
    pc = 0;
    budget = 0;
    fiq_take = 0;
    irq_line = 0;
    irq_latched = 0;
    pending_level = 0;
    latched_level = 0;
    enabled = 0;
}

void Arm7::set_enabled(bool on) {
    if (on && enabled == 0) reset();
    enabled = on ? 1 : 0;
}

void Arm7::interrupt_change(u32 active, u32 level) {
    irq_line = active != 0 ? 1 : 0;
    if (active == 0) return;
    pending_level = level;
    if (irq_latched == 0) {
        irq_latched = 1;
        latched_level = level;
        fiq_take = fiq_enabled;
    }
}

void Arm7::accept_interrupt() {
    irq_latched = 0;
    if (irq_line != 0) {
        irq_latched = 1;
        latched_level = pending_level;
        fiq_take = fiq_enabled;
    } else {
        fiq_take = 0;
    }
}

void Arm7::update_intc() { fiq_take = irq_latched != 0 ? fiq_enabled : 0; }

void Arm7::update_cpsr() {
    u32 word = (u32{n} << 31) | (u32{z} << 30) | (u32{c} << 29) | (u32{v} << 28) | (mode & kModeMask);
    if (irq_enabled == 0) word |= kIrqMask;
    word |= fiq_enabled == 0 ? kFiqMask : (cpsr & kFiqMask);
    cpsr = word;
}

u32 Arm7::current_cpsr() {
    update_cpsr();
    return cpsr;
}

void Arm7::update_flags() {
    n = static_cast<u8>(cpsr >> 31);
    z = static_cast<u8>((cpsr >> 30) & 1);
    c = static_cast<u8>((cpsr >> 29) & 1);
    v = static_cast<u8>((cpsr >> 28) & 1);
    irq_enabled = (cpsr & kIrqMask) == 0 ? 1 : 0;
    fiq_enabled = (cpsr & kFiqMask) == 0 ? 1 : 0;
    update_intc();
}

void Arm7::switch_mode(u32 new_mode, bool entering) {
    const u32 cur = current_cpsr();
    // Leave the current mode.
    switch (mode) {
    case kModeUser:
    case kModeSystem:
        user_bank.r13 = r[13];
        user_bank.r14 = r[14];
        spsr = cur;
        break;
    case kModeFiq:
        for (u32 i = 0; i < 5; ++i) std::swap(r[8 + i], fiq_exchange[i]);
        fiq_bank = Bank{r[13], r[14], spsr};
        break;
    case kModeIrq: irq_bank = Bank{r[13], r[14], spsr}; break;
    case kModeSupervisor: supervisor_bank = Bank{r[13], r[14], spsr}; break;
    case kModeAbort: abort_bank = Bank{r[13], r[14], spsr}; break;
    case kModeUndefined: undefined_bank = Bank{r[13], r[14], spsr}; break;
    default: break;
    }
    // A return takes the flags of the mode it leaves, whatever it enters.
    const u32 source = entering ? cur : spsr;
    auto enter = [&](const Bank& b) {
        r[13] = b.r13;
        r[14] = b.r14;
        spsr = entering ? cur : b.spsr;
    };
    switch (new_mode) {
    case kModeUser:
    case kModeSystem:
        r[13] = user_bank.r13;
        r[14] = user_bank.r14;
        break;
    case kModeFiq:
        for (u32 i = 0; i < 5; ++i) std::swap(r[8 + i], fiq_exchange[i]);
        enter(fiq_bank);
        break;
    case kModeIrq: enter(irq_bank); break;
    case kModeSupervisor: enter(supervisor_bank); break;
    case kModeAbort: enter(abort_bank); break;
    case kModeUndefined: enter(undefined_bank); break;
    default:
        // No such mode: the core stops until ARMRST releases it again.
        enabled = 0;
        break;
    }
    mode = new_mode;
    n = static_cast<u8>(source >> 31);
    z = static_cast<u8>((source >> 30) & 1);
    c = static_cast<u8>((source >> 29) & 1);
    v = static_cast<u8>((source >> 28) & 1);
    irq_enabled = (source & kIrqMask) == 0 ? 1 : 0;
    fiq_enabled = (source & kFiqMask) == 0 ? 1 : 0;
    update_intc();
    cpsr = (source & (kFlagsMask | kIrqMask | kFiqMask)) | (new_mode & kModeMask);
}

void Arm7::fiq() {
    fiqs += 1;
    fiqs_by_level[latched_level & 7] += 1;
    // The interrupted instruction + 4: handlers return with SUBS pc, lr, #4.
    const u32 lr = pc + 4;
    switch_mode(kModeFiq, true);
    r[14] = lr;
    irq_enabled = 0;
    fiq_enabled = 0;
    pc = kVectorFiq;
    fiq_take = 0;
}

void Arm7::swi() {
    swis += 1;
    const u32 lr = pc;  // the instruction after the SWI
    switch_mode(kModeSupervisor, true);
    r[14] = lr;
    irq_enabled = 0;
    pc = kVectorSwi;
}

void Arm7::undefined() {
    undefineds += 1;
    const u32 lr = pc;
    switch_mode(kModeUndefined, true);
    r[14] = lr;
    irq_enabled = 0;
    pc = kVectorUndefined;
}

void Arm7::trace(u32 address) {
    std::fprintf(stderr, "arm7 @%08x:", address);
    for (u32 i = 0; i < 15; ++i) std::fprintf(stderr, " r%u=%08x", i, r[i]);
    std::fprintf(stderr, " mode=%02x\n", mode);
}

namespace {

// Which conditions pass, for each of the 16 NZCV values (N bit 3 down to V
// bit 0): bit k of kConditions[cond] is set when NZCV = k passes.
constexpr std::array<u16, 16> make_conditions() {
    std::array<u16, 16> t{};
    for (u32 cond = 0; cond < 16; ++cond) {
        for (u32 f = 0; f < 16; ++f) {
            const bool N = (f & 8) != 0, Z = (f & 4) != 0, C = (f & 2) != 0, V = (f & 1) != 0;
            bool pass = false;
            switch (cond) {
            case 0x0: pass = Z; break;
            case 0x1: pass = !Z; break;
            case 0x2: pass = C; break;
            case 0x3: pass = !C; break;
            case 0x4: pass = N; break;
            case 0x5: pass = !N; break;
            case 0x6: pass = V; break;
            case 0x7: pass = !V; break;
            case 0x8: pass = C && !Z; break;
            case 0x9: pass = !C || Z; break;
            case 0xA: pass = N == V; break;
            case 0xB: pass = N != V; break;
            case 0xC: pass = !Z && N == V; break;
            case 0xD: pass = Z || N != V; break;
            case 0xE: pass = true; break;
            default: pass = false; break;  // 0xF never executes on this core
            }
            if (pass) t[cond] = static_cast<u16>(t[cond] | (1u << f));
        }
    }
    return t;
}

constexpr std::array<u16, 16> kConditions = make_conditions();

}  // namespace

inline void Arm7::step_in_slice() {
    const u32 word = fetch(pc);
    budget += kBaseCycles;
    pc += 4;
    const u32 cond = word >> 28;
    if (cond != 0xE) [[unlikely]] {
        const u32 flags = (u32{n} << 3) | (u32{z} << 2) | (u32{c} << 1) | u32{v};
        if (((kConditions[cond] >> flags) & 1) == 0) return;
    }
    kHandlers[((word >> 16) & 0xFF0) | ((word >> 4) & 0xF)](*this, word);
}

void Arm7::step() {
    ram_ = bus.aram();
    step_in_slice();
}

void Arm7::run(int cycles) {
    if (enabled == 0) return;
    Watch& w = watch();
    budget -= cycles;
    // Cycles spent beyond earlier slices are paid off first.
    if (budget >= 0) return;
    ram_ = bus.aram();
    // The trace address, or one no pc can match once its count is spent.
    u64 watched = w.count >= 1 ? w.address : kNoAddress;
    while (enabled != 0) {
        if (fiq_take != 0) fiq();
        if (pc == watched) [[unlikely]] {
            w.count -= 1;
            if (w.count == 0) watched = kNoAddress;
            trace(pc);
        }
        r[15] = pc + 8;
        instructions += 1;
        step_in_slice();
        if (budget >= 0) break;
    }
}

}  // namespace orvik::aica
