// The AVX2 and FMA set of the software renderer's loops (x86-64 only; this
// file is compiled with -mavx2 -mfma and runs only where the CPU has both).

#define SOFT_KERNELS_NS avx2
#define SOFT_KERNELS_NAME kAvx2Kernels
#define SOFT_KERNELS_LABEL "avx2"
#include "port/frontend/soft_kernels.inc"
