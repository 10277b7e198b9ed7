#pragma once
// The program's one Vulkan instance, physical device, logical device and
// graphics queue. Every other Vulkan object (window, presenters, renderer,
// texture cache, off-screen targets) is created from it; the game window
// holds it by value.

#include <vulkan/vulkan.h>

#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::render::vk {

class Context {
public:
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;  // graphics, transfers and presentation
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    u32 queue_family = 0;  // the first family with the graphics bit

    // Recorded from the chosen device; the three features are also enabled
    // on the device when it has them.
    bool fragment_stores_and_atomics = false;
    bool shader_interlock = false;  // lists VK_EXT_fragment_shader_interlock (not enabled)
    bool independent_blend = false;
    bool sampler_anisotropy = false;
    u32 max_image_dimension = 0;  // maxImageDimension2D
    std::string device_name;
    std::string error;  // the text of the last failure

    Context() = default;
    ~Context() { destroy(); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Instance and device. extensions are the instance extensions the caller
    // needs (SDL's for its surfaces); validation asks for the validation
    // layer and a messenger, both only when the instance offers debug utils.
    // On false error holds the reason and nothing stays created.
    bool create(const std::vector<const char*>& extensions, bool validation);
    bool pick_device();
    // Safe to call twice.
    void destroy();

    // The messenger's callback: warnings and errors go to standard error as
    // "vulkan: " and the message. Never aborts the call that caused them.
    static VkBool32 VKAPI_CALL debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                              VkDebugUtilsMessageTypeFlagsEXT types,
                                              const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);
};

// Called with the text of every message debug_callback prints, after
// printing it, on the thread that caused the message; none by default. The
// GPU tests install one that fails the test.
using MessageHook = void (*)(const char* message);
void set_message_hook(MessageHook hook);

// What Context::create asks of the instance, decided from what it offers.
// offered_layers is only looked at when validation is asked for and debug
// utils is offered.
struct InstancePlan {
    std::vector<const char*> extensions;
    std::vector<const char*> layers;
    VkInstanceCreateFlags flags = 0;
    bool messenger = false;
};
InstancePlan plan_instance(const std::vector<const char*>& requested,
                           std::span<const VkExtensionProperties> offered_extensions,
                           std::span<const VkLayerProperties> offered_layers, bool validation);

// A device's score: 6 discrete, 5 integrated, 4 any other type, each 4 less
// without fragmentStoresAndAtomics (the renderer's order-independent paths
// need it, so a discrete device without it loses to an integrated one).
int device_score(VkPhysicalDeviceType type, bool fragment_stores_and_atomics);
// Index of the first strictly highest score: a tie goes to the device
// enumerated first. 0 for an empty list.
size_t best_device(std::span<const int> scores);

}  // namespace orvik::render::vk
