// Where two texts (engine dumps, notes) part, for failure messages of tests that compare them.
#pragma once
#include <sstream>
#include <string>

// The first line where the two texts part, with both versions of it, or "" when they agree.
inline std::string firstDifference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string p, q;
  for (int line = 1;; ++line) {
    bool more = bool(std::getline(x, p)), other = bool(std::getline(y, q));
    if (!more && !other) return "";
    if (!more || !other || p != q) return "line " + std::to_string(line) + ": \"" + p + "\" / \"" + q + "\"";
  }
}
