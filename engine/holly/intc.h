#pragma once
// The Holly chip's interrupt controller. Every device interrupt of the
// console lands in one of three status words (normal, external, error) and
// reaches the SH-4 through three sets of masks as the external interrupt
// levels 6, 4 and 2. Mapped below P4, so it receives 29-bit addresses.

#include "base/types.h"
#include "mem/mmio.h"
#include "sh4/intc.h"

namespace orvik::holly {

// A status bit number: 0-31 ISTNRM, 32-63 ISTEXT, 64-95 ISTERR.
enum class Irq : u32 {
    RenderEndIsp = 0,  // the three render-end bits are raised together, 2 first
    RenderEndTsp = 1,
    RenderEndVideo = 2,
    VblankIn = 3,
    VblankOut = 4,
    Hblank = 5,
    YuvEnd = 6,
    OpaqueListEnd = 7,
    OpaqueModifierListEnd = 8,
    TranslucentListEnd = 9,
    TranslucentModifierListEnd = 10,
    MapleDmaEnd = 12,
    GdRom = 14,  // a level, raised and cleared by the drive
    G2Dma0End = 15,
    G2Dma1End = 16,
    G2Dma2End = 17,
    G2Dma3End = 18,
    Ch2DmaEnd = 19,
    PunchThroughListEnd = 21,
    Aica = 33,  // external: levels owned by their devices
    Bba = 35,
    G2DmaSetupError = 79,
};

class Intc : public mem::MmioHandler {
public:
    static constexpr u32 kBase = 0x005F6900;
    static constexpr u32 kEnd = 0x005F6940;
    static constexpr u32 kIstnrm = 0x005F6900;
    static constexpr u32 kIstext = 0x005F6904;
    static constexpr u32 kIsterr = 0x005F6908;
    static constexpr u32 kIml2nrm = 0x005F6910;  // +4 EXT, +8 ERR
    static constexpr u32 kIml4nrm = 0x005F6920;
    static constexpr u32 kIml6nrm = 0x005F6930;
    // ISTNRM reads bits 30 and 31 as "some external" and "some error" bit.
    static constexpr u32 kIstnrmExt = 1u << 30;
    static constexpr u32 kIstnrmErr = 1u << 31;

    u32 istnrm = 0;
    u32 istext = 0;
    u32 isterr = 0;
    u32 iml2nrm = 0;
    u32 iml2ext = 0;
    u32 iml2err = 0;
    u32 iml4nrm = 0;
    u32 iml4ext = 0;
    u32 iml4err = 0;
    u32 iml6nrm = 0;
    u32 iml6ext = 0;
    u32 iml6err = 0;
    sh4::Intc& sh4_intc;

    explicit Intc(sh4::Intc& sh4_intc);

    void raise(Irq irq);
    void clear(Irq irq);
    bool raised(Irq irq) const;
    // Drives the SH-4's level 6, 4 and 2 sources from status and masks.
    void recompute();
    void reset();

    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;

private:
    u32& status_of(Irq irq);
};

}  // namespace orvik::holly
