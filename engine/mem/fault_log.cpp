/*
 * Counts accesses in a hash map, one record per distinct access, and copies the records out and
 * sorts them only when a report is wanted.
 */
#include "mem/fault_log.h"

#include <algorithm>
#include <tuple>

#include "base/hex.h"

namespace orvik::mem {

void FaultLog::record(u32 addr, u32 size, bool write) {
    ++total;
    const u64 k = key(addr, size, write);
    if (auto it = map_.find(k); it != map_.end()) {
        ++it->second.count;
        return;
    }
    // The lookup comes first, so a full log still counts repeats of what it holds and turns away
    // only new keys.
    if (map_.size() >= kMaxRecords) {
        ++dropped;
        return;
    }
    map_.emplace(k, FaultRecord{addr, size, write, 1});
}

std::vector<FaultRecord> FaultLog::records() const {
    std::vector<FaultRecord> out;
    out.reserve(map_.size());
    for (const auto& [k, r] : map_) out.push_back(r);
    // The three fields compared are those that make up the key, so no two records tie and the hash
    // map's order never shows.
    std::sort(out.begin(), out.end(), [](const FaultRecord& a, const FaultRecord& b) {
        return std::tie(a.addr, a.write, a.size) < std::tie(b.addr, b.write, b.size);
    });
    return out;
}

std::string FaultLog::format() const {
    std::string out;
    for (const FaultRecord& r : records()) {
        out += orvik::format("0x%08x %s%u x%llu\n", r.addr, r.write ? "w" : "r", r.size,
                             static_cast<unsigned long long>(r.count));
    }
    if (dropped != 0) {
        out += orvik::format("(%llu more unique faults not recorded)\n", static_cast<unsigned long long>(dropped));
    }
    return out;
}

void FaultLog::clear() {
    map_.clear();
    total = 0;
    dropped = 0;
}

}  // namespace orvik::mem
