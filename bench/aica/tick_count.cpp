// Runs one scene of the tick benchmark for a number of samples, with
// callgrind's collection switched on only around them: run under
//   valgrind --tool=callgrind --collect-atstart=no tick_count SCENE SAMPLES
// the totals are the instructions of exactly those samples (tools/aica-callgrind
// divides them). Scenes: worst-pcm, worst-adpcm, typical, dsp.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/aica/tick_scene.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

int main(int argc, char** argv) {
    using namespace orvik::aica::bench;
    if (argc != 3) {
        std::fprintf(stderr, "usage: tick_count worst-pcm|worst-adpcm|typical|dsp SAMPLES\n");
        return 2;
    }
    const char* name = argv[1];
    const unsigned long samples = std::strtoul(argv[2], nullptr, 10);
    if (std::strcmp(name, "dsp") == 0) {
        DspOnly d;
        d.run(1000, 0);
        CALLGRIND_TOGGLE_COLLECT;
        d.run(static_cast<orvik::u32>(samples), 1000);
        CALLGRIND_TOGGLE_COLLECT;
    } else {
        Scene scene;
        if (std::strcmp(name, "worst-pcm") == 0) {
            scene = Scene::WorstPcm;
        } else if (std::strcmp(name, "worst-adpcm") == 0) {
            scene = Scene::WorstAdpcm;
        } else if (std::strcmp(name, "typical") == 0) {
            scene = Scene::Typical;
        } else {
            std::fprintf(stderr, "tick_count: no scene named %s\n", name);
            return 2;
        }
        Tick t(scene, ORVIK_ARM7_WORKLOAD_ELF, ORVIK_ARM7_IDLE_ELF);
        t.run(1000);
        CALLGRIND_TOGGLE_COLLECT;
        t.run(samples);
        CALLGRIND_TOGGLE_COLLECT;
        if (!t.healthy()) {
            std::fprintf(stderr, "tick_count: the scene stopped playing\n");
            return 1;
        }
    }
    std::printf("%s: %lu samples\n", name, samples);
    return 0;
}
