#include "pvr/spg.h"

namespace orvik::pvr {

Spg::Spg(sched::Scheduler& s, holly::Intc& i) : scheduler(s), intc(i) {
    reset_registers();
    event = scheduler.add("spg-line", [this](u64, u64) { on_line(); });
    // Comes after add, because reset arms the event and needs its id.
    reset();
}

Spg::~Spg() { scheduler.request(event, sched::kDisarmed); }

void Spg::reset_registers() {
    hblank_int = 0x031D0000;
    vblank_int = 0x00150104;
    control = 0;
    hblank = 0x007E0345;
    load = 0x01060359;
    vblank = 0x00150104;
    width = 0x07F1933F;
}

// vclk_div is left as it was, which is why the period below has two cases.
void Spg::reset() {
    reset_registers();
    line = 0;
    in_vblank = 0;
    field = 0;
    frames = 0;
    // The reset SPG_LOAD gives these: 858 pixels at 27 or 13.5 MHz.
    line_period = vclk_div != 0 ? 6355 : 12711;
    scheduler.request(event, line_period);
}

void Spg::set_vclk_div(bool on) {
    vclk_div = on ? 1 : 0;
    recalc();
}

void Spg::recalc() {
    // In 64 bits: up to 1024 pixels times 200000000 does not fit 32.
    const u64 pixels = (load & 0x3FF) + 1;
    line_period = pixels * kCpuHz / (vclk_div != 0 ? kPixelHz27 : kPixelHz13_5);
    // With the reset load and the 13.5 MHz clock, 12711 becomes 6355.
    if ((control & kControlInterlace) != 0) line_period >>= 1;
    scheduler.request(event, line_period);
}

u32 Spg::status() const {
    const u32 blank = (in_vblank != 0 || line >= (vblank & 0x3FF)) ? 1 : 0;
    return line | (u32{field} << 10) | (blank << 11) | (u32{in_vblank} << 13);
}

void Spg::on_line() {
    // The reset load holds 262 in this field, so lines run from 0 to 262.
    line = (line + 1) % (((load >> 16) & 0x3FF) + 1);
    if (line == (vblank_int & 0x3FF)) intc.raise(holly::Irq::VblankIn);
    if (line == ((vblank_int >> 16) & 0x3FF)) {
        intc.raise(holly::Irq::VblankOut);
        // May throw to end the run: the rest of the line is then not carried
        // out and the event stays disarmed.
        if (vblank_hook) vblank_hook();
    }
    if (line == (vblank & 0x3FF)) in_vblank = 1;
    if (line == ((vblank >> 16) & 0x3FF)) in_vblank = 0;
    switch ((hblank_int >> 12) & 3) {
    case 0:
        if (line == ((hblank_int >> 16) & 0x3FF)) intc.raise(holly::Irq::Hblank);
        break;
    case 2: intc.raise(holly::Irq::Hblank); break;
    default: break;
    }
    if (line == 0) {
        field = (control & kControlInterlace) != 0 ? static_cast<u8>(field ^ 1) : 0;
        frames += 1;
    }
    scheduler.request(event, line_period);
}

u32 Spg::read(u32 addr, u32) {
    switch (addr) {
    case kHblankInt: return hblank_int;
    case kVblankInt: return vblank_int;
    case kControl: return control;
    case kHblank: return hblank;
    case kLoad: return load;
    case kVblank: return vblank;
    case kWidth: return width;
    case kStatus: return status();
    default: return 0;
    }
}

void Spg::write(u32 addr, u32 value, u32) {
    switch (addr) {
    case kHblankInt: hblank_int = value; break;
    case kVblankInt: vblank_int = value; break;
    case kControl:
        control = value;
        recalc();
        break;
    case kHblank: hblank = value; break;
    case kLoad:
        load = value;
        recalc();
        break;
    case kVblank: vblank = value; break;
    case kWidth: width = value; break;
    default: break;
    }
}

}  // namespace orvik::pvr
