#include "port/frontend/disc_check.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "gdrom/disc.h"
#include "gdrom/iso9660.h"
#include "host/sha1.h"

namespace brisandle::frontend {

namespace {

void check_image(const DiscOpener& open, DiscCheck& out) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::status(out.path, ec))) {
        out.status = DiscCheck::unreadable;
        out.error = "file not found";
        return;
    }
    std::string error;
    const std::unique_ptr<orvik::gdrom::Disc> disc = open(out.path, error);
    if (!disc) {
        out.status = DiscCheck::unreadable;
        out.error = error.empty() ? "not a disc image this build can read" : error;
        return;
    }
    // The empty name asks for the boot file that the boot sector names.
    std::vector<orvik::u8> boot;
    if (!orvik::gdrom::read_root_file(*disc, "", boot, &out.boot_file)) {
        out.boot_file.clear();
        out.status = DiscCheck::no_boot_file;
        out.error = "no boot file in the image's filesystem";
        return;
    }
    out.sha1 = orvik::sha1_hex(boot);
    if (out.expected.empty()) {
        out.status = DiscCheck::no_expectation;
    } else {
        out.status = out.expected == out.sha1 ? DiscCheck::match : DiscCheck::mismatch;
    }
}

}  // namespace

DiscCheck verify_disc_with(const DiscOpener& open, const std::string& image, const std::string& expected_sha1) {
    DiscCheck out;
    out.path = image;
    out.expected = expected_sha1;
    // The check runs on a task of its own in the launcher and is called
    // directly by the menus: nothing a damaged image provokes (an allocation
    // failure, an error thrown by a reader) may leave it as an exception.
    try {
        check_image(open, out);
    } catch (const std::exception& e) {
        out.status = DiscCheck::unreadable;
        out.boot_file.clear();
        out.sha1.clear();
        out.error = std::string("the image could not be read: ") + e.what();
    } catch (...) {
        out.status = DiscCheck::unreadable;
        out.boot_file.clear();
        out.sha1.clear();
        out.error = "the image could not be read";
    }
    return out;
}

DiscCheck verify_disc(const std::string& image, const std::string& expected_sha1) {
    return verify_disc_with(orvik::gdrom::open_disc, image, expected_sha1);
}

bool disc_playable(const DiscCheck& check) {
    return check.status == DiscCheck::match || check.status == DiscCheck::no_expectation;
}

}  // namespace brisandle::frontend
