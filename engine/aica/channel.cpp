// A voice's registers: what each write recomputes, the start address, the
// pitch, the levels, and key-on and key-off across all 64 voices.

#include "aica/channel_regs.h"
#include "aica/mixer.h"
#include "aica/regs.h"

namespace orvik::aica {

namespace {

constexpr u32 kSaMask16 = ~1u;  // 16-bit samples start at even addresses

// The key bits live in the register's high byte.
constexpr u8 kKyonbByte = ch::kKyonb >> 8;
constexpr u8 kKyonexByte = ch::kKyonex >> 8;

}  // namespace

void Mixer::Channel::reg_write(u32 r, u32 size) {
    // A halfword write carries both bytes of its register, whichever of the
    // two the access named.
    const bool halfword = size == 2;
    if (halfword) r &= ~1u;
    switch (r) {
    case 0x00:
        update_source();
        update_sa();
        if (halfword) key_on_scan();
        break;
    case 0x01:
        update_source();
        key_on_scan();
        break;
    case 0x04:
    case 0x05: update_sa(); break;
    case 0x08:
    case 0x09:
    case 0x0C:
    case 0x0D:
        lsa = reg(ch::kLsa);
        lea = reg(ch::kLea);
        break;
    case 0x10:
    case 0x11: update_aeg(); break;
    // Key scaling (KRS here, OCT and FNS in 0x18) sets the effective rate of
    // both envelopes, so both follow these writes.
    case 0x14:
    case 0x15:
        update_source();
        update_aeg();
        update_feg();
        break;
    case 0x18:
    case 0x19:
        update_step();
        update_aeg();
        update_feg();
        break;
    case 0x1C:
    case 0x1D: update_lfo(false); break;
    case 0x20:
        mixs_target = &owner->mixs[ch::kIsel.of(reg(ch::kDspSend))];
        update_levels();
        break;
    case 0x24:
    case 0x25: update_levels(); break;
    case 0x28:
        update_feg();
        update_levels();
        break;
    case 0x29: update_levels(); break;
    case 0x2C:
    case 0x2D:
    case 0x30:
    case 0x31:
    case 0x34:
    case 0x35:
    case 0x38:
    case 0x39:
    case 0x3C:
    case 0x3D:
    case 0x40:
    case 0x41:
    case 0x44:
    case 0x45: update_feg(); break;
    default: break;
    }
}

void Mixer::Channel::update_sa() {
    const u16 control = reg(ch::kPlayControl);
    u32 a = (ch::kSaHigh.of(control) << 16) | reg(ch::kSaLow);
    if (ch::kPcms.of(control) == static_cast<u32>(PcmsType::Pcm16)) a &= kSaMask16;
    sa = a;
}

// step = (0x400 | FNS) scaled by 2^OCT, OCT a signed 4-bit octave.
void Mixer::Channel::update_step() {
    const u16 p = reg(ch::kPitch);
    const u32 f = 0x400 | ch::kFns.of(p);
    const s32 oct = static_cast<s32>(ch::kOct.of(p) ^ 8) - 8;
    step = oct >= 0 ? f << oct : f >> -oct;
}

void Mixer::Channel::update_levels() {
    const u16 level = reg(ch::kLevel);
    const u16 direct = reg(ch::kDirect);
    voff = static_cast<u8>(ch::kVoff.of(level));
    const u32 tl = voff != 0 ? 0 : ch::kTl.of(level);
    const u32 pan = ch::kDipan.of(direct);
    const u32 base = tl + kSendLevel[ch::kDisdl.of(direct)];
    const u32 far = base + kSendLevel[15 - (pan & 0xF)];
    // Pan bit 4 clear attenuates the left side (the sound moves right).
    if ((pan & 0x10) == 0) {
        att_left = far;
        att_right = base;
    } else {
        att_left = base;
        att_right = far;
    }
    att_dsp = tl + kSendLevel[ch::kImxl.of(reg(ch::kDspSend))];
}

void Mixer::Channel::clear_key_on_bit() { ch_regs[1] &= static_cast<u8>(~kKyonbByte); }

void Mixer::Channel::stop() {
    active = 0;
    aeg_state = kStateRelease;
    clear_key_on_bit();
    aeg_level = kSilentLevel;
    ca = 0;
}

// KYONEX applies every voice's KYONB at once: a set bit starts a voice that
// is released or silent, a clear bit releases a voice that plays.
void Mixer::Channel::key_on_scan() {
    if ((reg(ch::kPlayControl) & ch::kKyonex) == 0) return;
    ch_regs[1] &= static_cast<u8>(~kKyonexByte);
    for (u32 i = 0; i < kChannels; ++i) {
        Channel& c = owner->channels[i];
        const bool kyonb = (c.reg(ch::kPlayControl) & ch::kKyonb) != 0;
        if (kyonb && c.aeg_state == kStateRelease) {
            c.key_on();
        } else if (!kyonb && c.aeg_state != kStateRelease) {
            c.key_off();
        }
    }
}

void Mixer::Channel::key_on() {
    active = 1;
    aeg_level = kKeyOnLevel;
    aeg_state = kStateAttack;
    feg_state = 0;
    feg_value = (reg(ch::kFlv0) & ch::kFlvMask) << 16;
    set_feg_aim();
    flt_y1 = 0;
    flt_y2 = 0;
    flt_residual = 0;
    ca = 0;
    fp = 0;
    lp = 0;
    adpcm_step = kAdpcmStepMin;
    s0 = 0;
    loop_step = 0;
    loop_sample = 0;
    loop_saved = 0;
    (this->*decode_initial)();
    owner->key_ons += 1;
}

void Mixer::Channel::key_off() {
    aeg_state = kStateRelease;
    clear_key_on_bit();
    feg_state = 3;
    set_feg_aim();
    owner->key_offs += 1;
}

}  // namespace orvik::aica
