#pragma once
// The mixer probe: a diagnostic trace of a window of output samples, written
// line by line to a text file. Switched on by ORVIK_AICA_PROBE="first,count"
// or "first,count,file" (default file "aica_probe.txt", replaced); the
// window is the samples whose 0-based index lies in [first, first + count).
// Inside it the probe writes every channel register write, the channel
// register bytes that changed since the last traced sample, one line per
// playing voice with its state before its step and what it produced, and
// one line per sample with the dry and effect sums. Each mixer reads the
// switch and opens the file at its own first use.

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "aica/regs.h"
#include "base/types.h"

namespace orvik::aica {

struct ProbeConfig {
    u64 first = 0;
    u64 count = 0;
    std::string file = "aica_probe.txt";
};

// The variable's text read as "%llu,%llu,%259s"; none with fewer than two
// numbers (an empty or missing variable among them).
std::optional<ProbeConfig> parse_probe_config(const char* text);

class Probe {
public:
    // Opens the file for writing, replacing an old one; null when it cannot
    // be opened.
    static std::unique_ptr<Probe> open(const ProbeConfig& config);
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Whether sample `index` lies in the window. first + count can pass
    // 2^64, so the end is tested as a distance from the first index; the
    // distance alone would wrap and take in indices below the first.
    bool traces(u64 index) const { return index >= first_ && index - first_ < count_; }

    [[gnu::format(printf, 2, 3)]] void line(const char* format, ...);
    // One "changed" line per channel register byte that differs from the
    // copy taken at the last traced sample; then the copy is retaken.
    void register_changes(const u8* channel_regs);
    // The end of a traced sample: what was written so far reaches the file.
    void flush();

private:
    Probe(std::FILE* file, u64 first, u64 count) : file_(file), first_(first), count_(count) {}

    std::FILE* file_;
    u64 first_;
    u64 count_;
    std::array<u8, kChannelRegsEnd> shadow_{};
    bool shadow_valid_ = false;
};

}  // namespace orvik::aica
