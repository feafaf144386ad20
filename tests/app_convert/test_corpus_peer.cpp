// Corpus drawings whose images agree with an independent drawing program: for each drawing named
// in fixtures/corpus_peer/agreeing.txt, the program's model-space image and ezdxf's drawing of the
// same file ink the same places. fixtures/corpus_peer/peer_masks.txt holds ezdxf's ink only (made
// by scripts/corpus-peer.py from ezdxf's images, never from ours): the box of the ink made square
// about its centre and cut into a 64 x 64 grid, a cell set where any pixel is inked. The test cuts
// our image the same way and compares cell by cell.
//
// The bound: 90% of the peer's inked cells must be inked by us within one cell, and 90% of ours
// by the peer. One cell absorbs what two correct drawings may differ by on a 64-cell grid (pen
// widths, rounding, the one-pixel margin of a frame, the few percent by which the box of the ink
// moves when glyph shapes differ: ezdxf draws texts with TrueType faces, we with the shape fonts).
// The drawings chosen agree at 95% or better, so 90% leaves room for such differences and still
// fails when an entity of a tenth of the ink goes missing, is drawn where it is not, or when
// the whole drawing is placed or scaled wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "tests/support/temp_tree.h"
#include "tests/support/page_ink.h"

namespace fs = std::filesystem;

namespace {

const char kSettingsKey[] = "software\\QuorvaneSoftware\\RastellePro\\Settings";
// The page the masks were made with (the peer draws at its own size; only the frame matters).
constexpr int kPageWidth = 800, kPageHeight = 600;
constexpr int kGrid = 64;
constexpr double kBound = 0.9;

using Cells = std::set<std::pair<int, int>>;

struct PeerMask {
  std::string drawing, layout;
  Cells cells;
};

std::vector<PeerMask> readMasks(const std::string& path) {
  std::vector<PeerMask> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    PeerMask m;
    std::stringstream s(line);
    s >> m.drawing >> m.layout;
    for (int y = 0; y < kGrid && std::getline(in, line); ++y)
      for (int x = 0; x < kGrid; ++x) {
        const int digit = std::stoi(line.substr(size_t(x / 4), 1), nullptr, 16);
        if (digit & (8 >> (x % 4))) m.cells.insert({x, y});
      }
    out.push_back(m);
  }
  return out;
}

// The inked cells of an image: pixels far from the white page (as the tool decides for the
// peer's images), their box made square about its centre, cut into kGrid x kGrid cells.
Cells cellsOf(const PageImage& image) {
  auto inked = [](uint32_t c) {
    const int r = int(c >> 16 & 255), g = int(c >> 8 & 255), b = int(c & 255);
    return (255 - r) + (255 - g) + (255 - b) > 96;
  };
  InkBox box = InkOf(image, inked);
  Cells cells;
  if (box.empty()) return cells;
  const long w = box.width(), h = box.height(), side = std::max(w, h);
  const long ox2 = 2L * box.x0 - (side - w), oy2 = 2L * box.y0 - (side - h);
  for (int y = box.y0; y <= box.y1; ++y)
    for (int x = box.x0; x <= box.x1; ++x) {
      if (!inked(image.at(x, y))) continue;
      const long cx = (2L * x - ox2) * kGrid / (2 * side), cy = (2L * y - oy2) * kGrid / (2 * side);
      cells.insert({int(std::clamp(cx, 0L, long(kGrid - 1))), int(std::clamp(cy, 0L, long(kGrid - 1)))});
    }
  return cells;
}

// The share of a's cells that b inks within one cell.
double coveredShare(const Cells& a, const Cells& b) {
  if (a.empty()) return 0;
  long hit = 0;
  for (auto [x, y] : a) {
    bool near = false;
    for (int dy = -1; dy <= 1 && !near; ++dy)
      for (int dx = -1; dx <= 1 && !near; ++dx) near = b.count({x + dx, y + dy}) > 0;
    hit += near;
  }
  return double(hit) / double(a.size());
}

TEST(CorpusPeer, ModelImagesInkWhereEzdxfInks) {
  const std::string root = RVX_CORPUS_DIR;
  ASSERT_FALSE(root.empty()) << "the shared corpus is not found";
  ASSERT_TRUE(fs::exists(root + "/MANIFEST.md")) << "the shared corpus has no manifest: " << root;
  const std::string fixtures = std::string(RVX_CONVERT_FIXTURES) + "/corpus_peer";
  std::vector<PeerMask> masks = readMasks(fixtures + "/peer_masks.txt");

  // Every drawing the list names has its mask.
  std::set<std::string> listed;
  std::ifstream list(fixtures + "/agreeing.txt");
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') listed.insert(line);
  std::set<std::string> masked;
  for (const PeerMask& m : masks) masked.insert(m.drawing + " " + m.layout);
  EXPECT_EQ(listed, masked);
  ASSERT_FALSE(masks.empty());

  TempTree tree;
  tree.dir("out");
  std::string saved = getenv("RVX_REGISTRY") ? getenv("RVX_REGISTRY") : "";
  setenv("RVX_REGISTRY", tree.at("registry.ini").c_str(), 1);
  RegCreateKey(kSettingsKey);
  RegSetDword(kSettingsKey, "PaperSizeBy", 1);
  RegSetDword(kSettingsKey, "PaperSizeUnits", 2);
  RegSetDword(kSettingsKey, "PaperSizeWidth", kPageWidth);
  RegSetDword(kSettingsKey, "PaperSizeHeight", kPageHeight);
  RegSetDword(kSettingsKey, "OutputLayout", 0);  // the model
  setenv("RVX_REGISTRY", saved.c_str(), 1);
  std::map<std::string, std::string> env = {
      {"RVX_REGISTRY", tree.at("registry.ini")}, {"XDG_RUNTIME_DIR", tree.path()}, {"TMPDIR", tree.path()}};

  int n = 0;
  for (const PeerMask& m : masks) {
    SCOPED_TRACE(m.drawing);
    ASSERT_EQ(m.layout, "Model");
    ASSERT_FALSE(m.cells.empty());
    const std::string out = tree.at("out/" + std::to_string(n++) + ".bmp");
    ProcessResult r = RunProgram(std::string(RVX_BIN_DIR) + "/rvx",
                                 {"/InFile", root + "/" + m.drawing, "/OutFile", out, "/Hide"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    PageImage image;
    ASSERT_TRUE(ReadBmp(out, &image));
    Cells ours = cellsOf(image);
    const double peerCovered = coveredShare(m.cells, ours), oursCovered = coveredShare(ours, m.cells);
    EXPECT_GE(peerCovered, kBound) << "of the peer's ink, we draw only this share";
    EXPECT_GE(oursCovered, kBound) << "of our ink, the peer draws only this share";
  }
}

}  // namespace
