#pragma once
// The three interfaces through which the engine reaches its host: files,
// time and logging, and drawing. The host installs its own before
// Initialise (core.h); without one the engine uses its built-in file and
// system interfaces, and draws nothing without a render interface.

#include <cstddef>

#include "rml/types.h"

namespace Rml {

class Log {
public:
    // Severity, most severe first.
    enum Type { LT_ALWAYS = 0, LT_ERROR, LT_ASSERT, LT_WARNING, LT_INFO, LT_DEBUG, LT_MAX };

    // Formats the message and hands it to the system interface's LogMessage.
    static void Message(Type type, const char* format, ...) __attribute__((format(printf, 2, 3)));
};

class FileInterface {
public:
    virtual ~FileInterface();

    // Opens the file for reading; 0 when it cannot be opened.
    virtual FileHandle Open(const String& path) = 0;
    virtual void Close(FileHandle file) = 0;
    // Reads up to size bytes; returns how many were read.
    virtual size_t Read(void* buffer, size_t size, FileHandle file) = 0;
    // Seeks as fseek does (origin SEEK_SET, SEEK_CUR or SEEK_END).
    virtual bool Seek(FileHandle file, long offset, int origin) = 0;
    virtual size_t Tell(FileHandle file) = 0;

    // The file's length, from Seek and Tell; the position is kept.
    virtual size_t Length(FileHandle file);
    // Reads the whole file into out. False when it cannot be opened or read,
    // or when it is larger than the engine takes (documents and style sheets
    // are small; a path naming a device or a huge file is refused).
    virtual bool LoadFile(const String& path, String& out);
};

class SystemInterface {
public:
    virtual ~SystemInterface();

    // Seconds since an arbitrary fixed point, steadily increasing.
    virtual double GetElapsedTime();
    // Translates a text for display; returns the number of substitutions.
    // The default copies the text unchanged.
    virtual int TranslateString(String& translated, const String& input);
    // Resolves path against the document whose url is document_path: an
    // absolute path stays, a relative one is taken from the document's folder
    // with "." and ".." steps folded. Urls may hold "|" for ":" (a drive
    // letter written "C|/"); the engine turns them back when it opens a file.
    virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
    // Reports a message; returning false would ask the caller to break into
    // a debugger, which this engine never does. The default writes to
    // standard error with the prefix "rml: " and drops debug messages.
    virtual bool LogMessage(Log::Type type, const String& message);
    // The cursor named by the hovered element's cursor property ("" for the
    // default) whenever it changes.
    virtual void SetMouseCursor(const String& cursor_name);
    virtual void SetClipboardText(const String& text);
    virtual void GetClipboardText(String& text);
    // Text input starts or stops at a caret (for an on-screen keyboard or an
    // input method window).
    virtual void ActivateKeyboard(Vector2f caret_position, float line_height);
    virtual void DeactivateKeyboard();
};

// Draws what the context renders. Geometry and textures are compiled once and
// drawn many times; each handle lives until its release call. Positions are in
// context pixels, colours premultiplied.
class RenderInterface {
public:
    virtual ~RenderInterface();

    virtual CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices,
                                                   Span<const int> indices) = 0;
    virtual void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation,
                                TextureHandle texture) = 0;
    virtual void ReleaseGeometry(CompiledGeometryHandle geometry) = 0;

    // Loads the image at source (a file path); 0 when it cannot. Writes the
    // image's size into texture_dimensions on success.
    virtual TextureHandle LoadTexture(Vector2i& texture_dimensions, const String& source) = 0;
    // A texture from premultiplied bytes, four per pixel, rows top to bottom.
    virtual TextureHandle GenerateTexture(Span<const byte> source, Vector2i source_dimensions) = 0;
    virtual void ReleaseTexture(TextureHandle texture) = 0;

    // Clips later geometry to a rectangle in context pixels (right and
    // bottom exclusive) while enabled.
    virtual void EnableScissorRegion(bool enable) = 0;
    virtual void SetScissorRegion(Rectanglei region) = 0;
};

}  // namespace Rml
