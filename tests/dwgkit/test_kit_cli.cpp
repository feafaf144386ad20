// The program end to end on drawings the engine reads only through the kit: every corpus drawing
// of releases 2004 to 2018 converts to an image with ink, or is reported as an invalid file;
// damaged files never crash or hang the run; one drawing saved at several releases gives one
// image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dwg/tags.h"
#include "platform/win/registry.h"
#include "tests/support/temp_tree.h"
#include "tests/support/read_file.h"

namespace fs = std::filesystem;

namespace {

const char kSettingsKey[] = "software\\QuorvaneSoftware\\RastellePro\\Settings";

std::string releaseWord(const fs::path& p) {
  std::string s = readFile(p);
  if (s.size() >= 6 && s[0] == 'A' && s[1] == 'C') return s.substr(0, 6);
  size_t at = s.find("$ACADVER");
  if (at == std::string::npos) return "";
  at = s.find("AC", at + 8);
  return at == std::string::npos ? "" : s.substr(at, 6);
}

class KitCli : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.dir("out");
    std::string saved = getenv("RVX_REGISTRY") ? getenv("RVX_REGISTRY") : "";
    setenv("RVX_REGISTRY", tree.at("registry.ini").c_str(), 1);
    RegCreateKey(kSettingsKey);
    RegSetDword(kSettingsKey, "OutputLayout", 0);
    setenv("RVX_REGISTRY", saved.c_str(), 1);
  }
  ProcessResult run(const std::string& in, const std::string& out, const std::vector<std::string>& more = {},
                    const std::map<std::string, std::string>& extraEnv = {}) {
    std::map<std::string, std::string> env = {{"RVX_REGISTRY", tree.at("registry.ini")},
                                              {"XDG_RUNTIME_DIR", tree.path()},
                                              {"TMPDIR", tree.path()},
                                              {"RASTELLE_DATA", tree.at("nodata")}};
    for (const auto& [k, v] : extraEnv) env[k] = v;
    std::vector<std::string> args = {"/InFile", in, "/OutFile", out};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(std::string(RVX_BIN_DIR) + "/rvx", args, env);
  }
  // Pixels of an 8-bit BMP that are neither the background nor white.
  static size_t ink(const std::string& b) {
    if (b.size() < 1078 || b[0] != 'B' || b[1] != 'M') return 0;
    size_t n = 0;
    for (size_t i = 1078; i < b.size(); i++)
      if (uint8_t(b[i]) != 7 && uint8_t(b[i]) != 255) n++;
    return n;
  }
  static std::string pixels(const std::string& b) { return b.size() > 1078 ? b.substr(1078) : ""; }
  // An 8-bit BMP as ink (true) or not, by pixel.
  struct InkMap {
    int width = 0, height = 0;
    std::vector<bool> ink;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && ink[size_t(y) * width + x]; }
  };
  static InkMap inkMap(const std::string& b) {
    InkMap m;
    if (b.size() < 1078 || b[0] != 'B' || b[1] != 'M') return m;
    auto i32 = [&](size_t at) {
      return int32_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 |
                     uint32_t(uint8_t(b[at + 3])) << 24);
    };
    m.width = i32(18);
    m.height = std::abs(i32(22));
    size_t stride = (size_t(m.width) + 3) & ~size_t(3);
    if (m.width <= 0 || b.size() < 1078 + stride * size_t(m.height)) return InkMap{};
    m.ink.resize(size_t(m.width) * m.height);
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x) {
        uint8_t v = uint8_t(b[1078 + size_t(y) * stride + x]);
        m.ink[size_t(y) * m.width + x] = v != 7 && v != 255;
      }
    return m;
  }
  // Share of a's ink that b has within one pixel of the same place.
  static double inkFound(const InkMap& a, const InkMap& b) {
    size_t inked = 0, found = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        if (!a.at(x, y)) continue;
        ++inked;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) near = b.at(x + dx, y + dy);
        found += near;
      }
    return inked ? double(found) / double(inked) : 0;
  }
  // No temporary copy of a run is left behind.
  void expectNoTemporaries() {
    for (auto& e : fs::directory_iterator(tree.path()))
      EXPECT_EQ(e.path().filename().string().find("rvx"), std::string::npos) << e.path();
  }

  TempTree tree;
};

TEST_F(KitCli, CorpusOfLaterReleasesConvertsWithInk) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  int completed = 0, invalid = 0;
  for (const auto& e : fs::recursive_directory_iterator(RVX_CORPUS_DIR)) {
    if (!e.is_regular_file() || e.path().parent_path().filename() == "damaged") continue;
    std::string v = releaseWord(e.path());
    if (v < "AC1018" || v > "AC1032") continue;
    std::string name = e.path().filename().string();
    SCOPED_TRACE(e.path().string() + " " + v);
    std::string out = tree.at("out/" + e.path().stem().string() + ".bmp");
    ProcessResult r = run(e.path().string(), out);
    if (r.out == "Converting " + name + " ... Completed\n") {
      ++completed;
      EXPECT_EQ(r.status, 0);
      if (name != "dxf_unicode.dxf" && name != "Underlay.dwg") {
        EXPECT_GT(ink(readFile(out)), 20u);
      }
    } else {
      // Every release from 2004 to 2018 is read: none of these drawings may be refused.
      ADD_FAILURE() << r.out << r.err;
      ++invalid;
    }
  }
  RecordProperty("completed", completed);
  RecordProperty("invalid", invalid);
  EXPECT_GE(completed, 20);
  expectNoTemporaries();
}

TEST_F(KitCli, DxfOlderThanRelease11ConvertsThroughTheKit) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  for (const char* f : {"AC1003_LINE_Example.dxf", "r2.6_entities.dxf", "Minimal_DXF_AC1006.dxf", "r10_entities.dxf"}) {
    SCOPED_TRACE(f);
    std::string out = tree.at(std::string("out/") + f + ".bmp");
    ProcessResult r = run(std::string(RVX_CORPUS_DIR) + "/dxf/ascii/" + f, out);
    EXPECT_EQ(r.out, std::string("Converting ") + f + " ... Completed\n") << r.err;
    EXPECT_GT(ink(readFile(out)), 20u);
  }
  expectNoTemporaries();
}

TEST_F(KitCli, DamagedFilesConvertOrAreInvalid) {
  tree.dir("in");
  std::vector<std::string> files;
  ASSERT_TRUE(fs::is_directory(fs::path(RVX_CORPUS_DIR) / "dxf/damaged")) << "the corpus is missing";
  for (const auto& e : fs::directory_iterator(fs::path(RVX_CORPUS_DIR) / "dxf/damaged")) files.push_back(e.path());
  // Later-release drawings cut short and with their bytes overwritten.
  std::string good = readFile(fs::path(RVX_SOURCE_DIR) / "tests/dwgkit/fixtures/plan_r2013.dxf");
  std::ofstream(tree.at("in/cut.dxf"), std::ios::binary) << good.substr(0, good.size() / 2);
  std::string bad = good;
  for (size_t k = 700; k < bad.size(); k += 613) bad[k] = char(0xA7);
  std::ofstream(tree.at("in/garbled.dxf"), std::ios::binary) << bad;
  std::ofstream(tree.at("in/fake.dwg"), std::ios::binary) << "AC1032" << std::string(300, '\x55');
  for (const char* n : {"cut.dxf", "garbled.dxf", "fake.dwg"}) files.push_back(tree.at(std::string("in/") + n));
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    std::string name = fs::path(f).filename().string();
    std::string out = tree.at("out/" + fs::path(f).stem().string() + ".png");
    ProcessResult r = run(f, out);
    bool failed = r.out == "Converting " + name + " ... Failed\n";
    EXPECT_TRUE(r.out == "Converting " + name + " ... Completed\n" ||
                r.out == "Converting " + name + " ... Invalid file\n" || failed)
        << r.out << r.err;
    // A file cut short or garbled past its header is reported, and leaves no partial page.
    if (name == "cut.dxf" || name == "garbled.dxf") EXPECT_TRUE(failed) << r.out;
    if (failed) EXPECT_FALSE(fs::exists(out));
  }
  expectNoTemporaries();
}

// Corpus drawings saved at several releases: the later ones reach the engine through the kit,
// release 2000 directly; their images hold the same ink.
TEST_F(KitCli, CorpusDrawingsAtSeveralReleasesGiveTheSameInk) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  struct Group {
    std::vector<const char*> files;
    // Share of the first image's ink the others must hold. The release-2000 save of the
    // acadsharp drawing carries drawable proxy graphics of its multileaders and a spline,
    // which the later saves store in forms the decoder does not read (about 13% of its ink).
    double firstFound;
  } groups[] = {
      {{"dwg/R2004_AC1018/example_2004.dwg", "dwg/R2007_AC1021/example_2007.dwg", "dwg/R2018_AC1032/example_2018.dwg"},
       0.97},
      {{"dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg", "dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg",
        "dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg"},
       0.85}};
  int n = 0;
  for (const Group& group : groups) {
    InkMap first;
    for (const char* rel : group.files) {
      SCOPED_TRACE(rel);
      std::string out = tree.at("out/same" + std::to_string(n++) + ".bmp");
      ProcessResult r = run(std::string(RVX_CORPUS_DIR) + "/" + rel, out);
      ASSERT_EQ(r.status, 0) << r.err;
      InkMap m = inkMap(readFile(out));
      ASSERT_GT(m.width, 0);
      size_t inked = size_t(std::count(m.ink.begin(), m.ink.end(), true));
      EXPECT_GT(inked, 1000u);
      if (first.ink.empty()) {
        first = m;
        continue;
      }
      ASSERT_EQ(m.width, first.width);
      ASSERT_EQ(m.height, first.height);
      EXPECT_GT(inkFound(first, m), group.firstFound);
      // Nothing is drawn that the first does not draw.
      EXPECT_GT(inkFound(m, first), 0.97);
    }
  }
}

TEST_F(KitCli, OneDrawingAtSeveralReleasesGivesOneImage) {
  std::string first;
  for (const char* v : {"r2004", "r2007", "r2010", "r2013", "r2018"}) {
    SCOPED_TRACE(v);
    std::string f = (fs::path(RVX_SOURCE_DIR) / "tests/dwgkit/fixtures" / (std::string("plan_") + v + ".dxf")).string();
    std::string out = tree.at(std::string("out/") + v + ".bmp");
    ProcessResult r = run(f, out);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string px = pixels(readFile(out));
    EXPECT_GT(ink(readFile(out)), 100u);
    if (first.empty()) {
      first = px;
    } else {
      EXPECT_TRUE(px == first) << "the image differs from release 2004's";
    }
  }
}

}  // namespace

namespace {

// The lines of a run's standard error other than the notes about fonts, external references,
// models and damaged objects that the drawing itself calls for (one each, whatever reads it).
std::vector<std::string> runLines(const std::string& err, const std::string& name) {
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    std::string about = "rvx: " + name + ": ";
    bool drawingNote = line.compare(0, about.size(), about) == 0;
    std::string text = drawingNote ? line.substr(about.size()) : line;
    bool thingNote =
        drawingNote && (text.find("font ") != std::string::npos || text.find("external reference ") == 0 ||
                        text.find("the model of a ") == 0 || text.find("skipped as unreadable") != std::string::npos);
    if (!thingNote) out.push_back(line);
  }
  return out;
}

}  // namespace

// The kit's progress meter speaks only when asked: a hidden run of a drawing read through the kit
// says at most two lines of its own on standard error; /Verbose or RVX_KIT_PROGRESS brings the
// meter's lines back.
TEST_F(KitCli, KitProgressMeterIsSilentUnlessAsked) {
  ASSERT_FALSE(std::string(RVX_CORPUS_DIR).empty()) << "the corpus of drawings is needed";
  for (const char* rel : {"dwg/R2010_AC1024/gh209_1.dwg", "dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg",
                          "dwg/R2018_AC1032/example_2018.dwg"}) {
    SCOPED_TRACE(rel);
    std::string in = std::string(RVX_CORPUS_DIR) + "/" + rel;
    ASSERT_TRUE(fs::is_regular_file(in));
    std::string name = fs::path(in).filename().string();
    std::string out = tree.at("out/" + fs::path(in).stem().string() + ".png");

    ProcessResult hidden = run(in, out, {"/Hide"});
    EXPECT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_TRUE(fs::is_regular_file(out));
    EXPECT_EQ(hidden.out, "");
    // Every line names the drawing; beside the notes of what the drawing lacks, at most two.
    std::istringstream lines(hidden.err);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("rvx: " + in + ": ", 0), 0u) << line;
    EXPECT_LE(runLines(hidden.err, in).size(), 2u) << hidden.err;
    EXPECT_EQ(hidden.err.find("Progress:"), std::string::npos) << hidden.err;
    EXPECT_EQ(hidden.err.find("Load Started"), std::string::npos) << hidden.err;

    // Shown: the status line is a whole line, and no meter line lands in it.
    ProcessResult shown = run(in, out);
    EXPECT_EQ(shown.out, "Converting " + name + " ... Completed\n");
    EXPECT_EQ(shown.err.find("Progress:"), std::string::npos) << shown.err;

    for (int how = 0; how < 2; ++how) {
      ProcessResult verbose =
          how == 0 ? run(in, out, {"/Hide", "/Verbose"}) : run(in, out, {"/Hide"}, {{"RVX_KIT_PROGRESS", "1"}});
      EXPECT_EQ(verbose.status, 0) << verbose.err;
      EXPECT_NE(verbose.err.find("Load Started"), std::string::npos) << how;
      EXPECT_NE(verbose.err.find("Progress: 100.00%\n"), std::string::npos) << how;
      EXPECT_NE(verbose.err.find("Load Completed"), std::string::npos) << how;
    }
    ProcessResult zero = run(in, out, {"/Hide"}, {{"RVX_KIT_PROGRESS", "0"}});
    EXPECT_EQ(zero.err.find("Progress:"), std::string::npos) << zero.err;
  }
  expectNoTemporaries();
}

// A 2018 drawing of dynamic blocks whose polylines give their vertices ids (flag 1024): read
// right, the model is drawn over the page as the extents its own program stored in the file
// frame it, not collapsed onto one row by vertices read as garbage.
TEST_F(KitCli, ModelOfPolylinesWithVertexIdsFillsItsStoredExtents) {
  const std::string in = std::string(RVX_CORPUS_DIR) + "/dwg/R2018_AC1032/ldwg_Dynblocks_2018.dwg";
  double ext[4] = {0, 0, 0, 0};  // $EXTMIN x, y; $EXTMAX x, y
  {
    rvx::dwg::TagError err{};
    auto src = rvx::dwg::openTagSource(in.c_str(), &err);
    ASSERT_TRUE(src);
    rvx::dwg::Tag t;
    int which = -1;
    while (src->next(t)) {
      if (t.code == 9) {
        std::string name(t.str, t.len);
        which = name == "$EXTMIN" ? 0 : name == "$EXTMAX" ? 2 : -1;
      } else if (which >= 0 && (t.code == 10 || t.code == 20)) {
        ext[which + (t.code == 20)] = t.d;
      } else if (t.code == 0 && std::string(t.str, t.len) == "ENDSEC") {
        break;  // past the header
      }
    }
  }
  const double w = ext[2] - ext[0], h = ext[3] - ext[1];
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  const std::string out = tree.at("out/dynblocks.bmp");
  ProcessResult r = run(in, out);
  ASSERT_EQ(r.status, 0) << r.err;
  InkMap m = inkMap(readFile(out));
  ASSERT_GT(m.width, 0);
  int x0 = m.width, y0 = m.height, x1 = -1, y1 = -1;
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      if (m.at(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  ASSERT_GE(x1, x0);
  // Wider than high as the extents are, and as wide as the page allows (the page is upright).
  const double inkRatio = double(x1 - x0 + 1) / double(y1 - y0 + 1);
  EXPECT_NEAR(inkRatio, w / h, 0.05 * w / h);
  EXPECT_GT(x1 - x0 + 1, m.width * 9 / 10);
}
