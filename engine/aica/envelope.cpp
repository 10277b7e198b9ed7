// The two envelopes. The amplitude envelope (AEG) is an attenuation in 16.16
// fixed point on a 10-bit scale: an exponential attack toward full volume,
// two linear decays (the first down to DL) and a linear release. The filter
// envelope (FEG) moves the filter's cut-off level through FLV0 to FLV4.

#include <algorithm>

#include "aica/channel_regs.h"
#include "aica/mixer.h"

namespace orvik::aica {

namespace {

constexpr u32 kMaxRate = 63;
constexpr u32 kKrsOff = 15;
// An envelope past this attenuation has reached silence.
constexpr u32 kLevelTop = 0x3FEFFFF;
constexpr u32 kFullVolumeLimit = 0x10000;

}  // namespace

// The effective rate of a 5-bit rate value: doubled, and unless KRS is 15
// raised by key scaling with the octave and FNS bit 9.
u32 Mixer::Channel::ks(u32 rate) const {
    u32 r = 2 * rate;
    const u32 krs = ch::kKrs.of(reg(ch::kEnvelope2));
    if (krs != kKrsOff) {
        const u16 pitch = reg(ch::kPitch);
        const u32 k = 2 * ((ch::kOct.of(pitch) ^ 8) + krs);
        r += std::max(k, 16u) - 16 + ((ch::kFns.of(pitch) >> 9) & 1);
    }
    return std::min(r, kMaxRate);
}

void Mixer::Channel::update_aeg() {
    const u16 e1 = reg(ch::kEnvelope1);
    const u16 e2 = reg(ch::kEnvelope2);
    ar_div = kAegAttackSps[ks(ch::kAr.of(e1))];
    d1r_inc = kAegDsrSps[ks(ch::kD1r.of(e1))];
    dl_level = ch::kDl.of(e2) * 32;
    d2r_inc = kAegDsrSps[ks(ch::kD2r.of(e1))];
    rr_inc = kAegDsrSps[ks(ch::kRr.of(e2))];
}

void Mixer::Channel::aeg_step() {
    switch (aeg_state) {
    case kStateAttack: {
        if (ar_div == 0) return;
        aeg_level = static_cast<u32>(aeg_level - ((u64{aeg_level} * 65536) / ar_div) - 1);
        if (static_cast<s32>(aeg_level) < static_cast<s32>(kFullVolumeLimit)) {
            aeg_level = 0;
            // With the loop link the voice holds full volume until the stream
            // reaches the loop start.
            if (ch::kLpslnk.of(reg(ch::kEnvelope2)) == 0) aeg_state = kStateDecay1;
        }
        return;
    }
    case kStateDecay1:
        aeg_level += d1r_inc;
        if ((aeg_level >> 16) >= dl_level) aeg_state = kStateDecay2;
        return;
    case kStateDecay2:
        aeg_level += d2r_inc;
        if (aeg_level > kLevelTop) {
            aeg_level = kSilentLevel;
            aeg_state = kStateRelease;
            clear_key_on_bit();
        }
        return;
    default:
        aeg_level += rr_inc;
        if (aeg_level > kLevelTop) stop();
        return;
    }
}

// States 0 to 3 aim at FLV1 to FLV4; the first two move on when they arrive,
// state 2 holds at FLV3 until key-off.
void Mixer::Channel::feg_step() {
    u32 target = 0;
    u32 rate = 0;
    switch (feg_state) {
    case 0: rate = far_inc; break;
    case 1: rate = fd1r_inc; break;
    case 2: rate = fd2r_inc; break;
    case 3: rate = frr_inc; break;
    default: break;
    }
    if (feg_state <= 3) target = (reg(ch::kFlv0 + 4 * (feg_state + 1)) & ch::kFlvMask) << 16;
    if (feg_value < target) {
        feg_value += std::min(target - feg_value, rate);
    } else if (feg_value > target) {
        feg_value -= std::min(feg_value - target, rate);
    } else if (feg_state <= 1) {
        feg_state += 1;
    }
}

}  // namespace orvik::aica
