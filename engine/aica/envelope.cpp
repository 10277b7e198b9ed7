// The two envelopes' rates: the effective rate of a register value under key
// scaling, and the amplitude envelope's rates and decay level. Their
// per-sample steps are in envelope.h.

#include <algorithm>

#include "aica/channel_regs.h"
#include "aica/envelope.h"

namespace orvik::aica {

namespace {

constexpr u32 kMaxRate = 63;
constexpr u32 kKrsOff = 15;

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

// The multiplier and shift attack_quotient (envelope.h) divides by.
void Mixer::Channel::set_attack_reciprocal() {
    if (ar_div == 0) {
        ar_reciprocal = 0;
        ar_shift = 0;
        return;
    }
    u32 l = 16;  // every divisor is at least 2^16
    while (l < 32 && (u64{1} << l) < ar_div) ++l;
    const unsigned __int128 power = static_cast<unsigned __int128>(1) << (48 + l);
    ar_reciprocal = static_cast<u64>((power + ar_div - 1) / ar_div);
    ar_shift = l - 16;
}

void Mixer::Channel::update_aeg() {
    const u16 e1 = reg(ch::kEnvelope1);
    const u16 e2 = reg(ch::kEnvelope2);
    ar_div = kAegAttackSps[ks(ch::kAr.of(e1))];
    set_attack_reciprocal();
    d1r_inc = kAegDsrSps[ks(ch::kD1r.of(e1))];
    dl_level = ch::kDl.of(e2) * 32;
    d2r_inc = kAegDsrSps[ks(ch::kD2r.of(e1))];
    rr_inc = kAegDsrSps[ks(ch::kRr.of(e2))];
}

}  // namespace orvik::aica
