/*
 * Starts the engine afresh for each test, around an in-memory file store and a log the test can
 * inspect, and shuts it down afterwards. RmlTest owns both interfaces, registers them before
 * initialising and then creates one 800 by 600 context. Tests pass markup to load, find elements
 * with by_id and, where positions matter, give them geometry with place. Recorders turn events
 * into short strings that can be compared as text.
 */
#pragma once
// A context with files in memory, a system interface that keeps its log, and
// helpers that give elements boxes by hand (until Context::Update lays the
// document out in its place).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rml/detail.h"
#include "rml/rml.h"

namespace rml_test {

class MemoryFiles : public Rml::FileInterface {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> opened;  // every path asked for, found or not

    Rml::FileHandle Open(const Rml::String& path) override {
        opened.push_back(path);
        auto it = files.find(path);
        if (it == files.end()) return 0;
        // Points at the map's own string, not a copy. Adding other files leaves map nodes where
        // they are, but erasing this entry while the handle is in use would leave it dangling.
        handles_.push_back(Handle{&it->second, 0});
        // The size after the push is the index plus one, so the first handle is 1 and 0 stays free
        // to mean failure.
        return handles_.size();
    }
    // The slot is kept, because erasing it would shift the indices that later handles stand for.
    void Close(Rml::FileHandle) override {}
    size_t Read(void* buffer, size_t size, Rml::FileHandle file) override {
        Handle& h = handles_[file - 1];
        // Seek keeps pos within the text, so the subtraction cannot wrap. With 10 bytes and pos 8,
        // a read of 4 returns 2 and the next returns 0.
        const size_t n = std::min(size, h.text->size() - h.pos);
        std::memcpy(buffer, h.text->data() + h.pos, n);
        h.pos += n;
        return n;
    }
    bool Seek(Rml::FileHandle file, long offset, int origin) override {
        Handle& h = handles_[file - 1];
        const long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? long(h.pos) : long(h.text->size());
        if (base + offset < 0 || size_t(base + offset) > h.text->size()) return false;
        h.pos = size_t(base + offset);
        return true;
    }
    size_t Tell(Rml::FileHandle file) override { return handles_[file - 1].pos; }

private:
    struct Handle {
        std::string* text;
        size_t pos;
    };
    std::vector<Handle> handles_;
};

class RecordingSystem : public Rml::SystemInterface {
public:
    std::vector<std::string> log;
    std::vector<std::string> cursors;

    bool LogMessage(Rml::Log::Type, const Rml::String& message) override {
        log.push_back(message);
        return true;
    }
    void SetMouseCursor(const Rml::String& name) override { cursors.push_back(name); }

    bool logged(const std::string& part) const {
        for (const auto& l : log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

inline std::string name_of(const Rml::Element* e) {
    if (!e) return "null";
    return e->GetId().empty() ? e->GetTagName() : e->GetId();
}

// Records every event it hears as "type@current:phase" (phase c, t or b),
// or, with targets set, as "type>target".
class Recorder : public Rml::EventListener {
public:
    // Without out, out_ points into this object, so a copied Recorder would still write to the
    // original's own. Several recorders given the same vector interleave their events in the order
    // heard.
    explicit Recorder(std::vector<std::string>* out = nullptr, bool targets_ = false)
        : targets(targets_), out_(out ? out : &own) {}
    std::vector<std::string> own;
    std::vector<Rml::Dictionary> parameters;
    std::function<void(Rml::Event&)> action;
    bool targets;
    int detached = 0;

    void ProcessEvent(Rml::Event& e) override {
        if (targets) {
            out_->push_back(e.GetType() + ">" + name_of(e.GetTargetElement()));
        } else {
            const char* phase = e.GetPhase() == Rml::EventPhase::Capture ? "c"
                                : e.GetPhase() == Rml::EventPhase::Target ? "t"
                                                                          : "b";
            out_->push_back(e.GetType() + "@" + name_of(e.GetCurrentElement()) + ":" + phase);
        }
        parameters.push_back(e.GetParameters());
        // Runs after the event is recorded, so events that the action itself sets off are listed
        // after their cause.
        if (action) action(e);
    }
    void OnDetach(Rml::Element*) override { ++detached; }
    std::vector<std::string>& events() { return *out_; }

private:
    std::vector<std::string>* out_;
};

class RmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        Rml::SetFileInterface(&files);
        Rml::SetSystemInterface(&system);
        ASSERT_TRUE(Rml::Initialise());
        context = Rml::CreateContext("test", Rml::Vector2i(800, 600));
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        // Runs while the recorders and both interfaces are still alive, as members are destroyed
        // only after TearDown returns.
        Rml::Shutdown();
        EXPECT_EQ(Rml::Detail::live_elements(), 0);
    }

    // A document from a body's markup, with an optional style sheet.
    Rml::ElementDocument* load(const std::string& body, const std::string& style = "",
                               const std::string& url = "/ui/test.rml") {
        const std::string rml = "<rml><head><style>" + style + "</style></head><body>" + body + "</body></rml>";
        Rml::ElementDocument* d = context->LoadDocumentFromMemory(rml, url);
        // ASSERT_NE cannot be used in a function that returns a value, so after a failed load the
        // caller still receives null.
        EXPECT_NE(d, nullptr) << rml;
        return d;
    }

    Rml::Element* by_id(const std::string& id) {
        for (int i = 0; i < context->GetNumDocuments(); ++i)
            if (Rml::Element* e = context->GetDocument(i)->GetElementById(id)) return e;
        ADD_FAILURE() << "no element " << id;
        return nullptr;
    }

    // Gives e a border box at (x, y) in context pixels, w by h, with its
    // parent as offset parent.
    static void place(Rml::Element* e, float x, float y, float w, float h) {
        Rml::Element* parent = e->GetParentNode();
        const bool has_parent = parent && parent->GetParentNode();  // not the context root
        // The origin is read now, so place parents before children. A child placed at y 200 in a
        // parent at y 100 is stored with offset 100.
        const Rml::Vector2f origin = has_parent ? parent->GetAbsoluteOffset() : Rml::Vector2f();
        e->SetBox(Rml::Box(Rml::Vector2f(w, h)));
        e->SetOffset(Rml::Vector2f(x, y) - origin, has_parent ? parent : nullptr);
    }

    // A listener that outlives every document (listeners must outlive
    // their registration).
    Recorder& make_recorder(std::vector<std::string>* out = nullptr, bool targets = false) {
        // A deque does not move its elements when it grows at the end, so earlier references, and
        // each out_ that points to its own recorder, stay valid.
        recorders_.emplace_back(out, targets);
        return recorders_.back();
    }

    MemoryFiles files;
    RecordingSystem system;
    Rml::Context* context = nullptr;

private:
    std::deque<Recorder> recorders_;
};

}  // namespace rml_test

namespace rml_test {
inline std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}
}  // namespace rml_test
