// The kit's extra cost: a drawing of a later release rewritten by the kit and then loaded,
// against loading the same drawing saved at release 2000 (the kit's own copy of it). The ratio
// of the two times is what a conversion pays for the rewrite.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/support/peak_memory.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "platform/dwgkit/kit_convert.h"
#include "tests/support/dxf_text_writer.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
  std::string path;
  Folder() {
    char tmpl[] = "/tmp/rvx_bench_kitXXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

EngineState& engine() {
  static EngineState* s = [] {
    auto* e = new EngineState{};
    e->firstHandle.b[7] = 1;
    return e;
  }();
  gEngine = s;
  return *s;
}

std::string corpus(const char* rel) {
  std::string root = RVX_CORPUS_DIR;
  return root.empty() ? "" : root + "/" + rel;
}

// The later drawing through the kit, then loaded.
void convertAndLoad(benchmark::State& state, const std::string& src) {
  engine();
  std::string copy = folder().path + "/copy.dwg";
  if (src.empty() || ConvertDrawingVersion(src.c_str(), copy.c_str(), "ACAD2000", "DWG") != 0) {
    state.SkipWithError("the kit does not read this drawing");
    return;
  }
  for (auto _ : state) {
    ConvertDrawingVersion(src.c_str(), copy.c_str(), "ACAD2000", "DWG");
    DrawingDb* db = dbLoadDrawing(copy.c_str(), 1, 1);
    benchmark::DoNotOptimize(db);
    dbClose(db);
  }
}

// The later drawing through the kit, its copy handed to the engine in memory.
void convertInMemoryAndLoad(benchmark::State& state, const std::string& src) {
  engine();
  if (src.empty() || !ConvertDrawingToTags(src.c_str(), "DWG")) {
    state.SkipWithError("the kit does not read this drawing");
    return;
  }
  for (auto _ : state) {
    DrawingDb* db = dbLoadDrawingTags(ConvertDrawingToTags(src.c_str(), "DWG"), src.c_str());
    benchmark::DoNotOptimize(db);
    dbClose(db);
  }
}

// The kit's part alone: the later drawing rewritten into tags in memory and every tag read, not
// loaded (the copy makes its tags as they are read).
void convertInMemory(benchmark::State& state, const std::string& src) {
  engine();
  if (src.empty() || !ConvertDrawingToTags(src.c_str(), "DWG")) {
    state.SkipWithError("the kit does not read this drawing");
    return;
  }
  for (auto _ : state) {
    auto tags = ConvertDrawingToTags(src.c_str(), "DWG");
    rvx::dwg::Tag t;
    size_t n = 0;
    while (tags->next(t)) ++n;
    benchmark::DoNotOptimize(n);
  }
}

// The same drawing as release 2000 (the kit's copy), loaded directly.
void loadRelease2000(benchmark::State& state, const std::string& src) {
  engine();
  std::string copy = folder().path + "/r2000.dxf";
  if (src.empty() || ConvertDrawingVersion(src.c_str(), copy.c_str(), "ACAD2000", "DXF") != 0) {
    state.SkipWithError("the kit does not read this drawing");
    return;
  }
  for (auto _ : state) {
    DrawingDb* db = dbLoadDrawing(copy.c_str(), 1, 1);
    benchmark::DoNotOptimize(db);
    dbClose(db);
  }
}

// One drawing of a set of twins (the same drawing saved at several releases) loaded as the
// program loads it: a release the engine reads by the engine, a later one through the kit's
// copy in memory. Reports the time and, as counters, the peak memory the load adds to what the
// process held before (and that peak over the file's size), to set against its older twin.
// kit: through the kit's copy in memory (-1: routed as the program routes a DWG, by its release).
void loadTwin(benchmark::State& state, const std::string& src, int throughKit = -1) {
  engine();
  std::error_code ec;
  const auto bytes = fs::file_size(src, ec);
  if (src.empty() || ec) {
    state.SkipWithError("file missing");
    return;
  }
  // Routed as the program routes it: by the release word the file starts with.
  uint8_t head[8] = {};
  size_t got = 0;
  if (std::FILE* f = std::fopen(src.c_str(), "rb")) {
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  const bool kit = throughKit < 0 ? dbDwgReleaseRefusal(head, got) != 0 : throughKit != 0;
  auto load = [&]() -> DrawingDb* {
    if (!kit) return dbLoadDrawing(src.c_str(), 1, 1);
    auto tags = ConvertDrawingToTags(src.c_str(), "DWG");
    return tags ? dbLoadDrawingTags(std::move(tags), src.c_str()) : nullptr;
  };
  int64_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Memory freed by the last load goes back to the system first, so that this load's own
    // growth shows.
    malloc_trim(0);
    if (!resetPeak()) {
      state.SkipWithError("the peak cannot be reset");
      break;
    }
    const int64_t before = peakResident();
    state.ResumeTiming();
    DrawingDb* db = load();
    state.PauseTiming();
    added = std::max(added, peakResident() - before);
    dbClose(db);
    state.ResumeTiming();
    if (!db) {
      state.SkipWithError("load failed");
      break;
    }
  }
  state.counters["through_kit"] = kit ? 1 : 0;
  state.counters["load_peak_MB"] = double(added) / (1024.0 * 1024.0);
  state.counters["peak_per_file_byte"] = double(added) / double(bytes);
}

const char* const kTwins[] = {
    // ACadSharp's sample at releases 14 and 2000 (the engine) and 2010 and 2013 (the kit).
    "dwg/R14_AC1014/acadsharp_sample_AC1014.dwg",
    "dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg",
    "dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg",
    "dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg",
    // LibreDWG's example at release 13 (the engine) and 2004, 2007 and 2018 (the kit).
    "dwg/R13_AC1012/example_r13.dwg",
    "dwg/R2004_AC1018/example_2004.dwg",
    "dwg/R2007_AC1021/example_2007.dwg",
    "dwg/R2018_AC1032/example_2018.dwg",
};

int registerTwins() {
  for (const char* f : kTwins)
    benchmark::RegisterBenchmark((std::string("twins/") + f).c_str(), [f](benchmark::State& s) {
      loadTwin(s, corpus(f));
    })->Unit(benchmark::kMillisecond);
  return 0;
}
const int kTwinsRegistered = registerTwins();

// A line-heavy drawing of release 2018 as DXF text, as the later writers lay out their LINEs (a
// handle, the model space's record as owner, the entity and line subclasses); the kit restores
// what its tables and objects lack. Written once.
const std::string& lineDrawing2018(size_t lines) {
  static std::string path;
  if (!path.empty()) return path;
  std::string d;
  dxfReleaseHeader(d, "AC1032");
  dxfSection(d, "TABLES");
  dxfSpaceBlockRecords(d);
  dxfPut(d, 0, "ENDSEC");
  dxfSection(d, "ENTITIES");
  char hex[20];
  for (size_t k = 0; k < lines; ++k) {
    const double x = double(k % 1000), y = double(k / 1000);
    dxfPut(d, 0, "LINE");
    std::snprintf(hex, sizeof hex, "%zX", 0x100 + k);
    dxfPut(d, 5, hex);
    dxfPut(d, 330, "1F");
    dxfPut(d, 100, "AcDbEntity");
    dxfPut(d, 8, "0");
    dxfPut(d, 100, "AcDbLine");
    dxfPut(d, 10, std::to_string(x));
    dxfPut(d, 20, std::to_string(y));
    dxfPut(d, 30, "0.0");
    dxfPut(d, 11, std::to_string(x + 0.75));
    dxfPut(d, 21, std::to_string(y + 0.5));
    dxfPut(d, 31, "0.0");
  }
  dxfPut(d, 0, "ENDSEC");
  dxfPut(d, 0, "EOF");
  path = folder().path + "/lines_2018.dxf";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(d.data(), 1, d.size(), f) != d.size()) path.clear();
  if (f) std::fclose(f);
  return path;
}

constexpr size_t kLines = 500000;

// The line-heavy drawing through the kit and loaded from its tags: the peak (load_peak_MB) is
// what the kit's read and its handover to the engine take.
void BM_Lines2018_KitLoad(benchmark::State& s) { loadTwin(s, lineDrawing2018(kLines), 1); }

void BM_Dwg2018_Kit(benchmark::State& s) { convertAndLoad(s, corpus("dwg/R2018_AC1032/example_2018.dwg")); }
void BM_Dwg2018_As2000(benchmark::State& s) { loadRelease2000(s, corpus("dwg/R2018_AC1032/example_2018.dwg")); }
void BM_Dwg2018_KitInMemory(benchmark::State& s) {
  convertInMemoryAndLoad(s, corpus("dwg/R2018_AC1032/example_2018.dwg"));
}
void BM_Dwg2018_KitOnly(benchmark::State& s) { convertInMemory(s, corpus("dwg/R2018_AC1032/example_2018.dwg")); }
void BM_Dwg2018b_KitOnly(benchmark::State& s) { convertInMemory(s, corpus("dwg/R2018_AC1032/LiveSection1.dwg")); }
void BM_Dwg2004_KitOnly(benchmark::State& s) { convertInMemory(s, corpus("dwg/R2004_AC1018/example_2004.dwg")); }
void BM_Dwg2018b_Kit(benchmark::State& s) { convertAndLoad(s, corpus("dwg/R2018_AC1032/LiveSection1.dwg")); }
void BM_Dwg2018b_KitInMemory(benchmark::State& s) {
  convertInMemoryAndLoad(s, corpus("dwg/R2018_AC1032/LiveSection1.dwg"));
}
void BM_Dwg2018b_As2000(benchmark::State& s) { loadRelease2000(s, corpus("dwg/R2018_AC1032/LiveSection1.dwg")); }
void BM_Dwg2004_KitInMemory(benchmark::State& s) {
  convertInMemoryAndLoad(s, corpus("dwg/R2004_AC1018/example_2004.dwg"));
}
void BM_Dwg2004_Kit(benchmark::State& s) { convertAndLoad(s, corpus("dwg/R2004_AC1018/example_2004.dwg")); }
void BM_Dwg2004_As2000(benchmark::State& s) { loadRelease2000(s, corpus("dwg/R2004_AC1018/example_2004.dwg")); }
void BM_Dxf2018_Kit(benchmark::State& s) { convertAndLoad(s, corpus("dxf/ascii/netdxf_sample.dxf")); }
void BM_Dxf2018_As2000(benchmark::State& s) { loadRelease2000(s, corpus("dxf/ascii/netdxf_sample.dxf")); }
void BM_Dxf2013_Kit(benchmark::State& s) { convertAndLoad(s, corpus("dxf/ascii/us_main_large.dxf")); }
void BM_Dxf2013_As2000(benchmark::State& s) { loadRelease2000(s, corpus("dxf/ascii/us_main_large.dxf")); }

}  // namespace

BENCHMARK(BM_Lines2018_KitLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2018_Kit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2018_KitInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2018_KitOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2018_As2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2018b_Kit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2018b_KitInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2018b_KitOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2018b_As2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2004_Kit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2004_KitInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2004_KitOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dwg2004_As2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxf2018_Kit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxf2018_As2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxf2013_Kit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxf2013_As2000)->Unit(benchmark::kMillisecond);
