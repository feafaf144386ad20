// A DWG's entities are filled from a second pass over its decoded tags, which the decoder hands
// out again from the start of the ENTITIES section, instead of being kept by the reader with the
// other sections. Both ways must give the same drawing: every DWG of the corpus is loaded both
// ways and the dumps compared line by line, with the error code, the progress steps reported
// and the notes. A load stopped from the progress hook while the entities are filled ends as
// any stopped load does. The reader takes a DWG's tags where its decoder holds them; taken one
// by one from the decoder instead, each with its own texts (handles as the decoder writes them),
// they must give the same drawing too: on the corpus and on damaged copies of its DWGs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/db_dump.h"
#include "engine/core/drawing.h"
#include "engine/core/drawing_notes.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "tests/support/engine_session.h"
#include "tests/support/first_difference.h"

namespace {

namespace fs = std::filesystem;

std::vector<int> gSteps;
int gStopAt = -1;

void recordStep(int step) {
  gSteps.push_back(step);
  if (gStopAt >= 0 && step >= gStopAt) gEngine->loadContinue = 0;
}

std::vector<std::string> gNotes;
void recordNote(const char* text) { gNotes.emplace_back(text); }

struct Load {
  bool loaded = false;
  int32_t error = 0;
  std::string dump;
  std::vector<int> steps;
  std::vector<std::string> notes;
};

// A load from the file, or (bytes not null) from those bytes in memory.
Load load(const std::string& path, bool keepEntities, bool oneByOne = false, const std::string* bytes = nullptr) {
  EngineSession session;
  session.startHandlesAtOne();
  gSteps.clear();
  gNotes.clear();
  gEngine->loadProgressHook = recordStep;
  readerTestKeepDwgEntities(keepEntities);
  readerTestTakeDwgTagsOneByOne(oneByOne);
  engSetNoteSink(recordNote);
  DrawingDb* db =
      bytes ? dbLoadDrawingMemory(bytes->data(), bytes->size(), path.c_str()) : dbLoadDrawing(path.c_str(), 1, 1);
  engSetNoteSink(nullptr);
  readerTestKeepDwgEntities(false);
  readerTestTakeDwgTagsOneByOne(false);
  Load l;
  l.loaded = db != nullptr;
  l.error = gEngine->errorCode;
  if (db) l.dump = dbDumpText(db);
  dbClose(db);
  l.steps = gSteps;
  l.notes = gNotes;
  return l;
}

std::vector<std::string> corpusDwgs() {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(RVX_CORPUS_DIR))
    if (e.is_regular_file() && e.path().extension() == ".dwg") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(DwgEntityPass, EveryCorpusDwgLoadsTheSameDrawingEitherWay) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  ASSERT_TRUE(fs::is_directory(RVX_CORPUS_DIR)) << RVX_CORPUS_DIR;
  int loaded = 0, entitiesSeen = 0;
  for (const std::string& path : corpusDwgs()) {
    SCOPED_TRACE(path);
    Load kept = load(path, true);
    Load passed = load(path, false);
    EXPECT_EQ(kept.loaded, passed.loaded);
    EXPECT_EQ(kept.error, passed.error);
    EXPECT_EQ(firstDifference(kept.dump, passed.dump), "");
    EXPECT_EQ(kept.notes, passed.notes);
    // Progress climbs in steps to 100 both ways (the share of the entities is counted the
    // same, so the steps are the same).
    EXPECT_EQ(kept.steps, passed.steps);
    if (passed.loaded) {
      ++loaded;
      ASSERT_FALSE(passed.steps.empty());
      EXPECT_EQ(passed.steps.back(), 100);
      for (size_t i = 1; i < passed.steps.size(); ++i) EXPECT_GE(passed.steps[i], passed.steps[i - 1]);
      // Entities listed under their block in the dump.
      for (const char* kind : {"    LINE ", "    ARC ", "    CIRCLE ", "    INSERT ", "    TEXT "})
        if (passed.dump.find(kind) != std::string::npos) {
          ++entitiesSeen;
          break;
        }
    }
  }
  // The engine reads releases 2.5 to 2000 itself: the corpus has over twenty of them.
  EXPECT_GE(loaded, 20);
  EXPECT_GE(entitiesSeen, 15);
}

void expectSameLoad(const Load& a, const Load& b) {
  EXPECT_EQ(a.loaded, b.loaded);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(firstDifference(a.dump, b.dump), "");
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_EQ(a.steps, b.steps);
}

// Copies of a drawing with a few bytes changed, a run of bytes overwritten, or its end cut off.
std::vector<std::string> damagedCopies(const std::string& bytes, unsigned seed, int count) {
  std::mt19937 rng(seed);
  auto below = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
  std::vector<std::string> out;
  for (int k = 0; k < count; ++k) {
    std::string b = bytes;
    if (k % 3 == 0) {
      for (int n = 1 + int(below(8)); n > 0; --n) b[below(b.size())] = char(rng());
    } else if (k % 3 == 1) {
      for (size_t at = below(b.size()), n = 1 + below(64); n > 0 && at < b.size(); --n) b[at++] = char(rng());
    } else {
      b.resize(below(b.size()));
    }
    out.push_back(std::move(b));
  }
  return out;
}

TEST(DwgEntityPass, TagsReadInPlaceGiveTheDrawingOfTagsTakenOneByOne) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  ASSERT_TRUE(fs::is_directory(RVX_CORPUS_DIR)) << RVX_CORPUS_DIR;
  int loaded = 0, damagedLoaded = 0;
  unsigned seed = 34;
  for (const std::string& path : corpusDwgs()) {
    SCOPED_TRACE(path);
    for (bool keepEntities : {false, true}) {
      Load inPlace = load(path, keepEntities);
      Load oneByOne = load(path, keepEntities, true);
      expectSameLoad(inPlace, oneByOne);
      if (inPlace.loaded && !keepEntities) ++loaded;
    }
    // Damaged copies of the releases whose decoder holds its tags (R13 to 2000).
    const std::string release = fs::path(path).parent_path().filename().string();
    if (release.rfind("R13", 0) != 0 && release.rfind("R14", 0) != 0 && release.rfind("R2000", 0) != 0) continue;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& damaged : damagedCopies(bytes, seed++, 12)) {
      Load inPlace = load(path, false, false, &damaged);
      Load oneByOne = load(path, false, true, &damaged);
      expectSameLoad(inPlace, oneByOne);
      if (inPlace.loaded) ++damagedLoaded;
    }
  }
  EXPECT_GE(loaded, 20);
  // Most damaged copies still load (a damaged object is skipped): the fill ran on them.
  EXPECT_GE(damagedLoaded, 50);
}

// Stopped at each progress step of the load in turn: every stop ends the load with the stopped
// error and no drawing, then the engine loads the same file whole again.
TEST(DwgEntityPass, ALoadStoppedAtAnyStepEndsCleanly) {
  if (std::string(RVX_CORPUS_DIR).empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  for (const char* rel : {"dwg/R13_AC1012/example_r13.dwg", "dwg/R2000_AC1015/TS1.dwg", "dwg/R12_AC1009/ACEB10.dwg"}) {
    const std::string path = (fs::path(RVX_CORPUS_DIR) / rel).string();
    SCOPED_TRACE(path);
    Load whole = load(path, false);
    ASSERT_TRUE(whole.loaded);
    for (int stop : {0, 24, 48, 72, 96}) {
      SCOPED_TRACE(stop);
      gStopAt = stop;
      Load cut = load(path, false);
      gStopAt = -1;
      EXPECT_FALSE(cut.loaded);
      EXPECT_EQ(cut.error, READ_ERR_STOPPED);
    }
    Load again = load(path, false);
    EXPECT_EQ(firstDifference(whole.dump, again.dump), "");
  }
}

}  // namespace
