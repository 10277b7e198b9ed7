// The interfaces' default behaviour.

#include "rml/interfaces.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <vector>

#include "rml/detail.h"
#include "rml/string_util.h"

namespace Rml {

// Supplies fallback bodies for the host interfaces. Whole-file loading is built from the
// primitives a host must implement, running open, measure, read and close in that order. Url
// joining passes its result through one path folder, so absolute and relative inputs come out in
// the same form.
FileInterface::~FileInterface() = default;

size_t FileInterface::Length(FileHandle file) {
    const size_t pos = Tell(file);
    if (!Seek(file, 0, SEEK_END)) return 0;
    const size_t length = Tell(file);
    Seek(file, long(pos), SEEK_SET);
    return length;
}

bool FileInterface::LoadFile(const String& path, String& out) {
    FileHandle file = Open(path);
    // Here out keeps its old contents, whereas the later failures clear it.
    if (!file) return false;
    const size_t length = Length(file);
    // Checked before the resize, so an oversized length never causes an allocation.
    bool ok = length <= Detail::kMaxFileSize;
    if (ok) {
        out.resize(length);
        // A short read counts as failure, and the partial text is cleared below.
        ok = Read(out.data(), length, file) == length;
    }
    Close(file);
    if (!ok) out.clear();
    return ok;
}

SystemInterface::~SystemInterface() = default;

double SystemInterface::GetElapsedTime() {
    // Set on the first call and shared by every instance, so time counts from that call.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int SystemInterface::TranslateString(String& translated, const String& input) {
    translated = input;
    return 0;
}

namespace {

// A drive letter, written "C:" or, in a url, "C|".
bool has_drive(const String& path) {
    // The cast matters because isalpha is undefined for negative char values.
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           (path[1] == ':' || path[1] == '|');
}

bool is_absolute(const String& path) { return (!path.empty() && path[0] == '/') || has_drive(path); }

// Folds "." and ".." steps and repeated separators out of a path; ".." never
// climbs above the root or the drive.
String normalise(const String& path) {
    const String prefix = has_drive(path) ? path.substr(0, 2) : String();
    const String rest = path.substr(prefix.size());
    const bool absolute = !rest.empty() && rest[0] == '/';
    std::vector<String> parts;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('/', i);
        if (j == String::npos) j = rest.size();
        String part = rest.substr(i, j - i);
        if (part == "..") {
            // A kept ".." can't cancel another, so "../.." stays whole, while "a/../../b" pops
            // "a", keeps the second step and gives "../b". With a root or drive the surplus step
            // is dropped: "C:/a/../../b" gives "C:/b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute && prefix.empty()) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    String out = prefix + (absolute ? "/" : "");
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out;
}

}  // namespace

void SystemInterface::JoinPath(String& translated_path, const String& document_path, const String& path) {
    if (is_absolute(path)) {
        translated_path = normalise(path);
        return;
    }
    const size_t slash = document_path.rfind('/');
    if (slash == String::npos) {
        translated_path = normalise(path);
        return;
    }
    // The slash stays in the folder part, so "ui/menu/main.rml" with "../a.png" joins as
    // "ui/menu/../a.png" and folds to "ui/a.png".
    translated_path = normalise(document_path.substr(0, slash + 1) + path);
}

bool SystemInterface::LogMessage(Log::Type type, const String& message) {
    if (type == Log::LT_DEBUG) return true;
    std::fprintf(stderr, "rml: %s\n", message.c_str());
    return true;
}

void SystemInterface::SetMouseCursor(const String&) {}
void SystemInterface::SetClipboardText(const String&) {}
// Clearing keeps the caller from taking leftover text for clipboard contents.
void SystemInterface::GetClipboardText(String& text) { text.clear(); }
void SystemInterface::ActivateKeyboard(Vector2f, float) {}
void SystemInterface::DeactivateKeyboard() {}

RenderInterface::~RenderInterface() = default;

}  // namespace Rml
