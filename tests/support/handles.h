// Handles from plain numbers and back, for tests that make or compare records by handle: the
// engine keeps a handle as eight bytes, most significant first.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"

inline DbHandle testHandle(uint64_t v) {
  DbHandle h{};
  for (int i = 7; i >= 0; --i, v >>= 8) h.b[i] = uint8_t(v);
  return h;
}

inline uint64_t handleValue(const DbHandle& h) {
  uint64_t v = 0;
  for (uint8_t b : h.b) v = (v << 8) | b;
  return v;
}
