// The mixer probe: parsing its switch, its file, and the mixer's traced
// paths (register writes and voices inside the window).

#include "aica/probe.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "aica/channel_regs.h"
#include "aica/mixer.h"
#include "base/env.h"

namespace orvik::aica {

namespace {

constexpr const char* kProbeVariable = "ORVIK_AICA_PROBE";
constexpr size_t kNameMax = 259;

}  // namespace

// Read as sscanf reads "%llu,%llu,%259s", with strtoull's defined result for
// a number too large (all ones) in place of sscanf's undefined one.
std::optional<ProbeConfig> parse_probe_config(const char* text) {
    if (text == nullptr) return std::nullopt;
    ProbeConfig config;
    const char* p = text;
    for (u64* field : {&config.first, &config.count}) {
        if (field == &config.count) {
            if (*p != ',') return std::nullopt;
            ++p;
        }
        // %llu skips white space and takes an optional sign; strtoull does the same.
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p == '+' || *p == '-') {
            if (!std::isdigit(static_cast<unsigned char>(p[1]))) return std::nullopt;
        } else if (!std::isdigit(static_cast<unsigned char>(*p))) {
            return std::nullopt;
        }
        char* end = nullptr;
        *field = std::strtoull(p, &end, 10);
        p = end;
    }
    if (*p != ',') return config;
    ++p;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    size_t n = 0;
    while (p[n] != '\0' && !std::isspace(static_cast<unsigned char>(p[n])) && n < kNameMax) ++n;
    if (n != 0) config.file.assign(p, n);
    return config;
}

std::unique_ptr<Probe> Probe::open(const ProbeConfig& config) {
    std::FILE* f = std::fopen(config.file.c_str(), "w");
    if (f == nullptr) return nullptr;
    return std::unique_ptr<Probe>(new Probe(f, config.first, config.count));
}

Probe::~Probe() { std::fclose(file_); }

void Probe::line(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(file_, format, args);
    va_end(args);
}

void Probe::register_changes(const u8* channel_regs) {
    if (shadow_valid_) {
        for (u32 i = 0; i < kChannelRegsEnd; ++i) {
            if (channel_regs[i] == shadow_[i]) continue;
            line("    changed ch%02u +%02X: %02X -> %02X\n", i / kChannelStride, i % kChannelStride, shadow_[i],
                 channel_regs[i]);
        }
    }
    std::memcpy(shadow_.data(), channel_regs, shadow_.size());
    shadow_valid_ = true;
}

void Probe::flush() { std::fflush(file_); }

// The switch is read once, at the first channel register write or sample;
// a file that cannot be opened leaves the probe off for good.
Probe* Mixer::probe_at(u64 index) {
    if (probe_state == ProbeState::Unchecked) {
        probe_state = ProbeState::Off;
        const std::optional<std::string> text = env_value(kProbeVariable);
        if (text) {
            if (const std::optional<ProbeConfig> config = parse_probe_config(text->c_str())) {
                probe = Probe::open(*config);
                if (probe) probe_state = ProbeState::On;
            }
        }
    }
    if (probe_state != ProbeState::On || !probe->traces(index)) return nullptr;
    return probe.get();
}

void Mixer::mix_voices_probed(Probe& p, int& left, int& right) {
    for (u32 i = 0; i < kChannels; ++i) {
        Channel& c = channels[i];
        if (c.active == 0) continue;
        const u16 control = c.reg(ch::kPlayControl);
        const u32 ca = c.ca, lsa = c.lsa, lea = c.lea, fp = c.fp;
        const s32 s0 = c.s0, s1 = c.s1;
        const s32 aeg = static_cast<s32>(c.aeg_level >> 16);
        const s32 state = static_cast<s32>(c.aeg_state);
        int l = 0;
        int r = 0;
        int d = 0;
        c.step_channel(l, r, d);
        p.line("  ch%02d fmt%u lp%u CA %5u LSA %5u LEA %5u s0 %6d s1 %6d fp %4u aeg %3d/%d TL %3u flt%d L %6d R %6d "
               "dsp %7d\n",
               static_cast<int>(i), ch::kPcms.of(control), ch::kLpctl.of(control), ca, lsa, lea, s0, s1, fp, aeg,
               state, ch::kTl.of(c.reg(ch::kLevel)), static_cast<int>(c.filter_on), l, r, d);
        left += l;
        right += r;
        *c.mixs_target += d;
    }
}

}  // namespace orvik::aica
