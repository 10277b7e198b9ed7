// The window's life: creation of the SDL window with its Vulkan context,
// surface and per-frame objects, fullscreen, display queries and teardown.

#include <SDL_vulkan.h>

#include "render/vk/window.h"

namespace orvik::render::vk {

namespace {

std::string sdl_error(const char* what) { return std::string(what) + SDL_GetError(); }

}  // namespace

Window::~Window() { destroy(); }

u32 Window::wake_event_type() {
    // Registered, so a user of SDL's user events that registers its own
    // types never gets this one; the window's address in data1 tells it
    // from a plain SDL_USEREVENT of someone who did not register.
    static const u32 type = SDL_RegisterEvents(1);
    return type;
}

bool Window::is_wake_event(const SDL_Event& event) const {
    return event.type == wake_event_type() && event.user.data1 == this;
}

bool Window::create(const char* title, int width, int height, bool validation) {
    destroy();
    error.clear();
    main_thread_ = std::this_thread::get_id();

    // Buttons go by their place on the pad, as SDL3 names them ("a" is the
    // bottom face button on every pad), not by the letter printed on them:
    // SDL2 otherwise swaps a and b, x and y on some makers' pads.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    // Gamepads are optional: without them the keyboard still plays.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
        gamepad_init_ = true;
    } else {
        SDL_ClearError();
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = sdl_error("SDL_Init: ");
        return false;
    }
    video_init_ = true;

    sdl_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
    events = std::make_shared<EventQueue>();
    if (sdl_window == nullptr) {
        error = sdl_error("SDL_CreateWindow: ");
        return false;
    }

    unsigned count = 0;
    std::vector<const char*> extensions;
    if (SDL_Vulkan_GetInstanceExtensions(sdl_window, &count, nullptr) == SDL_TRUE) {
        extensions.resize(count);
        if (SDL_Vulkan_GetInstanceExtensions(sdl_window, &count, extensions.data()) != SDL_TRUE) count = 0;
        extensions.resize(count);
    }
    if (!ctx.create(extensions, validation)) {
        error = ctx.error;
        return false;
    }
    if (SDL_Vulkan_CreateSurface(sdl_window, ctx.instance, &surface) != SDL_TRUE) {
        surface = VK_NULL_HANDLE;
        error = sdl_error("SDL_Vulkan_CreateSurface: ");
        return false;
    }
    VkBool32 can_present = VK_FALSE;
    if (vkGetPhysicalDeviceSurfaceSupportKHR(ctx.physical_device, ctx.queue_family, surface, &can_present) !=
            VK_SUCCESS ||
        can_present != VK_TRUE) {
        error = "the graphics queue cannot present to this surface";
        return false;
    }

    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = ctx.queue_family;
    if (vkCreateCommandPool(ctx.device, &pool, nullptr, &command_pool) != VK_SUCCESS) {
        command_pool = VK_NULL_HANDLE;
        error = "vkCreateCommandPool failed for the window";
        return false;
    }
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = kFramesInFlight;
    command_buffers.assign(kFramesInFlight, VK_NULL_HANDLE);
    if (vkAllocateCommandBuffers(ctx.device, &alloc, command_buffers.data()) != VK_SUCCESS) {
        command_buffers.clear();
        error = "vkAllocateCommandBuffers failed for the window";
        return false;
    }
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VkSemaphoreCreateInfo sem_info{};
    sem_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    for (u32 i = 0; i < kFramesInFlight; ++i) {
        VkFence fence = VK_NULL_HANDLE;
        VkSemaphore sem = VK_NULL_HANDLE;
        if (vkCreateFence(ctx.device, &fence_info, nullptr, &fence) != VK_SUCCESS ||
            vkCreateSemaphore(ctx.device, &sem_info, nullptr, &sem) != VK_SUCCESS) {
            if (fence != VK_NULL_HANDLE) vkDestroyFence(ctx.device, fence, nullptr);
            error = "could not create the window's frame synchronisation";
            return false;
        }
        fences.push_back(fence);
        image_ready.push_back(sem);
    }
    frame_slot = 0;

    if (!create_swapchain()) return false;
    refresh_devices();
    set_bindings(Bindings::defaults());
    return true;
}

void Window::replace_slot_sync(u32 slot) {
    // A frame that never reached the queue leaves its fence unsignalled and
    // perhaps its acquisition semaphore signalled; both are made anew so the
    // slot can be used again.
    vkDeviceWaitIdle(ctx.device);
    vkDestroyFence(ctx.device, fences[slot], nullptr);
    vkDestroySemaphore(ctx.device, image_ready[slot], nullptr);
    fences[slot] = VK_NULL_HANDLE;
    image_ready[slot] = VK_NULL_HANDLE;
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VkSemaphoreCreateInfo sem_info{};
    sem_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    vkCreateFence(ctx.device, &fence_info, nullptr, &fences[slot]);
    vkCreateSemaphore(ctx.device, &sem_info, nullptr, &image_ready[slot]);
}

void Window::pixel_size(int& width, int& height) const {
    width = 0;
    height = 0;
    if (sdl_window != nullptr) SDL_Vulkan_GetDrawableSize(sdl_window, &width, &height);
}

void Window::set_fullscreen(bool on) {
    if (sdl_window == nullptr) return;
    if (threaded && std::this_thread::get_id() != main_thread_) {
        fullscreen = on;
        {
            std::lock_guard<std::mutex> lock(requests_mutex_);
            fullscreen_requests_.push_back(on);
        }
        // Wakes the main thread's pump at once instead of at its next
        // time-out; the pump does not queue this event.
        if (wake_event_type() != static_cast<u32>(-1)) {
            SDL_Event wake{};
            wake.type = wake_event_type();
            wake.user.windowID = SDL_GetWindowID(sdl_window);
            wake.user.data1 = this;
            SDL_PushEvent(&wake);
        }
        return;
    }
    // The desktop mode, as a borderless window over the whole display.
    if (SDL_SetWindowFullscreen(sdl_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen = on;
}

void Window::carry_out_requests() {
    std::vector<bool> requests;
    {
        std::lock_guard<std::mutex> lock(requests_mutex_);
        requests.swap(fullscreen_requests_);
    }
    if (sdl_window == nullptr) return;
    for (bool on : requests) SDL_SetWindowFullscreen(sdl_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

f32 Window::refresh_rate() const {
    if (sdl_window == nullptr) return 0.0f;
    const int display = SDL_GetWindowDisplayIndex(sdl_window);
    SDL_DisplayMode mode;
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        SDL_ClearError();
        return 0.0f;
    }
    return static_cast<f32>(mode.refresh_rate);
}

std::string Window::present_path() const { return dxgi ? dxgi->description() : "Vulkan swapchain"; }

bool Window::vblank_grid(std::chrono::steady_clock::time_point&, std::chrono::steady_clock::duration&) const {
    return false;
}

void Window::destroy() {
    if (ctx.device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(ctx.device);
        destroy_swapchain();
        dxgi.reset();
        for (VkFence f : fences) vkDestroyFence(ctx.device, f, nullptr);
        for (VkSemaphore s : image_ready) vkDestroySemaphore(ctx.device, s, nullptr);
        for (VkSemaphore s : render_done) vkDestroySemaphore(ctx.device, s, nullptr);
        for (HostBuffer& b : readback_) b.destroy();
        if (command_pool != VK_NULL_HANDLE) vkDestroyCommandPool(ctx.device, command_pool, nullptr);
    }
    fences.clear();
    image_ready.clear();
    render_done.clear();
    command_buffers.clear();
    command_pool = VK_NULL_HANDLE;
    if (surface != VK_NULL_HANDLE && ctx.instance != VK_NULL_HANDLE) vkDestroySurfaceKHR(ctx.instance, surface, nullptr);
    surface = VK_NULL_HANDLE;
    ctx.destroy();
    frame_slot = 0;
    read_requested_ = false;
    read_slot_ = -1;
    {
        std::lock_guard<std::mutex> lock(requests_mutex_);
        fullscreen_requests_.clear();
    }
    close_gamepads();
    device_names.clear();
    if (sdl_window != nullptr) {
        SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
    }
    // Only what create started: SDL counts its subsystems' users.
    if (gamepad_init_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (video_init_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    gamepad_init_ = false;
    video_init_ = false;
}

}  // namespace orvik::render::vk
