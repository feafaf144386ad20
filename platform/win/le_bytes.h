// Little-endian field writers and readers for the metafile byte formats.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

inline void lePut16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
}
inline void lePut32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
  out.push_back((uint8_t)(v >> 16));
  out.push_back((uint8_t)(v >> 24));
}
// Overwrites four bytes already in the vector, so at + 3 must be below out.size(); operator[] does
// not check it and nothing is appended.
inline void leSet32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = (uint8_t)v;
  out[at + 1] = (uint8_t)(v >> 8);
  out[at + 2] = (uint8_t)(v >> 16);
  out[at + 3] = (uint8_t)(v >> 24);
}
inline uint16_t leGet16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t leGet32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift, because a byte of 0x80 or more moved up by
  // 24 would not fit a signed int.
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline int32_t leGetI32(const uint8_t* p) { return (int32_t)leGet32(p); }
inline int16_t leGetI16(const uint8_t* p) { return (int16_t)leGet16(p); }
