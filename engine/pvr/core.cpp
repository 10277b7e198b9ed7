/*
 * Ties renders and resets to the scheduler and the interrupt controller: start_render hands on the
 * collected words and arms an event, whose callback counts the render and raises three interrupts.
 * The callbacks capture this, so the object must stay where it was built. The destructor disarms
 * the event for the same reason.
 */
#include "pvr/core.h"

#include "pvr/ta_param.h"

namespace orvik::pvr {

Core::Core(sched::Scheduler& s, holly::Intc& i, Spg& timing, mem::DcMemory& m)
    : scheduler(s), intc(i), spg(timing), memory(m) {
    reset();
    render_event = scheduler.add("pvr-render", [this](u64, u64) {
        renders_done += 1;
        intc.raise(holly::Irq::RenderEndVideo);
        intc.raise(holly::Irq::RenderEndTsp);
        intc.raise(holly::Irq::RenderEndIsp);
    });
    ta.list_end_hook = [this](u32 list) { intc.raise(kListIrq[list]); };
}

Core::~Core() { scheduler.request(render_event, sched::kDisarmed); }

void Core::reset_registers() {
    regs.fill(0);
    for (const RegReset& r : kRegResets) regs[reg_index(r.addr)] = r.value;
}

void Core::reset() {
    reset_registers();
    ta.reset();
    yuv_buf.fill(0);
    yuv_fill = 0;
    yuv_block = 0;
    unit.fill(0);
    first_unit_seen = false;
}

void Core::first_unit() {
    // Set before the hook runs, so a hook that throws is not called again until a reset.
    first_unit_seen = true;
    // May throw to stop the run: the unit is then not taken.
    if (first_data_hook) first_data_hook();
}

void Core::start_render() {
    renders_started += 1;
    const std::vector<u32>& words = ta.words();
    if (display_list_hook) display_list_hook(words);
    // At the default settings 800 words give 200000 + 4 * 800 = 203200 cycles.
    scheduler.request(render_event, render_base_cycles + render_cycles_per_word * words.size());
}

}  // namespace orvik::pvr
