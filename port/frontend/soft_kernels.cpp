// Chooses the software renderer's loops for this CPU.

#include "port/frontend/soft_kernels.h"

namespace brisandle::frontend::soft {

namespace {

#if defined(ORVIK_SOFT_AVX2)
bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

// Filled from the portable set upwards, because best_kernels takes the last entry.
struct Sets {
    const Kernels* list[2] = {};
    size_t count = 0;

    Sets() {
        list[count++] = &kBaseKernels;
#if defined(ORVIK_SOFT_AVX2)
        if (has_avx2()) list[count++] = &kAvx2Kernels;
#endif
    }
};

const Sets& sets() {
    // Built on the first call, once even if threads race to it, and kept until exit, so the
    // references and spans handed out stay valid.
    static const Sets s;
    return s;
}

}  // namespace

const Kernels& best_kernels() { return *sets().list[sets().count - 1]; }

std::span<const Kernels* const> available_kernels() { return {sets().list, sets().count}; }

}  // namespace brisandle::frontend::soft
