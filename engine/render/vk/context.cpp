/*
 * Brings Vulkan up in stages and takes it down again. Context::create lists what the instance
 * offers, plan_instance turns that into extensions, layers and flags, and once the instance exists
 * pick_device scores the devices, records the winner's abilities and opens it with one graphics
 * queue. Handles go into members as they are made, so destroy() can unwind from whichever stage
 * was reached. plan_instance, device_score and best_device make no Vulkan calls and depend on
 * their arguments alone. The message hook is shared by all contexts.
 */
#include "render/vk/context.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace orvik::render::vk {

namespace {

// Atomic because debug_callback runs on whichever thread made the Vulkan call, possibly while
// another thread sets the hook.
std::atomic<MessageHook> g_message_hook{nullptr};

bool offers_extension(std::span<const VkExtensionProperties> offered, const char* name) {
    for (const VkExtensionProperties& e : offered) {
        if (std::strcmp(e.extensionName, name) == 0) return true;
    }
    return false;
}

bool offers_layer(std::span<const VkLayerProperties> offered, const char* name) {
    for (const VkLayerProperties& l : offered) {
        if (std::strcmp(l.layerName, name) == 0) return true;
    }
    return false;
}

// Vulkan's two-call pattern: the first call gives the count, the second fills the array. The
// second may write fewer entries and lowers count to match, so the resize drops the unused tail.
std::vector<VkExtensionProperties> instance_extensions() {
    u32 count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> out(count);
    if (count != 0) vkEnumerateInstanceExtensionProperties(nullptr, &count, out.data());
    out.resize(count);
    return out;
}

std::vector<VkLayerProperties> instance_layers() {
    u32 count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> out(count);
    if (count != 0) vkEnumerateInstanceLayerProperties(&count, out.data());
    out.resize(count);
    return out;
}

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

}  // namespace

// The release store pairs with the acquire load in debug_callback, so what the caller prepared
// before installing the hook is visible to it. Null turns the hook off.
void set_message_hook(MessageHook hook) { g_message_hook.store(hook, std::memory_order_release); }

InstancePlan plan_instance(const std::vector<const char*>& requested,
                           std::span<const VkExtensionProperties> offered_extensions,
                           std::span<const VkLayerProperties> offered_layers, bool validation) {
    InstancePlan plan;
    // Copies the pointers, not the text: the caller's strings must live until vkCreateInstance has
    // returned.
    plan.extensions = requested;
    // Loaders that hide portability drivers (a Vulkan-on-Metal layer) list
    // them only when asked to; harmless where every driver is conformant.
    if (offers_extension(offered_extensions, VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME)) {
        plan.extensions.push_back(VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME);
        // The flag is valid only with the extension enabled, so the two are set together.
        plan.flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
    }
    // Without debug utils there would be no way to hear the layer, so
    // neither it nor a messenger is used.
    if (validation && offers_extension(offered_extensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
        plan.extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        // A missing layer is left out, since naming it would make vkCreateInstance fail; the
        // messenger is still planned.
        if (offers_layer(offered_layers, kValidationLayer)) plan.layers.push_back(kValidationLayer);
        plan.messenger = true;
    }
    return plan;
}

int device_score(VkPhysicalDeviceType type, bool fragment_stores_and_atomics) {
    int score = 4;
    if (type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
        score = 6;
    } else if (type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU) {
        score = 5;
    }
    // The penalty of 4 is wider than the gap of 2 between the types, so the feature outranks the
    // type: a discrete device without it gets 6 - 4 = 2, while even a software device with it gets
    // 4.
    return fragment_stores_and_atomics ? score : score - 4;
}

size_t best_device(std::span<const int> scores) {
    size_t best = 0;
    for (size_t i = 1; i < scores.size(); ++i) {
        // Strictly greater, so scores of 5, 6, 6 give index 1.
        if (scores[i] > scores[best]) best = i;
    }
    return best;
}

bool Context::create(const std::vector<const char*>& extensions, bool validation) {
    // Lets a context be created again; without it the old instance and device would leak when
    // their handles are overwritten.
    destroy();
    error.clear();
    const std::vector<VkExtensionProperties> offered = instance_extensions();
    std::vector<VkLayerProperties> layers;
    // The same condition as in plan_instance, so the layers are listed just when the plan will
    // look at them.
    if (validation && offers_extension(offered, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) layers = instance_layers();
    const InstancePlan plan = plan_instance(extensions, offered, layers, validation);

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "orvik-recomp";
    app.applicationVersion = 0;
    app.pEngineName = nullptr;
    app.engineVersion = 0;
    app.apiVersion = VK_API_VERSION_1_1;

    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.flags = plan.flags;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<u32>(plan.extensions.size());
    info.ppEnabledExtensionNames = plan.extensions.data();
    info.enabledLayerCount = static_cast<u32>(plan.layers.size());
    info.ppEnabledLayerNames = plan.layers.data();
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) {
        instance = VK_NULL_HANDLE;
        error = "vkCreateInstance failed (no Vulkan driver?)";
        return false;
    }

    if (plan.messenger) {
        // An extension function has to be looked up through the instance; null means it is not
        // available, and creation goes on without a messenger.
        auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
        if (create_messenger != nullptr) {
            VkDebugUtilsMessengerCreateInfoEXT m{};
            m.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
            // Verbose and info messages are not asked for, in line with the threshold in
            // debug_callback.
            m.messageSeverity =
                VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
            m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
            m.pfnUserCallback = &Context::debug_callback;
            // A missing messenger only costs the messages.
            if (create_messenger(instance, &m, nullptr, &messenger) != VK_SUCCESS) messenger = VK_NULL_HANDLE;
        }
    }

    // The instance and perhaps a messenger exist by now, so a failure has to be unwound here;
    // pick_device itself leaves them standing.
    if (!pick_device()) {
        const std::string reason = error;
        destroy();
        error = reason;
        return false;
    }
    return true;
}

bool Context::pick_device() {
    u32 count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count != 0) vkEnumeratePhysicalDevices(instance, &count, devices.data());
    devices.resize(count);
    if (devices.empty()) {
        error = "no Vulkan device";
        return false;
    }

    // Kept parallel to devices, so the index from best_device picks from both. The list cannot be
    // empty after the check above.
    std::vector<int> scores;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties props;
        VkPhysicalDeviceFeatures features;
        vkGetPhysicalDeviceProperties(d, &props);
        vkGetPhysicalDeviceFeatures(d, &features);
        scores.push_back(device_score(props.deviceType, features.fragmentStoresAndAtomics == VK_TRUE));
    }
    physical_device = devices[best_device(scores)];

    VkPhysicalDeviceProperties props;
    VkPhysicalDeviceFeatures features;
    vkGetPhysicalDeviceProperties(physical_device, &props);
    vkGetPhysicalDeviceFeatures(physical_device, &features);
    device_name = props.deviceName;
    max_image_dimension = props.limits.maxImageDimension2D;
    fragment_stores_and_atomics = features.fragmentStoresAndAtomics == VK_TRUE;
    independent_blend = features.independentBlend == VK_TRUE;
    sampler_anisotropy = features.samplerAnisotropy == VK_TRUE;

    u32 ext_count = 0;
    vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &ext_count, nullptr);
    std::vector<VkExtensionProperties> device_extensions(ext_count);
    if (ext_count != 0) {
        vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &ext_count, device_extensions.data());
    }
    device_extensions.resize(ext_count);
    shader_interlock = offers_extension(device_extensions, VK_EXT_FRAGMENT_SHADER_INTERLOCK_EXTENSION_NAME);

    // The swapchain extension is required without looking for it: a device that lacks it fails in
    // vkCreateDevice.
    std::vector<const char*> enabled = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    // A portability driver must have its subset enabled when it lists it.
    if (offers_extension(device_extensions, "VK_KHR_portability_subset")) {
        enabled.push_back("VK_KHR_portability_subset");
    }

    u32 family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    if (family_count != 0) vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, families.data());
    bool found = false;
    // A graphics family also accepts transfer commands, so one queue serves both. With a
    // transfer-only family 0 and a graphics family 1, queue_family becomes 1.
    for (u32 i = 0; i < family_count; ++i) {
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
            queue_family = i;
            found = true;
            break;
        }
    }
    if (!found) {
        error = "no graphics queue";
        return false;
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;

    // Copied from what the device reports, because asking for a feature it lacks makes
    // vkCreateDevice fail. Features not copied here stay off, so a shader or pipeline that needs
    // another one needs a line here too.
    VkPhysicalDeviceFeatures enable{};
    enable.fragmentStoresAndAtomics = features.fragmentStoresAndAtomics;
    enable.independentBlend = features.independentBlend;
    enable.samplerAnisotropy = features.samplerAnisotropy;

    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue_info;
    info.enabledExtensionCount = static_cast<u32>(enabled.size());
    info.ppEnabledExtensionNames = enabled.data();
    info.pEnabledFeatures = &enable;
    if (vkCreateDevice(physical_device, &info, nullptr, &device) != VK_SUCCESS) {
        device = VK_NULL_HANDLE;
        error = "vkCreateDevice failed";
        return false;
    }
    // Index 0 is the one queue requested above. It belongs to the device and is never destroyed by
    // itself.
    vkGetDeviceQueue(device, queue_family, 0, &queue);
    return true;
}

// The device must be idle before it is destroyed, and both device and messenger must go before the
// instance. Objects made from this device have to be destroyed by their owners before this call.
void Context::destroy() {
    if (device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device);
        vkDestroyDevice(device, nullptr);
        device = VK_NULL_HANDLE;
    }
    if (messenger != VK_NULL_HANDLE && instance != VK_NULL_HANDLE) {
        auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy_messenger != nullptr) destroy_messenger(instance, messenger, nullptr);
    }
    messenger = VK_NULL_HANDLE;
    if (instance != VK_NULL_HANDLE) {
        vkDestroyInstance(instance, nullptr);
        instance = VK_NULL_HANDLE;
    }
    // These two were never created, only obtained from the instance and the device, so they are
    // just forgotten. The recorded features, device_name and error keep their values.
    physical_device = VK_NULL_HANDLE;
    queue = VK_NULL_HANDLE;
}

VkBool32 VKAPI_CALL Context::debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                            VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT* data,
                                            void*) {
    // Severity bits grow with gravity, so one comparison covers warnings and errors.
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        // The text is never null, so neither the print nor the hook has to check.
        const char* text = data != nullptr && data->pMessage != nullptr ? data->pMessage : "";
        std::fprintf(stderr, "vulkan: %s\n", text);
        // Loaded once into a local, so a hook cleared by another thread between test and call
        // cannot lead to a call through null.
        if (MessageHook hook = g_message_hook.load(std::memory_order_acquire)) hook(text);
    }
    return VK_FALSE;
}

}  // namespace orvik::render::vk
