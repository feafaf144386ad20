// A small repeatable generator of test values: Marsaglia's 64-bit xorshift (13, 7, 17). The same
// seed gives the same values on every machine.
#pragma once
#include <cstdint>

struct XorShift64 {
  uint64_t x;
  explicit XorShift64(uint64_t seed) : x(seed) {}
  uint64_t operator()() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
};
