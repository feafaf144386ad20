// Loads a large text DXF (over 50 MB, written to a temporary folder at start) and reports the
// rate in bytes per second; the same for a million LINEs as text and as binary DXF, loaded and
// only tokenized, and the text passed over as the first pass of a load does. Where the program is
// built, also the whole run of the program on the million lines against what no run can go
// below: tokenizing the file and encoding its page.
//
// Notes (the machine is shared: times are the least of paired runs, old and new build in turn;
// instruction counts from callgrind are steadier):
// - Text tokenizer, code lines looked up whole by a predicted branch on their length, the quick
//   path inlined into next: BM_TokenizeLinesText 134 -> 117 ms CPU. A whole run of the program
//   on 100 000 LINEs: 1052M -> 987M instructions, of which the tokenizer's next 267.5M -> 209.9M
//   and the first pass over the entities 90.4M -> 82.6M. BM_PassOverLinesText is within noise
//   (50.4 -> 50.2 ms).
// - Tried and dropped, 15-25% slower in CPU time at the same or fewer instructions: the line ends of
//   next found 64 bytes at a time and kept between tags, and the code line's end found by a
//   word-wide compare. Where the next line starts then waits on the bytes of this one, while
//   the byte loops, their branches well predicted, let the processor run ahead. Whole numbers
//   read without the division by one: no change.
// - BM_WholeRunVsTokenizeEncode's ratio has the tokenizer on both sides: a faster tokenizer
//   raises it (4.7 -> 5.3 here; the whole run's CPU 0.70 -> 0.72 s, the same within the noise
//   of the machine). The tokenizer is still about 30% of the run's instructions (next 21%, the
//   first pass 8%); getting to 3x needs work outside it as well.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/list.h"
#include "engine/core/node_store.h"
#include "engine/core/reader.h"
#include "platform/dwg/tags.h"
#ifdef RVX_BIN_DIR
#include "platform/imagekit/cximage.h"
#endif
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
  for (int i = 0; i < 4; ++i)
    std::fprintf(f, "0\nLAYER\n5\n%X\n2\nL%d\n70\n0\n62\n%d\n6\nCONTINUOUS\n", 0x20 + i, i, i + 1);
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
        size +=
            std::fprintf(f, "0\nCIRCLE\n5\n%llX\n8\nL%lu\n10\n%.6f\n20\n%.6f\n30\n0.0\n40\n0.125\n", h++, i % 4, x, y);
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

// 1 000 000 LINEs laid out as ezdxf writes them (subclass markers, owner, three coordinates per
// point), as text or as binary DXF.
std::string writeLines(bool binary) {
  char dir[] = "/tmp/rvx_bench_dxfXXXXXX";
  if (!mkdtemp(dir)) return "";
  std::string path = std::string(dir) + (binary ? "/lines_bin.dxf" : "/lines.dxf");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::string out;
  auto tagText = [&](int code, const std::string& value) {
    char c[16];
    std::snprintf(c, sizeof c, "%3d\n", code);
    out += c;
    out += value;
    out += '\n';
  };
  auto code2 = [&](int code) {
    out += char(code & 0xFF);
    out += char((code >> 8) & 0xFF);
  };
  auto str = [&](int code, const std::string& value) {
    if (!binary) return tagText(code, value);
    code2(code);
    out += value;
    out += '\0';
  };
  auto dbl = [&](int code, double v) {
    if (!binary) {
      char b[32];
      std::snprintf(b, sizeof b, "%.6g", v);
      return tagText(code, b);
    }
    code2(code);
    char b[8];
    std::memcpy(b, &v, 8);
    out.append(b, 8);
  };
  if (binary) out.assign(rvx::dwg::kBinaryDxfSentinel, rvx::dwg::kBinaryDxfSentinelSize);
  str(0, "SECTION");
  str(2, "HEADER");
  str(9, "$ACADVER");
  str(1, "AC1015");
  str(9, "$HANDSEED");
  str(5, "FFFFFF");
  str(0, "ENDSEC");
  str(0, "SECTION");
  str(2, "ENTITIES");
  char h[24];
  for (unsigned i = 0; i < 1000000; ++i) {
    std::snprintf(h, sizeof h, "%X", 0x100 + i);
    double x = double(i % 1000), y = double(i / 1000);
    str(0, "LINE");
    str(5, h);
    str(330, "1F");
    str(100, "AcDbEntity");
    str(8, "0");
    str(100, "AcDbLine");
    dbl(10, x);
    dbl(20, y);
    dbl(30, 0.0);
    dbl(11, x + 0.75);
    dbl(21, y + 0.5);
    dbl(31, 0.0);
    if (out.size() > (size_t(1) << 20)) {
      std::fwrite(out.data(), 1, out.size(), f);
      out.clear();
    }
  }
  str(0, "ENDSEC");
  str(0, "EOF");
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return path;
}

struct TempLines {
  std::string path;
  explicit TempLines(bool binary) : path(writeLines(binary)) {}
  ~TempLines() {
    if (path.empty()) return;
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  }
};

long fileBytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  long bytes = std::ftell(f);
  std::fclose(f);
  return bytes;
}

const std::string& linesPath(bool binary) {
  static TempLines text(false), bin(true);
  return binary ? bin.path : text.path;
}

// False, with the bench skipped, when the drawing could not be written.
bool haveDrawing(benchmark::State& state, const std::string& path) {
  if (path.empty()) state.SkipWithError("cannot write the drawing");
  return !path.empty();
}

// A tag source over the file, or null with the bench skipped.
std::unique_ptr<rvx::dwg::TagSource> openOrSkip(benchmark::State& state, const std::string& path) {
  rvx::dwg::TagError err = rvx::dwg::TagError::None;
  auto src = rvx::dwg::openTagSource(path.c_str(), &err);
  if (!src) state.SkipWithError("cannot open the drawing");
  return src;
}

// The whole load of the million lines.
void loadLines(benchmark::State& state, bool binary) {
  const std::string& path = linesPath(binary);
  if (!haveDrawing(state, path)) return;
  long bytes = fileBytes(path);
  benchLoadDrawing(state, path.c_str(), bytes);
  state.counters["MB"] = double(bytes) / (1024 * 1024);
}

// The tokenizer alone over the same file: every tag read, nothing kept.
void tokenizeLines(benchmark::State& state, bool binary) {
  const std::string& path = linesPath(binary);
  if (!haveDrawing(state, path)) return;
  long bytes = fileBytes(path);
  size_t tags = 0;
  for (auto _ : state) {
    auto src = openOrSkip(state, path);
    if (!src) break;
    rvx::dwg::Tag t;
    tags = 0;
    while (src->next(t)) ++tags;
    if (src->error() != rvx::dwg::TagError::None) state.SkipWithError("the drawing does not tokenize");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  state.counters["tags"] = double(tags);
}

// The first pass of a load over the same text: the tags before the entities read, the entities
// passed over to the end of their section (their handles still looked at), the rest read.
void BM_PassOverLinesText(benchmark::State& state) {
  const std::string& path = linesPath(false);
  if (!haveDrawing(state, path)) return;
  long bytes = fileBytes(path);
  uint64_t highest = 0;
  for (auto _ : state) {
    auto src = openOrSkip(state, path);
    if (!src) break;
    rvx::dwg::Tag t;
    bool afterSection = false;
    highest = 0;
    while (src->next(t)) {
      if (afterSection && t.code == 2 && t.text() == "ENTITIES" && !src->skipSection(t, &highest)) break;
      afterSection = t.code == 0 && t.text() == "SECTION";
    }
    if (src->error() != rvx::dwg::TagError::None || !src->sawEof())
      state.SkipWithError("the drawing does not tokenize");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  state.counters["highest"] = double(highest);
}

// What the record store holds per entity once the million lines are loaded: the pages of the
// entity nodes and of the handle index (the peak of a load, less the reader's own buffers).
void BM_LinesStoreBytes(benchmark::State& state) {
  const std::string& path = linesPath(false);
  if (!haveDrawing(state, path)) return;
  EngineState engine{};
  EngineState* saved = gEngine;
  gEngine = &engine;
  engine.firstHandle.b[7] = 1;
  double perEntity = 0;
  for (auto _ : state) {
    DrawingDb* db = dbLoadDrawing(path.c_str(), 1, 1);
    if (!db) {
      state.SkipWithError("load failed");
      break;
    }
    state.PauseTiming();
    const int32_t entities = dbListCount(db->modelSpaceEntities);
    if (entities > 0) perEntity = double(dbNodeStoreBytes(db)) / entities;
    dbClose(db);
    state.ResumeTiming();
  }
  gEngine = saved;
  state.counters["store_B_per_entity"] = perEntity;
}

#ifdef RVX_BIN_DIR
// CPU seconds (user and system) of this thread so far.
double threadCpu() {
  struct rusage u = {};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// One run of the program on the drawing to the default page in folder `dir` (its own settings
// store and lock), written as `out` there: the CPU seconds of the run and its peak resident memory
// in MB; false when it did not convert. RVX_BENCH_PROGRAM runs another build of the program.
bool runProgram(const std::string& drawing, const std::string& dir, const char* out, double* cpu, double* peakMb) {
  const std::string outPath = dir + "/" + out;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setenv("RVX_REGISTRY", (dir + "/registry.ini").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    const char* other = getenv("RVX_BENCH_PROGRAM");
    std::string program = other && *other ? other : std::string(RVX_BIN_DIR) + "/rvx";
    std::vector<const char*> argv = {program.c_str(), "/InFile", drawing.c_str(), "/OutFile",
                                     outPath.c_str(), "/Hide",   nullptr};
    execv(program.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  struct rusage u = {};
  if (wait4(pid, &status, 0, &u) != pid) return false;
  *cpu = u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
  *peakMb = u.ru_maxrss / 1024.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The files a run writes in its folder: the page under the layout's name, the settings store.
void removeRunFiles(const std::string& dir) {
  for (const char* name :
       {"/page_Model.png", "/page_Model.bmp", "/again.png", "/registry.ini", "/registry.ini.lock", "/RastellePro.lock"})
    std::remove((dir + name).c_str());
}

// The aim for a very large DXF: the program's whole run on a million LINEs, default page, to PNG,
// within 3 times the CPU of only tokenizing the file and encoding the page it draws. Reports the
// three CPU times (each the least of the iterations: the machine is shared) and their ratio. The
// kit reads BMP only, so the page to encode is the same page drawn once to BMP before the timing.
void BM_WholeRunVsTokenizeEncode(benchmark::State& state) {
  const std::string& path = linesPath(false);
  if (!haveDrawing(state, path)) return;
  char made[] = "/tmp/rvx_bench_runXXXXXX";
  if (!mkdtemp(made)) {
    state.SkipWithError("cannot make a folder");
    return;
  }
  const std::string dir = made;
  double run = 1e9, tokenize = 1e9, encode = 1e9, peak = 0, cpu = 0, mb = 0;
  CxImage page;
  if (!runProgram(path, dir, "page.bmp", &cpu, &mb) ||
      !page.Load((dir + "/page_Model.bmp").c_str(), ImageKitType::Bmp)) {
    state.SkipWithError("the program did not draw the page as BMP");
    removeRunFiles(dir);
    rmdir(made);
    return;
  }
  for (auto _ : state) {
    if (!runProgram(path, dir, "page.png", &cpu, &mb)) {
      state.SkipWithError("the program did not convert the drawing");
      break;
    }
    run = std::min(run, cpu);
    peak = std::max(peak, mb);

    double t0 = threadCpu();
    auto src = openOrSkip(state, path);
    if (!src) break;
    rvx::dwg::Tag t;
    size_t tags = 0;
    while (src->next(t)) ++tags;
    src.reset();
    tokenize = std::min(tokenize, threadCpu() - t0);
    benchmark::DoNotOptimize(tags);

    // A copy each time: an encoder may change the image it is given (its frame, its depth).
    CxImage copy = page;
    t0 = threadCpu();
    bool saved = copy.Save((dir + "/again.png").c_str(), ImageKitType::Png);
    encode = std::min(encode, threadCpu() - t0);
    if (!saved) {
      state.SkipWithError("the page cannot be encoded");
      break;
    }
  }
  removeRunFiles(dir);
  rmdir(made);
  state.counters["run_cpu_s"] = run;
  state.counters["tokenize_cpu_s"] = tokenize;
  state.counters["encode_cpu_s"] = encode;
  state.counters["run_peak_MB"] = peak;
  state.counters["page_px"] = double(page.GetWidth()) * page.GetHeight();
  state.counters["ratio"] = run / std::max(1e-9, tokenize + encode);
}
BENCHMARK(BM_WholeRunVsTokenizeEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

void BM_LoadLinesText(benchmark::State& state) { loadLines(state, false); }
void BM_LoadLinesBinary(benchmark::State& state) { loadLines(state, true); }
void BM_TokenizeLinesText(benchmark::State& state) { tokenizeLines(state, false); }
void BM_TokenizeLinesBinary(benchmark::State& state) { tokenizeLines(state, true); }

BENCHMARK(BM_LoadLinesText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadLinesBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TokenizeLinesText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TokenizeLinesBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LinesStoreBytes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PassOverLinesText)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
