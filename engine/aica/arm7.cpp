#include "aica/arm7.h"

namespace orvik::aica {

namespace {

// Stack tops the boot code of the sound program expects after reset.
constexpr u32 kResetSp = 0x03007F00;
constexpr u32 kResetIrqSp = 0x03007FA0;
constexpr u32 kResetSupervisorSp = 0x03007FE0;
// Supervisor mode with FIQ masked and IRQ enabled.
constexpr u32 kResetCpsr = 0x53;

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

void Arm7::run(int) {
    if (enabled == 0) return;
    // No instruction interpreter yet: the slice passes without execution.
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

}  // namespace orvik::aica
