#pragma once
// Voices on a test chip: a description of one channel's registers in their
// own terms, written through the SH-4 side, key-on and key-off through
// KYONEX, and runs of output samples captured from the chip's output.

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "aica/channel_regs.h"
#include "tests/aica/chip.h"

namespace orvik::aica::testing {

struct VoiceSpec {
    u32 channel = 0;
    u32 pcms = 0;  // 0 16-bit, 1 8-bit, 2 ADPCM, 3 ADPCM stream
    bool ssctl = false;
    bool lpctl = false;
    bool lpslnk = false;
    u32 sa = 0;
    u32 lsa = 0;
    u32 lea = 0xFFFF;
    // Envelope: by default an instant attack held at full volume.
    u32 ar = 31, d1r = 0, d2r = 0, rr = 0, dl = 0, krs = 15;
    s32 oct = 0;
    u32 fns = 0;
    u16 lfo = 0;  // register 0x1C as it stands
    u32 imxl = 0, isel = 0;
    u32 disdl = 15, dipan = 0;
    u32 tl = 0, q = 4;
    bool voff = false, lpoff = true;
    std::array<u32, 5> flv = {0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF};
    u32 far = 0, fd1r = 0, fd2r = 0, frr = 0;
};

// A chip with its master volume at unity (MVOL 15, after reset it is 0 and
// mutes), so that its output is the voices' sum as they play it.
struct VoiceChip : Chip {
    VoiceChip() { w(kMasterVolume, 15); }
};

inline u32 channel_base(u32 channel) { return channel * kChannelStride; }

inline void write_channel(Chip& c, u32 channel, u32 reg, u32 value, u32 size = 2) {
    c.w(channel_base(channel) + reg, value, size);
}

// Every register of the description; KYONB and KYONEX stay clear.
inline void program(Chip& c, const VoiceSpec& v) {
    const u32 ch = v.channel;
    write_channel(c, ch, ch::kSaLow, v.sa & 0xFFFF);
    write_channel(c, ch, ch::kLsa, v.lsa);
    write_channel(c, ch, ch::kLea, v.lea);
    write_channel(c, ch, ch::kEnvelope1, (v.d2r << 11) | (v.d1r << 6) | v.ar);
    write_channel(c, ch, ch::kEnvelope2, (u32{v.lpslnk} << 14) | (v.krs << 10) | (v.dl << 5) | v.rr);
    write_channel(c, ch, ch::kPitch, ((static_cast<u32>(v.oct) & 0xF) << 11) | v.fns);
    write_channel(c, ch, ch::kLfoControl, v.lfo);
    write_channel(c, ch, ch::kDspSend, (v.imxl << 4) | v.isel);
    write_channel(c, ch, ch::kDirect, (v.disdl << 8) | v.dipan);
    for (u32 i = 0; i < 5; ++i) write_channel(c, ch, ch::kFlv0 + 4 * i, v.flv[i]);
    write_channel(c, ch, ch::kFilterEnvelope1, (v.far << 8) | v.fd1r);
    write_channel(c, ch, ch::kFilterEnvelope2, (v.fd2r << 8) | v.frr);
    write_channel(c, ch, ch::kLevel, (v.tl << 8) | (u32{v.voff} << 6) | (u32{v.lpoff} << 5) | v.q);
    write_channel(c, ch, ch::kPlayControl,
                  (u32{v.ssctl} << 10) | (u32{v.lpctl} << 9) | (v.pcms << 7) | ((v.sa >> 16) & 0x7F));
}

// KYONB of one channel, without KYONEX: nothing happens until a key-on
// execute.
inline void set_kyonb(Chip& c, u32 channel, bool on) {
    const u16 r = c.image(channel_base(channel));
    write_channel(c, channel, ch::kPlayControl, on ? (r | ch::kKyonb) : (r & ~ch::kKyonb));
}

// KYONEX on `channel`'s register 0x00, keeping its other bits.
inline void key_execute(Chip& c, u32 channel) {
    write_channel(c, channel, ch::kPlayControl, c.image(channel_base(channel)) | ch::kKyonex);
}

inline void key_on(Chip& c, u32 channel) {
    set_kyonb(c, channel, true);
    key_execute(c, channel);
}

inline void key_off(Chip& c, u32 channel) {
    set_kyonb(c, channel, false);
    key_execute(c, channel);
}

struct Output {
    std::vector<s16> left, right;
};

// The next n output samples of the chip.
inline Output play(Chip& c, size_t n) {
    Output out;
    out.left.reserve(n);
    out.right.reserve(n);
    c.aica->sample_out = [&](s16 l, s16 r) {
        out.left.push_back(l);
        out.right.push_back(r);
    };
    c.samples(n);
    c.aica->sample_out = nullptr;
    return out;
}

inline void put_bytes(Chip& c, u32 addr, const void* data, size_t n) { std::memcpy(c.mem.aram + addr, data, n); }

inline void put16(Chip& c, u32 addr, s16 v) {
    c.mem.aram[addr & 0x1FFFFF] = static_cast<u8>(v);
    c.mem.aram[(addr + 1) & 0x1FFFFF] = static_cast<u8>(static_cast<u16>(v) >> 8);
}

// The status registers for one channel: EG (0x2810) and CA (0x2814).
inline void monitor(Chip& c, u32 channel) { c.w(kMonitorSelect, channel << 8); }
inline u32 eg_level(u32 eg) { return eg & 0x1FFF; }
inline u32 eg_state(u32 eg) { return (eg >> 13) & 3; }

// The level curve written from its definition: 32768 * 2^(-i/16), rounded down.
inline s64 tl_gain(u32 index) { return static_cast<s64>(std::floor(32768.0 * std::exp2(-(index / 16.0)))); }

// The chip's noise generator, written from its definition.
struct Lcg {
    u32 seed = 0;
    s32 draw() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<s32>(seed) >> 16;
    }
};

}  // namespace orvik::aica::testing
