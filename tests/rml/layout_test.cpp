// Layout against a browser: each fixture of tests/rml/layout laid out by the
// engine gives every element with an id the border box (and every scrolling
// element the scroll size) that headless Chromium gave it, to a pixel.

#include <cmath>

#include "layout_fixture.h"

namespace rml_test {
namespace {

class RmlLayoutFixture : public LayoutTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RmlLayoutFixture, BoxesMatchTheBrowser) {
    const std::string name = GetParam();
    Rml::ElementDocument* d = show_fixture(name);
    ASSERT_NE(d, nullptr);
    std::istringstream expected(read_text(layout_dir() + name + ".boxes"));
    std::string line;
    int checked = 0;
    while (std::getline(expected, line)) {
        std::istringstream in(line);
        std::string kind, id;
        float v[4] = {};
        in >> kind >> id;
        Rml::Element* e = d->GetElementById(id);
        ASSERT_NE(e, nullptr) << name << ": no element " << id;
        if (kind == "box") {
            in >> v[0] >> v[1] >> v[2] >> v[3];
            const Rml::Rectanglef r = Rml::Detail::border_rect(*e);
            const float got[4] = {r.Left(), r.Top(), r.Width(), r.Height()};
            for (int i = 0; i < 4; ++i)
                EXPECT_LE(std::abs(got[i] - v[i]), 1.0f) << name << " #" << id << " "
                                                         << "xywh"[i] << ": engine " << got[i] << ", browser " << v[i];
        } else {
            in >> v[0] >> v[1];
            EXPECT_LE(std::abs(e->GetScrollWidth() - v[0]), 1.0f) << name << " #" << id << " scroll width";
            EXPECT_LE(std::abs(e->GetScrollHeight() - v[1]), 1.0f) << name << " #" << id << " scroll height";
        }
        ++checked;
    }
    EXPECT_GT(checked, 0) << name << ".boxes is empty";
    if (HasFailure())
        for (const std::string& l : system.log) std::printf("log: %s\n", l.c_str());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RmlLayoutFixture,
                         ::testing::Values("block", "inline", "inline_block", "flex", "none", "position", "units",
                                           "overflow", "image", "page", "mixed", "more"));

}  // namespace
}  // namespace rml_test
