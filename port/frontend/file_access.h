#pragma once
// Whole files read for the interface (images now; fonts with the text
// engine) through the interface engine's file interface, with one size cap:
// a path naming a huge file or a device that reports a huge length is
// refused before anything is allocated.

#include <cstddef>
#include <string>
#include <vector>

#include "port/types.h"
#include "rml/interfaces.h"

namespace brisandle::frontend {

inline constexpr size_t kMaxInterfaceFileSize = size_t(64) << 20;  // 64 MiB

// Opens path through files, reads it whole (its length found by seeking to
// the end) and closes it. False with the reason in error ("cannot open it",
// "it is larger than 64 MiB", "it cannot be read"), out then empty.
bool read_interface_file(Rml::FileInterface& files, const std::string& path, std::vector<u8>& out,
                         std::string& error);

}  // namespace brisandle::frontend
