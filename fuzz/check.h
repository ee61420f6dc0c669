// How a fuzz target states an invariant: a broken one ends the run, and
// libFuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

namespace fuzz {

inline void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace fuzz
