#pragma once
// The run outputs that go with display-list captures, memory dumps, the
// sound recording, the ARM7 pc histogram and CPU samples. Their places in
// start-up and in the order of the end-of-run output are fixed here; the
// outputs themselves are not written by this build yet, so each of these
// does nothing.

#include <vector>

#include "base/types.h"

namespace orvik {
class System;
}
namespace orvik::pvr {
class Core;
}

namespace orvik::driver {

struct Options;

// Start-up: the display-list capture behind the PowerVR core's display-list
// hook (--dump-ta, --dump-ta-at-frame).
inline void install_display_list_capture(pvr::Core&, const Options&) {}
// Start-up: the "sampler" event of --sample.
inline void arm_cpu_sampler(System&, const Options&) {}
// After the run: video and sound memory dumps, the ARM7 pc histogram and the
// WAV file.
inline void write_sound_and_video_outputs(System&, const pvr::Core&, const Options&, const std::vector<u32>&) {}
// After the report: the flash dump and --dump.
inline void write_stop_dumps(System&, const Options&) {}
// Last: the CPU samples.
inline void write_cpu_samples(const Options&) {}

}  // namespace orvik::driver
