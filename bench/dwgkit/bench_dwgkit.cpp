// The kit's extra cost: a drawing of a later release rewritten by the kit and then loaded,
// against loading the same drawing saved at release 2000 (the kit's own copy of it). The ratio
// of the two times is what a conversion pays for the rewrite.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "platform/dwgkit/kit_convert.h"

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

void BM_Dwg2018_Kit(benchmark::State& s) { convertAndLoad(s, corpus("dwg/R2018_AC1032/example_2018.dwg")); }
void BM_Dwg2018_As2000(benchmark::State& s) { loadRelease2000(s, corpus("dwg/R2018_AC1032/example_2018.dwg")); }
void BM_Dwg2018_KitInMemory(benchmark::State& s) { convertInMemoryAndLoad(s, corpus("dwg/R2018_AC1032/example_2018.dwg")); }
void BM_Dwg2018_KitOnly(benchmark::State& s) { convertInMemory(s, corpus("dwg/R2018_AC1032/example_2018.dwg")); }
void BM_Dwg2018b_KitOnly(benchmark::State& s) { convertInMemory(s, corpus("dwg/R2018_AC1032/LiveSection1.dwg")); }
void BM_Dwg2004_KitOnly(benchmark::State& s) { convertInMemory(s, corpus("dwg/R2004_AC1018/example_2004.dwg")); }
void BM_Dwg2018b_Kit(benchmark::State& s) { convertAndLoad(s, corpus("dwg/R2018_AC1032/LiveSection1.dwg")); }
void BM_Dwg2018b_KitInMemory(benchmark::State& s) { convertInMemoryAndLoad(s, corpus("dwg/R2018_AC1032/LiveSection1.dwg")); }
void BM_Dwg2018b_As2000(benchmark::State& s) { loadRelease2000(s, corpus("dwg/R2018_AC1032/LiveSection1.dwg")); }
void BM_Dwg2004_KitInMemory(benchmark::State& s) { convertInMemoryAndLoad(s, corpus("dwg/R2004_AC1018/example_2004.dwg")); }
void BM_Dwg2004_Kit(benchmark::State& s) { convertAndLoad(s, corpus("dwg/R2004_AC1018/example_2004.dwg")); }
void BM_Dwg2004_As2000(benchmark::State& s) { loadRelease2000(s, corpus("dwg/R2004_AC1018/example_2004.dwg")); }
void BM_Dxf2018_Kit(benchmark::State& s) { convertAndLoad(s, corpus("dxf/ascii/netdxf_sample.dxf")); }
void BM_Dxf2018_As2000(benchmark::State& s) { loadRelease2000(s, corpus("dxf/ascii/netdxf_sample.dxf")); }
void BM_Dxf2013_Kit(benchmark::State& s) { convertAndLoad(s, corpus("dxf/ascii/us_main_large.dxf")); }
void BM_Dxf2013_As2000(benchmark::State& s) { loadRelease2000(s, corpus("dxf/ascii/us_main_large.dxf")); }

}  // namespace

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
