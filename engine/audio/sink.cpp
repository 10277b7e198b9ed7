#include "audio/sink.h"

namespace orvik::audio {

bool Sink::open(u32) {
    open_ = false;
    error = "no host audio output in this build yet";
    return false;
}

void Sink::push(s16, s16) {
    if (!open_) return;
}

void Sink::flush() {}

}  // namespace orvik::audio
