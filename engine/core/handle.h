// 8-byte drawing handles, most significant byte first, compared as unsigned byte strings.
#pragma once
#include <cstdint>
#include <cstring>

struct DbHandle {
  uint8_t b[8];
};

inline int dbHandleCompare(const DbHandle& a, const DbHandle& b) { return std::memcmp(a.b, b.b, 8); }
inline bool dbHandleIsNull(const DbHandle& h) {
  for (uint8_t v : h.b)
    if (v) return false;
  return true;
}
