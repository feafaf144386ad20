// A small repeatable generator of test values: the linear congruential step of the C standard's
// example rand() (times 1103515245, plus 12345, modulo 2^32). The same seed gives the same
// values on every machine.
#pragma once

struct Lcg32 {
  unsigned seed;
  unsigned step() { return seed = seed * 1103515245u + 12345u; }
  // A whole number from lo to hi, from bits 8 up of the next step.
  int between(int lo, int hi) {
    step();
    return lo + (int)((seed >> 8) % (unsigned)(hi - lo + 1));
  }
  // Any int: the high half of one step over the high half of the next.
  int any() {
    unsigned hi = step();
    step();
    return (int)((hi & 0xFFFF0000u) | (seed >> 16));
  }
};
