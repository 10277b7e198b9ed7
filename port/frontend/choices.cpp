/*
 * Builds the value and label pairs offered for the picture settings, and turns setting text into
 * list positions, ratios and resolution labels. Stepping relies on the index lookup, and the
 * aspect list measures its own entries with the shared ratio parser. Nothing here keeps state
 * between calls.
 */
#include "port/frontend/choices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brisandle::frontend {

namespace {

constexpr float kOriginal = 4.0f / 3.0f;
// Ratios within this of 4:3 count as 4:3.
constexpr float kWiderThanOriginal = kOriginal + 0.01f;
constexpr float kWidest = 4.0f;

}  // namespace

std::vector<Choice> aspect_choices(bool widescreen, float max_aspect) {
    std::vector<Choice> out = {{"4:3", "4:3  (original)"}};
    if (!widescreen) return out;
    for (const char* ratio : {"16:9", "21:9", "32:9"}) {
        // The 0.01 absorbs rounding in max_aspect: a limit of 1.77 still admits 16:9, which is
        // about 1.778.
        if (parse_aspect(ratio) <= max_aspect + 0.01f) out.push_back({ratio, ratio});
    }
    return out;
}

std::vector<Choice> fps_choices() { return {{"auto", "Auto"}, {"120", "120"}, {"60", "60  (original)"}}; }

std::vector<Choice> fit_choices() {
    return {{"crop", "Crop  (no bars)"}, {"letterbox", "Letterbox"}, {"stretch", "Stretch"}};
}

int choice_index(const std::vector<Choice>& list, const std::string& value) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].value == value) return static_cast<int>(i);
    }
    return 0;
}

std::string cycle(const std::vector<Choice>& list, const std::string& value, int step) {
    if (list.empty()) return value;
    // In 64 bits, so that no step, however large, overflows.
    const long long n = static_cast<long long>(list.size());
    // The remainder of a negative number is negative or zero in C++, so n is added and reduced
    // again: one step back from entry 0 of 3 gives -1, then 2.
    const long long at = ((choice_index(list, value) + static_cast<long long>(step)) % n + n) % n;
    return list[static_cast<size_t>(at)].value;
}

float parse_aspect(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return kOriginal;
    // strtof gives 0 where it finds no number, so "16:" fails the test below and gives 4:3.
    const float w = std::strtof(text.substr(0, colon).c_str(), nullptr);
    const float h = std::strtof(text.substr(colon + 1).c_str(), nullptr);
    // NaN fails both tests, so it gives 4:3 too.
    if (!(w > 0) || !(h > 0)) return kOriginal;
    return std::clamp(w / h, kOriginal, kWidest);
}

std::string scale_label(int scale, float aspect, bool widescreen) {
    const int s = std::clamp(scale, 1, 8);
    const float widen = widescreen && aspect > kWiderThanOriginal ? aspect / kOriginal : 1.0f;
    // The 0.5 rounds to nearest, since the cast truncates: scale 3 at 21:9 is 1920 times 1.75,
    // shown as 3360×1440.
    const float exact = std::fma(static_cast<float>(s * 640), widen, 0.5f);
    // Whatever aspect a caller passes, the conversion stays defined.
    const int width = exact < 1e9f ? static_cast<int>(exact) : 1000000000;
    char text[64];
    std::snprintf(text, sizeof text, "%d\u00d7  \u2014  %d\u00d7%d", s, width, s * 480);
    return text;
}

}  // namespace brisandle::frontend
