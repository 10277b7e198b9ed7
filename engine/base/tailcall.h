#pragma once
// A guaranteed tail call where the compiler offers one. Clang's needs caller
// and callee of identical signature; elsewhere the optimiser's sibling calls
// do the work, and the deep-chain test proves it.

#if defined(__clang__) && __has_cpp_attribute(clang::musttail)
#define ORVIK_MUSTTAIL [[clang::musttail]]
#else
#define ORVIK_MUSTTAIL
#endif
