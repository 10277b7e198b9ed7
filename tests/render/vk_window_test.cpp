// The Vulkan context and the game window on Mesa's software device under a
// private X server: device choice, opening, clearing and presenting, reading
// a presented frame back, rebuilding the swapchain on a resize, fullscreen
// by Alt+Return, and the requests that close the window.

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "render/vk/window.h"
#include "tests/render/vk_frames.h"
#include "tests/support/gpu_test.h"

namespace orvik::render::vk {
namespace {

namespace gpu = ::orvik::test;
using test::poll_until;
using test::present_clear;
using test::Rgb;
using test::rgb_at;

constexpr Rgb kClear{51, 102, 204};  // exact in UNORM: n / 255

TEST(RenderVkContext, ChoosesTheSoftwareDeviceAndRecordsWhatItOffers) {
    // The swapchain extension of every device needs the surface extension.
    const std::vector<const char*> surface = {VK_KHR_SURFACE_EXTENSION_NAME};
    Context ctx;
    ASSERT_TRUE(ctx.create(surface, true)) << ctx.error;
    EXPECT_NE(ctx.instance, VK_NULL_HANDLE);
    EXPECT_NE(ctx.device, VK_NULL_HANDLE);
    EXPECT_NE(ctx.queue, VK_NULL_HANDLE);
    EXPECT_NE(ctx.messenger, VK_NULL_HANDLE);
    // As vulkaninfo reports lavapipe of Mesa 22.3.
    EXPECT_NE(ctx.device_name.find("llvmpipe"), std::string::npos) << ctx.device_name;
    EXPECT_EQ(ctx.queue_family, 0u);
    EXPECT_EQ(ctx.max_image_dimension, 16384u);
    EXPECT_TRUE(ctx.fragment_stores_and_atomics);
    EXPECT_TRUE(ctx.independent_blend);
    EXPECT_TRUE(ctx.sampler_anisotropy);
    EXPECT_EQ(pick_depth_format(ctx.physical_device), VK_FORMAT_D32_SFLOAT_S8_UINT);
    EXPECT_EQ(ctx.error, "");

    ctx.destroy();
    ctx.destroy();
    EXPECT_EQ(ctx.instance, VK_NULL_HANDLE);
    EXPECT_EQ(ctx.device, VK_NULL_HANDLE);
    EXPECT_EQ(ctx.physical_device, VK_NULL_HANDLE);
    EXPECT_EQ(ctx.messenger, VK_NULL_HANDLE);

    // Created again on the same object, without validation: no messenger.
    ASSERT_TRUE(ctx.create(surface, false)) << ctx.error;
    EXPECT_EQ(ctx.messenger, VK_NULL_HANDLE);
}

TEST(RenderVkContext, AnInstanceThatCannotBeMadeLeavesNothingBehind) {
    Context ctx;
    EXPECT_FALSE(ctx.create({"VK_KHR_offered_by_nobody"}, true));
    EXPECT_EQ(ctx.error, "vkCreateInstance failed (no Vulkan driver?)");
    EXPECT_EQ(ctx.instance, VK_NULL_HANDLE);
    EXPECT_EQ(ctx.device, VK_NULL_HANDLE);
    EXPECT_EQ(ctx.messenger, VK_NULL_HANDLE);
    // The same object still works afterwards.
    ASSERT_TRUE(ctx.create({VK_KHR_SURFACE_EXTENSION_NAME}, true)) << ctx.error;
}

TEST(RenderVkWindow, ClearsPresentsAndReadsTheFrameBackAsRgb) {
    Window w;
    ASSERT_TRUE(w.create("orvik window test", 640, 480, true)) << w.error;
    EXPECT_NE(w.swapchain, VK_NULL_HANDLE);
    EXPECT_EQ(w.format, VK_FORMAT_B8G8R8A8_UNORM);  // listed after the sRGB one, and preferred
    EXPECT_EQ(w.extent.width, 640u);
    EXPECT_EQ(w.extent.height, 480u);
    // Lavapipe's minimum of 3, plus one.
    EXPECT_EQ(w.images.size(), 4u);
    EXPECT_EQ(w.views.size(), w.images.size());
    EXPECT_EQ(w.framebuffers.size(), w.images.size());
    EXPECT_EQ(w.render_done.size(), w.images.size());
    EXPECT_EQ(w.command_buffers.size(), kFramesInFlight);
    EXPECT_EQ(w.depth_format, VK_FORMAT_D32_SFLOAT_S8_UINT);
    ASSERT_NE(w.events, nullptr);
    EXPECT_EQ(w.bindings, Bindings::defaults());
    int pw = 0;
    int ph = 0;
    w.pixel_size(pw, ph);
    EXPECT_EQ(pw, 640);
    EXPECT_EQ(ph, 480);
    // Xvfb's display mode has no refresh rate.
    EXPECT_EQ(w.refresh_rate(), 0.0f);
    EXPECT_EQ(w.present_path(), "Vulkan swapchain");
    std::chrono::steady_clock::time_point vblank{};
    std::chrono::steady_clock::duration period{};
    EXPECT_FALSE(w.vblank_grid(vblank, period));

    // Frames rotate through both slots and more images than slots.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(present_clear(w, {0, 0, 0})) << w.error;
    ASSERT_TRUE(present_clear(w, kClear, true)) << w.error;
    std::vector<u8> rgb;
    u32 width = 0;
    u32 height = 0;
    ASSERT_TRUE(w.read_pixels(rgb, width, height)) << w.error;
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    ASSERT_EQ(rgb.size(), 921600u);
    EXPECT_EQ(rgb_at(rgb, width, 0, 0), kClear);
    EXPECT_EQ(rgb_at(rgb, width, 639, 479), kClear);
    size_t wrong = 0;
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) wrong += rgb_at(rgb, width, x, y) == kClear ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u);

    // The X server shows the same picture.
    gpu::Screenshot shot;
    std::string error;
    ASSERT_TRUE(gpu::screenshot(w.sdl_window, shot, error)) << error;
    ASSERT_EQ(shot.width, 640u);
    ASSERT_EQ(shot.height, 480u);
    EXPECT_EQ(shot.rgb, rgb);

    // A frame presented without asking has no read-back: the last one is
    // not handed out as if it were current.
    ASSERT_TRUE(present_clear(w, {0, 0, 0})) << w.error;
    EXPECT_FALSE(w.read_pixels(rgb, width, height));
    EXPECT_NE(w.error.find("not read back"), std::string::npos) << w.error;
}

TEST(RenderVkWindow, AResizeRebuildsTheSwapchain) {
    Window w;
    ASSERT_TRUE(w.create("orvik resize test", 640, 480, true)) << w.error;
    ASSERT_TRUE(present_clear(w, kClear)) << w.error;

    setenv("ORVIK_SWAPCHAIN_TRACE", "", 1);  // any value, the empty one too
    SDL_SetWindowSize(w.sdl_window, 800, 600);
    ASSERT_TRUE(poll_until(w, [&] {
        int pw = 0;
        int ph = 0;
        w.pixel_size(pw, ph);
        return pw == 800 && ph == 600;
    }));
    ::testing::internal::CaptureStderr();
    const bool presented = present_clear(w, {1, 2, 3}, true);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(presented) << w.error;
    EXPECT_EQ(trace, "swapchain: 800x600 (window 800x600)\n");
    EXPECT_EQ(w.extent.width, 800u);
    EXPECT_EQ(w.extent.height, 600u);
    EXPECT_EQ(w.framebuffers.size(), w.images.size());
    std::vector<u8> rgb;
    u32 width = 0;
    u32 height = 0;
    ASSERT_TRUE(w.read_pixels(rgb, width, height)) << w.error;
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);
    EXPECT_EQ(rgb_at(rgb, width, 799, 599), (Rgb{1, 2, 3}));

    // The windowed run's own rebuild, after a failed frame.
    unsetenv("ORVIK_SWAPCHAIN_TRACE");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(w.recreate_swapchain()) << w.error;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(present_clear(w, kClear)) << w.error;
}

TEST(RenderVkWindow, PresentModesAreTakenFromTheWindowsCode) {
    // Lavapipe lists all of them, so each request is met without the
    // fallback message.
    for (u32 mode : {0u, 1u, 2u}) {
        Window w;
        w.present_mode = mode;
        ::testing::internal::CaptureStderr();
        const bool created = w.create("orvik present mode test", 320, 240, true);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(created) << w.error;
        EXPECT_EQ(err, "");
        const VkPresentModeKHR expected[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                             VK_PRESENT_MODE_IMMEDIATE_KHR};
        EXPECT_EQ(w.choose_present_mode(), expected[mode]);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(present_clear(w, kClear)) << w.error;
    }
}

SDL_Event key_down(SDL_Keycode sym, Uint16 mod, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    return e;
}

bool sdl_fullscreen(const Window& w) { return (SDL_GetWindowFlags(w.sdl_window) & SDL_WINDOW_FULLSCREEN) != 0; }

TEST(RenderVkWindow, AltReturnTogglesFullscreenOnceAPress) {
    Window w;
    ASSERT_TRUE(w.create("orvik fullscreen test", 640, 480, true)) << w.error;
    struct Case {
        SDL_Keycode sym;
        Uint16 mod;
        Uint8 repeat;
        bool toggles;
    };
    const Case cases[] = {
        {SDLK_RETURN, KMOD_LALT, 0, true},    // on
        {SDLK_RETURN, KMOD_LALT, 1, false},   // the key held down repeats: no change
        {SDLK_RETURN, KMOD_NONE, 0, false},   // Return alone
        {SDLK_KP_ENTER, KMOD_LALT, 0, false},  // another key
        {SDLK_RETURN, KMOD_RALT, 0, true},    // off, with the other Alt
        {SDLK_RETURN, KMOD_LALT | KMOD_LSHIFT, 0, true},
        {SDLK_RETURN, KMOD_LALT, 0, true},
    };
    bool expected = false;
    for (const Case& c : cases) {
        SDL_Event e = key_down(c.sym, c.mod, c.repeat);
        SDL_PushEvent(&e);
        EXPECT_TRUE(w.poll());
        if (c.toggles) expected = !expected;
        EXPECT_EQ(w.fullscreen, expected) << SDL_GetKeyName(c.sym) << " mod " << c.mod;
        EXPECT_EQ(sdl_fullscreen(w), expected) << SDL_GetKeyName(c.sym) << " mod " << c.mod;
    }
    // Fullscreen covers the display, as SDL sees the window; the swapchain
    // is rebuilt once for it at the next frame, at the size the surface
    // reports (without a window manager the X window keeps its size), and
    // not again at the frames after.
    SDL_Event on = key_down(SDLK_RETURN, KMOD_LALT);
    SDL_PushEvent(&on);
    EXPECT_TRUE(w.poll());
    EXPECT_TRUE(w.fullscreen);
    int pw = 0;
    int ph = 0;
    const bool resized = poll_until(w, [&] {
        w.pixel_size(pw, ph);
        return pw == 1280 && ph == 720;
    });
    ASSERT_TRUE(resized) << pw << "x" << ph;
    setenv("ORVIK_SWAPCHAIN_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(present_clear(w, kClear)) << w.error;
    const std::string trace = ::testing::internal::GetCapturedStderr();
    unsetenv("ORVIK_SWAPCHAIN_TRACE");
    gpu::Screenshot shot;
    std::string error;
    ASSERT_TRUE(gpu::screenshot(w.sdl_window, shot, error)) << error;
    EXPECT_EQ(w.extent.width, shot.width);
    EXPECT_EQ(w.extent.height, shot.height);
    EXPECT_EQ(trace, "swapchain: " + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
                         " (window 1280x720)\n");
    SDL_PushEvent(&on);
    EXPECT_TRUE(w.poll());
    EXPECT_FALSE(w.fullscreen);

    // A hook that takes a key keeps it from the window.
    w.event_hook = [](const void*) { return true; };
    SDL_Event e = key_down(SDLK_RETURN, KMOD_LALT);
    SDL_PushEvent(&e);
    EXPECT_TRUE(w.poll());
    EXPECT_FALSE(w.fullscreen);
}

TEST(RenderVkWindow, ACloseRequestEndsTheLoopEvenPastAHookThatTakesEverything) {
    Window w;
    ASSERT_TRUE(w.create("orvik close test", 640, 480, true)) << w.error;
    std::vector<Uint32> seen;
    w.event_hook = [&](const void* event) {
        seen.push_back(static_cast<const SDL_Event*>(event)->type);
        return true;
    };
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    SDL_PushEvent(&user);
    EXPECT_TRUE(w.poll());
    EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<Uint32>(SDL_USEREVENT)), seen.end());

    // As a window manager asks: the loop of frames and polls ends.
    ASSERT_TRUE(gpu::send_close_request(w.sdl_window));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int frames = 0;
    while (w.poll() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(present_clear(w, kClear)) << w.error;
        ++frames;
    }
    EXPECT_FALSE(w.open);
    EXPECT_FALSE(w.poll());
    for (Uint32 type : seen) {
        EXPECT_NE(type, static_cast<Uint32>(SDL_QUIT));
        EXPECT_NE(type, static_cast<Uint32>(SDL_WINDOWEVENT_CLOSE));
    }
    // The window is still there to be destroyed by its owner.
    EXPECT_NE(gpu::x11_window(w.sdl_window), 0u);
}

TEST(RenderVkWindow, AQuitRequestClosesTheWindow) {
    Window w;
    ASSERT_TRUE(w.create("orvik quit test", 320, 240, true)) << w.error;
    EXPECT_TRUE(w.poll());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(w.poll());
    EXPECT_FALSE(w.open);
}

TEST(RenderVkWindow, DestroyIsSafeTwiceAndTheWindowOpensAgain) {
    Window w;
    ASSERT_TRUE(w.create("orvik reopen test", 320, 240, true)) << w.error;
    ASSERT_TRUE(present_clear(w, kClear)) << w.error;
    const std::shared_ptr<Window::EventQueue> first = w.events;
    w.destroy();
    w.destroy();
    EXPECT_EQ(w.sdl_window, nullptr);
    EXPECT_EQ(w.swapchain, VK_NULL_HANDLE);
    EXPECT_EQ(w.ctx.device, VK_NULL_HANDLE);
    EXPECT_TRUE(w.render_done.empty());
    EXPECT_TRUE(w.fences.empty());
    u32 image = 0;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    EXPECT_FALSE(w.begin_frame(image, cb));
    EXPECT_FALSE(w.recreate_swapchain());
    EXPECT_EQ(w.error, "the window has no Vulkan surface");
    std::vector<u8> rgb;
    u32 width = 0;
    u32 height = 0;
    EXPECT_FALSE(w.read_pixels(rgb, width, height));
    int pw = -1;
    int ph = -1;
    w.pixel_size(pw, ph);
    EXPECT_EQ(pw, 0);
    EXPECT_EQ(ph, 0);
    EXPECT_EQ(w.refresh_rate(), 0.0f);

    ASSERT_TRUE(w.create("orvik reopen test", 320, 240, true)) << w.error;
    EXPECT_NE(w.events, first);  // a new, empty queue each time
    ASSERT_TRUE(present_clear(w, kClear, true)) << w.error;
    ASSERT_TRUE(w.read_pixels(rgb, width, height)) << w.error;
    EXPECT_EQ(rgb_at(rgb, width, 10, 10), kClear);
}

}  // namespace
}  // namespace orvik::render::vk
