// The whole shared corpus converted as a user would (every layout, default settings on a small
// page): every image of a drawing that has something to draw shows it, filling the page along
// one axis and clear of the page's edges; the saves of one drawing at two releases (read by two
// different paths) are framed alike. Which drawings have something to draw comes from the
// corpus manifest's entity counts, made by an independent reader.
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
// A small page keeps the run short; the margin is the default one (5 pixels).
constexpr int kPageWidth = 400, kPageHeight = 300;

// Entity kinds that are no content of their own: a layout's sheet viewport, and underlays,
// which the DXF reader does not keep (their PDF is never at hand).
const std::set<std::string> kNotContent = {"VIEWPORT", "PDFUNDERLAY"};

struct Drawing {
  std::string dir, base;  // relative folder and file name without extension
  bool content = false;
};

// The manifest's drawings, and whether the counts of their model and paper space (the "ms+ps"
// part for DWG, the whole column for DXF) name a kind that draws.
std::vector<Drawing> manifestDrawings(const std::string& root) {
  std::vector<Drawing> out;
  std::ifstream in(root + "/MANIFEST.md");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| dwg/", 0) != 0 && line.rfind("| dxf/", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream s(line.substr(1));
    std::string cell;
    while (std::getline(s, cell, '|')) cells.push_back(cell);
    if (cells.size() < 7) continue;
    auto trim = [](std::string t) {
      t.erase(0, t.find_first_not_of(' '));
      t.erase(t.find_last_not_of(' ') + 1);
      return t;
    };
    fs::path file = trim(cells[0]);
    std::string content = trim(cells[6]);
    if (content.rfind("ms+ps:", 0) == 0) content = content.substr(6, content.find(';') - 6);
    Drawing d{file.parent_path().string(), file.stem().string(), false};
    std::stringstream kinds(content);
    std::string item;
    while (std::getline(kinds, item, ',')) {
      std::stringstream words(item);
      std::string kind, count;
      words >> kind >> count;
      if (!kind.empty() && kind[0] != '(' && !count.empty() && std::isdigit((unsigned char)count[0]) &&
          !kNotContent.count(kind))
        d.content = true;
    }
    out.push_back(d);
  }
  return out;
}

// The drawing an image belongs to: written as <base>_<layout>.bmp in the drawing's folder.
const Drawing* ownerOf(const std::vector<Drawing>& drawings, const std::string& dir, const std::string& image) {
  const Drawing* best = nullptr;
  for (const Drawing& d : drawings)
    if (d.dir == dir && image.rfind(d.base + "_", 0) == 0 && (!best || d.base.size() > best->base.size())) best = &d;
  return best;
}

class CorpusFraming : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = RVX_CORPUS_DIR;
    if (root_.empty() || !fs::exists(root_ + "/MANIFEST.md")) return;
    tree_ = new TempTree();
    std::string saved = getenv("RVX_REGISTRY") ? getenv("RVX_REGISTRY") : "";
    setenv("RVX_REGISTRY", tree_->at("registry.ini").c_str(), 1);
    RegCreateKey(kSettingsKey);
    RegSetDword(kSettingsKey, "PaperSizeBy", 1);
    RegSetDword(kSettingsKey, "PaperSizeUnits", 2);
    RegSetDword(kSettingsKey, "PaperSizeWidth", kPageWidth);
    RegSetDword(kSettingsKey, "PaperSizeHeight", kPageHeight);
    RegSetDword(kSettingsKey, "OutputLayout", 1);  // the model and every layout
    setenv("RVX_REGISTRY", saved.c_str(), 1);
    std::map<std::string, std::string> env = {
        {"RVX_REGISTRY", tree_->at("registry.ini")}, {"XDG_RUNTIME_DIR", tree_->path()}, {"TMPDIR", tree_->path()}};
    run_ = RunProgram(std::string(RVX_BIN_DIR) + "/rvx",
                      {"/InFolder", root_, "/OutFolder", tree_->at("out"), "/OutFormat", "bmp", "/IncSubFolder",
                       "/InFormat", "all", "/Hide"},
                      env);
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(root_.empty()) << "the shared corpus is not found";
    ASSERT_TRUE(fs::exists(root_ + "/MANIFEST.md")) << "the shared corpus has no manifest: " << root_;
    ASSERT_NE(tree_, nullptr);
  }
  static std::string out(const std::string& rel) { return tree_->at("out/" + rel); }

  static std::string root_;
  static TempTree* tree_;
  static ProcessResult run_;
};

std::string CorpusFraming::root_;
TempTree* CorpusFraming::tree_ = nullptr;
ProcessResult CorpusFraming::run_;

TEST_F(CorpusFraming, EveryImageOfADrawingWithContentShowsItFittedToThePage) {
  std::vector<Drawing> drawings = manifestDrawings(root_);
  ASSERT_GT(drawings.size(), 50u);
  std::set<const Drawing*> imaged;
  int checked = 0;
  for (auto& e : fs::recursive_directory_iterator(tree_->at("out"))) {
    if (!e.is_regular_file() || e.path().extension() != ".bmp") continue;
    std::string dir = fs::relative(e.path().parent_path(), tree_->at("out")).string();
    std::string name = e.path().filename().string();
    const Drawing* d = ownerOf(drawings, dir, name);
    ASSERT_NE(d, nullptr) << dir << "/" << name << " belongs to no drawing of the manifest";
    imaged.insert(d);
    if (!d->content) continue;
    PageImage image;
    ASSERT_TRUE(ReadBmp(e.path().string(), &image)) << name;
    ASSERT_EQ(image.width, kPageWidth);
    ASSERT_EQ(image.height, kPageHeight);
    InkBox ink = InkOf(image);
    std::string what = dir + "/" + name;
    ++checked;
    if (ink.empty()) {
      ADD_FAILURE() << what << ": no ink";
      continue;
    }
    EXPECT_TRUE(ink.width() >= 0.8 * kPageWidth || ink.height() >= 0.8 * kPageHeight)
        << what << ": ink spans " << ink.width() << " x " << ink.height();
    EXPECT_TRUE(ink.x0 >= 2 && ink.y0 >= 2 && ink.x1 < kPageWidth - 2 && ink.y1 < kPageHeight - 2)
        << what << ": ink touches the page's edge (" << ink.x0 << ", " << ink.y0 << ") - (" << ink.x1 << ", " << ink.y1
        << ")";
  }
  EXPECT_GT(checked, 100);
  // Every drawing with content gave an image, but for the releases this system does not read
  // (before R2.5) and the damaged files, which may be refused.
  for (const Drawing& d : drawings) {
    if (!d.content || d.dir == "dwg/pre-R2.5" || d.dir == "dxf/damaged") continue;
    EXPECT_TRUE(imaged.count(&d)) << d.dir << "/" << d.base << " gave no image";
  }
}

TEST_F(CorpusFraming, TheSavesOfOneDrawingAtTwoReleasesAreFramedAlike) {
  // Leader.dwg saved at R2000 (read directly) and at R2004 (read through the DWG kit).
  PageImage a, b;
  ASSERT_TRUE(ReadBmp(out("dwg/R2000_AC1015/Leader_Model.bmp"), &a));
  ASSERT_TRUE(ReadBmp(out("dwg/R2004_AC1018/Leader_Model.bmp"), &b));
  InkBox ia = InkOf(a), ib = InkOf(b);
  ASSERT_FALSE(ia.empty());
  ASSERT_FALSE(ib.empty());
  EXPECT_NEAR(ia.x0, ib.x0, 2);
  EXPECT_NEAR(ia.y0, ib.y0, 2);
  EXPECT_NEAR(ia.x1, ib.x1, 2);
  EXPECT_NEAR(ia.y1, ib.y1, 2);
}

}  // namespace
