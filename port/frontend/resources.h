#pragma once
// What the launcher and the in-game overlay share of the interface: its
// file access, path text, the font faces and the window icon. (The image
// loader of the SDL renderer back end is image_loader.h.)

#include <cstddef>
#include <filesystem>
#include <string>

#include "port/frontend/file_access.h"
#include "rml/interfaces.h"

namespace brisandle::frontend {

// The interface's file access: paths are UTF-8 text and opened unchanged.
// The engine reads whole files (documents, style sheets, fonts), so a path
// that names no regular file (a FIFO would block the interface, a device
// never ends) or a file larger than kMaxFileBytes is refused with an error
// message naming the file, and no file is read past kMaxFileBytes even when
// it grows while open.
class Utf8FileInterface : public Rml::FileInterface {
public:
    static constexpr size_t kMaxFileBytes = kMaxInterfaceFileSize;

    ~Utf8FileInterface() override;
    // The file as a stdio stream; 0 when it cannot be opened or is refused.
    Rml::FileHandle Open(const Rml::String& path) override;
    void Close(Rml::FileHandle file) override;
    size_t Read(void* buffer, size_t size, Rml::FileHandle file) override;
    bool Seek(Rml::FileHandle file, long offset, int origin) override;
    size_t Tell(Rml::FileHandle file) override;
};

// The path's text in UTF-8 (the native text on the hosts we build for).
std::string u8_path(const std::filesystem::path& path);

// Loads the interface's four faces from exe_dir/"frontend"/"fonts": Inter
// Regular, SemiBold and Bold, and the prompt glyphs. The engine must be
// initialised. At the first face that fails: false, with "cannot load font "
// and its path in error when given; the rest are not tried.
bool load_fonts(const std::filesystem::path& exe_dir, std::string* error = nullptr);

// Sets the SDL window's icon from the port's icon (a PNG); nothing for a
// null window or a port without one. A failure is reported on standard
// output as "brisandle: window icon: " and the reason.
void apply_port_icon(void* window);

}  // namespace brisandle::frontend
