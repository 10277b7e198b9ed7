// The markup parser and the tree built from it: the input as a whole
// document, as the body of one, and as inner markup replaced from within a
// click; then style, queries, focus moves and pointer input over it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {

class Rebuild : public Rml::EventListener {
public:
    Rml::Element* target = nullptr;
    std::string markup;
    void ProcessEvent(Rml::Event&) override {
        if (target) target->SetInnerRML(markup);
        target = nullptr;
    }
};

void exercise(Rml::Context* context, Rml::ElementDocument* d, const std::string& input) {
    d->Show();
    rml_fuzz::place_all(d, 0, 0);
    Rml::ElementList all;
    d->QuerySelectorAll(all, "*");
    for (Rml::Element* e : all) {
        (void)e->GetComputedValues();
        (void)e->GetAttribute<int>("data-li", -1);
    }
    Rebuild rebuild;
    rebuild.target = d;
    rebuild.markup = input;
    d->AddEventListener("click", &rebuild, true);
    context->ProcessMouseMove(5, 5, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);  // replaces the whole body inside the click
    context->Update();
    rml_fuzz::place_all(d, 0, 0);
    context->ProcessMouseMove(7, 3, 0);
    context->ProcessKeyDown(Rml::Input::KI_TAB, 0);
    context->ProcessKeyDown(Rml::Input::KI_RETURN, 0);
    context->ProcessMouseWheel(1.0f, 0);
    d->GetElementsByTagName(all, "select");
    for (Rml::Element* e : all)
        if (auto* s = dynamic_cast<Rml::ElementFormControlSelect*>(e)) s->SetSelection(s->GetNumOptions() - 1);
    context->Update();
    d->RemoveEventListener("click", &rebuild, true);
    d->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rml_fuzz::QuietSystem system;
    static rml_fuzz::OneFile files;
    const std::string input(reinterpret_cast<const char*>(data), size);
    Rml::SetSystemInterface(&system);
    Rml::SetFileInterface(&files);
    Rml::Initialise();
    Rml::Context* context = Rml::CreateContext("fuzz", Rml::Vector2i(640, 480));
    if (Rml::ElementDocument* d = context->LoadDocumentFromMemory(input, "/fuzz/doc.rml")) exercise(context, d, input);
    if (Rml::ElementDocument* d =
            context->LoadDocumentFromMemory("<rml><body>" + input + "</body></rml>", "/fuzz/body.rml"))
        exercise(context, d, input);
    // As inner markup of a document that parsed.
    if (Rml::ElementDocument* d = context->LoadDocumentFromMemory("<rml><body><div id='page'/></body></rml>")) {
        d->GetElementById("page")->SetInnerRML(input);
        exercise(context, d, input);
    }
    Rml::Shutdown();
    return 0;
}
