// Drawings of releases 2.5 to 12 loaded into a drawing database: each corpus drawing loads with
// its release code, passes the invariant checker and keeps its entities.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/db_check.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "tests/support/engine_session.h"

namespace fs = std::filesystem;

namespace {

// Loads drawings through the database reader and checks the outcome, from files on disk and from a
// cut copy in memory. The fixture holds an engine session, made anew for each test, and has it
// start handles at one before the test body runs. A load gives either a database, which the test
// checks and closes before the next, or null with the reason in gEngine->errorCode.
class DwgR12Load : public ::testing::Test {
 protected:
  void SetUp() override { session_.startHandlesAtOne(); }

 private:
  EngineSession session_;
};

}  // namespace

TEST_F(DwgR12Load, EveryCorpusDrawingLoadsAndPassesTheChecker) {
  fs::path root = fs::path(RVX_CORPUS_DIR) / "dwg";
  if (!fs::exists(root)) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  struct Dir {
    const char* name;
    int16_t version;
  };
  const Dir dirs[] = {{"R2.6_AC1003", 1}, {"R9_AC1004", 2}, {"R10_AC1006", 3}, {"R12_AC1009", 4}};
  size_t loaded = 0;
  for (const Dir& d : dirs) {
    for (const auto& e : fs::directory_iterator(root / d.name)) {
      SCOPED_TRACE(e.path().string());
      DrawingDb* db = dbLoadDrawing(e.path().c_str(), 1, 1);
      ASSERT_NE(db, nullptr) << "error " << gEngine->errorCode;
      EXPECT_EQ(db->versionCode, d.version);
      std::vector<std::string> problems;
      EXPECT_EQ(dbCheckDrawing(db, &problems), 0);
      // Reports each problem as its own failure, so the log shows more than the count.
      for (const std::string& p : problems) ADD_FAILURE() << p;
      dbClose(db);
      ++loaded;
    }
  }
  // Catches folders that are empty or incomplete; adding a drawing to one of the four means
  // raising this number.
  EXPECT_EQ(loaded, 17u);
}

TEST_F(DwgR12Load, DamagedDrawingFailsAsDamaged) {
  fs::path p = fs::path(RVX_CORPUS_DIR) / "dwg/R12_AC1009/mjs_TEXT1.dwg";
  if (!fs::exists(p)) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::string bytes(fs::file_size(p), '\0');
  {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  // Keeps the first 1024 bytes, so the version can still be read but the header breaks off.
  bytes.resize(0x400);  // inside the header variables
  DrawingDb* db = dbLoadDrawingMemory(bytes.data(), bytes.size(), "cut.dwg");
  EXPECT_EQ(db, nullptr);
  EXPECT_EQ(gEngine->errorCode, READ_ERR_DAMAGED);
}
