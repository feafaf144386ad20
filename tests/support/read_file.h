// The whole of a file as bytes (empty when it cannot be read), for tests that compare outputs.
#pragma once
#include <fstream>
#include <iterator>
#include <string>

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
