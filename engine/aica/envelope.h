#pragma once
// The two envelopes, one sample at a time. The amplitude envelope (AEG) is
// an attenuation in 16.16 fixed point on a 10-bit scale: an exponential
// attack toward full volume, two linear decays (the first down to DL) and a
// linear release. The filter envelope (FEG) moves the filter's cut-off level
// through FLV0 to FLV4. Inline: they run for every voice in every sample.

#include <algorithm>

#include "aica/channel_regs.h"
#include "aica/mixer.h"

namespace orvik::aica {

namespace envelope {
// An envelope past this attenuation has reached silence.
inline constexpr u32 kEnvelopeTop = 0x3FEFFFF;
inline constexpr u32 kFullVolumeLimit = 0x10000;
}  // namespace envelope

// The attack's quotient without a division (one per voice and sample
// otherwise): for a divisor d with 2^l >= d > 2^(l-1) and the multiplier
// m = ceil(2^(48 + l) / d), n * m / 2^(48 + l) rounds down to n / d for
// every n below 2^48, as m * d exceeds 2^(48 + l) by less than 2^l. A
// 32-bit level times 65536 is below 2^48; the divisors are at least 65536,
// so 48 + l is 64 plus ar_shift.
inline u32 Mixer::Channel::attack_quotient(u32 level) const {
    const unsigned __int128 n = u64{level} << 16;
    return static_cast<u32>(static_cast<u64>((n * ar_reciprocal) >> 64) >> ar_shift);
}

inline void Mixer::Channel::aeg_step() {
    switch (aeg_state) {
    case kStateAttack: {
        if (ar_div == 0) return;
        aeg_level = aeg_level - attack_quotient(aeg_level) - 1;
        if (static_cast<s32>(aeg_level) < static_cast<s32>(envelope::kFullVolumeLimit)) {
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
        if (aeg_level > envelope::kEnvelopeTop) {
            aeg_level = kSilentLevel;
            aeg_state = kStateRelease;
            clear_key_on_bit();
        }
        return;
    default:
        aeg_level += rr_inc;
        if (aeg_level > envelope::kEnvelopeTop) stop();
        return;
    }
}

// States 0 to 3 aim at FLV1 to FLV4; the first two move on when they arrive,
// state 2 holds at FLV3 until key-off. The aim and rate of the state are
// kept (set_feg_aim), not read again from the registers at every sample.
inline void Mixer::Channel::feg_step() {
    if (feg_value < feg_target) {
        feg_value += std::min(feg_target - feg_value, feg_rate);
    } else if (feg_value > feg_target) {
        feg_value -= std::min(feg_value - feg_target, feg_rate);
    } else if (feg_state <= 1) {
        feg_state += 1;
        set_feg_aim();
    }
}

}  // namespace orvik::aica
