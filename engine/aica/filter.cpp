// The voice's filter settings: bypass, resonance and the filter envelope's
// rates. The filter itself is in filter.h.

#include "aica/channel_regs.h"
#include "aica/filter.h"

namespace orvik::aica {

namespace {

constexpr u32 kFlvOpen = 0x1FF8;  // bits 3-12 set: the filter is fully open

}  // namespace

// The filter is bypassed when LPOFF is set, or when every level is fully
// open with neutral resonance; then nothing else is recomputed.
void Mixer::Channel::update_feg() {
    const u16 level = reg(ch::kLevel);
    if (ch::kLpoff.of(level) != 0) {
        filter_on = 0;
        return;
    }
    const u32 q = ch::kQ.of(level);
    bool open = true;
    for (u32 i = 0; i < ch::kFlvCount; ++i) {
        if ((reg(ch::kFlv0 + 4 * i) & kFlvOpen) != kFlvOpen) open = false;
    }
    if (open && q == kNeutralQ) {
        filter_on = 0;
        return;
    }
    filter_on = 1;
    q_factor = kQTable[q];
    flt_coefs.level = FilterCoefs::kNone;
    const u16 f1 = reg(ch::kFilterEnvelope1);
    const u16 f2 = reg(ch::kFilterEnvelope2);
    far_inc = kAegDsrSps[ks(ch::kFar.of(f1))];
    fd1r_inc = kAegDsrSps[ks(ch::kFd1r.of(f1))];
    fd2r_inc = kAegDsrSps[ks(ch::kFd2r.of(f2))];
    frr_inc = kAegDsrSps[ks(ch::kFrr.of(f2))];
    set_feg_aim();
}

// A bypassed filter has no envelope step; update_feg sets the aim again
// when it comes back.
void Mixer::Channel::set_feg_aim() {
    switch (feg_state) {
    case 0: feg_rate = far_inc; break;
    case 1: feg_rate = fd1r_inc; break;
    case 2: feg_rate = fd2r_inc; break;
    default: feg_rate = frr_inc; break;
    }
    feg_target = (reg(ch::kFlv0 + 4 * (feg_state + 1)) & ch::kFlvMask) << 16;
}

}  // namespace orvik::aica
