/*
 * Brings the voices and the effect DSP to their reset state, passes channel register writes on to
 * the voice they belong to, and fills in status registers just before the guest reads them. The
 * register image is shared with the voices, which hold pointers into it. A write must therefore
 * already be in the image when it is reported here, and a status read must come after the refresh.
 */
#include "aica/mixer.h"

#include <algorithm>

#include "aica/probe.h"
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
    program.fill(DspStep{});
    // This also wipes the owner, RAM and register pointers, so channels_init has to follow.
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
        ch.aram = aram;
        ch.ch_regs = regs + i * kChannelStride;
        ch.index = i;
        ch.update_source();
    }
    for (u32 i = 0; i < kChannels; ++i) {
        for (u32 r = 0; r < kChannelStride; r += 2) channels[i].reg_write(r, 2);
    }
    // Undoes any key-on the register pass caused. KYONB is cleared in the image too, or a later
    // scan could find it still set.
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

// Only the constructor allocates the voices and reset indexes them, so a reset cannot follow this.
void Mixer::channels_free() { channels.reset(); }

void Mixer::channel_reg_written(u32 channel, u32 reg, u32 size) {
    channel &= 63;
    reg &= kChannelRegMask;
    if (probe_state != ProbeState::Off) {
        if (Probe* p = probe_at(samples)) {
            p->line("    write ch%02u +%02X size %u -> %04X (before sample %llu)\n", channel, reg, size,
                    reg16(channel * kChannelStride + reg), static_cast<unsigned long long>(samples));
        }
    }
    channels[channel].reg_write(reg, size);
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
        // Level 0x3BF is reported as it is; 0x3C0 and above, silence included, read as 0x1FFF.
        const u32 eg = level > kMaxReportedLevel ? kMaxAttenuation : level;
        // LP goes into the image before it is cleared below, so this read still sees it.
        set16(kEnvelopeStatus, static_cast<u16>((u32{ch.lp} << 15) | ((ch.aeg_state & 3) << 13) | eg));
        // A byte read of the low byte does not see LP, so it does not clear it.
        if (!(byte_access && offset == kEnvelopeStatus)) channels[ch.index].lp = 0;
        break;
    }
    case kPlayPosition: {
        u32 ca = ch.ca;
        // Only the reported position is capped: with LSA 10 and LEA 100, position 99 reads as 97.
        // The test for LEA above 3 keeps the subtraction from wrapping.
        if (ch.lea > ch.lsa && ch.lea > 3 && ch.lea - 3 < ca) ca = ch.lea - 3;
        set16(kPlayPosition, static_cast<u16>(ca));
        break;
    }
    default: break;
    }
}

u32 Mixer::active_channels() const {
    u32 n = 0;
    for (u32 i = 0; i < kChannels; ++i) n += channels[i].active;
    return n;
}

}  // namespace orvik::aica
