// Layouts of drawings of 2010 and 2013: the same tabs, in the same order and on the same paper-space
// blocks as the copy of the drawing saved as 2000 (and as its DXF twin).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dwg/readers.h"
#include "tests/support/tag_util.h"

using namespace rvx::dwg;

namespace {

struct Layout {
  std::string name;
  int64_t tab = -1;
  std::string block;  // name of the block record the layout draws
  bool operator==(const Layout& o) const { return std::tie(name, tab, block) == std::tie(o.name, o.tab, o.block); }
};

std::ostream& operator<<(std::ostream& os, const Layout& l) {
  return os << l.name << " (tab " << l.tab << ", block " << l.block << ")";
}

struct Read {
  std::vector<Layout> layouts;  // by tab order
  size_t warnings = 0;
};

Read readLayouts(const std::string& path) {
  Collected c = collectFile(path);
  Read r;
  r.warnings = c.warnings;
  EXPECT_EQ(c.error, TagError::None);
  std::map<uint64_t, std::string> blockNames;
  std::vector<std::pair<Layout, uint64_t>> raw;
  std::string kind;
  bool inLayout = false;
  uint64_t handle = 0;
  for (const OwnedTag& t : c.tags) {
    if (t.code == 0) {
      kind = t.str;
      inLayout = false;
      handle = 0;
      if (kind == "LAYOUT") raw.emplace_back();
      continue;
    }
    if (kind == "BLOCK_RECORD") {
      if (t.code == 5) handle = t.h;
      if (t.code == 2 && handle) blockNames[handle] = t.str;
    }
    if (kind != "LAYOUT") continue;
    if (t.code == 100) inLayout = t.str == "AcDbLayout";
    if (!inLayout) continue;
    if (t.code == 1) raw.back().first.name = t.str;
    if (t.code == 71) raw.back().first.tab = t.i;
    if (t.code == 330) raw.back().second = t.h;
  }
  for (auto& [l, h] : raw) {
    auto it = blockNames.find(h);
    l.block = it == blockNames.end() ? "(none)" : it->second;
    r.layouts.push_back(l);
  }
  std::sort(r.layouts.begin(), r.layouts.end(), [](const Layout& a, const Layout& b) { return a.tab < b.tab; });
  return r;
}

TEST(DwgLayouts, LaterReleasesListTheLayoutsOfTheRelease2000Copy) {
  std::string corpus = corpusDir();
  if (corpus.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Read base = readLayouts(corpus + "/dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg");
  EXPECT_EQ(base.warnings, 0u);
  // The DXF twin of the drawing names the same tabs.
  Read twin = readLayouts(corpus + "/dxf/ascii/acadsharp_sample_AC1018_ascii.dxf");
  // The active layout draws *Paper_Space, the others the numbered paper-space blocks.
  const std::vector<Layout> expected = {{"Model", 0, "*Model_Space"},
                                        {"Layout1", 1, "*Paper_Space0"},
                                        {"Layout2", 2, "*Paper_Space1"},
                                        {"MyLayout", 3, "*Paper_Space"}};
  EXPECT_EQ(base.layouts, expected);
  EXPECT_EQ(twin.layouts, expected);
  for (const char* file :
       {"/dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg", "/dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg"}) {
    SCOPED_TRACE(file);
    Read later = readLayouts(corpus + file);
    EXPECT_EQ(later.layouts, base.layouts);
  }
}

// The view and viewport table records of 2010 and later carry lighting, grid and visual-style
// fields; they decode to the records of the 2000 copy.
TEST(DwgLayouts, ViewAndViewportRecordsOfLaterReleasesMatchTheRelease2000Copy) {
  std::string corpus = corpusDir();
  if (corpus.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  auto vports = [](const std::string& path) {
    Collected c = collectFile(path);
    EXPECT_EQ(c.error, TagError::None);
    std::vector<OwnedTag> out;
    bool in = false;
    for (const OwnedTag& t : c.tags) {
      if (t.code == 0) in = t.str == "VPORT" || t.str == "VIEW";
      // Handles differ between the copies; the values must not.
      if (in && t.type != TagType::Handle) out.push_back(t);
    }
    return out;
  };
  std::vector<OwnedTag> base = vports(corpus + "/dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg");
  ASSERT_GT(base.size(), 10u);
  // The drawing holds a named view (with a UCS of its own) besides the viewports.
  EXPECT_TRUE(
      std::any_of(base.begin(), base.end(), [](const OwnedTag& t) { return t.code == 2 && t.str == "view_custom"; }));
  for (const char* file :
       {"/dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg", "/dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg"}) {
    SCOPED_TRACE(file);
    std::vector<OwnedTag> later = vports(corpus + file);
    ASSERT_EQ(later.size(), base.size());
    for (size_t k = 0; k < base.size(); ++k)
      EXPECT_EQ(later[k], base[k]) << describe(base[k]) << " / " << describe(later[k]);
  }
}

}  // namespace
