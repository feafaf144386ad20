// The path of a file that stands beside the running program (vexinit.dat, fonts): what the tools
// and benchmarks load the engine's data from, wherever the build or install put them.
#pragma once
#include <unistd.h>

#include <climits>
#include <string>

inline std::string toolBesideProgram(const char* file) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return file;
  self[n] = 0;
  std::string dir(self);
  size_t slash = dir.rfind('/');
  return slash == std::string::npos ? std::string(file) : dir.substr(0, slash + 1) + file;
}
