#pragma once
// The run driver's main: start-up, the headless run and the end-of-run
// output. A game program is its translated tables plus this.

namespace orvik::driver {

int run_main(int argc, char** argv);

}  // namespace orvik::driver
