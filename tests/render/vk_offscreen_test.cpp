// The off-screen target on lavapipe: failures of creation, the read-back
// copied once per frame and equal in both modes, the render pass's
// dependencies under synchronization validation with every step in one
// command buffer, and a GPU that does not finish within the second.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "render/vk/presenter.h"
#include "tests/render/renderer_rig.h"
#include "tests/support/gpu_test.h"

namespace orvik::render::vk::test {
namespace {

// Both the target and the geometry use this size, and read-backs are tightly packed rows, so pixel
// (x, y) sits at index y * kW + x and a whole frame is 64 * 48 = 3072 pixels.
constexpr u32 kW = 64;
constexpr u32 kH = 48;

FrameGeometry geometry() {
    FrameGeometry g;
    g.width = kW;
    g.height = kH;
    return g;
}

// A Gouraud quad over the target and a red square on it.
Frame picture(u32 shift = 0) {
    FrameBuilder b;
    // Drawn with the depth test kAlways, so it covers the target whatever the depth buffer holds
    // and leaves 1.0 for the square to be tested against.
    b.quad(0, 0, 0, kW, kH, 1.0f,
           {argb(255, 0, 0, 255), argb(255, 0, 255, 0), argb(255, 255, 255, 255), argb(255, 40, 40, 40)}, kPcwGouraud,
           isp_depth(kAlways) | kIspGouraud, tsp_fog(kFogNone));
    // With shift 0 the square spans x 8 to 24, with shift 16 it spans x 24 to 40, and y is 8 to 24
    // both times. The tests rely on this: (16, 16) is red only in the unshifted picture and (32,
    // 16) only in the shifted one.
    const f32 x = 8.0f + static_cast<f32>(shift);
    // The square's depth 2.0 passes the greater-or-equal test against the quad's 1.0, so it lands
    // on top.
    b.quad(0, x, 8, x + 16, 24, 2.0f,
           {argb(255, 255, 0, 0), argb(255, 255, 0, 0), argb(255, 255, 0, 0), argb(255, 255, 0, 0)}, 0,
           isp_depth(kGreaterEqual), tsp_fog(kFogNone));
    return b.frame;
}

// Each test gets a fresh rig with its own context, renderer and target, so the counters in the
// target (frames, copies) start from zero.
class RenderVkOffscreen : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(rig.start(kW, kH, error)) << error;
    }
    RendererRig rig;
};

// One object goes through the failed and the successful calls in turn: a refused create must leave
// it in a state where pixels and render fail quietly and a later create still works.
TEST_F(RenderVkOffscreen, CreationFailures) {
    Offscreen t;
    EXPECT_FALSE(t.create(rig.ctx, 0, 48));
    EXPECT_EQ(t.error, "an offscreen target needs a non-empty size");
    EXPECT_FALSE(t.create(rig.ctx, 64, 0));
    EXPECT_EQ(t.error, "an offscreen target needs a non-empty size");
    EXPECT_EQ(t.pixels(), nullptr) << "nothing rendered";
    EXPECT_FALSE(t.render(rig.renderer, picture(), geometry()));
    EXPECT_TRUE(t.create(rig.ctx, 64, 48)) << t.error;
    EXPECT_EQ(t.pixels(), nullptr) << "nothing rendered yet";
    EXPECT_FALSE(t.copy_to_host());
    // Waiting with no frame submitted counts as success, unlike copy_to_host above, which needs a
    // rendered frame.
    EXPECT_TRUE(t.wait()) << "nothing pending";
}

// Follows the copies counter through both modes: 0 after a plain render, 1 after the first
// pixels() call, 2 after a frame rendered with readback set, and 3 once the last frame is copied
// by copy_to_host.
TEST_F(RenderVkOffscreen, PixelsCopiedOnceAndTheSameInBothModes) {
    Offscreen& t = rig.target;
    ASSERT_FALSE(t.readback);
    ASSERT_TRUE(t.render(rig.renderer, picture(), geometry())) << t.error;
    ASSERT_TRUE(rig.finish()) << t.error;
    EXPECT_EQ(t.copies, 0u) << "the frame stays on the GPU";
    const u32* first = t.pixels();
    ASSERT_NE(first, nullptr) << t.error;
    const u64 frames = t.frames;
    const u32* again = t.pixels();
    EXPECT_EQ(again, first);
    EXPECT_EQ(t.copies, 1u) << "the second call copies nothing";
    EXPECT_EQ(t.frames, frames);
    // The pointer leads into the target's own memory, so the picture is copied out here to be
    // compared with a later frame.
    const std::vector<u32> on_demand(first, first + kW * kH);
    // Index 16 * 64 + 16 is pixel (16, 16), inside the red square. The R8G8B8A8 bytes FF 00 00 FF
    // read as a little-endian u32 give 0xFF0000FF, which is opaque red, not blue.
    EXPECT_EQ(on_demand[16 * kW + 16], 0xFF0000FFu);

    // Copied as part of the submission: the same picture.
    t.readback = true;
    ASSERT_TRUE(t.render(rig.renderer, picture(), geometry())) << t.error;
    ASSERT_TRUE(rig.finish()) << t.error;
    EXPECT_EQ(t.copies, 2u);
    const u32* read = t.pixels();
    ASSERT_NE(read, nullptr) << t.error;
    // The copy was already counted when the frame finished, so asking for the pixels must not add
    // another.
    EXPECT_EQ(t.copies, 2u);
    EXPECT_EQ(std::memcmp(read, on_demand.data(), on_demand.size() * 4), 0);
    // copy_to_host of a frame that was copied already only waits.
    EXPECT_TRUE(t.copy_to_host());
    EXPECT_EQ(t.copies, 2u);

    // Back to presenting from the GPU; the next frame moves the square.
    t.readback = false;
    ASSERT_TRUE(t.render(rig.renderer, picture(16), geometry())) << t.error;
    ASSERT_TRUE(rig.finish()) << t.error;
    EXPECT_TRUE(t.copy_to_host());
    const u32* moved = t.pixels();
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(t.copies, 3u);
    // The square now covers x 24 to 40, so (32, 16) is red while (10, 16), red in the earlier
    // frames, shows the quad again. Stale pixels would fail both checks.
    EXPECT_EQ(moved[16 * kW + 32], 0xFF0000FFu);
    EXPECT_NE(moved[16 * kW + 10], 0xFF0000FFu);
}

// The target's render pass without its dependency from outside into
// subpass 0: the same attachments and the same dependency out of it.
VkRenderPass pass_without_entry_dependency(const Offscreen& t) {
    std::array<VkAttachmentDescription, 2> a{};
    a[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    a[0].samples = VK_SAMPLE_COUNT_1_BIT;
    a[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    a[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    a[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Starting from UNDEFINED discards the old contents, which the clear makes harmless, but it
    // also means every use of the pass begins with a layout transition. That transition is a write
    // to the image, and it is the access that races in the test below.
    a[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    a[0].finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // Depth starts as a copy of the colour description; only the fields that differ are set after
    // it, so a change to the colour attachment above carries over to depth as well.
    a[1] = a[0];
    a[1].format = t.depth_format;
    a[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    a[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    a[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &colour;
    sub.pDepthStencilAttachment = &depth;
    // Orders the colour writes before a later transfer read. Nothing is declared for the way in,
    // so Vulkan's implicit dependency applies, and that waits for no earlier stage, such as a
    // fragment shader still sampling the image.
    VkSubpassDependency out{};
    out.srcSubpass = 0;
    out.dstSubpass = VK_SUBPASS_EXTERNAL;
    out.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    out.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    out.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    out.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 2;
    info.pAttachments = a.data();
    info.subpassCount = 1;
    info.pSubpasses = &sub;
    info.dependencyCount = 1;
    info.pDependencies = &out;
    VkRenderPass pass = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateRenderPass(t.ctx->device, &info, nullptr, &pass), VK_SUCCESS);
    return pass;
}

// Two frames of the target with a presenter sampling the first between
// them, all in one command buffer, as synchronization validation sees
// every hazard there (across submissions it reports nothing).
class RenderVkOffscreenSync : public RenderVkOffscreen {
protected:
    void SetUp() override {
        RenderVkOffscreen::SetUp();
        ASSERT_TRUE(sampler_target.create(rig.ctx, kW, kH)) << sampler_target.error;
        // The presenter is built against the render pass of sampler_target, so that target has to
        // be created first; TearDown destroys them the other way round.
        ASSERT_TRUE(presenter.create(rig.ctx, sampler_target.render_pass)) << presenter.error;
        VkCommandPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // record_and_run resets its command buffer alone and may run several times in a test,
        // which is allowed only if the pool has this flag.
        pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool_info.queueFamilyIndex = rig.ctx.queue_family;
        ASSERT_EQ(vkCreateCommandPool(rig.ctx.device, &pool_info, nullptr, &pool), VK_SUCCESS);
        VkCommandBufferAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        alloc.commandPool = pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        ASSERT_EQ(vkAllocateCommandBuffers(rig.ctx.device, &alloc, &cb), VK_SUCCESS);
    }
    void TearDown() override {
        // Destroying the pool also frees cb, which must no longer be in use by the GPU, hence the
        // wait before it.
        if (pool != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(rig.ctx.device);
            vkDestroyCommandPool(rig.ctx.device, pool, nullptr);
        }
        presenter.destroy();
        sampler_target.destroy();
    }

    // Frame, sampling, frame; submitted and waited for.
    void record_and_run(bool readback, Renderer& renderer) {
        rig.target.readback = readback;
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        ASSERT_EQ(vkBeginCommandBuffer(cb, &begin), VK_SUCCESS);
        const Frame first = picture();
        const Frame second = picture(16);
        renderer.textures().begin_frame();
        // Uses record rather than render, so the frame goes into this test's command buffer
        // instead of being submitted by the target on its own.
        rig.target.record(cb, renderer, first, geometry());
        // With readback set the sampling is left out, and the second frame directly follows the
        // first and its copy.
        if (!readback) {
            std::array<VkClearValue, 2> clears{};
            VkRenderPassBeginInfo pass{};
            pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
            pass.renderPass = sampler_target.render_pass;
            pass.framebuffer = sampler_target.framebuffer;
            pass.renderArea = {{0, 0}, sampler_target.extent};
            pass.clearValueCount = 2;
            pass.pClearValues = clears.data();
            vkCmdBeginRenderPass(cb, &pass, VK_SUBPASS_CONTENTS_INLINE);
            const VkViewport viewport{0, 0, kW, kH, 0, 1};
            const VkRect2D scissor{{0, 0}, sampler_target.extent};
            vkCmdSetViewport(cb, 0, 1, &viewport);
            vkCmdSetScissor(cb, 0, 1, &scissor);
            // Samples the first frame's image. This is the read that the layout transition of the
            // second record must wait for.
            EXPECT_TRUE(presenter.draw_view(cb, rig.target.view(), kW, kH, sampler_target.extent));
            vkCmdEndRenderPass(cb);
        }
        renderer.textures().begin_frame();
        rig.target.record(cb, renderer, second, geometry());
        ASSERT_EQ(vkEndCommandBuffer(cb), VK_SUCCESS);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cb;
        ASSERT_EQ(vkQueueSubmit(rig.ctx.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
        // No fence is passed to the submission, so idling the queue is what ends it; a command
        // buffer still pending may not be reset.
        vkQueueWaitIdle(rig.ctx.queue);
        vkResetCommandBuffer(cb, 0);
    }

    Offscreen sampler_target;
    Presenter presenter;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cb = VK_NULL_HANDLE;
};

TEST_F(RenderVkOffscreenSync, FramesAndSamplingInOneCommandBufferAreOrdered) {
    // Any message fails the test.
    record_and_run(false, rig.renderer);
    record_and_run(true, rig.renderer);
}

TEST_F(RenderVkOffscreenSync, WithoutTheEntryDependencyTheLayoutTransitionRacesTheSampling) {
    // The same target drawn through the other pass: a framebuffer and a
    // renderer of its own, since passes with other dependencies are not
    // compatible.
    Offscreen& t = rig.target;
    // The target's own handles are kept aside and put back before the borrowed ones are destroyed,
    // so that the target later cleans up what it created.
    const VkRenderPass ours = t.render_pass;
    const VkFramebuffer our_framebuffer = t.framebuffer;
    const VkRenderPass bare = pass_without_entry_dependency(t);
    ASSERT_NE(bare, VK_NULL_HANDLE);
    // The order has to match the attachment indices of the pass: colour is 0, depth is 1.
    const std::array<VkImageView, 2> views = {t.colour.view, t.depth.view};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = bare;
    fb.attachmentCount = 2;
    fb.pAttachments = views.data();
    fb.width = kW;
    fb.height = kH;
    fb.layers = 1;
    VkFramebuffer bare_framebuffer = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateFramebuffer(rig.ctx.device, &fb, nullptr, &bare_framebuffer), VK_SUCCESS);
    std::vector<std::string> messages;
    {
        Renderer renderer;
        ASSERT_TRUE(renderer.create(rig.ctx, bare)) << renderer.error;
        // A new renderer has no guest memory yet, so it is pointed at the rig's, as the picture is
        // to be drawn under the same conditions.
        renderer.set_memory(rig.vram.data(), rig.vram.size(), rig.palette_ram.data(), rig.palette_format);
        t.render_pass = bare;
        t.framebuffer = bare_framebuffer;
        orvik::test::ValidationCapture capture;
        record_and_run(false, renderer);
        messages = capture.messages();
    }
    t.render_pass = ours;
    t.framebuffer = our_framebuffer;
    vkDestroyFramebuffer(rig.ctx.device, bare_framebuffer, nullptr);
    vkDestroyRenderPass(rig.ctx.device, bare, nullptr);
    bool war = false;
    for (const std::string& m : messages) {
        // Both texts must occur in the same message, so a write-after-read hazard from some other
        // access does not satisfy the test.
        war = war || (m.find("SYNC-HAZARD-WRITE-AFTER-READ") != std::string::npos &&
                      m.find("image layout transition") != std::string::npos);
    }
    EXPECT_TRUE(war) << messages.size() << " messages, the first: " << (messages.empty() ? "" : messages[0]);
}

// A GPU that does not finish: a command buffer waiting for an event the
// host sets only when the test says, submitted ahead of the frame.
class RenderVkOffscreenTimeout : public RenderVkOffscreen {
protected:
    void SetUp() override {
        RenderVkOffscreen::SetUp();
        VkDevice device = rig.ctx.device;
        VkEventCreateInfo event_info{};
        event_info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
        ASSERT_EQ(vkCreateEvent(device, &event_info, nullptr, &event), VK_SUCCESS);
        VkCommandPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pool_info.queueFamilyIndex = rig.ctx.queue_family;
        ASSERT_EQ(vkCreateCommandPool(device, &pool_info, nullptr, &pool), VK_SUCCESS);
        VkCommandBufferAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        alloc.commandPool = pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        ASSERT_EQ(vkAllocateCommandBuffers(device, &alloc, &blocker), VK_SUCCESS);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        ASSERT_EQ(vkBeginCommandBuffer(blocker, &begin), VK_SUCCESS);
        // The source stage is HOST because the host sets the event. With ALL_COMMANDS as the
        // destination, the wait also holds back commands submitted later to the same queue, which
        // is how it stalls a frame in another command buffer.
        vkCmdWaitEvents(blocker, 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr,
                        0, nullptr, 0, nullptr);
        ASSERT_EQ(vkEndCommandBuffer(blocker), VK_SUCCESS);
    }
    void TearDown() override {
        // Always let the GPU go, or destroying would wait for ever.
        release();
        // The device is null when the rig did not start, and the other handles are null if SetUp
        // stopped early, so each is checked before use.
        if (rig.ctx.device != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(rig.ctx.device);
            if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(rig.ctx.device, pool, nullptr);
            if (event != VK_NULL_HANDLE) vkDestroyEvent(rig.ctx.device, event, nullptr);
        }
    }
    // Has to run before the frame is submitted, since only later work waits behind the event. The
    // buffer is recorded without simultaneous use, so it must not be submitted again while it is
    // still pending.
    void block() {
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &blocker;
        ASSERT_EQ(vkQueueSubmit(rig.ctx.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    }
    // Setting an event that is already set changes nothing, so a test may call this itself and
    // TearDown can call it again.
    void release() {
        if (event != VK_NULL_HANDLE) vkSetEvent(rig.ctx.device, event);
    }

    VkEvent event = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer blocker = VK_NULL_HANDLE;
};

TEST_F(RenderVkOffscreenTimeout, AFrameNotFinishedStaysPendingAndIsNotReused) {
    using clock = std::chrono::steady_clock;
    Offscreen& t = rig.target;
    block();
    ASSERT_TRUE(t.render(rig.renderer, picture(), geometry())) << t.error;
    // Taken after render returns, so only the wait is measured. The bound of 900 ms leaves some
    // slack below the one second wait is meant to last.
    const auto start = clock::now();
    EXPECT_FALSE(t.wait());
    EXPECT_GE(clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(t.error, "the GPU did not finish the frame within a second");
    EXPECT_TRUE(t.pending) << "still the GPU's";
    // Neither records over the command buffer the GPU holds (validation
    // would stop the test) nor gives stale pixels.
    EXPECT_FALSE(t.render(rig.renderer, picture(16), geometry()));
    // The refused render must not count as a frame: only the first one was submitted.
    EXPECT_EQ(t.frames, 1u);
    EXPECT_EQ(t.pixels(), nullptr);
    EXPECT_FALSE(t.copy_to_host());
    EXPECT_EQ(t.copies, 0u);
    EXPECT_TRUE(t.pending);

    release();
    EXPECT_TRUE(rig.finish()) << t.error;
    const u32* px = t.pixels();
    ASSERT_NE(px, nullptr) << t.error;
    // Red at (16, 16) belongs to the unshifted picture; had the refused render with shift 16
    // replaced it, the square would start at x 24.
    EXPECT_EQ(px[16 * kW + 16], 0xFF0000FFu) << "the frame that was late";
    // Once the late frame is finished the target accepts work again, and (32, 16) turning red
    // shows that the new picture was really drawn.
    ASSERT_TRUE(t.render(rig.renderer, picture(16), geometry())) << t.error;
    ASSERT_TRUE(rig.finish()) << t.error;
    px = t.pixels();
    ASSERT_NE(px, nullptr) << t.error;
    EXPECT_EQ(px[16 * kW + 32], 0xFF0000FFu);
}

}  // namespace
}  // namespace orvik::render::vk::test
