// 8-byte drawing handles, most significant byte first, compared as unsigned byte strings.
#pragma once
#include <cstdint>
#include <cstring>

struct DbHandle {
  uint8_t b[8];
};

// Below 0, 0 or above 0 as a is below, equal to or above b (as the bytes compare unsigned). Most
// callers ask only for equality, which the compiler makes one 8-byte comparison.
inline int dbHandleCompare(const DbHandle& a, const DbHandle& b) { return std::memcmp(a.b, b.b, 8); }
inline bool dbHandleIsNull(const DbHandle& h) {
  uint64_t v;
  std::memcpy(&v, h.b, 8);
  return v == 0;
}
