// The dump and the invariant checker on drawings built in code, and the two executables.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/db_check.h"
#include "engine/core/db_dump.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/list.h"
#include "tests/core_records/records_test.h"

namespace {

// The breakIt functions below reach the fixture through a Tools pointer. C++ gives a derived test
// class no access to protected members through a pointer to its base, so db and next are made
// public here.
class Tools : public RecordsTest {
 public:
  using RecordsTest::db;
  using RecordsTest::next;
  // A drawing as a load leaves it, with a block, an INSERT of it and a paper-space viewport.
  void buildSound() {
    makeDrawing();
    DbList* list;
    block = addBlock("PART", &list);
    // Block contents go between BLOCK and ENDBLK.
    EntityHeader h{};
    EntityRecord r;
    h.kind = ENT_CIRCLE;
    dbInitEntityRecord(db, &h, &r);
    h.handle = next();
    DbListLink* first = dbListFirst(list);
    int16_t kind;
    DbHandle blockEntity;
    // The first node of a block's list is its BLOCK entity. Its handle is the insertion point,
    // which puts the circle after BLOCK and keeps ENDBLK last.
    dbEntityNodeKind(first, &kind, &blockEntity);
    ASSERT_EQ(dbInsertEntity(db, list, &h, &r, &blockEntity), 1);
    h.kind = ENT_INSERT;
    dbInitEntityRecord(db, &h, &r);
    // The INSERT names its block, and the block's insert list names the INSERT in turn. The
    // checker compares the two directions.
    r.insert.block = block;
    insert = addEntity(db->modelSpaceEntities, ENT_INSERT, &h, &r);
    line = addEntity(db->modelSpaceEntities, ENT_LINE);
    h.kind = ENT_VIEWPORT;
    dbInitEntityRecord(db, &h, &r);
    r.viewport.id = 1;
    h.handle = DbHandle{};
    addEntity(db->paperSpaceEntities, ENT_VIEWPORT, &h, &r);
  }
  std::vector<std::string> check() {
    std::vector<std::string> problems;
    // The returned number and the collected texts have to agree, so each test that calls check()
    // tests this too.
    int32_t n = dbCheckDrawing(db, &problems);
    EXPECT_EQ(n, int32_t(problems.size()));
    return problems;
  }
  // Looks for part of a text in the whole list, because one break may lead to more than one
  // problem and the texts contain handles.
  static bool mentions(const std::vector<std::string>& problems, const char* text) {
    for (const auto& p : problems)
      if (p.find(text) != std::string::npos) return true;
    return false;
  }
  DbHandle block{}, insert{}, line{};
};

TEST_F(Tools, SoundDrawingPassesTheCheck) {
  buildSound();
  auto problems = check();
  EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems[0]);
}

// Each case builds a sound drawing, breaks one rule and expects the checker to name it. The breaks
// use the low-level list and entity calls where the normal ones would keep the rule.
TEST_F(Tools, CheckerFindsBrokenInvariants) {
  struct Case {
    const char* what;
    std::function<void(Tools*)> breakIt;
    const char* expect;
  };
  const Case cases[] = {
      {"entity on a layer that does not exist",
       [](Tools* t) {
         EntityHeader h;
         EntityRecord r;
         ASSERT_EQ(dbReadEntityByHandle(t->db, t->db->modelSpaceEntities, &t->line, &h, &r), 1);
         // The entity is read whole and written back with just the layer changed, so nothing else
         // about it can be reported.
         h.layer = H(0xFFFF);
         ASSERT_EQ(dbUpdateEntity(t->db, t->db->modelSpaceEntities, &t->line, &h, &r), 1);
       },
       "which is no LAYER record"},
      {"INSERT missing from its block's list",
       [](Tools* t) { ASSERT_EQ(dbBlockRemoveInsert(t->db, &t->block, &t->insert), 1); },
       "missing from the insert list"},
      {"a layer before layer 0",
       [](Tools* t) {
         LayerRecord l;
         tblInitLayer(t->db, &l);
         std::strcpy(l.name, "FIRST");
         l.handle = t->next();
         // A list node is the link followed directly by the record, so the layer is copied in
         // behind DB_LIST_LINK_SIZE bytes. Adding the finished image to the list directly makes it
         // possible to choose the front.
         uint8_t image[DB_LIST_LINK_SIZE + sizeof l] = {};
         std::memcpy(image + DB_LIST_LINK_SIZE, &l, sizeof l);
         ASSERT_NE(dbListAddObject(&l.handle, t->db, image, sizeof image, t->db->layers, DB_LIST_ADD_FRONT, nullptr),
                   nullptr);
       },
       "layer \"0\" is not the first"},
      {"handle seed below the handles",
       [](Tools* t) {
         // The drawing has already given out handles above 2, so a seed of 2 would give some of
         // them out again.
         DbHandle low = H(2);
         dbSetHandleSeed(t->db, &low);
       },
       "handle seed"},
      {"viewport record lost",
       [](Tools* t) {
         DbListLink* v = dbListFirst(t->db->vpEntHeaders);
         // The node is taken out of the list before it is freed, or closing the drawing would walk
         // into freed memory.
         dbListUnlink(t->db->vpEntHeaders, v);
         hostFree(v);
       },
       "has no viewport-entity record"},
      {"block without its ENDBLK",
       [](Tools* t) {
         DbList* list = dbFindBlockEntry(t->db, &t->block);
         int16_t kind;
         DbHandle last;
         // In a sound block the last node is ENDBLK, so its handle is the one to delete.
         dbEntityNodeKind(dbListLast(list), &kind, &last);
         ASSERT_EQ(dbDeleteEntity(t->db, list, &last, 1), 1);
       },
       "does not end with ENDBLK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    buildSound();
    // The drawing has to be sound before the break, otherwise a problem found afterwards would
    // prove nothing.
    ASSERT_TRUE(check().empty());
    c.breakIt(this);
    auto problems = check();
    EXPECT_TRUE(mentions(problems, c.expect)) << (problems.empty() ? "nothing found" : problems[0]);
    // Each case makes a drawing of its own, so this one is closed here. The pointer is cleared
    // because the fixture still holds it after the loop.
    dbClose(db);
    db = nullptr;
  }
}

// Many INSERTs of one block (a survey's symbols): every one is found in the block's insert
// list, and the one taken out of the list is the one named, with no other problem.
TEST_F(Tools, CheckerFindsTheOneInsertMissingAmongMany) {
  buildSound();
  std::vector<DbHandle> inserts;
  for (int i = 0; i < 20000; ++i) {
    EntityHeader h{};
    EntityRecord r;
    h.kind = ENT_INSERT;
    dbInitEntityRecord(db, &h, &r);
    r.insert.block = block;
    // The symbols stand on a grid 200 wide and 100 high. Number 12345, the one taken out later, is
    // at (145, 61).
    r.insert.p10[0] = i % 200;
    r.insert.p10[1] = i / 200;
    inserts.push_back(addEntity(db->modelSpaceEntities, ENT_INSERT, &h, &r));
  }
  auto problems = check();
  ASSERT_TRUE(problems.empty()) << problems[0];
  DbHandle gone = inserts[12345];
  ASSERT_EQ(dbBlockRemoveInsert(db, &block, &gone), 1);
  problems = check();
  // Exactly one problem means that the other 19999 and the INSERT from buildSound() are still
  // found.
  ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "nothing found" : problems[0]);
  EXPECT_NE(problems[0].find("INSERT " + dbHandleText(gone.b) + " is missing from the insert list"), std::string::npos)
      << problems[0];
}

// Two dumps of an unchanged drawing have to be equal to the byte, so that dumps can be compared as
// text. The expected counts follow from buildSound(): one layer, three linetypes, PART with the
// two space blocks, and one viewport.
TEST_F(Tools, DumpIsStableAndShowsTheRecords) {
  buildSound();
  std::string a = dbDumpText(db);
  std::string b = dbDumpText(db);
  EXPECT_EQ(a, b);
  // Setting this environment variable prints the dump, a help when one of the expected texts has
  // to be adapted.
  if (std::getenv("RVX_SHOW_DUMP")) std::fputs(a.c_str(), stdout);
  for (const char* line :
       {"LAYER 1\n", "\"0\" colour=7", "LTYPE 3\n", "\"Continuous\"", "BLOCKS 3\n", "\"PART\"", "\"*MODEL_SPACE\"",
        "INSERT ", "CIRCLE ", "VIEWPORT ", "OBJECTS ", "\"ACAD_PLOTSTYLENAME\"", "VPENTITIES 1\n", "CLASS 25\n"}) {
    EXPECT_NE(a.find(line), std::string::npos) << line;
  }
  // The insert list of PART names the INSERT.
  std::string inserts = "inserts=" + dbHandleText(insert.b);
  EXPECT_NE(a.find(inserts), std::string::npos);
  db->headerVars->LTSCALE = 2.5;
  EXPECT_NE(dbDumpText(db).find("$LTSCALE = 2.5\n"), std::string::npos);
  EXPECT_EQ(dbDumpText(db).find("$ANGBASE"), std::string::npos);  // unset variables are left out
}

// std::system returns a wait status and not the exit code, so it is unpacked here. A program ended
// by a signal gives -1, which cannot be mistaken for the expected 1 or 2.
int run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit codes keep two failures apart: 2 for a wrong number of arguments, 1 for a drawing that
// could not be loaded.
TEST(ToolExecutables, RefuseAWrongCommandLine) {
  std::string bin = RVX_BIN_DIR;
  EXPECT_EQ(run(bin + "/dbdump"), 2);
  EXPECT_EQ(run(bin + "/dbcheck"), 2);
  EXPECT_EQ(run(bin + "/dbcheck a b"), 2);
  // Without a drawing to load (no reader yet, or no such file) both report failure.
  EXPECT_EQ(run(bin + "/dbdump /nonexistent/none.dxf"), 1);
  EXPECT_EQ(run(bin + "/dbcheck /nonexistent/none.dxf"), 1);
}

}  // namespace
