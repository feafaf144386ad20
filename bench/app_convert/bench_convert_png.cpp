// A folder run to PNG at A3 landscape, 300 dpi: the program converts the bundled samples and
// the corpus drawings it reads, in a child process; reported as drawings per second and the
// child's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path root;
  int drawings = 0;
  Folder() {
    root = fs::temp_directory_path() / ("rvx_bench_png_" + std::to_string(getpid()));
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    std::vector<fs::path> sources = {fs::path(RVX_SOURCE_DIR) / "samples"};
    const char* corpus = getenv("RVX_CORPUS_DIR");
    fs::path corpusDir = corpus ? corpus : RVX_CORPUS_DIR;
    if (!corpusDir.empty() && fs::exists(corpusDir)) sources.push_back(corpusDir);
    for (const fs::path& src : sources)
      for (auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = (char)tolower((unsigned char)c);
        if (ext != ".dxf" && ext != ".dwg") continue;
        if (e.path().string().find("damaged") != std::string::npos) continue;
        fs::copy_file(e.path(), root / "in" / (std::to_string(drawings++) + "_" + e.path().filename().string()));
      }
    // A3 landscape at 300 dpi, colour, every layout.
    std::ofstream reg(root / "registry.ini");
    reg << "[software\\QuorvaneSoftware\\RastellePro\\Settings]\n"
           "PaperSizeBy=dword:00000000\nPaperSizeID=dword:00000007\nPaperSizeResolution=dword:0000012c\n";
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Runs the program once over the folder; wall seconds, and the child's peak memory in MB.
bool runOnce(const Folder& f, double* seconds, double* peakMb) {
  fs::remove_all(f.root / "out");
  fs::create_directories(f.root / "out");
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setenv("RVX_REGISTRY", (f.root / "registry.ini").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", f.root.c_str(), 1);
    setenv("TMPDIR", f.root.c_str(), 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    std::string program = std::string(RVX_BIN_DIR) + "/rvx";
    std::string in = (f.root / "in").string(), out = (f.root / "out").string();
    execl(program.c_str(), program.c_str(), "/InFolder", in.c_str(), "/OutFolder", out.c_str(), "/OutFormat", "png",
          "/InFormat", "all", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *peakMb = usage.ru_maxrss / 1024.0;
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

void BM_FolderToPngA3At300Dpi(benchmark::State& state) {
  Folder folder;
  double peak = 0;
  for (auto _ : state) {
    double seconds = 0, mb = 0;
    if (!runOnce(folder, &seconds, &mb)) {
      state.SkipWithError("the program did not run");
      return;
    }
    state.SetIterationTime(seconds);
    peak = std::max(peak, mb);
  }
  state.counters["drawings"] = folder.drawings;
  state.counters["drawings_per_s"] =
      benchmark::Counter(folder.drawings * (double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_FolderToPngA3At300Dpi)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
