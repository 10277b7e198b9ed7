#include "aica/mixer.h"

#include <algorithm>

#include "aica/regs.h"

namespace orvik::aica {

namespace {

constexpr u16 kKeyOnBit = 1u << 14;   // KYONB in a voice's register 0x00
constexpr u32 kMaxReportedLevel = 0x3BF;
constexpr u16 kMaxAttenuation = 0x1FFF;
constexpr u32 kMidiQueuesEmpty = 9;   // bits 8-12 of 0x2808: both queues empty

}  // namespace

Mixer::Mixer(u8* r, u8* a) : regs(r), aram(a), channels(std::make_unique<Channel[]>(kChannels)) { reset(); }

Mixer::~Mixer() { channels_free(); }

u16 Mixer::reg16(u32 offset) const {
    offset &= kHalfMask;
    return static_cast<u16>(regs[offset] | (regs[offset + 1] << 8));
}

void Mixer::set16(u32 offset, u16 value) {
    offset &= kHalfMask;
    regs[offset] = static_cast<u8>(value);
    regs[offset + 1] = static_cast<u8>(value >> 8);
}

void Mixer::reset() {
    temp.fill(0);
    mems.fill(0);
    mixs.fill(0);
    ring_base = 0;
    ring_mask = 0x7FFF;
    mdec_ct = 1;
    dsp_idle = 1;
    program_dirty = 1;
    program_length = 0;
    for (u32 i = 0; i < kChannels; ++i) channels[i] = Channel{};
    channels_init();
    key_ons = 0;
    key_offs = 0;
    samples = 0;
    nonzero_samples = 0;
}

// Every voice is tied to its block and its source before any register is
// applied: a key-on bit left in the image makes the pass reach all 64 voices.
void Mixer::channels_init() {
    for (u32 i = 0; i < kChannels; ++i) {
        Channel& ch = channels[i];
        ch.owner = this;
        ch.ch_regs = regs + i * kChannelStride;
        ch.index = i;
        ch.update_source();
    }
    for (u32 i = 0; i < kChannels; ++i) {
        for (u32 r = 0; r < kChannelStride; r += 2) channels[i].reg_write(r, 2);
    }
    for (u32 i = 0; i < kChannels; ++i) {
        Channel& ch = channels[i];
        ch.active = 0;
        ch.aeg_state = kStateRelease;
        const u32 base = i * kChannelStride;
        set16(base, static_cast<u16>(reg16(base) & ~kKeyOnBit));
        ch.aeg_level = kSilentLevel;
        ch.ca = 0;
    }
}

void Mixer::channels_free() { channels.reset(); }

void Mixer::channel_reg_written(u32 channel, u32 reg, u32 size) {
    channels[channel & 63].reg_write(reg & kChannelRegMask, size);
}

void Mixer::ring_buffer_written() {
    const u16 v = reg16(kRingBuffer);
    ring_base = (v & 0x3FFu) * 2048;
    ring_mask = (0x2000u << ((v >> 13) & 3)) - 1;
}

void Mixer::dsp_program_written() { program_dirty = 1; }

s32& Mixer::work_entry(u32 offset, bool& is_mixs) {
    is_mixs = false;
    if (offset < kDspMems) return temp[((offset - kDspTemp) / 8) & 127];
    if (offset < kDspMixs) return mems[((offset - kDspMems) / 8) & 31];
    is_mixs = true;
    return mixs[((offset - kDspMixs) / 8) & 15];
}

// Each entry shows as two halves: at bit 2 clear the low bits (0-7 of TEMP
// and MEMS, 0-3 of MIXS), at bit 2 set the next sixteen.
u32 Mixer::dsp_state_read(u32 offset, u32 size) {
    bool is_mixs = false;
    const u32 v = static_cast<u32>(work_entry(offset, is_mixs));
    const bool high = (offset & 4) != 0;
    u32 half;
    if (high) {
        half = (v >> (is_mixs ? 4 : 8)) & 0xFFFF;
    } else {
        half = v & (is_mixs ? 0xF : 0xFF);
    }
    if (size == 1) return (offset & 1) != 0 ? (half >> 8) & 0xFF : half & 0xFF;
    return half;
}

void Mixer::dsp_state_write(u32 offset, u32 value, u32 size) {
    dsp_state_writes += 1;
    bool is_mixs = false;
    s32& entry = work_entry(offset, is_mixs);
    u32 v = static_cast<u32>(entry);
    const bool high = (offset & 4) != 0;
    const bool odd = (offset & 1) != 0;
    const u32 low_bits = is_mixs ? 4 : 8;  // bits below the high half
    const u32 low_mask = (1u << low_bits) - 1;
    if (!high) {
        if (size == 1 && odd) return;
        v = (v & ~low_mask) | (value & low_mask);
    } else if (size != 1) {
        const s32 hi = static_cast<s16>(value);
        v = static_cast<u32>(hi * (1 << low_bits)) + (v & low_mask);
    } else if (!odd) {
        v = (v & ~(0xFFu << low_bits)) | ((value & 0xFF) << low_bits);
    } else {
        // The byte, signed, replaces everything from the top of the half's low byte up.
        const s32 top = static_cast<s8>(value);
        const u32 keep = (1u << (low_bits + 8)) - 1;
        v = (v & keep) | (static_cast<u32>(top) << (low_bits + 8));
    }
    entry = static_cast<s32>(v);
}

void Mixer::common_reg_read(u32 offset, bool byte_access) {
    const u32 slot = offset & ~1u;
    const Channel& ch = channels[(reg16(kMonitorSelect) >> 8) & 63];
    switch (slot) {
    case kMidiStatus:
        set16(kMidiStatus, static_cast<u16>((reg16(kMidiStatus) & ~0x1F00u) | (kMidiQueuesEmpty << 8)));
        break;
    case kEnvelopeStatus: {
        const u32 level = ch.aeg_level >> 16;
        const u32 eg = level > kMaxReportedLevel ? kMaxAttenuation : level;
        set16(kEnvelopeStatus, static_cast<u16>((u32{ch.lp} << 15) | ((ch.aeg_state & 3) << 13) | eg));
        // A byte read of the low byte does not see LP, so it does not clear it.
        if (!(byte_access && offset == kEnvelopeStatus)) channels[ch.index].lp = 0;
        break;
    }
    case kPlayPosition: {
        u32 ca = ch.ca;
        if (ch.lea > ch.lsa && ch.lea > 3 && ch.lea - 3 < ca) ca = ch.lea - 3;
        set16(kPlayPosition, static_cast<u16>(ca));
        break;
    }
    default: break;
    }
}

// The dry sum of the voices, saturated to 16 bits. Each voice's send lands
// in the DSP input sum it selected.
void Mixer::sample(s16& left, s16& right) {
    samples += 1;
    int l = 0;
    int r = 0;
    mixs.fill(0);
    mix_voices(l, r);
    // No external input reaches the DSP.
    set16(kDspExts0, 0);
    set16(kDspExts1, 0);
    l = std::clamp(l, -32768, 32767);
    r = std::clamp(r, -32768, 32767);
    if (l != 0 || r != 0) nonzero_samples += 1;
    left = static_cast<s16>(l);
    right = static_cast<s16>(r);
}

u32 Mixer::active_channels() const {
    u32 n = 0;
    for (u32 i = 0; i < kChannels; ++i) n += channels[i].active;
    return n;
}

}  // namespace orvik::aica
