// Host buffers, attachment images and memory types on a real device, and
// the harness's own promise: a synchronization hazard is reported.

#include <gtest/gtest.h>

#include <cstring>

#include "render/vk/buffers.h"
#include "tests/support/gpu_test.h"

namespace orvik::render::vk {
namespace {

namespace gpu = ::orvik::test;

// Exercises host-visible buffers, attachment images and memory-type lookup against a real Vulkan
// device, then checks that validation output reaches the test. Each test gets a fresh context from
// SetUp and passes it to the helpers, which build their objects on its device. The buffer and
// image tests run create, re-create and destroy in sequence, comparing handles and sizes after the
// steps. The last test records commands by hand and reads back what validation said about them.
class RenderVkBuffers : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use ctx without
    // checking it again.
    void SetUp() override { ASSERT_TRUE(ctx.create({VK_KHR_SURFACE_EXTENSION_NAME}, true)) << ctx.error; }
    // Being a fixture member, it outlives the buffers and images declared inside a test body.
    Context ctx;
};

TEST_F(RenderVkBuffers, HostBuffersGrowAndNeverShrink) {
    HostBuffer b;
    // Nothing asked, nothing made.
    ASSERT_TRUE(b.ensure(ctx, 0, VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
    EXPECT_EQ(b.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(b.capacity, 0u);
    b.write("x", 1, 0);  // nothing mapped: nothing happens

    ASSERT_TRUE(b.ensure(ctx, 1000, VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
    ASSERT_NE(b.mapped, nullptr);
    EXPECT_EQ(b.capacity, 1000u);
    EXPECT_EQ(b.device, ctx.device);
    const char text[] = "kept across a smaller ensure";
    // The arguments are source, length and offset. sizeof counts the terminating zero, so 29 bytes
    // land at offsets 100 to 128, well inside the 1000.
    b.write(text, sizeof text, 100);
    const VkBuffer first = b.buffer;
    void* const mapping = b.mapped;

    // Smaller: the same buffer, mapping and contents.
    ASSERT_TRUE(b.ensure(ctx, 10, VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
    EXPECT_EQ(b.buffer, first);
    EXPECT_EQ(b.mapped, mapping);
    EXPECT_EQ(b.capacity, 1000u);
    EXPECT_EQ(std::memcmp(static_cast<char*>(b.mapped) + 100, text, sizeof text), 0);
    b.write(nullptr, 0, 0);  // length 0: nothing

    // Larger: a new buffer of exactly that size.
    ASSERT_TRUE(b.ensure(ctx, 1 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT));
    // The capacity is the requested 1048576 bytes, with no rounding up and no growth factor.
    EXPECT_EQ(b.capacity, 1u << 20);
    ASSERT_NE(b.mapped, nullptr);
    std::memset(b.mapped, 0xA5, 1 << 20);  // all of it is mapped

    b.destroy();
    // The second call must find nothing left to release, so destroy can be repeated.
    b.destroy();
    EXPECT_EQ(b.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(b.mapped, nullptr);
    EXPECT_EQ(b.capacity, 0u);
    EXPECT_EQ(b.device, VK_NULL_HANDLE);
}

TEST_F(RenderVkBuffers, AttachmentImagesAndMemoryTypes) {
    AttachmentImage depth;
    const VkFormat format = pick_depth_format(ctx.physical_device);
    ASSERT_NE(format, VK_FORMAT_UNDEFINED);
    // Asking for both aspects means the picked format has to carry stencil as well as depth.
    ASSERT_TRUE(depth.create(ctx, format, {64, 32}, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                             VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
    EXPECT_NE(depth.image, VK_NULL_HANDLE);
    EXPECT_NE(depth.view, VK_NULL_HANDLE);
    EXPECT_NE(depth.memory, VK_NULL_HANDLE);

    AttachmentImage colour;
    ASSERT_TRUE(colour.create(ctx, VK_FORMAT_R8G8B8A8_UNORM, {16, 16},
                              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                              VK_IMAGE_ASPECT_COLOR_BIT));
    // Created again: the old one goes first.
    ASSERT_TRUE(colour.create(ctx, VK_FORMAT_R8G8B8A8_UNORM, {32, 8}, VK_IMAGE_USAGE_SAMPLED_BIT,
                              VK_IMAGE_ASPECT_COLOR_BIT));
    colour.destroy();
    colour.destroy();
    EXPECT_EQ(colour.image, VK_NULL_HANDLE);
    EXPECT_EQ(colour.view, VK_NULL_HANDLE);

    // No allowed type, or flags no type has.
    EXPECT_EQ(find_memory_type(ctx.physical_device, 0, 0), kNoMemoryType);
    // With every type allowed and no flags required, the search stops at index 0.
    EXPECT_EQ(find_memory_type(ctx.physical_device, 0xFFFFFFFF, 0), 0u);
    // This expectation depends on the device offering no protected memory type.
    EXPECT_EQ(find_memory_type(ctx.physical_device, 0xFFFFFFFF, VK_MEMORY_PROPERTY_PROTECTED_BIT), kNoMemoryType);
    VkPhysicalDeviceMemoryProperties props;
    vkGetPhysicalDeviceMemoryProperties(ctx.physical_device, &props);
    const u32 host = find_memory_type(ctx.physical_device, 0xFFFFFFFF,
                                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    // Must hold before host is used as a shift count below; Vulkan has at most 32 memory types, so
    // it is then 31 or less.
    ASSERT_LT(host, props.memoryTypeCount);
    // The first such type: masking it out finds a later one or none.
    const u32 later = find_memory_type(ctx.physical_device, ~((2u << host) - 1),
                                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    EXPECT_TRUE(later == kNoMemoryType || later > host);
}

TEST_F(RenderVkBuffers, TheHarnessHearsASynchronizationHazard) {
    // Two transfers into one buffer with no barrier between them: only
    // synchronization validation reports this.
    HostBuffer b;
    // vkCmdFillBuffer requires the transfer destination usage.
    ASSERT_TRUE(b.ensure(ctx, 256, VK_BUFFER_USAGE_TRANSFER_DST_BIT));
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool_info.queueFamilyIndex = ctx.queue_family;
    VkCommandPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateCommandPool(ctx.device, &pool_info, nullptr, &pool), VK_SUCCESS);
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateCommandBuffers(ctx.device, &alloc, &cb), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(cb, &begin);
    // Declared outside the block so the messages outlive the capture.
    std::vector<std::string> messages;
    {
        // The scope covers just the two fills, and the command buffer is never submitted: the
        // hazard has to be reported while recording.
        gpu::ValidationCapture capture;
        vkCmdFillBuffer(cb, b.buffer, 0, 256, 1);
        // Writes the same 256 bytes as the fill above; the overlap makes the hazard, not the
        // differing values.
        vkCmdFillBuffer(cb, b.buffer, 0, 256, 2);
        messages = capture.messages();
    }
    vkEndCommandBuffer(cb);
    // Frees the command buffer too, and comes before the assertions so that a failing one cannot
    // leave the pool behind.
    vkDestroyCommandPool(ctx.device, pool, nullptr);
    // Fatal, because the next line indexes the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("SYNC-HAZARD-WRITE-AFTER-WRITE"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace orvik::render::vk
