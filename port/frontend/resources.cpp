/*
 * Serves the interface engine's file access through stdio and puts the port's icon on a window.
 * Open checks a raw descriptor before wrapping it in a FILE*, and that pointer, cast to an
 * integer, is the handle the other methods cast back. Zero stands for no file throughout. A handle
 * stays valid until Close, which releases the stream and its descriptor together.
 */
#include "port/frontend/resources.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "port/frontend/image_loader.h"
#include "port/port.h"

namespace brisandle::frontend {

namespace {

FILE* stream_of(Rml::FileHandle file) { return reinterpret_cast<FILE*>(file); }

}  // namespace

Utf8FileInterface::~Utf8FileInterface() = default;

Rml::FileHandle Utf8FileInterface::Open(const Rml::String& path) {
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a
    // writer, and the type check below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    // Asks the open descriptor rather than the path, so the type and size belong to the very file
    // that will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        Rml::Log::Message(Rml::Log::LT_ERROR, "%s: not read: %s", path.c_str(),
                          folder ? "a folder, not a file" : "not a regular file");
        return 0;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        Rml::Log::Message(Rml::Log::LT_ERROR, "%s: not read: %lld bytes, more than the %zu MiB an interface file may have",
                          path.c_str(), static_cast<long long>(st.st_size), kMaxFileBytes >> 20);
        return 0;
    }
    // Non-blocking mode was wanted only for the open; the other status flags are kept.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* stream = ::fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds, so a failure must close it here.
    if (stream == nullptr) {
        ::close(fd);
        return 0;
    }
    return reinterpret_cast<Rml::FileHandle>(stream);
}

void Utf8FileInterface::Close(Rml::FileHandle file) {
    if (file) std::fclose(stream_of(file));
}

size_t Utf8FileInterface::Read(void* buffer, size_t size, Rml::FileHandle file) {
    if (!file) return 0;
    // A file that grew while open is still read only up to the cap.
    const long at = std::ftell(stream_of(file));
    // Ten bytes short of the cap, a request for 4096 reads at most 10; at the cap it returns 0,
    // like an end of file.
    if (at < 0 || static_cast<unsigned long>(at) >= kMaxFileBytes) return 0;
    const size_t room = kMaxFileBytes - static_cast<size_t>(at);
    return std::fread(buffer, 1, size < room ? size : room, stream_of(file));
}

bool Utf8FileInterface::Seek(Rml::FileHandle file, long offset, int origin) {
    return file && std::fseek(stream_of(file), offset, origin) == 0;
}

size_t Utf8FileInterface::Tell(Rml::FileHandle file) {
    if (!file) return 0;
    const long at = std::ftell(stream_of(file));
    return at < 0 ? 0 : static_cast<size_t>(at);
}

std::string u8_path(const std::filesystem::path& path) {
#ifdef _WIN32
    // In C++20 this text is made of char8_t, so it is copied unit by unit into a plain string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    // POSIX paths are bytes; on macOS and on the Linux desktops we build for
    // they are UTF-8 already.
    return path.string();
#endif
}

void apply_port_icon(void* window) {
    const unsigned char* data = nullptr;
    size_t size = 0;
    if (window == nullptr || !port_icon(data, size)) return;
    SDL_Surface* icon = nullptr;
    // The stream takes its size as an int. Setting SDL's error here lets the shared failure branch
    // below print this reason like any other.
    if (size > static_cast<size_t>(INT_MAX)) {
        SDL_SetError("the icon is %zu bytes, more than a memory stream can hold", size);
    } else if (SDL_RWops* stream = SDL_RWFromConstMem(data, static_cast<int>(size))) {
        icon = IMG_LoadTyped_IO(stream, true, "png");
    }
    if (icon == nullptr) {
        std::printf("brisandle: window icon: %s\n", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(static_cast<SDL_Window*>(window), icon);
    // SDL keeps its own copy of the icon, so the surface is released here.
    SDL_FreeSurface(icon);
}

}  // namespace brisandle::frontend
