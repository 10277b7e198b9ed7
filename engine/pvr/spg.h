#pragma once
// The video timing generator: paces the console's video lines in guest time.
// One scheduler event per line raises the vertical- and horizontal-blank
// interrupts on the lines the guest programs and, on the vblank-out line,
// calls the per-vblank hook, the one place where anything happens once per
// guest frame. Mapped below P4, so it receives 29-bit addresses.

#include <functional>

#include "base/types.h"
#include "holly/intc.h"
#include "mem/mmio.h"
#include "sched/scheduler.h"

namespace orvik::pvr {

class Spg : public mem::MmioHandler {
public:
    static constexpr u32 kHblankInt = 0x005F80C8;
    static constexpr u32 kVblankInt = 0x005F80CC;
    static constexpr u32 kControl = 0x005F80D0;
    static constexpr u32 kHblank = 0x005F80D4;
    static constexpr u32 kLoad = 0x005F80D8;
    static constexpr u32 kVblank = 0x005F80DC;
    static constexpr u32 kWidth = 0x005F80E0;
    static constexpr u32 kStatus = 0x005F810C;
    // The two register windows (ends exclusive).
    static constexpr u32 kRegsEnd = 0x005F80E4;
    static constexpr u32 kStatusEnd = 0x005F8110;

    static constexpr u32 kControlInterlace = 1u << 4;
    static constexpr u64 kCpuHz = 200000000;
    static constexpr u64 kPixelHz27 = 27000000;
    static constexpr u64 kPixelHz13_5 = 13500000;

    std::function<void()> vblank_hook;
    u32 hblank_int = 0;
    u32 vblank_int = 0;
    u32 control = 0;
    u32 hblank = 0;
    u32 load = 0;
    u32 vblank = 0;
    u32 width = 0;
    sched::Scheduler& scheduler;
    holly::Intc& intc;
    int event = 0;     // "spg-line"
    u8 vclk_div = 0;   // 1: 27 MHz pixel clock, 0: 13.5 MHz
    u64 line_period = 0;
    u32 line = 0;
    u8 in_vblank = 0;
    u8 field = 0;
    u64 frames = 0;    // times line wrapped to 0

    Spg(sched::Scheduler& scheduler, holly::Intc& intc);
    ~Spg() override;
    Spg(const Spg&) = delete;
    Spg& operator=(const Spg&) = delete;

    void reset();
    void set_vclk_div(bool on);
    // Recomputes the line period from SPG_LOAD, the pixel clock and interlace,
    // and restarts the current line.
    void recalc();
    u32 status() const;
    void on_line();

    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;

private:
    void reset_registers();
};

}  // namespace orvik::pvr
