/*
 * Passes the command line to run_main and returns its result as the exit code.
 */
#include "driver/main.h"

int main(int argc, char** argv) { return orvik::driver::run_main(argc, argv); }
