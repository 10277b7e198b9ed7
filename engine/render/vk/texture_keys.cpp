/*
 * Turns a packed sampler key into a filled VkSamplerCreateInfo, reads a millisecond threshold out
 * of text and formats the names of dumped mip levels. The three jobs share no state, and each
 * result depends on the arguments alone. The sampler part relies on the bit layout that
 * sampler_key packs, so the two must change together.
 */
#include "render/vk/texture_keys.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace orvik::render::vk {

namespace {

// The clamp test comes first, so an axis with both clamp and flip set is clamped, not mirrored.
VkSamplerAddressMode address_mode(bool repeat, bool clamp, bool flip) {
    if (!repeat || clamp) return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    return flip ? VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT : VK_SAMPLER_ADDRESS_MODE_REPEAT;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

VkSamplerCreateInfo sampler_create_info(u32 key) {
    // The key's bits by the TSP bits they came from: 0-1 filter mode
    // (13-14), 2 clamp V (15), 3 clamp U (16), 4 flip V (17), 5 flip U (18).
    const u32 filter = key & 3;
    const bool repeat = (key & 0x40) != 0;
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = filter != 0 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = info.magFilter;
    info.mipmapMode = (filter & 2) != 0 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = address_mode(repeat, (key & 0x08) != 0, (key & 0x20) != 0);
    info.addressModeV = address_mode(repeat, (key & 0x04) != 0, (key & 0x10) != 0);
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // lod_bias masks its argument to four bits, so nothing above the D adjust matters: key 0x100
    // shifts to 2, a bias of -2.
    info.mipLodBias = lod_bias(key >> 7);
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1.0f;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_ALWAYS;
    info.minLod = 0.0f;
    // Far above any real level count, so the image view's own levels set the limit.
    info.maxLod = 1000.0f;
    info.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

f64 slow_decode_threshold(const char* value) {
    if (value == nullptr || value[0] == '\0') return -1.0;
    // The leading number: a sign, digits, and a fraction; nothing else
    // (no white space, exponent, hexadecimal or infinity) counts.
    const std::string_view text(value);
    size_t end = 0;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
    const size_t digits_from = end;
    while (end < text.size() && is_digit(text[end])) ++end;
    size_t digits = end - digits_from;
    if (end < text.size() && text[end] == '.') {
        const size_t point = end++;
        while (end < text.size() && is_digit(text[end])) ++end;
        digits += end - point - 1;
        if (end - point == 1) end = point;  // "5." is 5
    }
    // Digits on both sides of the point count, so ".5" passes with one, while "-" and "." end
    // here.
    if (digits == 0) return 0.0;
    // from_chars takes no plus sign.
    const size_t from = text[0] == '+' ? 1 : 0;
    f64 number = 0.0;
    // Stopping at end makes "2e3" read as 2. A number out of range leaves the 0.0 set above.
    std::from_chars(text.data() + from, text.data() + end, number);
    return number;
}

std::string mip_dump_name(u32 address, size_t level, u32 size) {
    char name[64];
    // Address 0x1234, level 1, size 32 gives "001234_l1_32.png". The longest possible name has 45
    // characters, so 64 bytes cannot truncate it.
    std::snprintf(name, sizeof name, "%06x_l%zu_%u.png", address, level, size);
    return name;
}

}  // namespace orvik::render::vk
