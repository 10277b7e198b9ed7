// Engine set-up and tear-down, the engine-wide state, logging, and the
// deferred deletion of elements.

#include "rml/core.h"

#include <cstdarg>
#include <cstdio>

#include "rml/detail.h"
#include "rml/text.h"

namespace Rml {

namespace Detail {

namespace {

// The interfaces used when the host installs none. Function statics, so
// they exist before the first use and hold no state a restart would need to
// clear (the file interface keeps none, the system interface only its clock
// origin).
class DefaultFileInterface final : public FileInterface {
public:
    FileHandle Open(const String& path) override {
        return reinterpret_cast<FileHandle>(std::fopen(path.c_str(), "rb"));
    }
    void Close(FileHandle file) override {
        if (file) std::fclose(reinterpret_cast<FILE*>(file));
    }
    size_t Read(void* buffer, size_t size, FileHandle file) override {
        return file ? std::fread(buffer, 1, size, reinterpret_cast<FILE*>(file)) : 0;
    }
    bool Seek(FileHandle file, long offset, int origin) override {
        return file && std::fseek(reinterpret_cast<FILE*>(file), offset, origin) == 0;
    }
    size_t Tell(FileHandle file) override {
        if (!file) return 0;
        long pos = std::ftell(reinterpret_cast<FILE*>(file));
        return pos < 0 ? 0 : size_t(pos);
    }
};

class DefaultSystemInterface final : public SystemInterface {};

DefaultFileInterface& default_file_interface() {
    static DefaultFileInterface instance;
    return instance;
}

DefaultSystemInterface& default_system_interface() {
    static DefaultSystemInterface instance;
    return instance;
}

}  // namespace

Globals& globals() {
    static Globals g;
    return g;
}

FileInterface& file_interface() {
    Globals& g = globals();
    return g.file ? *g.file : default_file_interface();
}

SystemInterface& system_interface() {
    Globals& g = globals();
    return g.system ? *g.system : default_system_interface();
}

BusyScope::BusyScope() { ++globals().busy; }

BusyScope::~BusyScope() {
    Globals& g = globals();
    if (--g.busy > 0) return;
    // Deleting may run listeners' OnDetach, which may discard more; keep
    // going until nothing is left, still counted as busy so nothing is
    // deleted under the loop.
    ++g.busy;
    while (!g.graveyard.empty()) {
        std::vector<ElementPtr> dead;
        dead.swap(g.graveyard);
        dead.clear();
    }
    --g.busy;
}

bool busy() { return globals().busy > 0; }

void discard(ElementPtr element) {
    if (!element) return;
    if (busy()) {
        globals().graveyard.push_back(std::move(element));
    } else {
        element.reset();
    }
}

bool load_file(const String& url, String& out) {
    const String path = url_to_path(url);
    if (!file_interface().LoadFile(path, out)) {
        Log::Message(Log::LT_ERROR, "cannot read %s", path.c_str());
        return false;
    }
    return true;
}

String url_to_path(const String& url) {
    String path = url;
    for (char& c : path)
        if (c == '|') c = ':';
    return path;
}

String resolve_url(const String& document_url, const String& url) {
    String out;
    system_interface().JoinPath(out, document_url, url);
    return out;
}

}  // namespace Detail

void Log::Message(Type type, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    Detail::system_interface().LogMessage(type, buffer);
}

void SetFileInterface(FileInterface* file_interface) { Detail::globals().file = file_interface; }
void SetSystemInterface(SystemInterface* system_interface) { Detail::globals().system = system_interface; }
void SetRenderInterface(RenderInterface* render_interface) { Detail::globals().render = render_interface; }
FileInterface* GetFileInterface() { return &Detail::file_interface(); }
SystemInterface* GetSystemInterface() { return &Detail::system_interface(); }
RenderInterface* GetRenderInterface() { return Detail::globals().render; }

bool Initialise() {
    Detail::Globals& g = Detail::globals();
    if (g.initialised) return true;
    g.initialised = true;
    return true;
}

void Shutdown() {
    Detail::Globals& g = Detail::globals();
    if (g.busy) {
        // A listener cannot tear the engine down under the event it handles.
        Log::Message(Log::LT_ERROR, "Shutdown called while an event is being handled; ignored");
        return;
    }
    {
        Detail::BusyScope scope;
        // Contexts go in reverse order of creation, each with its documents.
        while (!g.contexts.empty()) g.contexts.pop_back();
    }
    g.contexts.clear();
    g.graveyard.clear();
    // After the contexts, whose text releases its geometry first; the
    // atlas's textures go back through the render interfaces, which outlive
    // Shutdown.
    Detail::shutdown_fonts();
    Detail::clear_custom_events();
    g.file = nullptr;
    g.system = nullptr;
    g.render = nullptr;
    g.event_nesting = 0;
    g.initialised = false;
}

Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface) {
    Detail::Globals& g = Detail::globals();
    if (!g.initialised) {
        Log::Message(Log::LT_ERROR, "cannot create context '%s': the engine is not initialised", name.c_str());
        return nullptr;
    }
    if (GetContext(name)) {
        Log::Message(Log::LT_WARNING, "a context named '%s' exists already", name.c_str());
        return nullptr;
    }
    g.contexts.push_back(
        std::make_unique<Context>(name, dimensions, render_interface ? render_interface : g.render));
    return g.contexts.back().get();
}

Context* GetContext(const String& name) {
    for (auto& c : Detail::globals().contexts)
        if (c->GetName() == name) return c.get();
    return nullptr;
}

int GetNumContexts() { return int(Detail::globals().contexts.size()); }

}  // namespace Rml
