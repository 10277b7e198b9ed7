// The Vulkan layer's decisions as pure functions, for surfaces and devices
// this machine cannot produce, and the window's failures that need no GPU.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "render/vk/buffers.h"
#include "render/vk/dxgi.h"
#include "render/vk/presenter.h"
#include "render/vk/swapchain_rules.h"
#include "render/vk/window.h"

namespace orvik::render::vk {
namespace {

// The struct is zeroed first and at most size minus one characters are copied, so the name keeps
// its terminator even if it is cut short. strncpy alone would not add one.
VkExtensionProperties extension(const char* name) {
    VkExtensionProperties e{};
    std::strncpy(e.extensionName, name, sizeof e.extensionName - 1);
    return e;
}

VkLayerProperties layer(const char* name) {
    VkLayerProperties l{};
    std::strncpy(l.layerName, name, sizeof l.layerName - 1);
    return l;
}

// Copies the C strings so that EXPECT_EQ compares their text. Comparing the const char* vectors
// directly would compare addresses.
std::vector<std::string> names(const std::vector<const char*>& list) { return {list.begin(), list.end()}; }

TEST(RenderVkRules, InstancePlans) {
    // These names stand for what SDL asks for. The plan starts with them in this order and does
    // not check them against the offered list: "validation without the layer" offers neither, yet
    // both are expected.
    const std::vector<const char*> sdl = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
    const VkExtensionProperties portability = extension("VK_KHR_portability_enumeration");
    const VkExtensionProperties debug = extension("VK_EXT_debug_utils");
    const VkExtensionProperties surface = extension("VK_KHR_surface");
    const VkLayerProperties validation = layer("VK_LAYER_KHRONOS_validation");
    const VkLayerProperties other = layer("VK_LAYER_MESA_overlay");
    struct Case {
        const char* name;
        // The order in which the driver offers extensions does not matter. The expected order is
        // SDL's names, then portability enumeration, then debug utils, as the case that offers
        // debug before portability shows.
        std::vector<VkExtensionProperties> offered;
        std::vector<VkLayerProperties> layers;
        // Whether the caller asks for validation. Portability enumeration is taken whenever it is
        // offered, but debug utils need this to be true as well.
        bool validation;
        std::vector<std::string> extensions;
        std::vector<std::string> enabled_layers;
        bool portability_flag;
        bool messenger;
    };
    const Case cases[] = {
        {"plain", {surface}, {validation}, false, {"VK_KHR_surface", "VK_KHR_xlib_surface"}, {}, false, false},
        {"portability offered", {surface, portability}, {}, false,
         {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_portability_enumeration"}, {}, true, false},
        {"validation", {debug, surface}, {other, validation}, true,
         {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_EXT_debug_utils"}, {"VK_LAYER_KHRONOS_validation"}, false,
         true},
        // Without debug utils nothing of validation is used, even when the
        // layer is installed.
        {"validation without debug utils", {surface}, {validation}, true, {"VK_KHR_surface", "VK_KHR_xlib_surface"},
         {}, false, false},
        // Debug utils but no layer: the messenger still hears the driver.
        {"validation without the layer", {debug, portability}, {other}, true,
         {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_portability_enumeration", "VK_EXT_debug_utils"}, {},
         true, true},
        {"debug utils unasked", {debug}, {validation}, false, {"VK_KHR_surface", "VK_KHR_xlib_surface"}, {}, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InstancePlan plan = plan_instance(sdl, c.offered, c.layers, c.validation);
        // Vector equality checks order and length too, so an extra or repeated name fails just as
        // a missing one does.
        EXPECT_EQ(names(plan.extensions), c.extensions);
        EXPECT_EQ(names(plan.layers), c.enabled_layers);
        // Equality rather than a bit test: together with the next check, flags must be exactly the
        // portability bit or exactly zero, with no other bit mixed in.
        EXPECT_EQ(plan.flags == VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR, c.portability_flag);
        EXPECT_EQ(plan.flags == 0, !c.portability_flag);
        EXPECT_EQ(plan.messenger, c.messenger);
    }
}

// The expected scores add 4 for the second argument to 2 for a discrete GPU, 1 for an integrated
// one and 0 for the other types. Because 4 is more than 2, a CPU device with stores (4) beats a
// discrete GPU without them (2).
TEST(RenderVkRules, DeviceScoresAndTheirTies) {
    EXPECT_EQ(device_score(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, true), 6);
    EXPECT_EQ(device_score(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true), 5);
    EXPECT_EQ(device_score(VK_PHYSICAL_DEVICE_TYPE_CPU, true), 4);
    EXPECT_EQ(device_score(VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, true), 4);
    EXPECT_EQ(device_score(VK_PHYSICAL_DEVICE_TYPE_OTHER, true), 4);
    EXPECT_EQ(device_score(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false), 2);
    EXPECT_EQ(device_score(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, false), 1);
    EXPECT_EQ(device_score(VK_PHYSICAL_DEVICE_TYPE_CPU, false), 0);

    using T = VkPhysicalDeviceType;
    struct Device {
        T type;
        bool stores;
    };
    struct Case {
        const char* name;
        std::vector<Device> devices;
        // Index into devices, not a score. In "ties later" the scores are 4, 5, 5 and the answer
        // is 1, the first of the two best, so a later equal score must not replace an earlier one.
        size_t chosen;
    };
    const Case cases[] = {
        {"one", {{VK_PHYSICAL_DEVICE_TYPE_CPU, false}}, 0},
        {"equal scores: the first", {{VK_PHYSICAL_DEVICE_TYPE_CPU, true}, {VK_PHYSICAL_DEVICE_TYPE_CPU, true}}, 0},
        {"discrete after integrated",
         {{VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true}, {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, true}}, 1},
        {"a discrete device without stores loses",
         {{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false}, {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true}}, 1},
        {"ties later",
         {{VK_PHYSICAL_DEVICE_TYPE_CPU, true},
          {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true},
          {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true}},
         1},
    };
    for (const Case& c : cases) {
        std::vector<int> scores;
        for (const Device& d : c.devices) scores.push_back(device_score(d.type, d.stores));
        EXPECT_EQ(best_device(scores), c.chosen) << c.name;
    }
    // An empty list also gives 0, the same answer as a win by the first device, so a caller has to
    // check for an empty list before indexing with the result.
    EXPECT_EQ(best_device({}), 0u);
}

// Everything written to a stream, for the present-mode fallback message.
std::string run_logged(const std::function<void(std::FILE*)>& body) {
    // open_memstream allocates the buffer and writes its address and length through these two
    // pointers. They are dependable only after a flush or close.
    char* text = nullptr;
    size_t size = 0;
    std::FILE* log = open_memstream(&text, &size);
    body(log);
    // Closing has to come before the string is built, since it flushes the stream and settles text
    // and size.
    std::fclose(log);
    // Copies by length while the buffer still exists. The buffer belongs to the caller after the
    // close, hence the free that follows.
    std::string out(text, size);
    std::free(text);
    return out;
}

TEST(RenderVkRules, PresentModesFallBackToVsyncWithAMessage) {
    const std::vector<VkPresentModeKHR> all = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                               VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};
    const std::vector<VkPresentModeKHR> fifo_only = {VK_PRESENT_MODE_FIFO_KHR};
    const std::vector<VkPresentModeKHR> none;
    struct Case {
        // 0 asks for vsync (FIFO), 1 for mailbox and any other value for immediate. A mode missing
        // from the list becomes FIFO with a message, even when the list is empty.
        u32 requested;
        // A pointer, so the cases share the three lists above, which must outlive the table.
        const std::vector<VkPresentModeKHR>* listed;
        VkPresentModeKHR chosen;
        bool message;
    };
    const Case cases[] = {
        {0, &all, VK_PRESENT_MODE_FIFO_KHR, false},
        {0, &none, VK_PRESENT_MODE_FIFO_KHR, false},  // vsync never looks at the list
        {1, &all, VK_PRESENT_MODE_MAILBOX_KHR, false},
        {2, &all, VK_PRESENT_MODE_IMMEDIATE_KHR, false},
        {7, &all, VK_PRESENT_MODE_IMMEDIATE_KHR, false},  // any other value
        {1, &fifo_only, VK_PRESENT_MODE_FIFO_KHR, true},
        {2, &fifo_only, VK_PRESENT_MODE_FIFO_KHR, true},
        {2, &none, VK_PRESENT_MODE_FIFO_KHR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.requested << ", " << c.listed->size() << " listed");
        // Starts from a value that no case expects, so a result that was never assigned cannot
        // pass as FIFO.
        VkPresentModeKHR chosen = VK_PRESENT_MODE_MAX_ENUM_KHR;
        const std::string log = run_logged([&](std::FILE* f) { chosen = choose_present_mode(c.requested, *c.listed, f); });
        EXPECT_EQ(chosen, c.chosen);
        // Compares the whole log, newline included, so a second message or a stray line fails.
        // When the mode is available the log must be empty.
        EXPECT_EQ(log, c.message ? "present mode not available on this surface; using vsync\n" : "");
    }
    // Once per swapchain made: twice, two messages.
    const std::string twice = run_logged([&](std::FILE* f) {
        choose_present_mode(2, fifo_only, f);
        choose_present_mode(2, fifo_only, f);
    });
    // Nothing is remembered between calls: each fallback writes the full message again, and the
    // constant already ends with its newline.
    EXPECT_EQ(twice, std::string(kPresentModeFallback) + kPresentModeFallback);
}

// Builds just the fields that the extent and image count rules are tested on. A max_images of 0 is
// Vulkan's way of saying there is no upper limit.
VkSurfaceCapabilitiesKHR caps(u32 current_w, u32 current_h, VkExtent2D min, VkExtent2D max, u32 min_images = 3,
                              u32 max_images = 0) {
    VkSurfaceCapabilitiesKHR c{};
    c.currentExtent = {current_w, current_h};
    c.minImageExtent = min;
    c.maxImageExtent = max;
    c.minImageCount = min_images;
    c.maxImageCount = max_images;
    return c;
}

TEST(RenderVkRules, SwapchainExtentsAndImageCounts) {
    constexpr u32 kAny = 0xFFFFFFFF;  // the surface lets the swapchain decide
    struct Case {
        const char* name;
        VkSurfaceCapabilitiesKHR caps;
        // The window's size counts only when the surface leaves the extent open. In the first case
        // the surface reports 640x480, and the 800x600 window is ignored.
        int window_w, window_h;
        // Width and height are clamped separately, without keeping the shape: 5000x300 with a
        // maximum of 4096 becomes 4096x300, and 10x2000 with a minimum of 64 becomes 64x2000.
        u32 w, h;
    };
    const Case cases[] = {
        {"the surface's own size", caps(640, 480, {1, 1}, {16384, 16384}), 800, 600, 640, 480},
        {"the window's size", caps(kAny, kAny, {1, 1}, {4096, 4096}), 800, 600, 800, 600},
        {"clamped to the maximum", caps(kAny, kAny, {1, 1}, {4096, 4096}), 5000, 300, 4096, 300},
        {"clamped to the minimum", caps(kAny, kAny, {64, 64}, {4096, 4096}), 10, 2000, 64, 2000},
        // A minimised window: the surface reports no area, so no swapchain.
        {"minimised", caps(0, 0, {0, 0}, {0, 0}), 0, 0, 0, 0},
        {"minimised, one side", caps(1280, 0, {0, 0}, {16384, 16384}), 1280, 0, 1280, 0},
    };
    for (const Case& c : cases) {
        // A zero side is passed through as it is, so 1280x0 comes back with a non-zero width. A
        // caller must look at both sides before deciding that there is an area to draw to.
        const VkExtent2D e = swapchain_extent(c.caps, c.window_w, c.window_h);
        EXPECT_EQ(e.width, c.w) << c.name;
        EXPECT_EQ(e.height, c.h) << c.name;
    }

    struct Count {
        u32 min, max, count;
    };
    // The count is the minimum plus one, held to the maximum unless that is 0. So {3, 0} gives 4,
    // {1, 8} gives 2, and {2, 2} stays at 2 because 3 would exceed the maximum.
    const Count counts[] = {{3, 0, 4}, {2, 2, 2}, {2, 3, 3}, {1, 8, 2}, {4, 4, 4}, {8, 0, 9}};
    for (const Count& c : counts) {
        EXPECT_EQ(swapchain_image_count(caps(1, 1, {1, 1}, {1, 1}, c.min, c.max)), c.count)
            << "minimum " << c.min << ", maximum " << c.max;
    }
}

TEST(RenderVkRules, SurfaceFormats) {
    const VkSurfaceFormatKHR srgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR bgra{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR rgba{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    // The same format as bgra in another colour space, to show that format alone is not a match.
    // Listed first without an exact pair it is still chosen, but as the first entry; in the last
    // case the exact pair wins from third place.
    const VkSurfaceFormatKHR bgra_hdr{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT};
    struct Case {
        std::vector<VkSurfaceFormatKHR> listed;
        VkSurfaceFormatKHR chosen;
    };
    const Case cases[] = {
        {{srgb, bgra}, bgra},  // this machine's list
        {{rgba, srgb}, rgba},  // no B8G8R8A8_UNORM: the first
        {{bgra_hdr, rgba}, bgra_hdr},  // the pair must match
        {{rgba, bgra_hdr, bgra}, bgra},
    };
    for (const Case& c : cases) {
        const VkSurfaceFormatKHR f = choose_surface_format(c.listed);
        EXPECT_EQ(f.format, c.chosen.format);
        EXPECT_EQ(f.colorSpace, c.chosen.colorSpace);
    }
    // With nothing listed there is no first entry to fall back on, so the undefined format is the
    // sign of failure.
    EXPECT_EQ(choose_surface_format({}).format, VK_FORMAT_UNDEFINED);
}

TEST(RenderVkRules, ReadBackTurnsEachSwapchainOrderIntoRgb) {
    // One pixel whose red, green and blue differ, as each format stores it.
    struct Case {
        VkFormat format;
        // Bytes in memory order, so the packed 32-bit formats appear as little-endian words. For
        // A2R10G10B10, alpha 3 in the top two bits, then 0x040, 0x080 and 0x0C0, make 0xC40200C0,
        // stored as C0 00 02 C4. The last two cases hold filler: their formats are refused.
        std::vector<u8> bytes;
        bool ok;
    };
    const Case cases[] = {
        {VK_FORMAT_B8G8R8A8_UNORM, {0x30, 0x20, 0x10, 0xFF}, true},
        {VK_FORMAT_B8G8R8A8_SRGB, {0x30, 0x20, 0x10, 0xFF}, true},
        {VK_FORMAT_R8G8B8A8_UNORM, {0x10, 0x20, 0x30, 0xFF}, true},
        {VK_FORMAT_R8G8B8A8_SRGB, {0x10, 0x20, 0x30, 0xFF}, true},
        {VK_FORMAT_A8B8G8R8_UNORM_PACK32, {0x10, 0x20, 0x30, 0xFF}, true},
        // 10 bits a channel: red 0x040, green 0x080, blue 0x0C0 (top 8 bits
        // 0x10, 0x20, 0x30), alpha 3.
        {VK_FORMAT_A2R10G10B10_UNORM_PACK32, {0xC0, 0x00, 0x02, 0xC4}, true},
        {VK_FORMAT_A2B10G10R10_UNORM_PACK32, {0x40, 0x00, 0x02, 0xCC}, true},
        {VK_FORMAT_R16G16B16A16_SFLOAT, {0, 0, 0, 0}, false},
        {VK_FORMAT_R5G6B5_UNORM_PACK16, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // Two pixels: the order holds beyond the first.
        std::vector<u8> two = c.bytes;
        // The refused R16G16B16A16 format needs eight bytes a pixel, but this buffer holds four,
        // so the refusal must come from the format before any pixel is read.
        two.insert(two.end(), c.bytes.begin(), c.bytes.end());
        std::vector<u8> rgb;
        EXPECT_EQ(rgb_from_swapchain(c.format, two.data(), 2, 1, rgb), c.ok);
        // Alpha is dropped, so two pixels give six bytes. On a refusal the contents of rgb are not
        // checked, and callers should go by the return value.
        if (c.ok) EXPECT_EQ(rgb, (std::vector<u8>{0x10, 0x20, 0x30, 0x10, 0x20, 0x30}));
    }
    std::vector<u8> rgb;
    // A null source is refused even for a format that can be converted.
    EXPECT_FALSE(rgb_from_swapchain(VK_FORMAT_B8G8R8A8_UNORM, nullptr, 1, 1, rgb));
}

TEST(RenderVkRules, DepthFormatsByWhatTheDeviceCanAttach) {
    using Table = std::map<VkFormat, VkFormatFeatureFlags>;
    constexpr VkFormatFeatureFlags kAttach = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    struct Case {
        // The features a pretend device reports for each format. A std::map sorts its keys, so the
        // order written in a case says nothing about preference; that comes from pick_depth_format
        // alone.
        Table table;
        VkFormat chosen;
    };
    const Case cases[] = {
        {{{VK_FORMAT_D32_SFLOAT_S8_UINT, kAttach}, {VK_FORMAT_D24_UNORM_S8_UINT, kAttach}},
         VK_FORMAT_D32_SFLOAT_S8_UINT},
        {{{VK_FORMAT_D24_UNORM_S8_UINT, kAttach}, {VK_FORMAT_D32_SFLOAT, kAttach}}, VK_FORMAT_D24_UNORM_S8_UINT},
        // Only the two depth-only formats: the larger one.
        {{{VK_FORMAT_D32_SFLOAT, kAttach}, {VK_FORMAT_D16_UNORM, kAttach}}, VK_FORMAT_D32_SFLOAT},
        {{{VK_FORMAT_D16_UNORM, kAttach}}, VK_FORMAT_D16_UNORM},
        // Sampling alone does not make an attachment.
        {{{VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT}, {VK_FORMAT_D16_UNORM, kAttach}},
         VK_FORMAT_D16_UNORM},
        {{}, VK_FORMAT_UNDEFINED},
    };
    for (const Case& c : cases) {
        // pick_depth_format asks about formats through this callback, which is what lets a table
        // replace a real device. A format missing from the table reports no features, so it cannot
        // be chosen, and an empty table ends in VK_FORMAT_UNDEFINED.
        const VkFormat f = pick_depth_format([&](VkFormat format) {
            const auto it = c.table.find(format);
            return it == c.table.end() ? VkFormatFeatureFlags{0} : it->second;
        });
        EXPECT_EQ(f, c.chosen);
    }
    // No table above offers this format, but has_stencil must still recognise it.
    EXPECT_TRUE(has_stencil(VK_FORMAT_D16_UNORM_S8_UINT));
    EXPECT_TRUE(has_stencil(VK_FORMAT_D24_UNORM_S8_UINT));
    EXPECT_TRUE(has_stencil(VK_FORMAT_D32_SFLOAT_S8_UINT));
    EXPECT_FALSE(has_stencil(VK_FORMAT_D32_SFLOAT));
    EXPECT_FALSE(has_stencil(VK_FORMAT_D16_UNORM));
}

TEST(RenderVkRules, TheLetterboxRule) {
    struct Case {
        const char* name;
        // The fit, then the aspect. Fit 0 shows the whole image with bars, 1 fills the target and
        // cuts the excess, and any other value stretches. An aspect above zero replaces the
        // image's own width over height.
        PresentOptions options;
        bool blend;
        u32 w, h;
        VkExtent2D target;
        // Scale is the share of the target covered, and ratio is image texels per covered target
        // pixel. For 640x480 on 1920x1080 with fit 0, scale_x is (4/3) / (16/9) = 0.75, so the
        // image covers 1440 pixels and both ratios are 640/1440 = 480/1080 = 0.4444. With crop,
        // scale_y is 1.3333 and both ratios become 0.3333.
        f32 scale_x, scale_y, ratio_x, ratio_y;
    };
    const Case cases[] = {
        {"4:3 on 1080p: bars left and right", {0, 0.0f}, false, 640, 480, {1920, 1080}, 0.75f, 1.0f, 0.4444f,
         0.4444f},
        {"4:3 on 4:3", {0, 0.0f}, false, 640, 480, {800, 600}, 1.0f, 1.0f, 0.8f, 0.8f},
        {"4:3 on a tall target: bars above and below", {0, 0.0f}, false, 640, 480, {600, 800}, 1.0f, 0.5625f,
         1.0667f, 1.0667f},
        {"crop on 1080p: top and bottom cut", {1, 0.0f}, false, 640, 480, {1920, 1080}, 1.0f, 1.3333f, 0.3333f,
         0.3333f},
        {"crop on a tall target: sides cut", {1, 0.0f}, false, 640, 480, {600, 800}, 1.7778f, 1.0f, 0.6f, 0.6f},
        {"stretch", {2, 0.0f}, false, 640, 480, {1920, 1080}, 1.0f, 1.0f, 0.3333f, 0.4444f},
        {"any other fit stretches", {200, 0.0f}, false, 640, 480, {1920, 1080}, 1.0f, 1.0f, 0.3333f, 0.4444f},
        {"16:9 aspect on 1080p fills it", {0, 16.0f / 9.0f}, false, 640, 480, {1920, 1080}, 1.0f, 1.0f, 0.3333f,
         0.4444f},
        {"a negative aspect is the image's own", {0, -1.0f}, false, 640, 480, {1920, 1080}, 0.75f, 1.0f, 0.4444f,
         0.4444f},
        {"twice the target: two texels a pixel", {0, 0.0f}, false, 1280, 960, {640, 480}, 1.0f, 1.0f, 2.0f, 2.0f},
        {"the overlay ignores fit and aspect", {1, 1.0f}, true, 640, 480, {1920, 1080}, 1.0f, 1.0f, 0.3333f,
         0.4444f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PresentConstants pc = present_constants(c.options, c.blend, c.w, c.h, c.target);
        // The expected values are rounded to four decimals, so the tolerance has to allow for that
        // rounding.
        EXPECT_NEAR(pc.scale[0], c.scale_x, 1e-4);
        EXPECT_NEAR(pc.scale[1], c.scale_y, 1e-4);
        // The image stays centred in every case: bars and cuts are shared equally between opposite
        // sides, so no offset is needed.
        EXPECT_EQ(pc.translate[0], 0.0f);
        EXPECT_EQ(pc.translate[1], 0.0f);
        // The size of one texel in 0 to 1 image coordinates. It depends on the image alone, not on
        // the target or the fit.
        EXPECT_FLOAT_EQ(pc.texel[0], 1.0f / static_cast<f32>(c.w));
        EXPECT_FLOAT_EQ(pc.texel[1], 1.0f / static_cast<f32>(c.h));
        EXPECT_NEAR(pc.ratio[0], c.ratio_x, 1e-4);
        EXPECT_NEAR(pc.ratio[1], c.ratio_y, 1e-4);
        EXPECT_EQ(pc.blend, c.blend ? 1.0f : 0.0f);
        EXPECT_EQ(pc.pad, 0.0f);
    }
    // The record the port framework writes, one for the process.
    present_options().fit = 1;
    // Compares addresses, so a function that returned a fresh copy would fail. The fit of 1
    // written above stays set for later code in this process; the table is unaffected because it
    // passes its own options.
    EXPECT_EQ(&present_options(), &present_options());
    EXPECT_EQ(present_options().fit, 1);
}

TEST(RenderVkRules, TheDxgiPresenterExistsOnlyOnWindows) {
    std::string error;
    // A default Context with no device behind it is enough, because the refusal is expected on
    // platform grounds.
    Context ctx;
    EXPECT_EQ(DxgiPresenter::create(ctx, nullptr, error), nullptr);
    EXPECT_EQ(error, "DXGI exists only on Windows");
}

TEST(RenderVkWindowFailure, NoDisplayForX11FailsAtSdlInit) {
    // Without SDL_VIDEODRIVER SDL would fall back to its offscreen driver.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // With the driver fixed to x11 and no display named, SDL has no X server to connect to and
    // initialisation fails. These environment changes last for the rest of the process, so later
    // tests see them too.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    Window w;
    EXPECT_FALSE(w.create("orvik", 640, 480, true));
    // rfind with position 0 can match only at the start, so this tests for a prefix. The prefix
    // tells which step of create failed.
    EXPECT_EQ(w.error.rfind("SDL_Init: ", 0), 0u) << w.error;
    EXPECT_GT(w.error.size(), std::strlen("SDL_Init: ")) << "SDL's own text follows";
    // A failed create must leave the handles null, since the calls below are made on this same
    // window.
    EXPECT_EQ(w.sdl_window, nullptr);
    EXPECT_EQ(w.ctx.instance, VK_NULL_HANDLE);
    u32 image = 0;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    // Without a swapchain there is no image to acquire, so begin_frame must report false rather
    // than use null handles.
    EXPECT_FALSE(w.begin_frame(image, cb));
    EXPECT_TRUE(w.poll());  // no window, no events
    w.pump_events(0);
    w.set_fullscreen(true);
    // The request is dropped when there is no window, so the flag keeps describing the real state,
    // not the wish.
    EXPECT_FALSE(w.fullscreen);
    // Cleaning up after a failed create must work too, with nothing made that needs releasing.
    w.destroy();
}

}  // namespace
}  // namespace orvik::render::vk
