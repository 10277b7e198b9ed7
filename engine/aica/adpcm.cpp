// The ADPCM stream kind's start (the nibble decoding is in adpcm.h).

#include "aica/adpcm.h"

namespace orvik::aica {

// The stream kind starts on the byte at SA: its low nibble into s0, its high
// nibble into s1.
void Mixer::Channel::adpcm_stream_initial() {
    decode_nibble<PcmsType::AdpcmStream>(0);
    s1 = adpcm::predict(s0, adpcm_step, nibble_at(1));
}

}  // namespace orvik::aica
