// The portable set of the software renderer's loops, for any CPU the build
// targets (SSE2 on x86-64, NEON on arm64).

#define SOFT_KERNELS_NS base
#define SOFT_KERNELS_NAME kBaseKernels
#define SOFT_KERNELS_LABEL "base"
#include "port/frontend/soft_kernels.inc"
