// Writes a release-2000 DWG of many LINEs, for measuring the load of large drawings (speed and
// peak memory):  make_dwg_lines <output.dwg> <lines>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/dwg_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_dwg_lines <output.dwg> <lines>\n");
    return 2;
  }
  long n = std::strtol(argv[2], nullptr, 10);
  if (n < 1) {
    std::fprintf(stderr, "make_dwg_lines: the count of lines must be at least 1\n");
    return 2;
  }
  std::string bytes = lineDrawing(size_t(n)).build();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_dwg_lines: %s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}
