#pragma once
// The choice lists of the picture settings, stepping through a list, the
// aspect text's ratio and the resolution label.

#include <string>
#include <vector>

namespace brisandle::frontend {

// One entry of a list of choices.
struct Choice {
    std::string value;  // what the settings store
    std::string label;  // what the menu shows
};

// "4:3", then for a widescreen port each wider ratio that max_aspect allows.
std::vector<Choice> aspect_choices(bool widescreen, float max_aspect);
std::vector<Choice> fps_choices();
std::vector<Choice> fit_choices();

// The index of the first entry whose value is value; 0 when none is.
int choice_index(const std::vector<Choice>& list, const std::string& value);
// The value step entries on from value (0 when value is not listed),
// wrapping in both directions; value itself for an empty list.
std::string cycle(const std::vector<Choice>& list, const std::string& value, int step);

// The ratio of "W:H" clamped to 4:3 .. 4:1; 4:3 when the text is no such
// ratio of two positive numbers.
float parse_aspect(const std::string& text);
// "2×  —  1707×960": the scale (clamped to 1..8) and the picture it draws,
// widened to aspect for a widescreen port.
std::string scale_label(int scale, float aspect, bool widescreen);

}  // namespace brisandle::frontend
