// The cost of starting the program for one small job, as a script that calls it once per file
// pays it: the CPU milliseconds (user + system) of `rvx /?` and of converting a one-line DXF, and
// the wall time. RVX_BENCH_BEFORE names another build of the program: each iteration then runs
// both, one after the other, so that the two are compared on the same machine load (paired
// runs), and both medians are reported.
//
// Figures (paired, 41 runs each, on the shared 8-core machine under a load average of 25-35,
// before = the build of the tree before the changes named):
//   - a one-line DXF to PNG: 47.7 -> 27.2 ms (rvx /? in the same session: 20.0 -> 19.7 ms). The
//     PNG of the default page went to a run encoder of our own (png_runs.cpp), and a run of one
//     drawing converts it without forking a worker (same limits). The conversion now costs
//     7.5 ms more than /? (27.7 ms more before); where /? takes 11-13 ms (a lighter load than
//     these runs had) that is about 19-21 ms.
//   - instructions (callgrind, repeatable under load): 89.0 -> 8.4 million for the conversion
//     (86.6 million of it in the worker, 78 million of that in zlib), 2.24 -> 2.14 million for
//     /?; page faults 496 -> 297 for the conversion, 212 -> 182 for /?.
//   - one TrueType text (a style of arial.ttf) to PNG: 81.9 -> 35.7 ms (load average 26; the
//     one-line DXF 28.5 -> 28.6 ms and /? 19.2 -> 20.0 ms in the same session, untouched). The
//     machine's face list and fontconfig's family matches are kept between runs
//     (services/face_cache.cpp) under stamps of the font folders, font files and fontconfig's
//     configuration, so a run whose stamps hold starts neither fontconfig nor FreeType's reading
//     of every font file; callgrind 60.6 -> 14.2 million instructions for that run.
//   - the faces that lend a missing character kept with that list: mlc_block-color (ten lent
//     characters) 132.5 -> 90.9 ms CPU paired against the build before the list (21 runs each,
//     load average 24); then glyph contours in blobs of their own size and merged writes of the
//     list: mlc_block-color 66.9 -> 63.8 ms, text_fonts 83.3 -> 79.5 ms (31 runs each, load 14-17).
//     In this benchmark's session after the first two (load average 7-13): TrueType text 61.1 ->
//     27.7 ms, one-line DXF 25.8 -> 26.0 ms, /? 17.8 -> 17.4 ms.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Sandbox {
  fs::path root;
  Sandbox() {
    root = fs::temp_directory_path() / ("rvx_bench_start_" + std::to_string(getpid()));
    fs::create_directories(root / "out");
    std::ofstream(root / "line.dxf")
        << "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n10\n21\n5\n31\n0\n0\nENDSEC\n0\nEOF\n";
    // One text in a style of a TrueType file (a Windows face the machine has under another name,
    // as most drawings name one): the run resolves a face before it draws.
    std::ofstream(root / "text.dxf")
        << "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n70\n1\n0\nSTYLE\n2\nARIALTEXT\n70\n0\n40\n0\n41\n1\n"
           "50\n0\n71\n0\n42\n2.5\n3\narial.ttf\n4\n\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nTEXT\n8\n0\n"
           "10\n0\n20\n0\n30\n0\n40\n2.5\n1\nHello\n7\nARIALTEXT\n0\nENDSEC\n0\nEOF\n";
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Runs the program once; its CPU milliseconds, or a negative number when it did not run.
double cpuMsOfRun(const std::string& program, const std::vector<std::string>& args, const Sandbox& box,
                  double* wallMs) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("RVX_REGISTRY", (box.root / "registry.ini").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", box.root.c_str(), 1);
    setenv("TMPDIR", box.root.c_str(), 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    std::vector<const char*> argv = {program.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execv(program.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  *wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void runStart(benchmark::State& state, const std::vector<std::string>& args) {
  Sandbox box;
  const std::string program = std::string(RVX_BIN_DIR) + "/rvx";
  const char* before = getenv("RVX_BENCH_BEFORE");
  std::vector<double> after, earlier;
  for (auto _ : state) {
    double wall = 0, wallBefore = 0;
    if (before && *before) {
      double ms = cpuMsOfRun(before, args, box, &wallBefore);
      if (ms < 0) {
        state.SkipWithError("the program of RVX_BENCH_BEFORE did not run");
        return;
      }
      earlier.push_back(ms);
    }
    double ms = cpuMsOfRun(program, args, box, &wall);
    if (ms < 0) {
      state.SkipWithError("the program did not run");
      return;
    }
    after.push_back(ms);
    state.SetIterationTime(wall / 1e3);
  }
  state.counters["cpu_ms"] = median(after);
  if (!earlier.empty()) state.counters["cpu_ms_before"] = median(earlier);
}

void BM_Usage(benchmark::State& state) { runStart(state, {"/?"}); }
void BM_OneLineDxfToPng(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("rvx_bench_start_" + std::to_string(getpid()));
  runStart(state, {"/InFile", (root / "line.dxf").string(), "/OutFile", (root / "out" / "line.png").string(), "/Hide"});
}

void BM_OneTrueTypeTextToPng(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("rvx_bench_start_" + std::to_string(getpid()));
  runStart(state, {"/InFile", (root / "text.dxf").string(), "/OutFile", (root / "out" / "text.png").string(), "/Hide"});
}

BENCHMARK(BM_Usage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(BM_OneLineDxfToPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(BM_OneTrueTypeTextToPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

}  // namespace

BENCHMARK_MAIN();
