/*
 * Builds the device-information reply by appending fields in order; nothing records offsets, so
 * the order and widths of the calls are the layout: 4 + 12 + 2 + 30 + 60 + 4 = 112 bytes.
 */
#include "maple/device.h"

namespace orvik::maple {

namespace {

constexpr std::string_view kLicence = "Produced By or Under License From TARV ENTERPRISES,LTD.";

}  // namespace

void Payload::str(std::string_view text, std::size_t n) {
    // No terminator is written, and a text of n characters or more gets no blanks.
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(i < text.size() ? static_cast<orvik::u8>(text[i]) : 0x20);
}

void write_device_info(Payload& out, const DeviceInfo& info, bool extended) {
    out.u32(info.functions);
    for (u32 word : info.definitions) out.u32(word);
    out.u8(0xFF);  // region: every region
    out.u8(0);     // connector direction
    out.str(info.name, 30);
    out.str(kLicence, 60);
    out.u16(info.standby_current);
    out.u16(info.max_current);
    if (!extended) return;
    out.str(info.version, 80);
    while (out.bytes.size() % 4 != 0) out.u8(0);
}

}  // namespace orvik::maple
