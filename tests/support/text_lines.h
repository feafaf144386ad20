// Lines of a program's output, for tests that look for the notes and status lines it wrote.
#pragma once
#include <string>
#include <vector>

// How many times `what` stands in the text, overlapping places counted.
inline int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The lines of a text that start with `prefix`, in their order.
inline std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}
