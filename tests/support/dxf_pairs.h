// Small helpers of the end-to-end tests: a DXF text as its code/value pairs and back, and the
// inked pixels of an 8-bit BMP the program wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

struct Pair {
  std::string code, value;
};

inline std::vector<Pair> dxfPairs(const std::string& text) {
  std::vector<Pair> out;
  std::istringstream in(text);
  std::string c, v;
  while (std::getline(in, c) && std::getline(in, v)) {
    if (!v.empty() && v.back() == '\r') v.pop_back();
    size_t a = c.find_first_not_of(" \r"), b = c.find_last_not_of(" \r");
    out.push_back({a == std::string::npos ? "" : c.substr(a, b - a + 1), v});
  }
  return out;
}

inline std::string dxfText(const std::vector<Pair>& p) {
  std::string s;
  for (const Pair& x : p) s += x.code + "\n" + x.value + "\n";
  return s;
}

// Which pixels of an 8-bit BMP carry ink: those not of the page's own (most common) colour.
inline std::vector<bool> inkMask(const std::string& b) {
  std::vector<bool> m;
  if (b.size() < 1078 || b[0] != 'B' || b[1] != 'M') return m;
  size_t count[256] = {};
  for (size_t i = 1078; i < b.size(); i++) count[uint8_t(b[i])]++;
  int page = 0;
  for (int c = 1; c < 256; ++c)
    if (count[c] > count[page]) page = c;
  for (size_t i = 1078; i < b.size(); i++) m.push_back(uint8_t(b[i]) != page);
  return m;
}
