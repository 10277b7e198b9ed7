#pragma once
// The check of a player's disc image: its boot file's SHA-1 against the one
// the title configuration expects. Runs on any thread; the menus start it as
// a task of its own and poll for the result.

#include <functional>
#include <memory>
#include <string>

namespace orvik::gdrom {
class Disc;
}

namespace brisandle::frontend {

// The result of one disc check.
struct DiscCheck {
    enum Status : int {
        unchecked = 0,       // no check has run
        match = 1,           // the boot file's SHA-1 equals expected
        no_expectation = 2,  // the boot file was read; nothing to compare it with
        mismatch = 3,        // another release or revision of the disc
        no_boot_file = 4,    // the image opened, its file system holds no boot file
        unreadable = 5,      // not a regular file, or the image could not be opened or read
    };

    int status = unchecked;
    std::string path;       // the image checked
    std::string boot_file;  // the boot file's name as found (upper case); empty when none was read
    std::string sha1;       // its SHA-1, 40 lower-case hexadecimal digits; empty when none was read
    std::string expected;   // the SHA-1 compared against; empty when the configuration gives none
    std::string error;      // why, for no_boot_file and unreadable
};

// Checks the image at image against expected_sha1 (compared exactly, so it
// must be lower case). Every failure is a status, never an exception: an
// exception from the disc code is reported as unreadable with its text.
DiscCheck verify_disc(const std::string& image, const std::string& expected_sha1);

// Opens a disc image as orvik::gdrom::open_disc does: none, with error set,
// on failure.
using DiscOpener = std::function<std::unique_ptr<orvik::gdrom::Disc>(const std::string& path, std::string& error)>;
// verify_disc with another opener in place of open_disc (tests give discs
// held in memory).
DiscCheck verify_disc_with(const DiscOpener& open, const std::string& image, const std::string& expected_sha1);

// Statuses match and no_expectation.
bool disc_playable(const DiscCheck& check);

}  // namespace brisandle::frontend
