#pragma once
// A device for memory-map tests: records every access it receives and reads
// back a value made from the address, so a test can tell which handler and
// which device address an access reached.

#include <ostream>
#include <vector>

#include "base/types.h"
#include "mem/mmio.h"

namespace orvik::mem::test {

class RecordingDevice : public MmioHandler {
public:
    struct Access {
        u32 addr;
        u32 value;
        u32 size;
        bool write;
        bool operator==(const Access&) const = default;
        friend void PrintTo(const Access& a, std::ostream* os) {
            *os << (a.write ? "write" : "read") << a.size << " 0x" << std::hex << a.addr << " = 0x" << a.value;
        }
    };
    struct Burst {
        u32 addr;
        u32 words[8];
    };

    explicit RecordingDevice(u32 tag = 0xD0000000) : tag(tag) {}

    static u32 value_at(u32 tag, u32 addr) { return tag ^ (addr * 0x9E3779B1u); }

    u32 read(u32 addr, u32 size) override {
        accesses.push_back({addr, 0, size, false});
        return value_at(tag, addr);
    }
    void write(u32 addr, u32 value, u32 size) override { accesses.push_back({addr, value, size, true}); }
    void write_burst(u32 addr, const u32* words) override {
        if (!keep_default_burst) {
            Burst b{addr, {}};
            for (u32 i = 0; i < 8; ++i) b.words[i] = words[i];
            bursts.push_back(b);
            return;
        }
        MmioHandler::write_burst(addr, words);
    }

    u32 tag;
    bool keep_default_burst = false;  // true: bursts arrive as eight word writes
    std::vector<Access> accesses;
    std::vector<Burst> bursts;
};

}  // namespace orvik::mem::test
