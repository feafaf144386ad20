// Corpus drawings of the paged releases with bytes flipped all over their pages: one table over
// the releases. A strict decode may refuse; a tolerant one either refuses with an error or reaches
// the end of the drawing and says what damage it passed over (the sanitizer build checks that
// nothing is read out of bounds).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dwg/readers.h"
#include "tests/dwg_new/page_streams.h"
#include "tests/support/tag_util.h"

using namespace rvx::dwg;

namespace {

struct FlippedRelease {
  const char* file;
  size_t firstAt;             // the first flipped byte is firstAt + step / stepShare
  size_t stepShare;           // 0: the first flipped byte is firstAt
  std::vector<size_t> steps;  // one damaged copy per step: every step-th byte flipped
  bool strictToo;             // a strict decode of the damaged copy runs first (and must not crash)
  bool skippedSectionsCount;  // sections passed over count as damage reported
};

const FlippedRelease kReleases[] = {
    {"dwg/R2007_AC1021/example_2007.dwg", 0x480, 3, {997, 4093, 30011}, true, true},
    {"dwg/R2018_AC1032/LiveSection1.dwg", 0x100, 0, {997, 4093}, false, false},
};

TEST(DwgFlippedBytes, TolerantDecodesReachTheEndOrRefuseForEveryPagedRelease) {
  for (const FlippedRelease& r : kReleases) {
    SCOPED_TRACE(r.file);
    std::string good = corpusFile(r.file);
    if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
    for (size_t step : r.steps) {
      SCOPED_TRACE(step);
      std::string b = good;
      for (size_t k = r.firstAt + (r.stepShare ? step / r.stepShare : 0); k < b.size(); k += step)
        b[k] = char(b[k] ^ 0x24);
      if (r.strictToo) (void)collectMemory(b);
      DwgDecodeStats stats;
      DwgDecodeOptions opt;
      opt.tolerant = true;
      opt.stats = &stats;
      TagError err;
      auto src = makeDwgSourceEx(reinterpret_cast<const uint8_t*>(b.data()), b.size(), opt, &err);
      if (!src) {
        EXPECT_NE(err, TagError::None);
        continue;
      }
      Collected c = collect(src.get());
      EXPECT_TRUE(c.sawEof);
      EXPECT_GT(stats.skippedPages + stats.skippedObjects + stats.failedChecks +
                    (r.skippedSectionsCount ? stats.skippedSections : 0),
                0u);
    }
  }
}

}  // namespace
