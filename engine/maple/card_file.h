#pragma once
// Writing a memory-card image file so that a crash, a kill or a full disk in
// the middle of a save never costs the saves already on the card: the new
// image goes to a temporary file in the same folder, reaches the disk, and
// only then takes the old file's name in one rename. At every moment the name
// holds the whole old image or the whole new one.

#include <span>
#include <string>

#include "base/types.h"

namespace orvik::maple {

// Replaces the file at path with bytes. A symbolic link at path is followed
// to the file it names, which is the one replaced (the link stays); the new
// file keeps the old one's permission bits. When no file exists there yet,
// one is made. On failure the file at path is untouched, no temporary file
// is left behind and error says what went wrong, naming the file.
bool replace_file(const std::string& path, std::span<const u8> bytes, std::string& error);

// Makes a new file at path holding bytes, failing when anything (a file, a
// folder, a link, even a dangling one) already has that name: an existing
// file is never overwritten. The file appears whole or not at all.
bool create_file(const std::string& path, std::span<const u8> bytes, std::string& error);

}  // namespace orvik::maple
