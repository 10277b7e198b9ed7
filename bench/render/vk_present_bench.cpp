// Clearing and presenting a 640 x 480 window: through the game window, and
// through a bare Vulkan loop written straight against the API (one colour
// attachment, two frames in flight, the same present mode), in the same run
// on the same private X server and software device. The window should stay
// close to the bare loop: its own work per frame is two fence operations,
// one command buffer and the size check.

#include <SDL.h>
#include <SDL_vulkan.h>
#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/vk/window.h"
#include "tests/support/gpu_env.h"

namespace {

using namespace orvik;

// Times how fast a 640 x 480 window can be cleared and presented, once through Window and once
// through the hand-written Bare. Both benchmarks call environment_ready, build their window, run
// 30 untimed frames and then time one frame per iteration. Both record their pass with
// record_clear, so the recorded work differs only in the number of clear values. Bare::create must
// succeed before frame is called, and frame takes turns between two slots, each with its own
// fence, command buffer and acquire semaphore. A run that reaches its loop waits for the device to
// go idle before its objects are destroyed.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Starts the test environment on the first call and keeps the outcome, so a later benchmark
// neither starts it twice nor retries a failed start. env is static to stay up for the rest of the
// process, and stands before started because that initialiser uses it.
bool environment_ready() {
    static test::GpuEnvironment env;
    static const bool started = [] {
        std::string error;
        if (!env.start(error)) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            return false;
        }
        return true;
    }();
    return started;
}

// Records a pass with no draws: its whole effect is the clear as the pass begins. cb must already
// be recording. clears must cover the pass's attachments and be at most 2, the size of values;
// Window's pass takes 2 and Bare's takes 1.
void record_clear(VkCommandBuffer cb, VkRenderPass pass, VkFramebuffer framebuffer, VkExtent2D extent, u32 clears,
                  u64 frame) {
    std::array<VkClearValue, 2> values{};
    // The red level follows the frame number and wraps: frame 0 gives 0, frame 51 gives 0.2, frame
    // 255 gives 1 and frame 256 is back at 0.
    const float shade = static_cast<float>(frame % 256) / 255.0f;
    values[0].color = {{shade, 0.25f, 0.5f, 1.0f}};
    values[1].depthStencil = {0.0f, 0};
    VkRenderPassBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    info.renderPass = pass;
    info.framebuffer = framebuffer;
    info.renderArea = {{0, 0}, extent};
    info.clearValueCount = clears;
    info.pClearValues = values.data();
    vkCmdBeginRenderPass(cb, &info, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdEndRenderPass(cb);
}

// One iteration is a whole window frame plus the event poll. A frame that cannot begin or end
// rebuilds the swapchain inside the timed region and still counts as an iteration.
void BM_WindowClearPresent(benchmark::State& state) {
    if (!environment_ready()) {
        state.SkipWithError("no X server");
        return;
    }
    render::vk::Window w;
    w.present_mode = 2;  // immediate: as fast as the device goes
    if (!w.create("orvik bench", kWidth, kHeight, false)) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    u64 frame = 0;
    auto one = [&] {
        u32 image = 0;
        VkCommandBuffer cb = VK_NULL_HANDLE;
        // Without a begun frame there is no image to draw into, so the frame is dropped and the
        // shade does not advance.
        if (!w.begin_frame(image, cb)) {
            w.recreate_swapchain();
            return;
        }
        record_clear(cb, w.render_pass, w.framebuffers[image], w.extent, 2, frame++);
        if (!w.end_frame(image)) w.recreate_swapchain();
    };
    // These frames run before timing starts, so first-use costs stay out of the figures and the
    // frames in flight are already filled.
    for (int i = 0; i < 30; ++i) one();
    for (auto _ : state) {
        one();
        w.poll();
    }
    // The last frames may still be running when the loop ends, and must finish before w is
    // destroyed on return. The wait comes after the timed loop, so it is not measured.
    vkDeviceWaitIdle(w.ctx.device);
    // Iterations divided by elapsed time: 1500 frames in 3 seconds show as 500.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall-clock time is needed because the software device and the X server work outside this thread,
// whose own CPU time would miss them.
BENCHMARK(BM_WindowClearPresent)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// The reference: the least a program must do to clear and present.
struct Bare {
    SDL_Window* window = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice gpu = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkRenderPass pass = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkExtent2D extent{};
    std::vector<VkImage> images;
    std::vector<VkImageView> views;
    std::vector<VkFramebuffer> framebuffers;
    // Signalled by the submit and waited on by the present. A slot's fence does not tell when the
    // present has finished with its semaphore, so the semaphore goes with the image and is used
    // again only once that image has been acquired anew.
    std::vector<VkSemaphore> done;  // per image
    std::array<VkCommandBuffer, 2> cbs{};
    std::array<VkFence, 2> fences{};
    // Handed to the acquire call before the image index is known, so it can only be chosen by
    // slot.
    std::array<VkSemaphore, 2> ready{};

    // Builds all that frame uses and returns false when a checked step fails. Handles not reached
    // stay null, which the destructor accepts, so the caller has nothing to undo.
    bool create() {
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        window = SDL_CreateWindow("bare bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                  SDL_WINDOW_VULKAN);
        if (window == nullptr) return false;
        unsigned count = 0;
        // The first call gets the count and the second fills the names. The window has to exist by
        // now, and the instance must be created with these extensions or no surface can be made
        // for it.
        SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr);
        std::vector<const char*> extensions(count);
        SDL_Vulkan_GetInstanceExtensions(window, &count, extensions.data());
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo ii{};
        ii.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        ii.pApplicationInfo = &app;
        ii.enabledExtensionCount = count;
        ii.ppEnabledExtensionNames = extensions.data();
        if (vkCreateInstance(&ii, nullptr, &instance) != VK_SUCCESS) return false;
        if (SDL_Vulkan_CreateSurface(window, instance, &surface) != SDL_TRUE) return false;
        // Goes in as the room available, so one device at most is written to gpu. The same
        // variable later holds the number of swapchain images.
        u32 n = 1;
        vkEnumeratePhysicalDevices(instance, &n, &gpu);
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo qi{};
        qi.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        qi.queueFamilyIndex = 0;
        qi.queueCount = 1;
        qi.pQueuePriorities = &priority;
        const char* swapchain_ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
        VkDeviceCreateInfo di{};
        di.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        di.queueCreateInfoCount = 1;
        di.pQueueCreateInfos = &qi;
        di.enabledExtensionCount = 1;
        di.ppEnabledExtensionNames = &swapchain_ext;
        if (vkCreateDevice(gpu, &di, nullptr, &device) != VK_SUCCESS) return false;
        vkGetDeviceQueue(device, 0, 0, &queue);

        VkSurfaceCapabilitiesKHR caps;
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu, surface, &caps);
        extent = caps.currentExtent;
        VkSwapchainCreateInfoKHR si{};
        si.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
        si.surface = surface;
        si.minImageCount = caps.minImageCount + 1;
        si.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
        si.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
        si.imageExtent = extent;
        si.imageArrayLayers = 1;
        si.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        si.preTransform = caps.currentTransform;
        si.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        si.presentMode = VK_PRESENT_MODE_IMMEDIATE_KHR;
        si.clipped = VK_TRUE;
        if (vkCreateSwapchainKHR(device, &si, nullptr, &swapchain) != VK_SUCCESS) return false;
        // The driver may create more images than minImageCount asks for, so the real count is read
        // back; views, framebuffers and done semaphores follow it.
        vkGetSwapchainImagesKHR(device, swapchain, &n, nullptr);
        images.resize(n);
        vkGetSwapchainImagesKHR(device, swapchain, &n, images.data());

        VkAttachmentDescription colour{};
        colour.format = VK_FORMAT_B8G8R8A8_UNORM;
        colour.samples = VK_SAMPLE_COUNT_1_BIT;
        colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // The old contents may be thrown away since the pass clears the image. The final layout is
        // the one presenting needs, so frame records no barrier of its own.
        colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        colour.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription sub{};
        sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        sub.colorAttachmentCount = 1;
        sub.pColorAttachments = &ref;
        // The submit waits for the acquired image at the colour output stage. This dependency
        // makes the pass's first layout change wait at that stage too; without it the change could
        // happen before the image is available.
        VkSubpassDependency dep{};
        dep.srcSubpass = VK_SUBPASS_EXTERNAL;
        dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        VkRenderPassCreateInfo ri{};
        ri.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        ri.attachmentCount = 1;
        ri.pAttachments = &colour;
        ri.subpassCount = 1;
        ri.pSubpasses = &sub;
        ri.dependencyCount = 1;
        ri.pDependencies = &dep;
        vkCreateRenderPass(device, &ri, nullptr, &pass);
        VkSemaphoreCreateInfo semi{};
        semi.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        for (VkImage image : images) {
            VkImageViewCreateInfo vi{};
            vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
            vi.image = image;
            vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
            vi.format = VK_FORMAT_B8G8R8A8_UNORM;
            vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            VkImageView view;
            vkCreateImageView(device, &vi, nullptr, &view);
            views.push_back(view);
            VkFramebufferCreateInfo fi{};
            fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
            fi.renderPass = pass;
            fi.attachmentCount = 1;
            fi.pAttachments = &view;
            fi.width = extent.width;
            fi.height = extent.height;
            fi.layers = 1;
            VkFramebuffer fb;
            vkCreateFramebuffer(device, &fi, nullptr, &fb);
            framebuffers.push_back(fb);
            VkSemaphore s;
            vkCreateSemaphore(device, &semi, nullptr, &s);
            done.push_back(s);
        }
        VkCommandPoolCreateInfo pi{};
        pi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Lets frame reset one slot's command buffer while the other slot's may still be
        // executing.
        pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        vkCreateCommandPool(device, &pi, nullptr, &pool);
        VkCommandBufferAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        ai.commandPool = pool;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 2;
        vkAllocateCommandBuffers(device, &ai, cbs.data());
        VkFenceCreateInfo fi{};
        fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        // Created signalled because frame begins by waiting on its slot's fence. Unsignalled, the
        // first use of each slot would wait forever.
        fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        for (int i = 0; i < 2; ++i) {
            vkCreateFence(device, &fi, nullptr, &fences[i]);
            vkCreateSemaphore(device, &semi, nullptr, &ready[i]);
        }
        return true;
    }

    // Draws and presents one frame. slot must be 0 or 1 and picks the objects to reuse; n only
    // sets the shade. The acquired image has its own index, which need not equal slot.
    void frame(u32 slot, u64 n) {
        // Once this returns, the slot's previous submission is done, so its command buffer can be
        // reset and its acquire semaphore has been waited on.
        vkWaitForFences(device, 1, &fences[slot], VK_TRUE, UINT64_MAX);
        u32 image = 0;
        vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, ready[slot], VK_NULL_HANDLE, &image);
        vkResetFences(device, 1, &fences[slot]);
        VkCommandBuffer cb = cbs[slot];
        vkResetCommandBuffer(cb, 0);
        VkCommandBufferBeginInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &bi);
        record_clear(cb, pass, framebuffers[image], extent, 1, n);
        vkEndCommandBuffer(cb);
        const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &ready[slot];
        // Only colour output is held back until the image is available; earlier stages may run
        // ahead.
        submit.pWaitDstStageMask = &stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cb;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &done[image];
        vkQueueSubmit(queue, 1, &submit, fences[slot]);
        VkPresentInfoKHR present{};
        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &done[image];
        present.swapchainCount = 1;
        present.pSwapchains = &swapchain;
        present.pImageIndices = &image;
        vkQueuePresentKHR(queue, &present);
    }

    // Also runs after a create that failed part of the way. Vulkan's destroy calls ignore null
    // handles, so only the device and instance need a test before they are used.
    ~Bare() {
        if (device != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(device);
            for (int i = 0; i < 2; ++i) {
                vkDestroyFence(device, fences[i], nullptr);
                vkDestroySemaphore(device, ready[i], nullptr);
            }
            for (VkSemaphore s : done) vkDestroySemaphore(device, s, nullptr);
            // Frees both command buffers along with the pool.
            vkDestroyCommandPool(device, pool, nullptr);
            for (VkFramebuffer f : framebuffers) vkDestroyFramebuffer(device, f, nullptr);
            for (VkImageView v : views) vkDestroyImageView(device, v, nullptr);
            vkDestroyRenderPass(device, pass, nullptr);
            // The swapchain owns its images, so only their views are destroyed by hand, and before
            // it. The surface must outlast the swapchain, and the instance the surface.
            vkDestroySwapchainKHR(device, swapchain, nullptr);
            vkDestroyDevice(device, nullptr);
        }
        if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance, surface, nullptr);
        if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

void BM_BareClearPresent(benchmark::State& state) {
    if (!environment_ready()) {
        state.SkipWithError("no X server");
        return;
    }
    Bare bare;
    if (!bare.create()) {
        state.SkipWithError("the bare loop could not be set up");
        return;
    }
    u64 n = 0;
    // n carries on from here into the timed loop, so the slots keep alternating: frame 29 uses
    // slot 1 and the first timed frame, 30, uses slot 0.
    for (int i = 0; i < 30; ++i, ++n) bare.frame(static_cast<u32>(n % 2), n);
    for (auto _ : state) {
        bare.frame(static_cast<u32>(n % 2), n);
        ++n;
        SDL_Event e;
        // Empties the event queue in the timed region, as the counterpart of Window's poll.
        while (SDL_PollEvent(&e) == 1) {
        }
    }
    vkDeviceWaitIdle(bare.device);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareClearPresent)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

}  // namespace
