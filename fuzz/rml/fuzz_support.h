#pragma once
// A quiet engine for the fuzz targets: no log output, and one file in memory
// that a document may link as its style sheet.

#include <cstdio>
#include <cstring>
#include <string>

#include "rml/rml.h"

namespace rml_fuzz {

class QuietSystem : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

class OneFile : public Rml::FileInterface {
public:
    std::string path;
    std::string text;
    size_t pos = 0;

    Rml::FileHandle Open(const Rml::String& p) override {
        if (p != path) return 0;
        pos = 0;
        return 1;
    }
    void Close(Rml::FileHandle) override {}
    size_t Read(void* buffer, size_t size, Rml::FileHandle) override {
        const size_t n = std::min(size, text.size() - pos);
        std::memcpy(buffer, text.data() + pos, n);
        pos += n;
        return n;
    }
    bool Seek(Rml::FileHandle, long offset, int origin) override {
        const long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? long(pos) : long(text.size());
        if (base + offset < 0 || size_t(base + offset) > text.size()) return false;
        pos = size_t(base + offset);
        return true;
    }
    size_t Tell(Rml::FileHandle) override { return pos; }
};

// Gives every element of the document a box of its own, nested and
// overlapping, so that hit-testing, hover and clicks have work to do.
inline void place_all(Rml::Element* e, float x, float y, int depth = 0) {
    e->SetBox(Rml::Box(Rml::Vector2f(200.0f - float(depth), 100.0f)));
    for (int i = 0; i < e->GetNumChildren(); ++i) {
        Rml::Element* c = e->GetChild(i);
        c->SetOffset(Rml::Vector2f(float(i % 7) * 3.0f, float(i % 5) * 2.0f), e);
        place_all(c, x, y, depth + 1);
    }
}

}  // namespace rml_fuzz
