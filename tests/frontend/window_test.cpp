// The port's icon on a real window: set through SDL's X11 driver on a
// private X server and read back from the window's _NET_WM_ICON property
// with xprop, pixel by pixel (ARGB there, so a swapped channel shows). A
// broken icon is reported, and nothing happens without a window or an icon.

#include <SDL.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "port/frontend/resources.h"
#include "port/port.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/support/gpu_test.h"
#include "tests/support/libpng_ref.h"
#include "tests/support/png_images.h"

namespace brisandle::frontend {
namespace {

using orvik::u32;
using orvik::u8;

class FrontendWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("icon", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 200, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        set_port_icon(nullptr, 0);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    // The window's icon property: width, height, then one ARGB value a pixel.
    std::vector<unsigned long> icon_property() {
        SDL_PumpEvents();
        const unsigned long id = orvik::test::x11_window(window_);
        EXPECT_NE(id, 0u);
        std::string out;
        const std::string cmd = "xprop -id " + std::to_string(id) + " -notype 32c _NET_WM_ICON 2>&1";
        EXPECT_EQ(orvik::test::run_command(cmd, &out), 0) << out;
        std::vector<unsigned long> values;
        const size_t equals = out.find('=');
        if (equals == std::string::npos) return values;  // "not found"
        std::stringstream in(out.substr(equals + 1));
        for (std::string v; std::getline(in, v, ',');) values.push_back(std::stoul(v));
        return values;
    }

    SDL_Window* window_ = nullptr;
};

TEST_F(FrontendWindow, ThePortsIconReachesTheWindow) {
    orvik::test::Picture p{5, 3, std::vector<u32>(15)};
    for (u32 i = 0; i < 15; ++i) p.pixels[i] = orvik::test::rgba(10 + i, 100 + i, 200 + i, 255);
    p.pixels[7] = orvik::test::rgba(1, 2, 3, 128);
    std::vector<u8> png;
    std::string error;
    ASSERT_TRUE(orvik::test::libpng_encode(p.pixels.data(), p.width, p.height, 6, png, error)) << error;
    set_port_icon(png.data(), png.size());

    ::testing::internal::CaptureStdout();
    apply_port_icon(window_);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    const std::vector<unsigned long> icon = icon_property();
    ASSERT_EQ(icon.size(), 2u + 15u);
    EXPECT_EQ(icon[0], 5u);
    EXPECT_EQ(icon[1], 3u);
    for (u32 i = 0; i < 15; ++i) {
        const u32 c = p.pixels[i];
        const unsigned long argb = (c >> 24) << 24 | (c & 0xFF) << 16 | (c >> 8 & 0xFF) << 8 | (c >> 16 & 0xFF);
        EXPECT_EQ(icon[2 + i], argb) << "pixel " << i;
    }
}

TEST_F(FrontendWindow, ABrokenIconIsReported) {
    const std::vector<u8> bytes = orvik::test::pattern_bytes(200, 5);
    set_port_icon(bytes.data(), bytes.size());
    ::testing::internal::CaptureStdout();
    apply_port_icon(window_);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("brisandle: window icon: PNG: png: ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_TRUE(icon_property().empty());
}

TEST_F(FrontendWindow, NoWindowOrNoIconDoesNothing) {
    ::testing::internal::CaptureStdout();
    apply_port_icon(window_);  // the port has no icon
    const std::vector<u8> bytes = orvik::test::pattern_bytes(200, 5);
    set_port_icon(bytes.data(), bytes.size());
    apply_port_icon(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(icon_property().empty());
}

}  // namespace
}  // namespace brisandle::frontend
