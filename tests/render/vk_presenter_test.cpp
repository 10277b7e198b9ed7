// The presenters in the window: letterbox, crop and stretch measured on
// screenshots of the window, the downscaling average, the upload edit
// callback, drawing an image view, and the overlay's blending.

#include <gtest/gtest.h>

#include <cmath>

#include "render/vk/presenter.h"
#include "render/vk/window.h"
#include "tests/render/vk_frames.h"
#include "tests/support/gpu_test.h"

namespace orvik::render::vk {
namespace {

namespace gpu = ::orvik::test;
using test::present_frame;
using test::rgba;
using test::Rgb;
using test::rgb_at;

class RenderVkPresenter : public ::testing::Test {
protected:
    void open(int width, int height) {
        present_options() = {};
        ASSERT_TRUE(w.create("orvik presenter test", width, height, true)) << w.error;
        ASSERT_TRUE(p.create(w.ctx, w.render_pass)) << p.error;
    }

    // Uploads the pixels and draws them over the clear colour; the frame is
    // read back.
    std::vector<u8> show(const std::vector<u32>& pixels, u32 width, u32 height, Rgb clear,
                         const std::function<void(u32*, u32, u32)>& edit = {}) {
        bool uploaded = false;
        bool drawn = false;
        EXPECT_TRUE(present_frame(
            w, clear, [&](VkCommandBuffer cb) { uploaded = p.upload(cb, pixels.data(), width, height, edit); },
            [&](VkCommandBuffer cb) { drawn = p.draw(cb, w.extent); }, true))
            << w.error;
        EXPECT_TRUE(uploaded) << p.error;
        EXPECT_TRUE(drawn);
        return read_back();
    }

    std::vector<u8> read_back() {
        std::vector<u8> rgb;
        u32 width = 0;
        u32 height = 0;
        EXPECT_TRUE(w.read_pixels(rgb, width, height)) << w.error;
        EXPECT_EQ(width, w.extent.width);
        EXPECT_EQ(height, w.extent.height);
        return rgb;
    }

    Rgb at(const std::vector<u8>& rgb, u32 x, u32 y) const { return rgb_at(rgb, w.extent.width, x, y); }

    Window w;
    Presenter p;  // destroyed before the window
};

// A 640 x 480 picture with features to measure: a left band 80 texels wide,
// a top and a bottom band 60 rows high, and two halves between them.
constexpr Rgb kLeft{255, 255, 0};
constexpr Rgb kEdge{250, 0, 0};
constexpr Rgb kUpper{0, 200, 0};
constexpr Rgb kLower{0, 100, 200};
constexpr Rgb kClear{10, 20, 30};

std::vector<u32> banded_picture() {
    std::vector<u32> px(640 * 480);
    for (u32 y = 0; y < 480; ++y) {
        for (u32 x = 0; x < 640; ++x) {
            Rgb c = y < 60 || y >= 420 ? kEdge : y < 240 ? kUpper : kLower;
            if (x < 80) c = kLeft;
            px[y * 640 + x] = rgba(c.r, c.g, c.b);
        }
    }
    return px;
}

struct Bars {
    u32 left, right, top, bottom;
    bool operator==(const Bars&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Bars& b) {
    return os << "left " << b.left << " right " << b.right << " top " << b.top << " bottom " << b.bottom;
}

// The clear colour's runs at the ends of the middle row and column.
Bars measure_bars(const gpu::Screenshot& shot, Rgb clear) {
    auto is_clear = [&](u32 x, u32 y) {
        const u8* p = shot.at(x, y);
        return Rgb{p[0], p[1], p[2]} == clear;
    };
    Bars b{0, 0, 0, 0};
    const u32 mx = shot.width / 2;
    const u32 my = shot.height / 2;
    while (b.left < shot.width && is_clear(b.left, my)) ++b.left;
    while (b.right < shot.width && is_clear(shot.width - 1 - b.right, my)) ++b.right;
    while (b.top < shot.height && is_clear(mx, b.top)) ++b.top;
    while (b.bottom < shot.height && is_clear(mx, shot.height - 1 - b.bottom)) ++b.bottom;
    return b;
}

TEST_F(RenderVkPresenter, LetterboxCropAndStretchMeasuredOnTheWindow) {
    // A 16:9 window; the picture is 4:3. Each texel of the picture maps to
    // at least one window pixel in every case, so each pixel shows one
    // texel and the bands' edges fall where the rule puts them.
    open(960, 540);
    struct Probe {
        u32 x, y;
        Rgb colour;
    };
    struct Case {
        const char* name;
        u8 fit;
        f32 aspect;
        Bars bars;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"letterbox", 0, 0.0f, {120, 120, 0, 0},
         {{119, 150, kClear}, {120, 150, kLeft}, {209, 150, kLeft}, {210, 150, kUpper}, {300, 30, kEdge},
          {300, 400, kLower}, {839, 300, kLower}, {840, 300, kClear}, {838, 520, kEdge}}},
        // Scale (1, 4/3): 90 rows cut at the top and the bottom, exactly the
        // 60-row bands.
        {"crop", 1, 0.0f, {0, 0, 0, 0},
         {{480, 0, kUpper}, {480, 269, kUpper}, {480, 270, kLower}, {480, 539, kLower}, {100, 100, kLeft},
          {125, 100, kUpper}}},
        {"stretch", 2, 0.0f, {0, 0, 0, 0},
         {{480, 30, kEdge}, {480, 65, kEdge}, {480, 100, kUpper}, {480, 300, kLower}, {480, 520, kEdge},
          {0, 300, kLeft}, {119, 300, kLeft}, {121, 300, kLower}, {959, 300, kLower}}},
        // Shown at the window's own shape: stretched over all of it.
        {"aspect 16:9", 0, 16.0f / 9.0f, {0, 0, 0, 0},
         {{480, 30, kEdge}, {480, 100, kUpper}, {480, 300, kLower}, {0, 300, kLeft}, {959, 300, kLower}}},
        // Wider than the window: bars above and below, 30 rows each, and
        // the picture exactly 480 rows high.
        {"letterbox 2:1", 0, 2.0f, {0, 0, 30, 30},
         {{480, 29, kClear}, {480, 30, kEdge}, {480, 89, kEdge}, {480, 90, kUpper}, {480, 269, kUpper},
          {480, 270, kLower}, {480, 449, kLower}, {480, 450, kEdge}, {480, 509, kEdge}, {480, 510, kClear},
          {119, 300, kLeft}, {120, 300, kLower}}},
        // Scale (9/8, 1): 60 columns cut at each side.
        {"crop 2:1", 1, 2.0f, {0, 0, 0, 0}, {{0, 300, kLeft}, {74, 300, kLeft}, {75, 300, kLower}, {480, 0, kEdge}}},
    };
    const std::vector<u32> picture = banded_picture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        present_options() = {c.fit, c.aspect};
        // A few frames, so the X server holds this picture.
        for (int i = 0; i < 3; ++i) show(picture, 640, 480, kClear);
        ASSERT_TRUE(vkDeviceWaitIdle(w.ctx.device) == VK_SUCCESS);
        gpu::Screenshot shot;
        std::string error;
        ASSERT_TRUE(gpu::screenshot(w.sdl_window, shot, error)) << error;
        ASSERT_EQ(shot.width, 960u);
        ASSERT_EQ(shot.height, 540u);
        EXPECT_EQ(measure_bars(shot, kClear), c.bars);
        for (const Probe& pr : c.probes) {
            const u8* px = shot.at(pr.x, pr.y);
            EXPECT_EQ((Rgb{px[0], px[1], px[2]}), pr.colour) << "at " << pr.x << ", " << pr.y;
        }
    }
}

TEST_F(RenderVkPresenter, ShrinkingAveragesWholeTexelBlocksExactly) {
    // Twice and four times the window's size: 2 x 2 and 4 x 4 texels per
    // pixel. Within a block the texels differ by even steps that sum to a
    // multiple of the count, so the mean is a whole value and any texel
    // missed or taken twice shows.
    open(640, 480);
    for (u32 n : {2u, 4u}) {
        SCOPED_TRACE(n);
        const u32 width = 640 * n;
        const u32 height = 480 * n;
        std::vector<u32> px(static_cast<size_t>(width) * height);
        auto base_r = [](u32 bx, u32 by) { return static_cast<u8>((bx * 3 + by * 5) % 180 + 20); };
        auto base_g = [](u32 bx, u32 by) { return static_cast<u8>((bx * 7 + by) % 180 + 10); };
        for (u32 y = 0; y < height; ++y) {
            for (u32 x = 0; x < width; ++x) {
                const u32 k = (y % n) * n + x % n;  // the texel's place in its block
                const u32 step = 2 * k;             // 0, 2, ..., 2 (n * n - 1)
                const u32 back = 2 * (n * n - 1) - step;
                px[static_cast<size_t>(y) * width + x] =
                    rgba(static_cast<u8>(base_r(x / n, y / n) + step), static_cast<u8>(base_g(x / n, y / n) + back),
                         77);
            }
        }
        const u8 mean = static_cast<u8>(n * n - 1);  // of 0, 2, ..., 2 (n * n - 1)
        const std::vector<u8> out = show(px, width, height, kClear);
        size_t wrong = 0;
        for (u32 y = 0; y < 480; ++y) {
            for (u32 x = 0; x < 640; ++x) {
                const Rgb expect{static_cast<u8>(base_r(x, y) + mean), static_cast<u8>(base_g(x, y) + mean), 77};
                if (at(out, x, y) != expect && wrong++ < 5) {
                    ADD_FAILURE() << "at " << x << ", " << y << ": " << at(out, x, y) << " not " << expect;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(RenderVkPresenter, AveragingStartsOnlyBeyondAFewPercentOfShrink) {
    // Columns alternating black and white: one sample a pixel shows black
    // or white, two samples side by side show grey. Shrinking by 4% keeps
    // one sample; by 7.5% it takes two.
    open(640, 480);
    struct Case {
        u32 width, height;
        bool averaged;
    };
    for (const Case& c : {Case{666, 500, false}, Case{688, 516, true}}) {
        SCOPED_TRACE(c.width);
        std::vector<u32> px(static_cast<size_t>(c.width) * c.height);
        for (size_t i = 0; i < px.size(); ++i) px[i] = (i % c.width) % 2 == 0 ? rgba(0, 0, 0) : rgba(255, 255, 255);
        const std::vector<u8> out = show(px, c.width, c.height, kClear);
        size_t grey = 0;
        size_t pure = 0;
        // Inside the picture (the shapes differ slightly from the window's).
        for (u32 y = 20; y < 460; ++y) {
            for (u32 x = 20; x < 620; ++x) {
                const u8 v = at(out, x, y).r;
                (v == 0 || v == 255 ? pure : grey) += 1;
            }
        }
        if (c.averaged) {
            EXPECT_EQ(pure, 0u);
        } else {
            EXPECT_EQ(grey, 0u);
        }
    }
}

TEST_F(RenderVkPresenter, TheEditCallbackDrawsOnACopyOfTheSource) {
    open(640, 480);
    std::vector<u32> px(640 * 480);
    for (u32 i = 0; i < px.size(); ++i) px[i] = rgba(static_cast<u8>(i), static_cast<u8>(i >> 8), 9);
    const std::vector<u32> source = px;
    u32 calls = 0;
    const std::vector<u8> edited = show(px, 640, 480, kClear, [&](u32* pixels, u32 width, u32 height) {
        ++calls;
        EXPECT_NE(pixels, px.data());
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 480u);
        for (u32 x = 0; x < width; ++x) pixels[x] = rgba(255, 255, 255);  // the top row
    });
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(px, source);
    // Same size as the window: each pixel is its texel.
    for (u32 x : {0u, 320u, 639u}) {
        EXPECT_EQ(at(edited, x, 0), (Rgb{255, 255, 255}));
        const u32 s = source[640 + x];
        EXPECT_EQ(at(edited, x, 1), (Rgb{static_cast<u8>(s), static_cast<u8>(s >> 8), 9}));
    }
    // Without the callback the source shows as it is.
    const std::vector<u8> plain = show(px, 640, 480, kClear);
    EXPECT_EQ(at(plain, 100, 0), (Rgb{static_cast<u8>(100), 0, 9}));
}

TEST_F(RenderVkPresenter, DrawsImageViewsItIsHandedFrameAfterFrame) {
    // The windowed run's direct path: an off-screen colour image sampled as
    // it is, alternating between two images as interpolated frames do.
    open(320, 180);
    struct View {
        AttachmentImage image;
        Rgb colour;
    };
    View views[2];
    views[0].colour = {200, 10, 10};
    views[1].colour = {10, 10, 200};
    // Filled once, outside any frame, and left for the shaders to read.
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool_info.queueFamilyIndex = w.ctx.queue_family;
    VkCommandPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateCommandPool(w.ctx.device, &pool_info, nullptr, &pool), VK_SUCCESS);
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateCommandBuffers(w.ctx.device, &alloc, &cb), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(cb, &begin);
    for (View& v : views) {
        ASSERT_TRUE(v.image.create(w.ctx, VK_FORMAT_R8G8B8A8_UNORM, {64, 48},
                                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT));
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = v.image.image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &barrier);
        const VkClearColorValue colour{{v.colour.r / 255.0f, v.colour.g / 255.0f, v.colour.b / 255.0f, 1.0f}};
        vkCmdClearColorImage(cb, v.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1,
                             &barrier.subresourceRange);
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &barrier);
    }
    vkEndCommandBuffer(cb);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    ASSERT_EQ(vkQueueSubmit(w.ctx.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    vkQueueWaitIdle(w.ctx.queue);
    vkDestroyCommandPool(w.ctx.device, pool, nullptr);

    // Each frame slot meets both views, so a set is rewritten while the
    // other slot's frame may still be in flight; only every third frame is
    // read back (which waits for it).
    const int order[] = {0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0};
    for (size_t i = 0; i < std::size(order); ++i) {
        const int which = order[i];
        const bool read = i % 3 == 2;
        bool drawn = false;
        ASSERT_TRUE(present_frame(
            w, kClear, {},
            [&](VkCommandBuffer fcb) { drawn = p.draw_view(fcb, views[which].image.view, 64, 48, w.extent); },
            read))
            << w.error;
        EXPECT_TRUE(drawn);
        if (!read) continue;
        const std::vector<u8> out = read_back();
        ASSERT_EQ(w.extent.width, 320u);
        ASSERT_EQ(w.extent.height, 180u);
        // A 4:3 picture letterboxed in a 16:9 window: 240 wide from 40.
        EXPECT_EQ(at(out, 39, 90), kClear);
        EXPECT_EQ(at(out, 40, 90), views[which].colour);
        EXPECT_EQ(at(out, 279, 0), views[which].colour);
        EXPECT_EQ(at(out, 280, 179), kClear);
    }
    vkDeviceWaitIdle(w.ctx.device);
}

TEST_F(RenderVkPresenter, TheOverlayIgnoresFitAndAspectAndBlendsByItsFormula) {
    open(960, 540);
    Presenter overlay;
    overlay.blend = true;
    ASSERT_TRUE(overlay.create(w.ctx, w.render_pass)) << overlay.error;
    // Fit and aspect that would put wide bars beside the game picture; the
    // overlay covers the whole window all the same.
    present_options() = {0, 1.0f};
    const Rgb game{200, 100, 50};
    const Rgb clear{0, 0, 255};
    std::vector<u32> game_px(640 * 480, rgba(game.r, game.g, game.b));
    // Premultiplied: four columns of rising alpha, stretched over the
    // window's four quarters.
    struct Texel {
        u8 r, g, b, a;
    };
    const Texel texels[4] = {{0, 0, 0, 0}, {32, 0, 16, 64}, {64, 0, 32, 128}, {250, 128, 5, 255}};
    std::vector<u32> overlay_px;
    for (const Texel& t : texels) overlay_px.push_back(rgba(t.r, t.g, t.b, t.a));

    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(present_frame(
            w, clear,
            [&](VkCommandBuffer cb) {
                ASSERT_TRUE(p.upload(cb, game_px.data(), 640, 480, {})) << p.error;
                ASSERT_TRUE(overlay.upload(cb, overlay_px.data(), 4, 1, {})) << overlay.error;
            },
            [&](VkCommandBuffer cb) {
                ASSERT_TRUE(p.draw(cb, w.extent));
                ASSERT_TRUE(overlay.draw(cb, w.extent));
            },
            true))
            << w.error;
    }
    const std::vector<u8> out = read_back();
    // The game picture at aspect 1 on 960 x 540: 540 wide, bars of 210.
    auto blended = [](u8 src, u8 alpha, u8 dst) {
        return std::lround(src + dst * (255.0 - alpha) / 255.0);
    };
    for (u32 q = 0; q < 4; ++q) {
        const Texel& t = texels[q];
        for (u32 x : {q * 240 + 5, q * 240 + 234}) {
            const bool in_picture = x >= 210 && x < 750;
            const Rgb under = in_picture ? game : clear;
            const Rgb got = at(out, x, 270);
            SCOPED_TRACE(::testing::Message() << "column " << x << " got " << got);
            EXPECT_NEAR(got.r, blended(t.r, t.a, under.r), 1);
            EXPECT_NEAR(got.g, blended(t.g, t.a, under.g), 1);
            EXPECT_NEAR(got.b, blended(t.b, t.a, under.b), 1);
        }
    }
    overlay.destroy();
}

TEST_F(RenderVkPresenter, NothingToDrawIsRefused) {
    open(320, 240);
    const u32 one = rgba(1, 2, 3);
    bool drew = true;
    bool empty_upload = true;
    bool null_upload = true;
    bool zero_target = true;
    bool no_view = true;
    ASSERT_TRUE(present_frame(
        w, kClear,
        [&](VkCommandBuffer cb) {
            empty_upload = p.upload(cb, &one, 0, 1, {});
            null_upload = p.upload(cb, nullptr, 1, 1, {});
        },
        [&](VkCommandBuffer cb) {
            drew = p.draw(cb, w.extent);  // nothing uploaded yet
            no_view = p.draw_view(cb, VK_NULL_HANDLE, 1, 1, w.extent);
        }))
        << w.error;
    EXPECT_FALSE(drew);
    EXPECT_FALSE(empty_upload);
    EXPECT_FALSE(null_upload);
    EXPECT_FALSE(no_view);
    ASSERT_TRUE(present_frame(
        w, kClear, [&](VkCommandBuffer cb) { ASSERT_TRUE(p.upload(cb, &one, 1, 1, {})); },
        [&](VkCommandBuffer cb) { zero_target = p.draw(cb, {0, 240}); }))
        << w.error;
    EXPECT_FALSE(zero_target);
    // Destroyed twice, and the window goes after it.
    p.destroy();
    p.destroy();
}

}  // namespace
}  // namespace orvik::render::vk
