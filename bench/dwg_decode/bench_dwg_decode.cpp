// Decodes corpus DWG files of several releases into tags and reports bytes per second (of the
// file as stored). Skips the files that are not on this machine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dwg/readers.h"

namespace {

std::string corpus() {
  const char* e = std::getenv("RVX_CORPUS_DIR");
  return e ? e : RVX_CORPUS_DIR;
}

void decode(benchmark::State& state, const char* rel) {
  // Read in one step, so that an instruction count of the whole function is the decoding's.
  std::ifstream f(corpus() + "/" + rel, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(f ? size_t(f.tellg()) : 0);
  f.seekg(0);
  if (!bytes.empty() && !f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) bytes.clear();
  if (bytes.empty()) {
    state.SkipWithError("file not found");
    return;
  }
  size_t tags = 0;
  for (auto _ : state) {
    rvx::dwg::TagError err;
    auto src = rvx::dwg::makeDwgSource(bytes.data(), bytes.size(), &err);
    if (!src) {
      state.SkipWithError(rvx::dwg::tagErrorMessage(err));
      return;
    }
    rvx::dwg::Tag t;
    tags = 0;
    while (src->next(t)) ++tags;
    benchmark::DoNotOptimize(tags);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["tags"] = double(tags);
}

}  // namespace

BENCHMARK_CAPTURE(decode, r13_example, "dwg/R13_AC1012/example_r13.dwg");
BENCHMARK_CAPTURE(decode, r14_acadsharp, "dwg/R14_AC1014/acadsharp_sample_AC1014.dwg");
BENCHMARK_CAPTURE(decode, r2000_acadsharp, "dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg");
BENCHMARK_CAPTURE(decode, r2004_example, "dwg/R2004_AC1018/example_2004.dwg");
BENCHMARK_CAPTURE(decode, r2004_surface, "dwg/R2004_AC1018/Surface.dwg");
BENCHMARK_CAPTURE(decode, r2010_acadsharp, "dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg");
BENCHMARK_CAPTURE(decode, r2018_example, "dwg/R2018_AC1032/example_2018.dwg");
