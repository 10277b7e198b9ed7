#pragma once
// The guest's view of the PowerVR graphics chip: its register block (palette
// RAM included), the tile-accelerator FIFO, the YUV converter and the direct
// texture path. It does not draw: it collects the parameter stream, raises
// the list-end interrupts, and on STARTRENDER hands the whole stream to the
// display-list hook; the render-end interrupts follow later in guest time.
// Mapped below P4 (registers and input windows), so it receives 29-bit
// addresses; the video timing's registers are forwarded to the Spg.

#include <array>
#include <functional>
#include <vector>

#include "base/types.h"
#include "holly/intc.h"
#include "mem/dc_memory.h"
#include "mem/mmio.h"
#include "pvr/regs.h"
#include "pvr/spg.h"
#include "pvr/ta.h"
#include "sched/scheduler.h"

namespace orvik::pvr {

class Core : public mem::MmioHandler {
public:
    // List-end interrupts by list type.
    static constexpr holly::Irq kListIrq[5] = {
        holly::Irq::OpaqueListEnd,      holly::Irq::OpaqueModifierListEnd,
        holly::Irq::TranslucentListEnd, holly::Irq::TranslucentModifierListEnd,
        holly::Irq::PunchThroughListEnd,
    };
    static constexpr u32 kYuvMacroblock = 384;  // one 4:2:0 16 x 16 macroblock

    Ta ta;
    std::function<void()> first_data_hook;  // once, on the first TA unit
    std::function<void(const std::vector<u32>& words)> display_list_hook;  // at STARTRENDER
    u64 renders_started = 0;
    u64 renders_done = 0;
    u64 frame_swaps = 0;  // FB_R_SOF1 writes
    u64 yuv_words = 0;
    u64 texture_words = 0;
    u64 list_inits = 0;
    u64 render_base_cycles = 200000;
    u64 render_cycles_per_word = 4;
    std::array<u8, kYuvMacroblock> yuv_buf{};
    u32 yuv_fill = 0;
    u32 yuv_block = 0;
    sched::Scheduler& scheduler;
    holly::Intc& intc;
    Spg& spg;
    mem::DcMemory& memory;
    std::array<u32, kRegWords> regs{};
    std::array<u32, 8> unit{};  // the TA unit being assembled from single writes
    int render_event = 0;       // "pvr-render"
    bool first_unit_seen = false;

    Core(sched::Scheduler& scheduler, holly::Intc& intc, Spg& spg, mem::DcMemory& memory);
    ~Core() override;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Registers and the Ta as at construction; the counters and hooks stay.
    void reset();

    u32 read(u32 addr, u32 size) override;
    // Every write is a 32-bit write of value, whatever size says.
    void write(u32 addr, u32 value, u32 size) override;
    void write_burst(u32 addr, const u32* words) override {
        if ((addr >> 23) == kTaFifoTop) [[likely]] {
            take_unit(words);
            return;
        }
        write_words(addr, words);
    }
    void fifo_word(u32 addr, u32 value);
    void yuv_word(u32 value);
    void yuv_macroblock();
    void start_render();

    u32 reg(u32 addr) const { return regs[reg_index(addr)]; }

private:
    void reset_registers();
    // A whole TA unit: from a burst, or completed by single writes.
    void take_unit(const u32* words) {
        if (!first_unit_seen) [[unlikely]] first_unit();
        ta.feed(words);
        regs[reg_index(kTaItpCurrent)] += 32;
    }
    void first_unit();
    void write_words(u32 addr, const u32* words);
    void write_register(u32 addr, u32 value, u32 size);
};

}  // namespace orvik::pvr
