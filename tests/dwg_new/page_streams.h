// Shared by the tests of the paged releases (2004 and later): page streams written byte by byte
// and expanded by a release's decompressor, and corpus drawings read whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/tag_util.h"

inline std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> b;
  for (int x : v) b.push_back(uint8_t(x));
  return b;
}

// What a decompressor made of a stream: the text only when it succeeded.
struct Expand {
  bool ok;
  std::string text;
};

using PageDecompressor = bool (*)(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t* produced);

inline Expand expandWith(PageDecompressor decompress, const std::vector<uint8_t>& in, size_t room) {
  std::vector<uint8_t> out(room, 0);
  size_t got = 0;
  bool ok = decompress(in.data(), in.size(), out.data(), out.size(), &got);
  return {ok, std::string(reinterpret_cast<const char*>(out.data()), ok ? got : 0)};
}

// A corpus drawing's bytes; empty when the corpus is not on this machine.
inline std::string corpusFile(const char* rel) {
  std::string dir = corpusDir();
  return dir.empty() ? std::string() : readFile(dir + "/" + rel);
}
