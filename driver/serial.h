#pragma once
// The SH-4's serial port with FIFO as far as a guest needs it to print: the
// bytes written to the transmit FIFO are kept, and the status register
// always reads as transmission ended with the FIFO empty.

#include <string>

#include "base/types.h"
#include "mem/mmio.h"

namespace orvik::driver {

class SerialCapture : public mem::MmioHandler {
public:
    static constexpr u32 kBase = 0xFFE80000;
    static constexpr u32 kEnd = 0xFFE80028;
    static constexpr u32 kTransmit = 0x0C;  // SCFTDR, by the address's low byte
    static constexpr u32 kStatus = 0x10;    // SCFSR2
    static constexpr u32 kReady = 0x60;     // TEND and TDFE

    std::string output;

    u32 read(u32 addr, u32) override { return (addr & 0xFF) == kStatus ? kReady : 0; }
    void write(u32 addr, u32 value, u32) override {
        if ((addr & 0xFF) == kTransmit) output.push_back(static_cast<char>(value & 0xFF));
    }
};

}  // namespace orvik::driver
