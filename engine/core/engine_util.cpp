/*
 * Orders C strings by folding both sides one byte at a time, stopping at the first difference or a
 * shared terminator.
 */
#include "engine/core/engine_util.h"

namespace {

unsigned fold(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? u - 'A' + 'a' : u;
}

}  // namespace

int16_t engCompareCharNoCase(char a, char b) {
  unsigned x = fold(a), y = fold(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int16_t engCompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

int16_t engCompareNoCaseN(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    int x = int(fold(a[i])), y = int(fold(b[i]));
    // 'D' against 'a' gives 100 - 97 = 3, so only the sign matches engCompareNoCase.
    if (x != y) return int16_t(x - y);
    if (x == 0) return 0;
  }
  return 0;
}
