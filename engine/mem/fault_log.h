#pragma once
// A bounded log of guest accesses that found nothing to serve them: one record
// per distinct address, size and direction, with a count.

#include <string>
#include <unordered_map>
#include <vector>

#include "base/types.h"

namespace orvik::mem {

struct FaultRecord {
    u32 addr = 0;
    u32 size = 0;
    bool write = false;
    u64 count = 0;
};

class FaultLog {
public:
    static constexpr size_t kMaxRecords = 4096;

    u64 total = 0;    // every access recorded
    u64 dropped = 0;  // accesses without a record because the log was full

    void record(u32 addr, u32 size, bool write);
    // Sorted by address, reads before writes at the same address.
    std::vector<FaultRecord> records() const;
    // One line per record, "0x%08x %s%u x%llu", then a line with `dropped` when not 0.
    std::string format() const;
    void clear();

private:
    static u64 key(u32 addr, u32 size, bool write) {
        return (static_cast<u64>(addr) << 8) | (static_cast<u64>(size) << 1) | (write ? 1u : 0u);
    }
    std::unordered_map<u64, FaultRecord> map_;
};

}  // namespace orvik::mem
