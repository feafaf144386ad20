// Handles and record defaults; extended data, result buffers and dictionaries.
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "engine/core/blob.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/list.h"
#include "engine/core/xdata.h"
#include "tests/core_records/records_test.h"

namespace {

// Compared with EXPECT_EQ, so the engine's default must be exactly this double, not merely close
// to it.
constexpr double TWO_PI = 6.283185307179586;

class Defaults : public RecordsTest {};
class Xdata : public RecordsTest {};

// The seed is the handle given out next, not the last one used: with seed 0x2F the call returns
// 0x2F and leaves 0x30. Setting the seed also updates HANDSEED in the header variables.
TEST_F(Defaults, NextHandleCountsAndStopsAtTheEnd) {
  makeBareDrawing();
  DbHandle seed = H(0x2F), h;
  dbSetHandleSeed(db, &seed);
  EXPECT_EQ(U(db->headerVars->HANDSEED), 0x2Fu);
  ASSERT_EQ(dbNextHandle(db, &h), 1);
  EXPECT_EQ(U(h), 0x2Fu);
  EXPECT_EQ(U(db->handleSeed), 0x30u);

  // The all-ones value is never given out; it marks the end. The handle just below it is the last
  // one, and after that each call fails with a null handle and an unchanged seed. Asking twice
  // shows that the seed does not wrap round to 0.
  seed = H(0xFFFFFFFFFFFFFFFEull);
  dbSetHandleSeed(db, &seed);
  ASSERT_EQ(dbNextHandle(db, &h), 1);
  EXPECT_EQ(U(h), 0xFFFFFFFFFFFFFFFEull);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dbNextHandle(db, &h), 0);
    EXPECT_TRUE(dbHandleIsNull(h));
    EXPECT_EQ(U(db->handleSeed), 0xFFFFFFFFFFFFFFFFull);
  }
}

TEST_F(Defaults, EntityHeaderAndRecordsByKind) {
  makeDrawing();
  EntityHeader h{};
  // Colour and gReaderElevation get values other than their defaults first, so the checks prove
  // that the initialiser resets them, the global included. Only the kind survives from the header
  // passed in.
  h.kind = ENT_ARC;
  h.colour = 5;
  gReaderElevation = 3;
  dbInitEntityRecord(db, &h, nullptr);  // header only
  EXPECT_EQ(h.kind, ENT_ARC);
  EXPECT_EQ(h.colour, 256);
  EXPECT_EQ(h.extrusion[2], 1.0);
  EXPECT_EQ(h.ltscale, 1.0);
  EXPECT_EQ(h.lineweight, -1);
  EXPECT_EQ(U(h.layer), U(layer0));
  EXPECT_EQ(U(h.linetype), U(db->byLayerLinetype));
  EXPECT_EQ(gReaderElevation, 0.0);

  ObjectRecord ms{};
  DbHandle mlStyle;
  {
    // The first MLINESTYLE object is the builder's "Standard".
    ObjectHeader oh;
    ObjectRecord orr;
    // The object walk keeps its position in the drawing, so it is rewound before the search. The
    // handle found here is what a new MLINE should get as its style.
    dbRewindObjects(db);
    while (dbNextObject(db, &oh, &orr))
      if (oh.kind == OBJ_MLINESTYLE) {
        mlStyle = oh.handle;
        break;
      }
  }
  (void)ms;
  EntityRecord r;
  // Each call starts from a zeroed header but reuses r, which still holds the bytes of the
  // previous kind. A default the initialiser failed to write would therefore show as a leftover.
  auto init = [&](int16_t kind) {
    EntityHeader eh{};
    eh.kind = kind;
    dbInitEntityRecord(db, &eh, &r);
  };
  init(ENT_CIRCLE);
  EXPECT_EQ(r.circle.radius, 1.0);
  init(ENT_ARC);
  EXPECT_EQ(r.arc.radius, 1.0);
  EXPECT_EQ(r.arc.startAngle, 0.0);
  EXPECT_EQ(r.arc.endAngle, TWO_PI);
  init(ENT_ELLIPSE);
  EXPECT_EQ(r.ellipse.ratio, 1.0);
  EXPECT_EQ(r.ellipse.endParam, TWO_PI);
  init(ENT_RAY);
  EXPECT_EQ(r.line.p11[0], 1.0);
  init(ENT_XLINE);
  EXPECT_EQ(r.line.p11[0], 1.0);
  init(ENT_SPLINE);
  EXPECT_EQ(r.spline.degree, 3);
  EXPECT_EQ(r.spline.fitTolerance, 1e-6);
  init(ENT_TEXT);
  EXPECT_EQ(r.text.place.height, 1.0);
  EXPECT_EQ(r.text.place.widthFactor, 1.0);
  EXPECT_EQ(U(r.text.place.style), U(standardStyle));
  init(ENT_SOLID);
  // Only the coordinates that default to 1 are checked, which puts corner 3 at (1, 1) in x and y.
  EXPECT_EQ(r.quad.corner[1][1], 1.0);
  EXPECT_EQ(r.quad.corner[2][0], 1.0);
  EXPECT_EQ(r.quad.corner[3][0], 1.0);
  EXPECT_EQ(r.quad.corner[3][1], 1.0);
  init(ENT_INSERT);
  EXPECT_EQ(r.insert.scale[2], 1.0);
  EXPECT_EQ(r.insert.rows, 1);
  EXPECT_EQ(r.insert.columns, 1);
  init(ENT_DIMENSION);
  EXPECT_EQ(r.dimension.attachment, 5);
  EXPECT_EQ(r.dimension.lineSpacingFactor, 1.0);
  init(ENT_MTEXT);
  EXPECT_EQ(r.mtext.attachment, 1);
  EXPECT_EQ(r.mtext.direction, 1);
  EXPECT_EQ(r.mtext.xAxis[0], 1.0);
  EXPECT_EQ(U(r.mtext.style), U(standardStyle));
  init(ENT_LEADER);
  EXPECT_EQ(r.leader.arrowhead, 1);
  EXPECT_EQ(r.leader.colour, 256);
  EXPECT_EQ(U(r.leader.dimStyle), U(standardDim));
  init(ENT_TOLERANCE);
  EXPECT_EQ(U(r.tolerance.dimStyle), U(standardDim));
  init(ENT_MLINE);
  EXPECT_EQ(r.mline.scale, 1.0);
  EXPECT_EQ(U(r.mline.style), U(mlStyle));
  init(ENT_VIEWPORT);
  EXPECT_EQ(r.viewport.statusFlags, 32800);
  EXPECT_EQ(r.viewport.lens, 50.0);
  EXPECT_EQ(r.viewport.circleSides, 100);
  EXPECT_EQ(r.viewport.snapSpacing[1], 0.5);
  EXPECT_EQ(r.viewport.gridSpacing[0], 0.5);
  EXPECT_EQ(r.viewport.ucsIcon, 1);
  // Kinds that belong to a class have no fixed code; the drawing's own numbering has to be asked,
  // which is why this test needs the full skeleton and not a bare drawing.
  init(int16_t(db->classKinds[DB_CLASS_HATCH]));
  EXPECT_EQ(r.hatch.solidFill, 1);
  init(int16_t(db->classKinds[DB_CLASS_RTEXT]));
  EXPECT_EQ(r.rtext.height, 0.2);
  init(int16_t(db->classKinds[DB_CLASS_OLE2FRAME]));
  EXPECT_EQ(r.ole.flag, 1);
}

TEST_F(Defaults, TableTemplates) {
  // A bare drawing has no records to refer to, which shows that the layer template falls back to
  // null handles instead of failing.
  makeBareDrawing();
  LayerRecord l;
  tblInitLayer(db, &l);  // no linetypes, no plot-style dictionary
  EXPECT_EQ(l.colour, 7);
  EXPECT_TRUE(dbHandleIsNull(l.linetype));
  EXPECT_TRUE(dbHandleIsNull(l.plotStyle));
  EXPECT_EQ(l.lineweight, -3);
  EXPECT_EQ(l.plotFlag, 1);
  EXPECT_EQ(l.field16, -1);

  static VportRecord v;
  tblInitVport(&v);
  EXPECT_EQ(v.viewCenter[0], 6.21);
  EXPECT_EQ(v.viewCenter[1], 9.02);
  EXPECT_EQ(v.height, 18.04);
  EXPECT_EQ(v.aspect, 0.688564);
  EXPECT_EQ(v.fastZoom, 1);
  EXPECT_EQ(v.circleSides, 100);

  static LinetypeRecord lt;
  tblInitLinetype(&lt);
  EXPECT_EQ(lt.alignment, 'A');
  EXPECT_EQ(lt.flags, 64);

  BlockHeader b;
  tblInitBlock(&b);
  EXPECT_EQ(b.secondFlag, -1);

  static DimStyleRecord d;
  tblInitDimStyle(db, &d);
  EXPECT_EQ(d.DIMASZ, 0.18);
  EXPECT_EQ(d.DIMEXO, 0.0625);
  EXPECT_EQ(d.DIMDLI, 0.38);
  EXPECT_EQ(d.DIMTXT, 0.18);
  EXPECT_EQ(d.DIMCEN, 0.09);
  EXPECT_EQ(d.DIMGAP, 0.09);
  EXPECT_EQ(d.DIMALTF, 25.4);
  EXPECT_EQ(d.DIMDSEP, 46);
  EXPECT_EQ(d.DIMFIT, 3);
  EXPECT_EQ(d.DIMLWD, -2);
  EXPECT_EQ(d.DIMLWE, -2);

  // These values differ from the template's, so a field that still holds its old value was not
  // taken from the header.
  db->headerVars->DIMASZ = 0.5;
  db->headerVars->DIMLWD = 13;
  db->headerVars->DIMATFIT = 2;
  db->headerVars->DIMLUNIT = 4;
  db->headerVars->DIMTXSTY_handle = H(0x77);
  ASSERT_EQ(tblDimStyleFromHeader(db, &d), 1);
  EXPECT_EQ(d.DIMASZ, 0.5);
  EXPECT_EQ(d.DIMLWD, -2);  // not copied
  // Two values change their name on the way: DIMATFIT ends up in DIMFIT and DIMLUNIT in DIMUNIT.
  // The text style arrives as a handle from DIMTXSTY_handle.
  EXPECT_EQ(d.DIMFIT, 2);
  EXPECT_EQ(d.DIMUNIT, 4);
  EXPECT_EQ(U(d.DIMTXSTY), 0x77u);
}

TEST_F(Defaults, ObjectTemplates) {
  makeDrawing();
  ObjectHeader h{};
  ObjectRecord r;
  h.kind = OBJ_MLINESTYLE;
  // A handle set beforehand must be gone after the call while the kind stays. Callers therefore
  // set the handle after initialising, as addObject does.
  h.handle = H(5);
  ASSERT_EQ(dbInitObjectRecord(db, &h, &r), 1);
  EXPECT_TRUE(dbHandleIsNull(h.handle));
  EXPECT_EQ(h.kind, OBJ_MLINESTYLE);
  EXPECT_EQ(r.mlineStyle.fillColour, 256);
  EXPECT_EQ(r.mlineStyle.elementCount, 2);
  EXPECT_EQ(r.mlineStyle.startAngle, 1.5707963267948966);
  h.kind = OBJ_GROUP;
  dbInitObjectRecord(db, &h, &r);
  EXPECT_EQ(r.group.selectable, 1);
  h.kind = int16_t(db->classKinds[DB_CLASS_PLOTSETTINGS]);
  dbInitObjectRecord(db, &h, &r);
  EXPECT_EQ(r.plotSettings.scaleFactor, 1.0);
  h.kind = int16_t(db->classKinds[DB_CLASS_WIPEOUTVARIABLES]);
  dbInitObjectRecord(db, &h, &r);
  EXPECT_EQ(r.small.frame, 1);
  // IMAGEDEF records are left as the caller passed them.
  h.kind = int16_t(db->classKinds[DB_CLASS_IMAGEDEF]);
  // A value set by hand must come through the call unchanged; addObject depends on this when it
  // copies the record in before initialising.
  r.imageDef.classVersion = 9;
  dbInitObjectRecord(db, &h, &r);
  EXPECT_EQ(r.imageDef.classVersion, 9);
}

// Packs the items one after another into a single blob, in the order given. The items are passed
// by pointer and not as const because xdWriteItem fills in the length of a text item. The caller
// gets the blob and either destroys it or hands it to an entity header.
MemBlob* writeItems(std::initializer_list<XdataItem*> items) {
  MemBlob* b = blobCreate(128);
  BlobStream* s = blobOpenWrite(b);
  for (XdataItem* it : items) EXPECT_EQ(xdWriteItem(s, it), 1);
  blobCloseWrite(s);
  return b;
}

TEST_F(Xdata, ItemsRoundTrip) {
  // The items are static and keep their contents between uses, so each one is cleared before it is
  // filled.
  static XdataItem str, bin, app, pt, real, i16, i32, ctl, back;
  str = {};
  str.code = 1000;
  std::strcpy(str.v.text, "abc");
  bin = {};
  bin.code = 1004;
  // A binary item needs its length from the caller, since its bytes may contain zeros; here the
  // very first byte is 0.
  bin.length = 10;
  for (int i = 0; i < 10; ++i) bin.v.bytes[i] = uint8_t(i * 7);
  app = {};
  app.code = 1001;
  app.v.handle = H(0x12);
  pt = {};
  pt.code = 1011;
  pt.v.point[0] = 1;
  pt.v.point[1] = 2;
  pt.v.point[2] = 3;
  real = {};
  real.code = 1040;
  real.v.real = 2.5;
  i16 = {};
  i16.code = 1070;
  i16.v.i16 = -3;
  i32 = {};
  i32.code = 1071;
  i32.v.i32 = 100000;
  ctl = {};
  ctl.code = 1002;
  ctl.v.control = '{';
  MemBlob* b = writeItems({&str, &bin, &app, &pt, &real, &i16, &i32, &ctl});
  // The writer measured the text itself: "abc" gives 3, although the caller left the length at 0.
  EXPECT_EQ(str.length, 3);
  BlobStream* s = blobOpenRead(b);
  ASSERT_EQ(xdReadItem(s, &back), 1);
  EXPECT_EQ(back.code, 1000);
  EXPECT_STREQ(back.v.text, "abc");
  // On reading, a text item reports length 0 and is ended by its terminator; the binary item below
  // does report its length.
  EXPECT_EQ(back.length, 0);
  ASSERT_EQ(xdReadItem(s, &back), 1);
  EXPECT_EQ(back.length, 10);
  EXPECT_EQ(std::memcmp(back.v.bytes, bin.v.bytes, 10), 0);
  ASSERT_EQ(xdReadItem(s, &back), 1);
  EXPECT_EQ(U(back.v.handle), 0x12u);
  ASSERT_EQ(xdReadItem(s, &back), 1);
  EXPECT_EQ(back.v.point[2], 3.0);
  ASSERT_EQ(xdReadItem(s, &back), 1);
  EXPECT_EQ(back.v.real, 2.5);
  ASSERT_EQ(xdReadItem(s, &back), 1);
  EXPECT_EQ(back.v.i16, -3);
  ASSERT_EQ(xdReadItem(s, &back), 1);
  EXPECT_EQ(back.v.i32, 100000);
  ASSERT_EQ(xdReadItem(s, &back), 1);
  EXPECT_EQ(back.v.control, '{');
  // Running out of items is reported as 0, the same result as an error, so a loop over items ends
  // on either.
  EXPECT_EQ(xdReadItem(s, &back), 0);  // end
  blobClose(s);
  blobDestroy(b);
}

// The item is written by hand as code, length, a further integer and the bytes, which lets the
// length exceed the value buffer by 100. The reader has to check that length before it copies into
// the item.
TEST_F(Xdata, ItemTooLongForTheBufferFails) {
  MemBlob* b = blobCreate(128);
  BlobStream* s = blobOpenWrite(b);
  blobWriteShort(s, 1004);
  blobWriteShort(s, int16_t(XDATA_VALUE_CAPACITY + 100));
  blobWriteInt(s, 0);
  // All the announced bytes really follow, so the refusal comes from the length and not from a
  // blob that ends too soon.
  for (size_t i = 0; i < XDATA_VALUE_CAPACITY + 100; ++i) blobWriteByte(s, 1);
  blobCloseWrite(s);
  static XdataItem item;
  s = blobOpenRead(b);
  EXPECT_EQ(xdReadItem(s, &item), 0);
  EXPECT_EQ(gEngine->errorCode, 165);
  blobClose(s);
  blobDestroy(b);
  // A missing stream has its own error, 162, distinct from the 165 for data that cannot be
  // accepted.
  EXPECT_EQ(xdReadItem(nullptr, &item), 0);
  EXPECT_EQ(gEngine->errorCode, 162);
}

TEST_F(Xdata, ResultBuffersRoundTrip) {
  struct Case {
    int16_t code;
    std::function<void(Resbuf&)> set;
    std::function<void(const Resbuf&)> check;
  };
  // One table drives both writing and reading, so the two loops stay in the same order. For code
  // 282 the value is expected to pass through a signed byte: 255 is 0xFF and comes back as -1. The
  // binary case has a zero inside its five bytes, so it is compared by length and memory, not as a
  // string.
  const Case cases[] = {
      {1010, [](Resbuf& r) { r.v.point[0] = 1, r.v.point[1] = 2, r.v.point[2] = 3; },
       [](const Resbuf& r) { EXPECT_EQ(r.v.point[1], 2.0); }},
      {281, [](Resbuf& r) { r.v.i16 = 1; }, [](const Resbuf& r) { EXPECT_EQ(r.v.i16, 1); }},
      {282, [](Resbuf& r) { r.v.i16 = 255; }, [](const Resbuf& r) { EXPECT_EQ(r.v.i16, -1); }},
      {1004,
       [](Resbuf& r) {
         r.binaryLength = 5;
         std::memcpy(r.v.bytes, "a\0bcd", 5);
       },
       [](const Resbuf& r) {
         EXPECT_EQ(r.binaryLength, 5);
         EXPECT_EQ(std::memcmp(r.v.bytes, "a\0bcd", 5), 0);
       }},
      {330, [](Resbuf& r) { r.v.handle = H(0x0102); }, [](const Resbuf& r) { EXPECT_EQ(U(r.v.handle), 0x0102u); }},
      {340, [](Resbuf& r) { r.v.handle = H(0xABCD); }, [](const Resbuf& r) { EXPECT_EQ(U(r.v.handle), 0xABCDu); }},
      {360, [](Resbuf& r) { r.v.handle = H(0x99); }, [](const Resbuf& r) { EXPECT_EQ(U(r.v.handle), 0x99u); }},
      {1, [](Resbuf& r) { std::strcpy(r.v.text, "text"); }, [](const Resbuf& r) { EXPECT_STREQ(r.v.text, "text"); }},
      {40, [](Resbuf& r) { r.v.real = 0.125; }, [](const Resbuf& r) { EXPECT_EQ(r.v.real, 0.125); }},
      {70, [](Resbuf& r) { r.v.i16 = -7; }, [](const Resbuf& r) { EXPECT_EQ(r.v.i16, -7); }},
      {90, [](Resbuf& r) { r.v.i32 = 123456; }, [](const Resbuf& r) { EXPECT_EQ(r.v.i32, 123456); }},
  };
  static Resbuf w, r;
  MemBlob* b = blobCreate(64);
  BlobStream* s = blobOpenWrite(b);
  for (const auto& c : cases) {
    // The value is cleared for each case, so nothing from a longer earlier value is carried into
    // the next one.
    w = Resbuf{};
    w.code = c.code;
    c.set(w);
    ASSERT_EQ(xdWriteResbuf(s, &w), 1) << c.code;
  }
  blobCloseWrite(s);
  s = blobOpenRead(b);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(xdReadResbuf(s, &r), 1);
    EXPECT_EQ(r.code, c.code);
    c.check(r);
  }
  EXPECT_EQ(xdReadResbuf(s, &r), 0);
  blobClose(s);
  blobDestroy(b);
}

// Four error codes are told apart here: 166 for a code the writer does not accept, 165 for one the
// reader does not accept, and 162 and 163 for a null stream when reading and writing.
TEST_F(Xdata, ResultBufferCodesOutsideTheTable) {
  static Resbuf rb;
  MemBlob* b = blobCreate(64);
  BlobStream* s = blobOpenWrite(b);
  for (int16_t code : {39, 1200, 20, 290}) {
    rb = Resbuf{};
    rb.code = code;
    EXPECT_EQ(xdWriteResbuf(s, &rb), 0) << code;
    EXPECT_EQ(gEngine->errorCode, 166);
  }
  // The code and its value are written as plain numbers, going round xdWriteResbuf, so that the
  // reader is sure to meet it.
  blobWriteShort(s, 1025);  // a code the reader refuses
  blobWriteDouble(s, 1.0);
  blobCloseWrite(s);
  s = blobOpenRead(b);
  EXPECT_EQ(xdReadResbuf(s, &rb), 0);
  EXPECT_EQ(gEngine->errorCode, 165);
  blobClose(s);
  blobDestroy(b);
  EXPECT_EQ(xdReadResbuf(nullptr, &rb), 0);
  EXPECT_EQ(gEngine->errorCode, 162);
  EXPECT_EQ(xdWriteResbuf(nullptr, &rb), 0);
  EXPECT_EQ(gEngine->errorCode, 163);
}

TEST_F(Xdata, HandlesOf330And340AreStoredSwapped) {
  static Resbuf rb;
  rb = Resbuf{};
  rb.code = 330;
  rb.v.handle = H(0x0102030405060708ull);
  MemBlob* b = blobCreate(64);
  BlobStream* s = blobOpenWrite(b);
  ASSERT_EQ(xdWriteResbuf(s, &rb), 1);
  blobCloseWrite(s);
  s = blobOpenRead(b);
  int16_t code;
  DbHandle raw;
  blobReadShort(s, &code);
  // The eight bytes are read directly after the code. xdReadResbuf would turn them round again, as
  // the round trip above shows, and hide the order in which they are stored.
  blobRead(s, raw.b, 8);
  EXPECT_EQ(U(raw), 0x0807060504030201ull);
  blobClose(s);
  blobDestroy(b);
}

TEST_F(Xdata, DictionaryLookupIsExactAndVariablesAreNot) {
  makeDrawing();
  ObjectHeader h;
  ObjectRecord root;
  ASSERT_EQ(dbSeekObject(db, &rootDict, &h, &root), 1);
  DbHandle found;
  EXPECT_EQ(xdDictLookup(db, &root.dictionary, "ACAD_GROUP", &found), 1);
  EXPECT_EQ(xdDictLookup(db, &root.dictionary, "acad_group", &found), 0);
  EXPECT_EQ(xdDictAdd(db, &root.dictionary, "ACAD_GROUP", &found), 0);  // already there

  // The iterator must know its drawing before xdDictOpen, which looks for the named dictionary
  // there. A successful open already stands on the first entry, so with "Normal" as the only one
  // the first step on returns 0. Close is called after a failed open as well.
  DictIterator it{};
  it.db = db;
  ASSERT_EQ(xdDictOpen("ACAD_PLOTSTYLENAME", &it), 1);
  EXPECT_STREQ(xdDictIterName(&it), "Normal");
  EXPECT_EQ(U(*xdDictIterHandle(&it)), U(plotStyleNormal));
  EXPECT_EQ(xdDictIterNext(&it), 0);
  xdDictIterClose(&it);
  it = DictIterator{};
  it.db = db;
  EXPECT_EQ(xdDictOpen("NO_SUCH", &it), 0);
  xdDictIterClose(&it);

  // A variable entered under "XCLIPFRAME", found by a lower-case name.
  ObjectRecord var{};
  // The value is text and is read as a leading integer: the spaces are skipped and "2" is taken up
  // to the first letter. The third argument of dbDictionaryVarInt is returned when no variable of
  // that name is found.
  std::strcpy(var.dictionaryVar.value, "  2abc");
  DbHandle v = addObject(int16_t(db->classKinds[DB_CLASS_DICTIONARYVAR]), &var);
  DbHandle vars = addDictionary(rootDict);
  dictAdd(vars, "XCLIPFRAME", v);
  EXPECT_EQ(dbDictionaryVarInt(db, "xclipframe", 9), 2);
  EXPECT_EQ(dbDictionaryVarInt(db, "OTHER", 9), 9);
}

TEST_F(Xdata, DictionaryVariableWalkEndsWhenAnEntryNamesAnEarlierObject) {
  makeDrawing();
  // An entry of the wanted name that points at an earlier object which is no DICTIONARYVAR.
  DbHandle later = addDictionary(rootDict);
  // The root dictionary was the first object created, so this entry leads backwards from the
  // dictionary that holds it. The lookup must neither take the target for a variable nor go on for
  // ever, but return the caller's default.
  dictAdd(later, "XCLIPFRAME", rootDict);
  EXPECT_EQ(dbDictionaryVarInt(db, "XCLIPFRAME", -5), -5);
}

TEST_F(Xdata, SpatialFilterThroughTheExtensionDictionary) {
  makeDrawing();
  DbHandle block = addBlock("CLIPPED");
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_INSERT;
  dbInitEntityRecord(db, &h, &r);
  r.insert.block = block;
  DbHandle out;
  // Only the entity header is passed on. Without an extension dictionary there is nothing to
  // follow, and the output handle is nulled instead of being left as it was.
  EXPECT_EQ(dbFindSpatialFilter(db, &h, &out), 0);
  EXPECT_TRUE(dbHandleIsNull(out));

  // The path runs from the header's xdict through ACAD_FILTER and SPATIAL to the filter object.
  // These dictionaries are not entered in the root dictionary, so h.xdict is the only way to them.
  DbHandle xdict = addDictionary(DbHandle{});
  DbHandle filters = addDictionary(xdict);
  dictAdd(xdict, "ACAD_FILTER", filters);
  ObjectRecord sf{};
  sf.spatialFilter.pointCount = 2;
  DbHandle spatial = addObject(int16_t(db->classKinds[DB_CLASS_SPATIAL_FILTER]), &sf);
  dictAdd(filters, "SPATIAL", spatial);
  h.xdict = xdict;
  ASSERT_EQ(dbFindSpatialFilter(db, &h, &out), 1);
  EXPECT_EQ(U(out), U(spatial));

  // The SPATIAL entry must be a SPATIAL_FILTER.
  DbHandle xdict2 = addDictionary(DbHandle{});
  DbHandle filters2 = addDictionary(xdict2);
  dictAdd(xdict2, "ACAD_FILTER", filters2);
  // Both names resolve and the target exists, so only the check of the target's kind can turn this
  // one down.
  dictAdd(filters2, "SPATIAL", rootDict);
  h.xdict = xdict2;
  EXPECT_EQ(dbFindSpatialFilter(db, &h, &out), 0);
}

TEST_F(Xdata, EntityXdataSurvivesStorage) {
  makeDrawing();
  static XdataItem app, s;
  app = {};
  app.code = 1001;
  app.v.handle = acad;
  s = {};
  s.code = 1000;
  std::strcpy(s.v.text, "hello");
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_LINE;
  dbInitEntityRecord(db, &h, &r);
  // The stored entity keeps this blob pointer, so the test does not destroy the blob after reading
  // it back.
  h.xdata = writeItems({&app, &s});
  DbHandle line = addEntity(db->modelSpaceEntities, ENT_LINE, &h, &r);
  EntityHeader out;
  EntityRecord back;
  ASSERT_EQ(dbReadEntityByHandle(db, db->modelSpaceEntities, &line, &out, &back), 1);
  BlobStream* st = blobOpenRead(out.xdata);
  static XdataItem item;
  ASSERT_EQ(xdReadItem(st, &item), 1);
  EXPECT_EQ(U(item.v.handle), U(acad));
  ASSERT_EQ(xdReadItem(st, &item), 1);
  EXPECT_STREQ(item.v.text, "hello");
  blobClose(st);
}

}  // namespace
