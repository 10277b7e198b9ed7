// The style sheet parser, the selector parser and the cascade: the input as
// a linked style sheet over a fixed document, as a selector list, and as a
// declaration given to SetProperty.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {

// One input reaches the style code by several routes over this fixed document: first as the linked
// sheet read while the document loads, then as a selector, a single property and the inline style
// attribute. The link's href, the document path given at loading and the path set in the in-memory
// file must agree, or the input is never read as a sheet.
constexpr const char* kDocument =
    "<rml><head><link type='text/rcss' href='sheet.rcss'/></head><body class='a'>"
    "<div id='panel' class='p listmode'><div id='ptabs'><div id='tab-0' class='ptab focusable active'>General</div>"
    "</div><div id='prows'><div class='orow'><div class='oname'>Rate<span class='pend'/></div>"
    "<div class='oopts'><div class='opt sel focusable'>Auto</div><div class='opt off'>60</div></div></div>"
    "<div class='prow focusable'><div class='plabel'>Volume</div><div class='slider' id='v-slider'>"
    "<div class='track'><div class='fill' style='width: 40%;'/></div></div></div></div></div>"
    "<select id='s'><option value='a'>A</option><option value='b' selected='selected'>B</option></select>"
    "<p><b>bold</b><br/><img src='art.png'/></p></body></rml>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rml_fuzz::QuietSystem system;
    static rml_fuzz::OneFile files;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Path and text are set before loading, since the link is opened during it. Both are
    // overwritten for each input because the file object is static.
    files.path = "/fuzz/sheet.rcss";
    files.text = input;
    Rml::SetSystemInterface(&system);
    Rml::SetFileInterface(&files);
    Rml::Initialise();
    Rml::Context* context = Rml::CreateContext("fuzz", Rml::Vector2i(640, 480));
    // At this ratio 10dp becomes 15 pixels.
    context->SetDensityIndependentPixelRatio(1.5f);
    Rml::ElementDocument* d = context->LoadDocumentFromMemory(kDocument, "/fuzz/doc.rml");
    if (d) {
        d->Show();
        rml_fuzz::place_all(d, 0, 0);
        Rml::ElementList all;
        d->QuerySelectorAll(all, "*");
        for (Rml::Element* e : all) (void)e->GetComputedValues();
        context->ProcessMouseMove(10, 10, 0);
        if (!all.empty()) all[0]->Focus();
        context->Update();
        d->QuerySelectorAll(all, input);
        (void)d->QuerySelector(input);
        // Splits at the first colon only: "a:b:c" gives the name "a" and the value "b:c". Input
        // without a colon skips this step.
        const size_t colon = input.find(':');
        if (colon != std::string::npos) {
            d->SetProperty(input.substr(0, colon), input.substr(colon + 1));
            d->RemoveProperty(input.substr(0, colon));
        }
        // Here the whole input is the declaration list, and the update after it runs the cascade
        // again with it.
        d->SetAttribute("style", input);
        context->Update();
    }
    Rml::Shutdown();
    return 0;
}
