// A fuzz target's check: a broken promise ends the run, so the fuzzer keeps
// the input that broke it.
#pragma once

#include <cstdlib>

inline void require(bool ok) {
  if (!ok) std::abort();
}
