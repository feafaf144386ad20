// Folder runs to PNG in a child process, reported as drawings per second, the CPU seconds of the
// program with its workers (on a machine shared with other work, wall time alone says little about
// a parallel run) and the peak resident memory: the bundled samples and the corpus drawings at A3 landscape, 300 dpi;
// and 200 small drawings at the default page. The argument is the /Jobs value (0: the program's default, one worker per
// core). RVX_BENCH_PROGRAM runs another build of the program (for a before and after); /Jobs is then only passed when
// the argument is not 0.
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

struct Folder {
  fs::path root;
  int drawings = 0;
  // 200 copies of the small drawings at hand, on the default page.
  explicit Folder(int copies) {
    root = fs::temp_directory_path() / ("rvx_bench_small_" + std::to_string(getpid()));
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    std::vector<fs::path> small;
    for (const char* dir : {"samples", "tests/app_convert/fixtures"})
      for (auto& e : fs::directory_iterator(fs::path(RVX_SOURCE_DIR) / dir))
        if (e.path().extension() == ".dxf") small.push_back(e.path());
    std::sort(small.begin(), small.end());
    for (int i = 0; i < copies && !small.empty(); i++) {
      const fs::path& src = small[(size_t)i % small.size()];
      fs::copy_file(src, root / "in" / (std::to_string(drawings++) + "_" + src.filename().string()));
    }
    std::ofstream reg(root / "registry.ini");
    reg << "[software\\QuorvaneSoftware\\RastellePro\\Settings]\nOutputLayout=dword:00000000\n";
  }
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

// Runs the program once over the folder; wall seconds, the CPU seconds of the program and its
// workers (user + system), and the largest peak memory of one of them in MB.
bool runOnce(const Folder& f, int jobs, double* seconds, double* cpuSeconds, double* peakMb) {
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
    const char* other = getenv("RVX_BENCH_PROGRAM");
    std::string program = other && *other ? other : std::string(RVX_BIN_DIR) + "/rvx";
    std::string in = (f.root / "in").string(), out = (f.root / "out").string();
    std::string jobsText = std::to_string(jobs);
    std::vector<const char*> argv = {program.c_str(), "/InFolder", in.c_str(),  "/OutFolder", out.c_str(),
                                     "/OutFormat",    "png",       "/InFormat", "all"};
    if (jobs > 0) argv.insert(argv.end(), {"/Jobs", jobsText.c_str()});
    argv.push_back(nullptr);
    execv(program.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *peakMb = usage.ru_maxrss / 1024.0;
  // The workers are the program's children, waited for by it: their times are in its usage.
  *cpuSeconds =
      usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

void runFolder(benchmark::State& state, const Folder& folder) {
  double peak = 0, cpu = 0;
  for (auto _ : state) {
    double seconds = 0, cpuSeconds = 0, mb = 0;
    if (!runOnce(folder, (int)state.range(0), &seconds, &cpuSeconds, &mb)) {
      state.SkipWithError("the program did not run");
      return;
    }
    state.SetIterationTime(seconds);
    peak = std::max(peak, mb);
    cpu += cpuSeconds;
  }
  state.counters["drawings"] = folder.drawings;
  state.counters["drawings_per_s"] =
      benchmark::Counter(folder.drawings * (double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = peak;
  state.counters["cpu_s"] = cpu / std::max<double>(1, (double)state.iterations());
}

void BM_FolderToPngA3At300Dpi(benchmark::State& state) { runFolder(state, Folder()); }
void BM_FolderOf200SmallDrawings(benchmark::State& state) { runFolder(state, Folder(200)); }

BENCHMARK(BM_FolderToPngA3At300Dpi)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_FolderOf200SmallDrawings)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
