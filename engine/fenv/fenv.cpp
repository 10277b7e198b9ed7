/*
 * Translates the engine's mode word to and from the host's floating-point control state, which is
 * the only place the mode is kept, so apply() holds for the calling thread until the next change.
 */
#include "fenv/fenv.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#define ORVIK_FENV_SSE 1
#elif defined(__aarch64__)
#define ORVIK_FENV_A64 1
#else
#include <cfenv>
#endif

namespace orvik::fenv {

#if defined(ORVIK_FENV_SSE)
namespace {
constexpr unsigned kRoundMask = 0x6000;  // MXCSR.RC
constexpr unsigned kRoundZero = 0x6000;
constexpr unsigned kFtz = 0x8000;  // flush results
constexpr unsigned kDaz = 0x0040;  // treat denormal inputs as zero
}  // namespace

void apply(Mode mode) {
    unsigned csr = _mm_getcsr();
    // With the rounding field cleared, a zero low byte leaves 00, round to nearest; the exception
    // masks and sticky flags keep their values.
    csr &= ~(kRoundMask | kFtz | kDaz);
    if ((mode & 0xFF) != 0) csr |= kRoundZero;
    if ((mode & kFlush) != 0) csr |= kFtz | kDaz;
    _mm_setcsr(csr);
}

Mode current() {
    const unsigned csr = _mm_getcsr();
    Mode m = 0;
    // Toward zero is both RC bits set; up and down set one each, so the whole field is compared.
    if ((csr & kRoundMask) == kRoundZero) m |= kTowardZero;
    // DAZ is not tested, since apply() sets and clears it together with FTZ.
    if ((csr & kFtz) != 0) m |= kFlush;
    return m;
}

#elif defined(ORVIK_FENV_A64)
namespace {
constexpr unsigned long kRMode = 3ul << 22;
constexpr unsigned long kRZ = 3ul << 22;
constexpr unsigned long kFz = 1ul << 24;  // flushes inputs and results

unsigned long read_fpcr() {
    unsigned long v;
    // Without volatile the compiler could reuse a value read before write_fpcr().
    __asm__ volatile("mrs %0, fpcr" : "=r"(v));
    return v;
}
void write_fpcr(unsigned long v) { __asm__ volatile("msr fpcr, %0" : : "r"(v)); }
}  // namespace

void apply(Mode mode) {
    unsigned long v = read_fpcr() & ~(kRMode | kFz);
    if ((mode & 0xFF) != 0) v |= kRZ;
    if ((mode & kFlush) != 0) v |= kFz;
    write_fpcr(v);
}

Mode current() {
    const unsigned long v = read_fpcr();
    Mode m = 0;
    if ((v & kRMode) == kRZ) m |= kTowardZero;
    if ((v & kFz) != 0) m |= kFlush;
    return m;
}

#else
// Portable fallback: rounding only; denormal flushing is not reachable.
void apply(Mode mode) { std::fesetround((mode & 0xFF) != 0 ? FE_TOWARDZERO : FE_TONEAREST); }
// Never reports kFlush: after apply(0x101) this returns 0x001.
Mode current() { return std::fegetround() == FE_TOWARDZERO ? kTowardZero : 0; }
#endif

void reset_host() { apply(0); }

}  // namespace orvik::fenv
