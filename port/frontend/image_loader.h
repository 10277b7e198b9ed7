#pragma once
// The image loader the SDL renderer back end of the interface loads its
// textures through, under SDL_image's name, so that no image library is
// needed: PNG only, decoded with the engine's own reader. With SDL2 the
// stream is an SDL_RWops.

struct SDL_RWops;
struct SDL_Surface;

// Reads the whole stream (closing it when close_stream is true, whatever
// happens next) and decodes it. type, when given, must be "png" in any
// letter case. Returns a new surface of straight-alpha RGBA bytes
// (SDL_PIXELFORMAT_ABGR8888), or null with SDL's error text set.
extern "C" SDL_Surface* IMG_LoadTyped_IO(SDL_RWops* stream, bool close_stream, const char* type);
