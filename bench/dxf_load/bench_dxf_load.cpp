// Loads a large text DXF (over 50 MB, written to a temporary folder at start) and reports the
// rate in bytes per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "bench/support/load_loop.h"

namespace {

// An R2000-style drawing: a few layers and a block, then lines, circles, texts and
// lightweight polylines with handles until the file passes minBytes.
std::string writeDrawing(size_t minBytes) {
  char dir[] = "/tmp/rvx_bench_dxfXXXXXX";
  if (!mkdtemp(dir)) return "";
  std::string path = std::string(dir) + "/large.dxf";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::fputs("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$HANDSEED\n5\n10\n0\nENDSEC\n", f);
  std::fputs("0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n4\n", f);
  for (int i = 0; i < 4; ++i) std::fprintf(f, "0\nLAYER\n5\n%X\n2\nL%d\n70\n0\n62\n%d\n6\nCONTINUOUS\n", 0x20 + i, i, i + 1);
  std::fputs("0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n", f);
  unsigned long long h = 0x100;
  long size = std::ftell(f);
  for (unsigned long i = 0; size_t(size) < minBytes; ++i) {
    double x = double(i % 1000), y = double(i / 1000);
    switch (i % 4) {
      case 0:
        size += std::fprintf(f, "0\nLINE\n5\n%llX\n8\nL%lu\n10\n%.6f\n20\n%.6f\n30\n0.0\n11\n%.6f\n21\n%.6f\n31\n0.0\n",
                             h++, i % 4, x, y, x + 0.5, y + 0.25);
        break;
      case 1:
        size += std::fprintf(f, "0\nCIRCLE\n5\n%llX\n8\nL%lu\n10\n%.6f\n20\n%.6f\n30\n0.0\n40\n0.125\n", h++, i % 4, x, y);
        break;
      case 2:
        size += std::fprintf(f, "0\nTEXT\n5\n%llX\n8\nL%lu\n10\n%.6f\n20\n%.6f\n30\n0.0\n40\n0.2\n1\nLabel %lu\n", h++,
                             i % 4, x, y, i);
        break;
      default:
        size += std::fprintf(f,
                             "0\nLWPOLYLINE\n5\n%llX\n100\nAcDbEntity\n8\nL%lu\n100\nAcDbPolyline\n90\n3\n70\n1\n"
                             "10\n%.6f\n20\n%.6f\n10\n%.6f\n20\n%.6f\n42\n0.5\n10\n%.6f\n20\n%.6f\n",
                             h++, i % 4, x, y, x + 1, y, x + 1, y + 1);
    }
  }
  std::fputs("0\nENDSEC\n0\nEOF\n", f);
  std::fclose(f);
  return path;
}

// Removes the drawing and its folder when the program ends.
struct TempDrawing {
  std::string path = writeDrawing(size_t(52) * 1024 * 1024);
  ~TempDrawing() {
    if (path.empty()) return;
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  }
};

void loadLarge(benchmark::State& state) {
  static TempDrawing drawing;
  const std::string& path = drawing.path;
  if (path.empty()) {
    state.SkipWithError("cannot write the drawing");
    return;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  long bytes = std::ftell(f);
  std::fclose(f);
  benchLoadDrawing(state, path.c_str(), bytes);
  state.counters["MB"] = double(bytes) / (1024 * 1024);
}

BENCHMARK(loadLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
