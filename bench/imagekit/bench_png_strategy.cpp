// The PNG encoder's zlib strategy measured on the corpus's pages: every drawing of the corpus
// (every layout) is drawn once by the program into BMP pages, at the settings given (default:
// A3 landscape at 300 dpi, as the folder-run benchmark), and each page is encoded as a colour, a
// grey and a black-and-white PNG with libpng's own choice of strategy and with Z_RLE, both at
// the encoder's level, and with the encoder the program uses (its run encoder for colour and
// black-and-white pages), in turns (paired runs on the same page, so that the load of a shared
// machine falls on all alike). Reports the bytes written and the median CPU time per page of
// each, summed over the pages, per mode.
//
//   bench_png_strategy [ROUNDS] [PAGES_FOLDER]
//
// Figures (3 rounds, the 178 pages of the corpus, shared machine): the program's encoder
// against Z_RLE, colour pages 0.510 s against 4.471 s (-88.6%) for 0.1% fewer bytes, black and
// white 0.206 s against 0.703 s (-70.7%), grey the same (libpng's encoder); same pixels.
//
// With a folder of BMP pages the corpus is not drawn. All three must give the same pixels:
// each file is decoded again with libpng and compared.
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/imagekit/codecs.h"
#include "platform/imagekit/cximage.h"

namespace fs = std::filesystem;

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// The corpus drawn into BMP pages by the program; the folder holding them.
fs::path drawCorpus(const fs::path& root) {
  fs::create_directories(root / "pages");
  {
    std::ofstream reg(root / "registry.ini");
    reg << "[software\\QuorvaneSoftware\\RastellePro\\Settings]\n"
           "OutputLayout=dword:00000001\nPaperSizeBy=dword:00000000\nPaperSizeID=dword:00000007\n"
           "PaperSizeResolution=dword:0000012c\n";
  }
  pid_t pid = fork();
  if (pid == 0) {
    setenv("RVX_REGISTRY", (root / "registry.ini").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("TMPDIR", root.c_str(), 1);
    // The drawings' notes are not what is measured.
    if (!std::freopen("/dev/null", "w", stderr)) _exit(127);
    std::string program = std::string(RVX_BIN_DIR) + "/rvx";
    std::string pages = (root / "pages").string();
    execl(program.c_str(), program.c_str(), "/InFolder", RVX_CORPUS_DIR, "/OutFolder", pages.c_str(), "/OutFormat",
          "bmp", "/IncSubFolder", "/Hide", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return root / "pages";
}

struct Encoded {
  std::vector<uint8_t> bytes;
  double seconds = 0;
};

// Not a zlib strategy: the encoder the program uses (the run encoder for palette and
// black-and-white pages, libpng with Z_RLE for grey ones).
constexpr int kProgramEncoder = -100;

// Encodes into memory (a memory file), timing the encoder alone.
bool encode(const CxImage& img, int strategy, Encoded& out) {
  int fd = memfd_create("png", MFD_CLOEXEC);
  if (fd < 0) return false;
  int encoderFd = dup(fd);
  std::string err;
  const double start = cpuSeconds();
  bool ok = strategy == kProgramEncoder ? imagekit::pngEncode(img, encoderFd, err)
                                        : imagekit::pngEncodeWith(img, encoderFd, strategy, err);
  out.seconds = cpuSeconds() - start;
  struct stat st {};
  if (ok && fstat(fd, &st) == 0) {
    out.bytes.resize(static_cast<size_t>(st.st_size));
    ok = pread(fd, out.bytes.data(), out.bytes.size(), 0) == static_cast<ssize_t>(out.bytes.size());
  }
  close(fd);
  if (!ok) std::fprintf(stderr, "encode failed: %s\n", err.c_str());
  return ok;
}

// The decoded pixels of a PNG in memory as 8-bit RGB (libpng's simplified reader).
std::vector<uint8_t> decode(const std::vector<uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  fs::path root = fs::temp_directory_path() / ("rvx_bench_png_" + std::to_string(getpid()));
  fs::path pages = argc > 2 ? fs::path(argv[2]) : drawCorpus(root);
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(pages))
    if (e.is_regular_file() && e.path().extension() == ".bmp") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::printf("%zu pages, %d rounds; level %d\n", files.size(), rounds, imagekit::kZlibLevel);
  const int strategies[3] = {imagekit::kLibpngStrategy, Z_RLE, kProgramEncoder};
  const char* names[3] = {"libpng's choice", "Z_RLE", "the program's"};
  const char* modes[3] = {"colour", "grey", "black and white"};
  bool same = true;
  for (int mode = 0; mode < 3; ++mode) {
    double bytes[3] = {0, 0, 0}, seconds[3] = {0, 0, 0};
    int counted = 0;
    for (const fs::path& f : files) {
      CxImage img;
      if (!img.Load(f.c_str(), ImageKitType::Bmp)) continue;
      if (mode == 1 && !img.GrayScale()) continue;
      if (mode == 2 && !img.DecreaseBpp(1)) continue;
      std::vector<double> times[3];
      Encoded last[3];
      for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 3; ++k) {
          const int s = (k + r) % 3;  // each goes first in turn
          if (!encode(img, strategies[s], last[s])) return 1;
          times[s].push_back(last[s].seconds);
        }
      const std::vector<uint8_t> first = decode(last[0].bytes);
      if (first.empty() || decode(last[1].bytes) != first || decode(last[2].bytes) != first) {
        std::fprintf(stderr, "%s (%s): the strategies give different pixels\n", f.c_str(), modes[mode]);
        same = false;
      }
      for (int s = 0; s < 3; ++s) {
        bytes[s] += static_cast<double>(last[s].bytes.size());
        seconds[s] += median(times[s]);
      }
      ++counted;
    }
    std::printf("%-16s %4d pages:", modes[mode], counted);
    for (int s = 0; s < 3; ++s) std::printf("  %s %.0f bytes %.3f s", names[s], bytes[s], seconds[s]);
    std::printf(
        "  -> Z_RLE %+.1f%% bytes, %+.1f%% time; the program's against Z_RLE %+.1f%% bytes, %+.1f%% time\n",
        bytes[0] > 0 ? 100 * (bytes[1] / bytes[0] - 1) : 0, seconds[0] > 0 ? 100 * (seconds[1] / seconds[0] - 1) : 0,
        bytes[1] > 0 ? 100 * (bytes[2] / bytes[1] - 1) : 0, seconds[1] > 0 ? 100 * (seconds[2] / seconds[1] - 1) : 0);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return same ? 0 : 1;
}
