#pragma once
// Setting up and tearing down the engine, and making contexts.

#include "rml/context.h"
#include "rml/interfaces.h"
#include "rml/style.h"

namespace Rml {

// The interfaces to use from the next Initialise on; they must outlive
// Shutdown. Without them the engine uses its own file and system interfaces
// and draws nothing.
void SetFileInterface(FileInterface* file_interface);
void SetSystemInterface(SystemInterface* system_interface);
void SetRenderInterface(RenderInterface* render_interface);
FileInterface* GetFileInterface();
SystemInterface* GetSystemInterface();
RenderInterface* GetRenderInterface();

// Starts the engine; true once it runs (also when it already did).
bool Initialise();
// Deletes every context with its documents and forgets the interfaces and
// every other piece of state, so the next Initialise starts afresh.
void Shutdown();

// A new context; null when the engine is not initialised or a context of
// that name exists. Without a render interface of its own it uses the one
// installed with SetRenderInterface.
// Loads a font face from a file, read through the file interface, for text in
// the given family (matched without regard to letter case; empty takes the
// family the file names), style and weight (Auto takes the file's own).
// face_index picks a face of a font collection. A fallback face is also
// searched, in load order, for characters the chosen face lacks. False, with
// a log line naming the file, when the engine is not initialised or the file
// cannot be read or holds no usable face.
bool LoadFontFace(const String& file_path, const String& family, Style::FontStyle style,
                  Style::FontWeight weight = Style::FontWeight::Auto, bool fallback_face = false,
                  int face_index = 0);

Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface = nullptr);
Context* GetContext(const String& name);
int GetNumContexts();

}  // namespace Rml
