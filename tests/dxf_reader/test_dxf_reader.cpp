// Drawing reader: corpus drawings load and pass the invariant checker, fixtures load to their
// checked dumps, text and binary DXF of one drawing agree, damaged input fails cleanly.
#include <gtest/gtest.h>
#include <strings.h>
#include <cctype>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/db_check.h"
#include "engine/core/db_dump.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/blocks.h"
#include "engine/core/entity.h"
#include "engine/core/handle_index.h"
#include "engine/core/reader.h"
#include "engine/core/tables.h"
#include "platform/dwg/tags.h"
#include "tests/support/engine_session.h"
#include "tests/support/read_file.h"
#include "tests/support/tag_util.h"

namespace fs = std::filesystem;

namespace {

fs::path fixture(const char* name) { return fs::path(RVX_SOURCE_DIR) / "tests/dxf_reader/fixtures" / name; }
fs::path golden(const char* name) { return fs::path(RVX_SOURCE_DIR) / "tests/dxf_reader/golden" / name; }

// The dump without its first line (which names the file and its kind).
std::string dumpBody(DrawingDb* db) {
  std::string d = dbDumpText(db);
  size_t nl = d.find('\n');
  return nl == std::string::npos ? std::string() : d.substr(nl + 1);
}

std::vector<std::string> problemsOf(DrawingDb* db) {
  std::vector<std::string> out;
  dbCheckDrawing(db, &out);
  return out;
}

// A handle from its hexadecimal text: 8 bytes, the most significant first.
DbHandle hexHandle(const char* hex) {
  uint64_t v = std::strtoull(hex, nullptr, 16);
  DbHandle h{};
  for (int i = 7; i >= 0; --i, v >>= 8) h.b[i] = uint8_t(v & 0xFF);
  return h;
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { session_.startHandlesAtOne(); }
  void TearDown() override { dbClose(db); }
  DrawingDb* load(const fs::path& p) {
    dbClose(db);
    db = dbLoadDrawing(p.c_str(), 1, 1);
    return db;
  }
  DrawingDb* loadText(const std::string& text) {
    dbClose(db);
    db = dbLoadDrawingMemory(text.data(), text.size(), "memory.dxf");
    return db;
  }

  // One LINE a name, with `groups` (ending in the group code that takes the name) before it; then
  // the end of the drawing.
  static void appendLinesNaming(std::string& dxf, const char* groups, const std::vector<const char*>& names) {
    for (const char* name : names) {
      dxf += "0\nLINE\n";
      dxf += groups;
      dxf += name;
      dxf += "\n10\n0.0\n20\n0.0\n11\n1.0\n21\n1.0\n";
    }
    dxf += "0\nENDSEC\n0\nEOF\n";
  }
  // Walks model space alongside `names`: each entity's handle `field` must be want(name in upper case).
  template <class Want>
  void expectEachEntity(const std::vector<const char*>& names, DbHandle EntityHeader::*field, Want want) {
    EntityHeader h{};
    EntityRecord r{};
    ASSERT_TRUE(dbRewindEntities(db->modelSpaceEntities));
    for (const char* name : names) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(dbNextEntity(db->modelSpaceEntities, &h, &r));
      std::string u(name);
      for (char& ch : u) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(dbHandleCompare(h.*field, want(u)), 0);
    }
  }

  // Loads a corpus file of the release `version` (as its header or its first bytes name it): one
  // the reader takes loads sound, any other is refused with the code of its release. `loaded`
  // counts the files that loaded.
  void expectLoadedOrRefused(const fs::path& file, const std::string& version, bool readable, int* loaded) {
    load(file);
    if (readable) {
      ASSERT_NE(db, nullptr) << "error " << gEngine->errorCode;
      EXPECT_EQ(problemsOf(db), std::vector<std::string>{});
      ++*loaded;
    } else {
      EXPECT_EQ(db, nullptr);
      EXPECT_EQ(gEngine->errorCode, version == "AC1018" ? READ_ERR_R2004 : READ_ERR_VERSION);
    }
  }

  DrawingDb* db = nullptr;

 private:
  EngineSession session_;
};

TEST_F(ReaderTest, CorpusDxfOfR12To2000LoadsSoundAndNewerIsRefused) {
  if (corpusRoot().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  int loaded = 0;
  for (const char* sub : {"dxf/ascii", "dxf/binary", "dxf/damaged"}) {
    for (const fs::path& file : corpusFiles(sub)) {
      std::string v = headerVersion(file);
      SCOPED_TRACE(file.string() + " " + v);
      bool readable = v.empty() || v == "AC1009" || v == "AC1012" || v == "AC1014" || v == "AC1015";
      ASSERT_NO_FATAL_FAILURE(expectLoadedOrRefused(file, v, readable, &loaded));
    }
  }
  EXPECT_GT(loaded, 10);
}

TEST_F(ReaderTest, CorpusDwgOfListedReleasesLoadsSound) {
  if (corpusRoot().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  int loaded = 0;
  for (const fs::path& file : corpusFiles("dwg", true)) {
    std::string head = readFile(file).substr(0, 6);
    SCOPED_TRACE(file.string() + " " + head);
    bool listed = false;
    for (const char* w : {"AC1002", "AC1003", "AC1004", "AC1006", "AC1009", "AC1012", "AC1014", "AC1015"})
      listed = listed || head == w;
    ASSERT_NO_FATAL_FAILURE(expectLoadedOrRefused(file, head, listed, &loaded));
    if (listed) EXPECT_EQ(db->fileKind, DB_FILE_DWG);
  }
  EXPECT_GT(loaded, 5);
}

// Each fixture loads to the dump a person checked.
TEST_F(ReaderTest, FixturesLoadToTheirDumps) {
  struct Case {
    const char* file;
    const char* dump;
    uint8_t kind;
    int16_t version;
  } cases[] = {
      {"r12_entities_only.dxf", "r12_entities_only.dump", DB_FILE_DXF, 4},
      {"r12_paper.dxf", "r12_paper.dump", DB_FILE_DXF, 4},
      {"r2000_all.dxf", "r2000_all.dump", DB_FILE_DXF, 7},
      {"r2000_all_bin.dxf", "r2000_all.dump", DB_FILE_BINARY_DXF, 7},
      {"r2000_noclasses.dxf", "r2000_noclasses.dump", DB_FILE_DXF, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_NE(load(fixture(c.file)), nullptr) << gEngine->errorCode;
    EXPECT_EQ(db->fileKind, c.kind);
    EXPECT_EQ(db->versionCode, c.version);
    EXPECT_EQ(problemsOf(db), std::vector<std::string>{});
    EXPECT_EQ(dumpBody(db), readFile(golden(c.dump)));
  }
}

TEST_F(ReaderTest, TextAndBinaryOfOneDrawingGiveTheSameDump) {
  ASSERT_NE(load(fixture("r2000_all.dxf")), nullptr);
  std::string text = dumpBody(db);
  ASSERT_NE(load(fixture("r2000_all_bin.dxf")), nullptr);
  EXPECT_EQ(dumpBody(db), text);
}

TEST_F(ReaderTest, R12WithoutTablesGetsTheSkeletonAndHandles) {
  ASSERT_NE(load(fixture("r12_entities_only.dxf")), nullptr);
  DbHandle h;
  EXPECT_EQ(tblFindLayerByName(db, "WALLS", &h), 1);  // made for the entity that names it
  EXPECT_FALSE(dbHandleIsNull(db->byBlockLinetype));
  EXPECT_FALSE(dbHandleIsNull(db->byLayerLinetype));
  EXPECT_FALSE(dbHandleIsNull(db->modelSpaceBlock));
  EXPECT_FALSE(dbHandleIsNull(db->paperSpaceBlock));
  EXPECT_EQ(dbListCount(db->modelSpaceEntities), 8);
  // Unset extents stay at the values that mean "unset".
  EXPECT_EQ(db->headerVars->EXTMIN.x, 1e20);
  EXPECT_EQ(db->headerVars->EXTMAX.x, -1e20);
  EXPECT_EQ(db->headerVars->FILLMODE, 1);
}

TEST_F(ReaderTest, R12PaperSpaceAndFitSplit) {
  ASSERT_NE(load(fixture("r12_paper.dxf")), nullptr);
  EXPECT_EQ(dbListCount(db->paperSpaceEntities), 2);
  EXPECT_EQ(dbListCount(db->vpEntHeaders), 1);
  // $DIMFIT 5 of an R12 file: fit 3, text movement 2; the DIMSTYLE's 4: fit 3, movement 1.
  EXPECT_EQ(db->headerVars->DIMATFIT, 3);
  EXPECT_EQ(db->headerVars->DIMTMOVE, 2);
  DimStyleRecord ds;
  tblRewindDimStyles(db);
  ASSERT_EQ(tblNextDimStyle(db, &ds), 1);
  EXPECT_EQ(ds.DIMFIT, 3);
  EXPECT_EQ(ds.DIMTMOVE, 1);
  // The layer off in the file keeps its negative colour; CLAYER resolves to it.
  DbHandle notes;
  ASSERT_EQ(tblFindLayerByName(db, "NOTES", &notes), 1);
  EXPECT_EQ(dbHandleCompare(db->headerVars->CLAYER_handle, notes), 0);
  // The seed is above the file's highest handle and its $HANDSEED.
  EXPECT_GT(db->handleSeed.b[7], 0x40);
}

TEST_F(ReaderTest, ProgressRunsToHundredAndAClearedContinueStops) {
  static std::vector<int> seen;
  seen.clear();
  gEngine->loadProgressHook = [](int p) { seen.push_back(p); };
  ASSERT_NE(load(fixture("r2000_all.dxf")), nullptr);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_EQ(seen[i] % 4, 0);
  }
  gEngine->loadProgressHook = [](int p) {
    if (p >= 8) gEngine->loadContinue = 0;
  };
  EXPECT_EQ(load(fixture("r2000_all.dxf")), nullptr);
  EXPECT_EQ(gEngine->errorCode, READ_ERR_STOPPED);
  gEngine->loadProgressHook = nullptr;
}

TEST_F(ReaderTest, VersionRules) {
  EXPECT_EQ(dbCheckFileVersion("/nonexistent/x.dxf"), 1);
  EXPECT_EQ(gEngine->errorCode, READ_ERR_CANNOT_OPEN);
  EXPECT_LE(dbCheckFileVersion(fixture("r2000_all.dxf").c_str()), 0);
  EXPECT_EQ(load("/nonexistent/x.dxf"), nullptr);
  EXPECT_EQ(gEngine->errorCode, READ_ERR_CANNOT_OPEN);

  auto dxf = [](const char* ver) {
    return std::string("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n") + ver +
           "\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n";
  };
  struct {
    const char* ver;
    bool loads;
    int32_t error;
  } cases[] = {{"AC1009", true, 0},
               {"AC1015", true, 0},
               {"AC1006", false, READ_ERR_VERSION},
               {"AC1018", false, READ_ERR_R2004},
               {"AC1021", false, READ_ERR_VERSION},
               {"XYZ", false, READ_ERR_VERSION}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ver);
    EXPECT_EQ(loadText(dxf(c.ver)) != nullptr, c.loads);
    if (!c.loads) {
      EXPECT_EQ(gEngine->errorCode, c.error);
    }
  }
  // DWG words: AC1013 only when permissive, AC1018 309, others 8.
  std::string dwg13 = "AC1013" + std::string(200, '\0');
  EXPECT_EQ(loadText(dwg13), nullptr);
  EXPECT_EQ(gEngine->errorCode, READ_ERR_VERSION);
  std::string dwg18 = "AC1018" + std::string(200, '\0');
  EXPECT_EQ(loadText(dwg18), nullptr);
  EXPECT_EQ(gEngine->errorCode, READ_ERR_R2004);
  std::string junk = "AC9999" + std::string(200, '\0');
  EXPECT_EQ(loadText(junk), nullptr);
  EXPECT_EQ(gEngine->errorCode, READ_ERR_VERSION);
}

// A release this reader refuses is refused by what names it, before the rest is read: a DWG by
// its first six bytes, a DXF by its header's $ACADVER. A body that would fail the read (a bad
// group code past the header) then does not get its say.
TEST_F(ReaderTest, RefusedReleasesAreRefusedBeforeTheirBodyIsRead) {
  struct Dwg {
    const char* head;
    int32_t refusal;
  } words[] = {{"AC1009", 0},
               {"AC1012", 0},
               {"AC1014", 0},
               {"AC1015", 0},
               {"AC1500", 0},
               {"AC1013", READ_ERR_VERSION},
               {"AC1018", READ_ERR_R2004},
               {"AC1021", READ_ERR_VERSION},
               {"AC1024", READ_ERR_VERSION},
               {"AC1027", READ_ERR_VERSION},
               {"AC1032", READ_ERR_VERSION},
               {"AC9999", READ_ERR_VERSION},
               {"0\nSECT", 0}};
  for (const Dwg& w : words) {
    SCOPED_TRACE(w.head);
    EXPECT_EQ(dbDwgReleaseRefusal(reinterpret_cast<const uint8_t*>(w.head), 6), w.refusal);
    // The load says the same, however the bytes after the word look.
    if (w.refusal) {
      EXPECT_EQ(loadText(std::string(w.head) + std::string(300, '\x5A')), nullptr);
      EXPECT_EQ(gEngine->errorCode, w.refusal);
    }
  }
  // Too few bytes to tell, and no bytes at all: not a release word.
  EXPECT_EQ(dbDwgReleaseRefusal(reinterpret_cast<const uint8_t*>("AC10"), 4), 0);
  EXPECT_EQ(dbDwgReleaseRefusal(nullptr, 0), 0);
  // Release 13 words are read once the host allows them.
  engSetPermissiveLoad();
  EXPECT_EQ(dbDwgReleaseRefusal(reinterpret_cast<const uint8_t*>("AC1013"), 6), 0);

  struct Dxf {
    const char* ver;
    int32_t error;
  } releases[] = {{"AC1018", READ_ERR_R2004},
                  {"AC1032", READ_ERR_VERSION},
                  {"AC1006", READ_ERR_VERSION},
                  {"AC1015", READ_ERR_DAMAGED}};
  for (const Dxf& d : releases) {
    SCOPED_TRACE(d.ver);
    std::string text = std::string("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n") + d.ver +
                       "\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\nnot a code\n0\n0\nENDSEC\n0\nEOF\n";
    EXPECT_EQ(loadText(text), nullptr);
    // A release the reader reads meets the damage; the others end at their header.
    EXPECT_EQ(gEngine->errorCode, d.error);
  }
}

// Every prefix of a drawing either loads to a sound database or fails with an error code.
TEST_F(ReaderTest, TruncatedFilesLoadSoundOrFailCleanly) {
  for (const char* f : {"r2000_all.dxf", "r2000_all_bin.dxf", "r12_paper.dxf"}) {
    std::string data = readFile(fixture(f));
    for (size_t n = 0; n < data.size(); n += data.size() / 97 + 1) {
      SCOPED_TRACE(std::string(f) + " cut at " + std::to_string(n));
      std::string part = data.substr(0, n);
      if (loadText(part)) {
        EXPECT_EQ(problemsOf(db), std::vector<std::string>{});
      } else {
        EXPECT_NE(gEngine->errorCode, 0);
      }
    }
  }
}

// What the opened hook does to the file: cut it to this length, or grow it by these bytes.
long gCutTo = -1;
std::string gGrowBy;

void changeOpenedFile(const char* path) {
  if (gCutTo >= 0) {
    ASSERT_EQ(truncate(path, gCutTo), 0);
  }
  if (!gGrowBy.empty()) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << gGrowBy;
  }
}

// Another process cuts the drawing short (or adds to it) after the reader opened it: the load
// answers for the bytes that were there when it read them, as the same bytes from memory do.
// A mapped file used to end the process here (SIGBUS) once the cut pages were touched.
TEST_F(ReaderTest, FileChangedWhileOpenLoadsWhatWasRead) {
  char dir[] = "/tmp/rvx_reader_cutXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/drawing.dxf";
  readerTestSetOpenedHook(changeOpenedFile);
  for (const char* f : {"r2000_all.dxf", "r2000_all_bin.dxf"}) {
    const std::string data = readFile(fixture(f));
    for (long cut : {0L, 1L, long(data.size() / 3), long(data.size() / 2), long(data.size()) - 1}) {
      SCOPED_TRACE(std::string(f) + " cut to " + std::to_string(cut));
      std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
      gCutTo = cut;
      DrawingDb* fromFile = dbLoadDrawing(path.c_str(), 1, 1);
      int32_t fileCode = gEngine->errorCode;
      gCutTo = -1;
      std::string part = data.substr(0, size_t(cut));
      DrawingDb* fromMemory = dbLoadDrawingMemory(part.data(), part.size(), path.c_str());
      ASSERT_EQ(fromFile != nullptr, fromMemory != nullptr);
      if (fromFile) {
        EXPECT_EQ(dumpBody(fromFile), dumpBody(fromMemory));
      } else {
        EXPECT_NE(fileCode, 0);
        EXPECT_EQ(fileCode, gEngine->errorCode);
      }
      dbClose(fromFile);
      dbClose(fromMemory);
    }
    // Bytes added after the opening are not read: the drawing is the one that was opened.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    gGrowBy = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n0\nENDSEC\n0\nEOF\n";
    DrawingDb* grown = dbLoadDrawing(path.c_str(), 1, 1);
    gGrowBy.clear();
    ASSERT_NE(grown, nullptr) << gEngine->errorCode;
    DrawingDb* original = dbLoadDrawingMemory(data.data(), data.size(), path.c_str());
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(dumpBody(grown), dumpBody(original));
    dbClose(grown);
    dbClose(original);
  }
  readerTestSetOpenedHook(nullptr);
  fs::remove_all(dir);
}

TEST_F(ReaderTest, CorruptedInputsFailWithAnErrorCode) {
  const char* cases[] = {
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot-a-number\n0\nENDSEC\n0\nEOF\n",
      "0\nSECTION\n2\nENTITIES\nxx\nLINE\n0\nENDSEC\n0\nEOF\n",
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n310\nZZ\n0\nENDSEC\n0\nEOF\n",
      "",
      "AutoCAD Binary DXF\r\n\x1a",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    std::string s(c, std::strlen(c) + (c[0] == 'A' ? 1 : 0));
    EXPECT_EQ(loadText(s), nullptr);
    EXPECT_NE(gEngine->errorCode, 0);
  }
}

// Damaged structure that still parses: missing ENDSEC, duplicate handles, entity names that
// the drawing does not know, references to missing records.
TEST_F(ReaderTest, DamagedStructureLoadsSound) {
  const char* cases[] = {
      // no ENDSEC, no EOF
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n10\n0\n20\n0\n11\n1\n21\n1\n",
      // the same handle twice, an INSERT of a missing block, an unknown entity name
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n5\n2A\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n0\nLINE\n5\n2A\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n"
      "0\nINSERT\n5\n2B\n8\n0\n2\nNOWHERE\n10\n0\n20\n0\n0\nFANCYTHING\n5\n2C\n8\n0\n0\nENDSEC\n0\nEOF\n",
      // BLOCK without ENDBLK, nested sections out of order
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB1\n10\n0\n20\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n"
      "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nB1\n10\n0\n20\n0\n0\nENDSEC\n0\nEOF\n",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    ASSERT_NE(loadText(c), nullptr) << gEngine->errorCode;
    EXPECT_EQ(problemsOf(db), std::vector<std::string>{});
  }
}

// A handle the file uses again: the first record that holds it keeps it, each later one is
// stored under a handle of its own, and the load reports no error. The LAYER record Walls holds
// handle 10; the lines are told apart by their start x.
TEST_F(ReaderTest, EveryRecordOfAHandleUsedAgainIsKeptUnderAHandleOfItsOwn) {
  struct Line {
    const char* handle;
    int x;
  };
  const std::vector<std::vector<Line>> cases = {
      {{"2A", 1}, {"2A", 2}},                        // an entity's handle, right after it
      {{"30", 1}, {"31", 2}, {"30", 3}, {"32", 4}},  // after other entities
      {{"10", 1}, {"33", 2}},                        // the layer's handle
      {{"40", 1}, {"40", 2}, {"40", 3}},             // three times
      {{"50", 1}, {"20", 2}, {"50", 3}, {"20", 4}},  // out of order, each twice
  };
  for (const auto& lines : cases) {
    std::string dxf =
        "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$HANDSEED\n5\n100\n0\nENDSEC\n"
        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n5\n2\n70\n1\n"
        "0\nLAYER\n5\n10\n2\nWalls\n70\n0\n62\n1\n6\nCONTINUOUS\n0\nENDTAB\n0\nENDSEC\n"
        "0\nSECTION\n2\nENTITIES\n";
    std::string trace;
    for (const Line& l : lines) {
      dxf +=
          std::string("0\nLINE\n5\n") + l.handle + "\n8\nWalls\n10\n" + std::to_string(l.x) + "\n20\n0\n11\n0\n21\n1\n";
      trace += std::string(l.handle) + " ";
    }
    dxf += "0\nENDSEC\n0\nEOF\n";
    SCOPED_TRACE(trace);
    ASSERT_NE(loadText(dxf), nullptr) << gEngine->errorCode;
    EXPECT_EQ(gEngine->errorCode, 0);
    DbHandle walls{};
    ASSERT_EQ(tblFindLayerByName(db, "WALLS", &walls), 1);
    EXPECT_EQ(dbHandleCompare(hexHandle("10"), walls), 0);

    std::vector<DbHandle> seen = {walls};
    EntityHeader h{};
    EntityRecord r{};
    ASSERT_TRUE(dbRewindEntities(db->modelSpaceEntities));
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_TRUE(dbNextEntity(db->modelSpaceEntities, &h, &r));
      ASSERT_EQ(h.kind, ENT_LINE);
      EXPECT_EQ(r.line.p10[0], lines[i].x);
      EXPECT_EQ(dbHandleCompare(h.layer, walls), 0);
      bool firstHolder = true;
      for (size_t j = 0; j < i; ++j)
        if (std::strcmp(lines[j].handle, lines[i].handle) == 0) firstHolder = false;
      if (std::strcmp(lines[i].handle, "10") == 0) firstHolder = false;
      if (firstHolder) EXPECT_EQ(dbHandleCompare(h.handle, hexHandle(lines[i].handle)), 0) << "line " << lines[i].x;
      // Every record under a handle no other holds, and found under it.
      for (const DbHandle& other : seen) EXPECT_NE(dbHandleCompare(h.handle, other), 0) << "line " << lines[i].x;
      seen.push_back(h.handle);
      EXPECT_NE(dbIndexFind(db, &h.handle, db->indexRoot), nullptr);
    }
    EXPECT_FALSE(dbNextEntity(db->modelSpaceEntities, &h, &r));
    EXPECT_EQ(problemsOf(db), std::vector<std::string>{});
  }
}

// Nothing of one record carries over into the next: a text without characters after a long
// one, a shorter text, an MTEXT without group 1, a LINE without an end point after a CIRCLE.
TEST_F(ReaderTest, NoRecordKeepsWhatTheRecordBeforeItHeld) {
  const std::string head = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  const std::string longText(300, 'W');
  ASSERT_NE(loadText(head + "0\nTEXT\n8\n0\n10\n1\n20\n2\n40\n2.5\n1\n" + longText +
                     "\n0\nTEXT\n8\n0\n10\n3\n20\n4\n"
                     "0\nTEXT\n8\n0\n1\nab\n"
                     "0\nMTEXT\n8\n0\n10\n0\n20\n0\n1\n" +
                     longText +
                     "\n0\nMTEXT\n8\n0\n10\n5\n20\n6\n"
                     "0\nCIRCLE\n8\n0\n10\n7\n20\n8\n40\n9\n"
                     "0\nLINE\n8\n0\n10\n1\n20\n1\n"
                     "0\nENDSEC\n0\nEOF\n"),
            nullptr)
      << gEngine->errorCode;
  EntityHeader h{};
  EntityRecord r{};
  ASSERT_TRUE(dbRewindEntities(db->modelSpaceEntities));
  ASSERT_TRUE(dbNextEntity(db->modelSpaceEntities, &h, &r));
  ASSERT_EQ(h.kind, ENT_TEXT);
  EXPECT_EQ(std::string(r.text.text), longText.substr(0, std::min(longText.size(), sizeof r.text.text - 1)));
  ASSERT_TRUE(dbNextEntity(db->modelSpaceEntities, &h, &r));
  ASSERT_EQ(h.kind, ENT_TEXT);
  EXPECT_STREQ(r.text.text, "");
  EXPECT_EQ(r.text.p10[0], 3.0);
  EXPECT_NE(r.text.place.height, 2.5);  // the height of the text before is not kept
  ASSERT_TRUE(dbNextEntity(db->modelSpaceEntities, &h, &r));
  ASSERT_EQ(h.kind, ENT_TEXT);
  EXPECT_STREQ(r.text.text, "ab");
  EXPECT_EQ(r.text.p10[0], 0.0);
  ASSERT_TRUE(dbNextEntity(db->modelSpaceEntities, &h, &r));
  ASSERT_EQ(h.kind, ENT_MTEXT);
  ASSERT_TRUE(dbNextEntity(db->modelSpaceEntities, &h, &r));
  ASSERT_EQ(h.kind, ENT_MTEXT);
  EXPECT_STREQ(r.mtext.text, "");
  EXPECT_EQ(r.mtext.p10[0], 5.0);
  ASSERT_TRUE(dbNextEntity(db->modelSpaceEntities, &h, &r));
  ASSERT_EQ(h.kind, ENT_CIRCLE);
  ASSERT_TRUE(dbNextEntity(db->modelSpaceEntities, &h, &r));
  ASSERT_EQ(h.kind, ENT_LINE);
  EXPECT_EQ(r.line.p10[0], 1.0);
  EXPECT_EQ(r.line.p11[0], 0.0);
  EXPECT_EQ(r.line.p11[1], 0.0);
  EXPECT_EQ(r.line.p11[2], 0.0);
}

TEST_F(ReaderTest, DimStyleArrowNamesResolveToBlocks) {
  const char* dxf =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$DIMBLK\n1\nTICK\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nDIMSTYLE\n70\n1\n0\nDIMSTYLE\n2\nSTANDARD\n70\n0\n5\nTICK\n6\n\n"
      "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nTICK\n70\n0\n10\n0\n20\n0\n"
      "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDBLK\n8\n0\n0\nENDSEC\n0\nEOF\n";
  ASSERT_NE(loadText(dxf), nullptr) << gEngine->errorCode;
  DbHandle tick{};
  ASSERT_EQ(dbFindBlockByName(db, "TICK", &tick), 1);
  DimStyleRecord ds;
  tblRewindDimStyles(db);
  ASSERT_EQ(tblNextDimStyle(db, &ds), 1);
  EXPECT_STREQ(ds.DIMBLK.name, "TICK");
  EXPECT_EQ(dbHandleCompare(ds.DIMBLK.handle, tick), 0);
  EXPECT_TRUE(dbHandleIsNull(ds.DIMBLK1.handle));
  EXPECT_EQ(dbHandleCompare(db->headerVars->DIMBLK_handle, tick), 0);
  EXPECT_EQ(problemsOf(db), std::vector<std::string>{});
}

// Inputs the fuzz target found: a layer named before the LAYER table, a record with two names.
TEST_F(ReaderTest, FuzzFindingsLoadSound) {
  for (const char* f : {"damaged_layer_before_table.dxf", "damaged_two_names.dxf"}) {
    SCOPED_TRACE(f);
    ASSERT_NE(load(fixture(f)), nullptr) << gEngine->errorCode;
    EXPECT_EQ(problemsOf(db), std::vector<std::string>{});
  }
}

// A DXF SHAPE names its shape; the number and the shape file's style come from the styles
// that are shape files (flag 1). A name no shape file holds gives shape 0.
TEST_F(ReaderTest, ShapeNamesBecomeNumbersOfTheShapeFileStyle) {
  std::string dxf = std::string(
                        "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
                        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n70\n2\n"
                        "0\nSTYLE\n2\nTXT\n70\n0\n40\n0.0\n41\n1.0\n50\n0.0\n71\n0\n42\n2.5\n3\ntxt\n4\n\n"
                        "0\nSTYLE\n2\nSHAPES\n70\n1\n40\n0.0\n41\n1.0\n50\n0.0\n71\n0\n42\n1.0\n3\n") +
                    READER_SHAPES_SHX +
                    "\n4\n\n0\nENDTAB\n0\nENDSEC\n"
                    "0\nSECTION\n2\nENTITIES\n"
                    "0\nSHAPE\n8\n0\n10\n1.0\n20\n2.0\n30\n0.0\n40\n2.5\n2\nCIRCLE\n"
                    "0\nSHAPE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n40\n1.0\n2\nNOSUCH\n"
                    "0\nSHAPE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n40\n1.0\n2\nVEC\n50\n90.0\n"
                    "0\nENDSEC\n0\nEOF\n";
  ASSERT_NE(loadText(dxf), nullptr) << gEngine->errorCode;
  DbHandle shapes{};
  StyleRecord st{};
  ASSERT_TRUE(tblRewindStyles(db));
  while (tblNextStyle(db, &st))
    if (std::strcmp(st.name, "SHAPES") == 0) shapes = st.handle;
  ASSERT_FALSE(dbHandleIsNull(shapes));

  struct Want {
    int16_t number;
    bool styled;
  } want[] = {{66, true}, {0, false}, {65, true}};
  EntityHeader h{};
  EntityRecord r{};
  ASSERT_TRUE(dbRewindEntities(db->modelSpaceEntities));
  for (const Want& w : want) {
    ASSERT_TRUE(dbNextEntity(db->modelSpaceEntities, &h, &r));
    ASSERT_EQ(h.kind, ENT_SHAPE);
    EXPECT_EQ(r.shape.shapeNumber, w.number);
    if (w.styled)
      EXPECT_EQ(std::memcmp(&r.shape.style, &shapes, sizeof shapes), 0);
    else
      EXPECT_TRUE(dbHandleIsNull(r.shape.style));
  }
  EXPECT_EQ(problemsOf(db), std::vector<std::string>{});
}

// Entities name their layers as the file writes them: runs on one layer, names in another case,
// a layer the table does not hold (made once, then found), none at all (layer "0").
// Each entity name gives its kind; names that differ from one by a letter, by case or by
// length are not entities and are passed over.
TEST_F(ReaderTest, EntityNamesGiveTheirKinds) {
  const struct {
    const char* name;
    int16_t kind;  // 0: passed over
  } cases[] = {{"LINE", ENT_LINE},
               {"POINT", ENT_POINT},
               {"CIRCLE", ENT_CIRCLE},
               {"ARC", ENT_ARC},
               {"TRACE", ENT_TRACE},
               {"SOLID", ENT_SOLID},
               {"3DFACE", ENT_3DFACE},
               {"TEXT", ENT_TEXT},
               {"MTEXT", ENT_MTEXT},
               {"ELLIPSE", ENT_ELLIPSE},
               {"RAY", ENT_RAY},
               {"XLINE", ENT_XLINE},
               {"3DLINE", ENT_3DLINE},
               {"SHAPE", ENT_SHAPE},
               {"TOLERANCE", ENT_TOLERANCE},
               {"LINEX", 0},
               {"LIN", 0},
               {"line", 0},
               {"Circle", 0},
               {"SOLIDS", 0},
               {"SOLIT", 0},
               {"3DFACES", 0},
               {"MTEXX", 0},
               {"ARCS", 0},
               {"TEXTS", 0},
               {"TOLERANCF", 0},
               {"TOLERANC", 0},
               {"TOLERANCES", 0},
               {"ELLIPSES", 0},
               {"RAYS", 0},
               {"", 0}};
  std::string dxf =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n";
  std::vector<int16_t> want;
  for (const auto& c : cases) {
    dxf += "0\n";
    dxf += c.name;
    dxf += "\n8\n0\n10\n1.0\n20\n2.0\n30\n0.0\n";
    if (c.kind) want.push_back(c.kind);
  }
  dxf += "0\nENDSEC\n0\nEOF\n";
  ASSERT_NE(loadText(dxf), nullptr) << gEngine->errorCode;
  EntityHeader h{};
  EntityRecord r{};
  std::vector<int16_t> got;
  ASSERT_TRUE(dbRewindEntities(db->modelSpaceEntities));
  while (dbNextEntity(db->modelSpaceEntities, &h, &r)) got.push_back(h.kind);
  EXPECT_EQ(got, want);
}

// The linetype name BYBLOCK in any case gives the BYBLOCK linetype; names that only begin or
// nearly match it do not.
TEST_F(ReaderTest, LinetypeByBlockInAnyCase) {
  std::string dxf =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n";
  const struct {
    const char* name;
    bool byBlock;
  } cases[] = {{"BYBLOCK", true},   {"ByBlock", true}, {"byblock", true},  {"bYbLoCk", true},
               {"BYBLOCKS", false}, {"BYBLOC", false}, {"BYLAYER", false}, {"CONTINUOUS", false}};
  for (const auto& c : cases) {
    dxf += "0\nLINE\n8\n0\n6\n";
    dxf += c.name;
    dxf += "\n10\n0.0\n20\n0.0\n11\n1.0\n21\n1.0\n";
  }
  dxf += "0\nENDSEC\n0\nEOF\n";
  ASSERT_NE(loadText(dxf), nullptr) << gEngine->errorCode;
  ASSERT_FALSE(dbHandleIsNull(db->byBlockLinetype));
  EntityHeader h{};
  EntityRecord r{};
  ASSERT_TRUE(dbRewindEntities(db->modelSpaceEntities));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(dbNextEntity(db->modelSpaceEntities, &h, &r));
    EXPECT_EQ(dbHandleCompare(h.linetype, db->byBlockLinetype) == 0, c.byBlock);
  }
}

// Entities name their linetypes in runs, in any case, and names the table does not hold (which
// draw ByLayer); each gets the linetype of the table its name gives.
TEST_F(ReaderTest, EveryEntityGetsTheLinetypeItNames) {
  std::string dxf =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n70\n2\n"
      "0\nLTYPE\n2\nDashed\n70\n0\n3\n__ __\n72\n65\n73\n2\n40\n1.0\n49\n0.75\n49\n-0.25\n"
      "0\nLTYPE\n2\nCENTER\n70\n0\n3\n____ _\n72\n65\n73\n2\n40\n2.0\n49\n1.5\n49\n-0.5\n"
      "0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n";
  const std::vector<const char*> names = {"DASHED", "DASHED", "dashed", "Center", "NoSuch",
                                          "NOSUCH", "Dashed", "NoSuch", "CENTER", "center"};
  appendLinesNaming(dxf, "8\n0\n6\n", names);
  ASSERT_NE(loadText(dxf), nullptr) << gEngine->errorCode;
  DbHandle dashed{}, center{};
  ASSERT_EQ(tblFindLinetypeByName(db, "DASHED", &dashed), 1);
  ASSERT_EQ(tblFindLinetypeByName(db, "CENTER", &center), 1);
  ASSERT_FALSE(dbHandleIsNull(db->byLayerLinetype));
  EXPECT_NE(dbHandleCompare(dashed, center), 0);
  expectEachEntity(names, &EntityHeader::linetype, [&](const std::string& u) -> const DbHandle& {
    return u == "DASHED" ? dashed : u == "CENTER" ? center : db->byLayerLinetype;
  });
}

TEST_F(ReaderTest, EveryEntityGetsTheLayerItNames) {
  std::string dxf =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n2\n"
      "0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n"
      "0\nLAYER\n2\nWalls\n70\n0\n62\n1\n6\nCONTINUOUS\n0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n";
  const std::vector<const char*> names = {"Walls", "Walls", "WALLS", "walls", "Doors", "Walls",
                                          "Doors", "DOORS", "",      "0",     "Walls"};
  appendLinesNaming(dxf, "8\n", names);
  ASSERT_NE(loadText(dxf), nullptr) << gEngine->errorCode;
  DbHandle walls{}, doors{}, zero{};
  ASSERT_EQ(tblFindLayerByName(db, "WALLS", &walls), 1);
  ASSERT_EQ(tblFindLayerByName(db, "DOORS", &doors), 1);
  ASSERT_EQ(tblFindLayerByName(db, "0", &zero), 1);
  EXPECT_NE(dbHandleCompare(walls, doors), 0);
  EXPECT_NE(dbHandleCompare(walls, zero), 0);
  expectEachEntity(names, &EntityHeader::layer, [&](const std::string& u) -> const DbHandle& {
    return u == "WALLS" ? walls : u == "DOORS" ? doors : zero;
  });
  // One DOORS layer, made for the first entity that named it.
  int doorLayers = 0;
  LayerRecord l{};
  ASSERT_TRUE(tblRewindLayers(db));
  while (tblNextLayer(db, &l)) doorLayers += strcasecmp(l.name, "DOORS") == 0;
  EXPECT_EQ(doorLayers, 1);
  EXPECT_EQ(problemsOf(db), std::vector<std::string>{});
}

}  // namespace

namespace {

// Drawings the fuzzer found read differently from memory and from a file: the two roads answer
// alike (loaded or refused, with the same error).
TEST_F(ReaderTest, MemoryAndFileRoadsAnswerAlikeForFuzzedDrawings) {
  for (const char* name : {"fuzz_dxf_load-memory-file-differ.dxf"}) {
    SCOPED_TRACE(name);
    const std::string path = fixture(name).string();
    const std::string data = readFile(path);
    ASSERT_FALSE(data.empty());
    DrawingDb* fromMemory = dbLoadDrawingMemory(data.data(), data.size(), path.c_str());
    int32_t memoryCode = gEngine->errorCode;
    DrawingDb* fromFile = dbLoadDrawing(path.c_str(), 0, 0);
    int32_t fileCode = gEngine->errorCode;
    EXPECT_EQ(fromMemory != nullptr, fromFile != nullptr);
    EXPECT_EQ(memoryCode, fileCode);
    if (fromMemory && fromFile) EXPECT_EQ(dumpBody(fromFile), dumpBody(fromMemory));
    dbClose(fromMemory);
    dbClose(fromFile);
  }
}

}  // namespace
