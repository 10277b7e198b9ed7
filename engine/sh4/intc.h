#pragma once
// The SH-4's on-chip interrupt controller: it turns the pending sources into
// the one interrupt the CPU takes under SR, with its INTEVT code and priority.
// Registered in the P4 list, so it receives full addresses.

#include <optional>

#include "base/types.h"
#include "mem/mmio.h"

namespace orvik::sh4 {

// Interrupt sources, in the order the controller scans them.
enum class Irq : u32 {
    Level6 = 0,  // external level 6 (the Holly chip's IML6 output)
    Level4,      // external level 4 (IML4)
    Level2,      // external level 2 (IML2)
    Tmu0,        // timer channel underflows
    Tmu1,
    Tmu2,
    Dmac0,  // DMA channel ends
    Dmac1,
    Dmac2,
    Dmac3,
    DmacAddressError,
    SciEri,  // serial port
    SciRxi,
    SciBri,
    SciTxi,
};

constexpr u32 kIrqCount = 15;

struct Selected {
    Irq irq;
    u32 intevt;
    u32 priority;
};

class Intc : public mem::MmioHandler {
public:
    static constexpr u32 kBase = 0xFFD00000;
    static constexpr u32 kEnd = 0xFFD00010;
    static constexpr u32 kIcr = 0xFFD00000;
    static constexpr u32 kIpra = 0xFFD00004;
    static constexpr u32 kIprb = 0xFFD00008;
    static constexpr u32 kIprc = 0xFFD0000C;
    static constexpr u16 kIcrWriteMask = 0xC380;
    static constexpr u16 kIprbWriteMask = 0xFFF0;

    u16 ipra = 0;
    u16 iprb = 0;
    u16 iprc = 0;
    u16 icr = 0;
    u32 pending = 0;  // bit n: source n is requested
    // The poll deadline of the CPU this controller interrupts, or null. It is
    // lowered to 0 whenever a source becomes pending or a priority changes,
    // so the next poll point takes the interrupt: one raised by a device
    // register access (a short DMA's end, a timer underflow found on a
    // counter read) would otherwise wait for the next scheduled event.
    u64* wake = nullptr;

    void set_pending(Irq irq, bool on);

    // 0 for numbers outside the table.
    static u32 intevt(Irq irq);
    // From the current IPR fields; 0 for numbers outside the table.
    u32 priority(Irq irq) const;

    // The interrupt to take under sr, or none: nothing while SR.BL is set, and
    // only priorities above SR.IMASK. Of equal priorities the lowest number
    // wins. Clears nothing: the sources are acknowledged at their devices.
    std::optional<Selected> select(u32 sr) const;

    // 16-bit registers at word addresses; the access size is not looked at.
    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;
};

}  // namespace orvik::sh4
