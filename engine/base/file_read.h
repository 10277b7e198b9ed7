#pragma once
// Reading a whole input file (a title configuration, a disc sheet, the boot
// file, the flash image) without trusting what is at the path: only a regular
// file is read, never more than a cap, and opening never waits (a FIFO would
// block an ordinary open until something writes to it).

#include <string>
#include <vector>

#include "base/types.h"

namespace orvik {

struct FileRead {
    enum class Result {
        Ok,          // bytes holds the whole file
        Unopened,    // nothing readable at the path (missing, no permission, a folder)
        NotRegular,  // a FIFO, a device or a socket
        TooBig,      // more than the cap; nothing was kept
        Failed,      // a read error in the middle
    };
    Result result = Result::Unopened;
    std::vector<u8> bytes;
    u64 size = 0;       // the file's size as the file system gives it (Ok, TooBig)
    std::string error;  // the system's reason for Unopened and Failed
};

FileRead read_file_capped(const std::string& path, u64 cap);

}  // namespace orvik
