/*
 * These tests check how a drawing releases its font records and how its file kind, version and
 * class numbers are read. The fixture starts the engine from a generated data file, creates a
 * drawing on top of it and takes both down in reverse order. Its helpers build font records by
 * hand and push them onto the drawing's font list, and the release code then has to take them
 * apart. The last test skips fonts and writes drawing fields directly, then reads them back
 * through the accessors.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/text/font.h"
#include "tests/core_start/datafile_builder.h"

namespace {

class DrawingFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDataFile::standard().write(tmp.file("v.dat"));
    int16_t code;
    ASSERT_EQ(engStart(tmp.file("v.dat").c_str(), &code), 1);
    db = dbCreate();
    ASSERT_NE(db, nullptr);
  }
  void TearDown() override {
    // The drawing is closed while the engine is still running. The pointer is null when a test has
    // closed the drawing itself or the start failed.
    if (db) dbClose(db);
    engStop();
  }
  // Pushes a record onto the head of the list, so the newest font comes first. Zeroing it leaves
  // each pointer the caller does not set as null. The drawing owns the record from here on, so
  // nothing in the tests frees it.
  FontRecord* newFont(uint8_t kind) {
    auto* f = static_cast<FontRecord*>(hostMalloc(sizeof(FontRecord)));
    std::memset(f, 0, sizeof(FontRecord));
    f->kind = kind;
    f->next = db->fontList;
    db->fontList = f;
    return f;
  }
  // The shape index is allocated but not filled, because these tests only release it. With no
  // pages the page array is still a real, zero-sized allocation that has to be freed.
  void addShapeFont(uint8_t kind, int pages) {
    FontRecord* f = newFont(kind);
    f->shapeIndex = static_cast<FontShapeEntry*>(hostMalloc(4 * sizeof(FontShapeEntry)));
    f->shapeIndexCount = 4;
    f->pageCount = static_cast<int16_t>(pages);
    f->pages = static_cast<FontPage*>(hostMalloc(pages * sizeof(FontPage)));
    // Page i starts at file offset i * FONT_PAGE_SIZE and owns a buffer of its own, so three pages
    // mean three buffers besides the page array.
    for (int i = 0; i < pages; ++i)
      f->pages[i] = {i * FONT_PAGE_SIZE, FONT_PAGE_SIZE, static_cast<uint8_t*>(hostMalloc(FONT_PAGE_SIZE))};
  }
  void addBigFont() {
    FontRecord* f = newFont(FONT_KIND_BIG);
    f->bigIndex = static_cast<uint8_t*>(hostMalloc(5 * 10));
    f->bigData = blobCreate(4096);
    ASSERT_NE(f->bigData, nullptr);
    BlobStream* w = blobOpenWrite(f->bigData);
    ASSERT_NE(w, nullptr);
    blobWriteInt(w, 1234);
    blobCloseWrite(w);
    // The reader stays open on purpose, so the release meets a record that holds an index, a blob
    // and an open reader at once.
    f->bigReader = blobOpenRead(f->bigData);
    ASSERT_NE(f->bigReader, nullptr);
  }
  TempFolder tmp;
  DrawingDb* db = nullptr;
};

}  // namespace

// Every kind of record is released with what it owns; the sanitizer build sees any leak.
TEST_F(DrawingFonts, FreeAllReleasesEveryRecordAndForgetsMissingFonts) {
  addShapeFont(FONT_KIND_SHAPE_11, 2);
  addShapeFont(FONT_KIND_SHAPE_10 | FONT_KIND_SIMPLEX6, 1);
  addShapeFont(FONT_KIND_UNIFONT, 3);
  addShapeFont(FONT_KIND_SHAPE_127_248, 0);
  addBigFont();
  newFont(FONT_KIND_TRUETYPE)->above = 1000;
  std::strcpy(db->missingFonts[0], "nothere.shx");
  db->missingFontCount = 1;
  db->missingFontNext = 1;
  fontFreeAll(db);
  EXPECT_EQ(db->fontList, nullptr);
  EXPECT_EQ(db->missingFontCount, 0);
  EXPECT_EQ(db->missingFontNext, 0);
  fontFreeAll(db);  // an empty list stays empty
  EXPECT_EQ(db->fontList, nullptr);
  // A null drawing must be accepted without a crash.
  fontFreeAll(nullptr);
}

TEST_F(DrawingFonts, ClosingTheDrawingFreesItsFonts) {
  addShapeFont(FONT_KIND_SHAPE_11, 1);
  addBigFont();
  EXPECT_EQ(dbClose(db), 1);
  // Cleared so that TearDown does not close the same drawing a second time.
  db = nullptr;
  // The built-in fonts are the engine's, not the drawing's: they outlive it.
  EXPECT_EQ(gEngine->builtinSimplex->pages[0].data, gEngine->simplexData);
}

TEST_F(DrawingFonts, FileKindVersionAndClassTypes) {
  EXPECT_EQ(dbClassTypeHatch(db), 0);  // a new drawing has no classes
  db->fileKind = DB_FILE_BINARY_DXF;
  db->versionCode = 7;
  EXPECT_EQ(dbGetFileKind(db), 2);
  EXPECT_EQ(dbGetFileVersion(db), 7);
  // The second argument changes the answer: version 7 is legacy only when it is 1. With 0 the
  // limit lies between 3, which is legacy, and 4, which is not.
  EXPECT_EQ(dbIsLegacyVersion(db, 0), 0);
  EXPECT_EQ(dbIsLegacyVersion(db, 1), 1);
  db->versionCode = 3;
  EXPECT_EQ(dbIsLegacyVersion(db, 0), 1);
  db->versionCode = 4;
  EXPECT_EQ(dbIsLegacyVersion(db, 0), 0);

  // This table and the slots below run in parallel: accessors[i] must read the class kind in
  // slots[i], so a new kind needs an entry at the same position in both.
  uint16_t (*const accessors[])(const DrawingDb*) = {dbClassTypeArcAlignedText,  dbClassTypeWipeout,
                                                     dbClassTypeRText,           dbClassTypeHatch,
                                                     dbClassTypeImage,           dbClassTypeLwPolyline,
                                                     dbClassTypeOle2Frame,       dbClassTypeXrecord,
                                                     dbClassTypeDimAssoc,        dbClassTypeIdBuffer,
                                                     dbClassTypeSortEntsTable,   dbClassTypeDictionaryVar,
                                                     dbClassTypeImageDef,        dbClassTypeImageDefReactor,
                                                     dbClassTypeRasterVariables, dbClassTypeSpatialFilter,
                                                     dbClassTypeLayerIndex,      dbClassTypeSpatialIndex,
                                                     dbClassTypeObjectPtr,       dbClassTypeDictionaryWithDefault,
                                                     dbClassTypePlaceholder,     dbClassTypeLayout,
                                                     dbClassTypePlotSettings,    dbClassTypeVbaProject,
                                                     dbClassTypeWipeoutVariables};
  const DbClassKind slots[] = {
      DB_CLASS_ARCALIGNEDTEXT,  DB_CLASS_WIPEOUT,          DB_CLASS_RTEXT,           DB_CLASS_HATCH,
      DB_CLASS_IMAGE,           DB_CLASS_LWPOLYLINE,       DB_CLASS_OLE2FRAME,       DB_CLASS_XRECORD,
      DB_CLASS_DIMASSOC,        DB_CLASS_IDBUFFER,         DB_CLASS_SORTENTSTABLE,   DB_CLASS_DICTIONARYVAR,
      DB_CLASS_IMAGEDEF,        DB_CLASS_IMAGEDEF_REACTOR, DB_CLASS_RASTERVARIABLES, DB_CLASS_SPATIAL_FILTER,
      DB_CLASS_LAYER_INDEX,     DB_CLASS_SPATIAL_INDEX,    DB_CLASS_OBJECT_PTR,      DB_CLASS_ACDBDICTIONARYWDFLT,
      DB_CLASS_ACDBPLACEHOLDER, DB_CLASS_LAYOUT,           DB_CLASS_PLOTSETTINGS,    DB_CLASS_VBA_PROJECT,
      DB_CLASS_WIPEOUTVARIABLES};
  // Stops the build when a class kind is added without an accessor here.
  static_assert(std::size(accessors) == DB_CLASS_KIND_COUNT);
  // A different number in each slot exposes an accessor that reads its neighbour's.
  // dbClassTypeHatch stands at index 3, so it must return 503.
  for (size_t i = 0; i < std::size(slots); ++i) db->classKinds[slots[i]] = static_cast<uint16_t>(500 + i);
  for (size_t i = 0; i < std::size(accessors); ++i) EXPECT_EQ(accessors[i](db), 500 + i) << i;
  EXPECT_EQ(dbGetFileKind(nullptr), 0);
  EXPECT_EQ(dbClassTypeLayout(nullptr), 0);
}
