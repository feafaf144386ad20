// Entity records: every kind packs into its stored form and unpacks to the same record; the
// stored form keeps only what differs from the defaults, cut to the kind's size.
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/list.h"
#include "tests/core_records/records_test.h"
#include "tests/support/xorshift.h"

namespace {

// One row of the round-trip table. The kind is worked out from the drawing because class-based
// kinds are numbered per drawing, and fill changes a few fields of a record that already holds the
// defaults.
struct KindCase {
  const char* name;
  std::function<int16_t(DrawingDb*)> kind;
  std::function<void(EntityRecord&)> fill;
};

void set3(double* p, double x, double y, double z) {
  p[0] = x;
  p[1] = y;
  p[2] = z;
}

int16_t classKind(DrawingDb* db, int slot) { return int16_t(db->classKinds[slot]); }

// The kind of a case: a fixed kind, or the kind the drawing numbered a class `slot` with.
std::function<int16_t(DrawingDb*)> fixedKind(int16_t kind) {
  return [kind](DrawingDb*) { return kind; };
}
std::function<int16_t(DrawingDb*)> classKindOf(int slot) {
  return [slot](DrawingDb* d) { return classKind(d, slot); };
}

// Reads L (variable part) and R (record) of a stored node.
void storedSizes(DbListLink* node, uint16_t* varLen, uint16_t* recLen, uint8_t* a, uint8_t* b) {
  // A node begins with its list link, and the packed entity follows. The record length is the last
  // two bytes of the variable part and is counted in varLen, hence the step back by 2. memcpy is
  // used because these fields may lie at odd addresses.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(node) + DB_LIST_LINK_SIZE;
  std::memcpy(varLen, p + ENT_NODE_VARLEN, 2);
  std::memcpy(recLen, p + ENT_NODE_PREFIX + *varLen - 2, 2);
  if (a) *a = p[ENT_NODE_PRESENCE_A];
  if (b) *b = p[ENT_NODE_PRESENCE_B];
}

class EntityRecords : public RecordsTest {};

TEST_F(EntityRecords, EveryKindRoundTrips) {
  makeDrawing();
  DbList* blockList = nullptr;
  // The INSERT case refers to this block, and its list takes most of the entities made below.
  DbHandle block = addBlock("PART", &blockList);

  // Each fill changes at least one field where the kind has fields worth setting; ENDBLK and
  // SEQEND have none. Blob members get a real blob, and since the records are later compared as
  // memory, the same pointer must come back. The last row uses 498, a code without a class in this
  // drawing, which is stored as a proxy.
  const KindCase cases[] = {
      {"LINE", fixedKind(ENT_LINE), [](EntityRecord& r) { set3(r.line.p11, 3, 4, 5); }},
      {"POINT", fixedKind(ENT_POINT), [](EntityRecord& r) { r.point.angle = 0.5; }},
      {"CIRCLE", fixedKind(ENT_CIRCLE), [](EntityRecord& r) { r.circle.radius = 2.5; }},
      {"SHAPE", fixedKind(ENT_SHAPE), [](EntityRecord& r) { r.shape.shapeNumber = 133; }},
      {"ELLIPSE", fixedKind(ENT_ELLIPSE), [](EntityRecord& r) { r.ellipse.ratio = 0.25; }},
      {"SPLINE", fixedKind(ENT_SPLINE),
       [](EntityRecord& r) {
         r.spline.knotCount = 8;
         r.spline.data = blobWith("knots");
       }},
      {"TEXT", fixedKind(ENT_TEXT), [](EntityRecord& r) { std::strcpy(r.text.text, "Hello"); }},
      {"ARC", fixedKind(ENT_ARC), [](EntityRecord& r) { r.arc.startAngle = 1.0; }},
      {"TRACE", fixedKind(ENT_TRACE), [](EntityRecord& r) { set3(r.quad.corner[3], 7, 7, 0); }},
      {"REGION", fixedKind(ENT_REGION),
       [](EntityRecord& r) {
         r.solid.sat = blobWith("700 0 1 0\n");
         r.solid.flag = 1;
       }},
      {"SOLID", fixedKind(ENT_SOLID), [](EntityRecord& r) { set3(r.quad.corner[0], -1, -1, 0); }},
      {"BLOCK", fixedKind(ENT_BLOCK), [](EntityRecord& r) { std::strcpy(r.block.name, "B"); }},
      {"ENDBLK", fixedKind(ENT_ENDBLK), [](EntityRecord&) {}},
      {"INSERT", fixedKind(ENT_INSERT),
       [block](EntityRecord& r) {
         r.insert.block = block;
         r.insert.rotation = 0.75;
       }},
      {"ATTDEF", fixedKind(ENT_ATTDEF),
       [](EntityRecord& r) {
         std::strcpy(r.attdef.prompt, "Prompt?");
         std::strcpy(r.attdef.tag, "TAG");
         std::strcpy(r.attdef.value, "default");
       }},
      {"ATTRIB", fixedKind(ENT_ATTRIB),
       [](EntityRecord& r) {
         std::strcpy(r.attrib.tag, "TAG");
         std::strcpy(r.attrib.value, "value");
       }},
      {"SEQEND", fixedKind(ENT_SEQEND), [](EntityRecord&) {}},
      {"POLYLINE", fixedKind(ENT_POLYLINE), [](EntityRecord& r) { r.polyline.flags = 9; }},
      {"VERTEX", fixedKind(ENT_VERTEX),
       [](EntityRecord& r) {
         r.vertex.bulge = 0.5;
         r.vertex.index[2] = 3;
       }},
      {"3DLINE", fixedKind(ENT_3DLINE), [](EntityRecord& r) { set3(r.line.p10, 1, 1, 1); }},
      {"3DFACE", fixedKind(ENT_3DFACE), [](EntityRecord& r) { r.face.invisibleEdges = 5; }},
      {"DIMENSION", fixedKind(ENT_DIMENSION),
       [](EntityRecord& r) {
         r.dimension.type = 1;
         std::strcpy(r.dimension.text, "<>");
       }},
      {"VIEWPORT", fixedKind(ENT_VIEWPORT),
       [](EntityRecord& r) {
         r.viewport.id = 2;
         r.viewport.layers = blobWith("layers..");
       }},
      {"3DSOLID", fixedKind(ENT_3DSOLID), [](EntityRecord& r) { r.solid.second = blobWith("x"); }},
      {"RAY", fixedKind(ENT_RAY), [](EntityRecord& r) { set3(r.line.p10, 2, 0, 0); }},
      {"XLINE", fixedKind(ENT_XLINE), [](EntityRecord& r) { set3(r.line.p11, 0, 1, 0); }},
      {"MTEXT", fixedKind(ENT_MTEXT),
       [](EntityRecord& r) {
         std::strcpy(r.mtext.text, "\\Pline two");
         r.mtext.continuation = blobWith("first part");
       }},
      {"LEADER", fixedKind(ENT_LEADER),
       [](EntityRecord& r) {
         r.leader.vertexCount = 2;
         r.leader.vertices = blobWith("vertices");
       }},
      {"TOLERANCE", fixedKind(ENT_TOLERANCE),
       [](EntityRecord& r) { std::strcpy(r.tolerance.text, "{\\Fgdt;j}%%v0.1"); }},
      {"MLINE", fixedKind(ENT_MLINE),
       [](EntityRecord& r) {
         r.mline.vertexCount = 3;
         r.mline.vertices = blobWith("mline");
       }},
      {"BODY", fixedKind(ENT_BODY), [](EntityRecord& r) { r.solid.sat = blobWith("body"); }},
      {"OLE2FRAME", classKindOf(DB_CLASS_OLE2FRAME),
       [](EntityRecord& r) {
         r.ole.dataLength = 4;
         r.ole.data = blobWith("ole!");
       }},
      {"HATCH", classKindOf(DB_CLASS_HATCH),
       [](EntityRecord& r) {
         std::strcpy(r.hatch.patternName, "ANSI31");
         r.hatch.loopCount = 1;
         r.hatch.boundary = blobWith("loop");
         r.hatch.patternLines = blobWith("lines");
       }},
      {"LWPOLYLINE", classKindOf(DB_CLASS_LWPOLYLINE),
       [](EntityRecord& r) {
         r.lwpolyline.vertexCount = 2;
         r.lwpolyline.flags = 0x200;
         r.lwpolyline.vertices = blobWith("0123456789abcdef0123456789abcdef");
       }},
      {"IMAGE", classKindOf(DB_CLASS_IMAGE),
       [](EntityRecord& r) {
         r.image.clipCount = 2;
         r.image.clipVertices = blobWith("clip");
         r.image.imageData = blobWith("pixels");
       }},
      {"RTEXT", classKindOf(DB_CLASS_RTEXT),
       [](EntityRecord& r) {
         std::strcpy(r.rtext.text, "$(getvar)");
         r.rtext.contents = blobWith("contents");
       }},
      {"ARCALIGNEDTEXT", classKindOf(DB_CLASS_ARCALIGNEDTEXT),
       [](EntityRecord& r) {
         std::strcpy(r.arcText.text, "around");
         r.arcText.graphics = blobWith("graphics");
       }},
      {"WIPEOUT", classKindOf(DB_CLASS_WIPEOUT),
       [](EntityRecord& r) {
         r.image.clipKind = 2;
         r.image.clip2 = blobWith("frame");
       }},
      {"proxy 498", fixedKind(498),
       [](EntityRecord& r) {
         r.proxy.classId = 498;
         r.proxy.blob1 = blobWith("graphics");
         r.proxy.blob2Flag = 1;
         r.proxy.blob2 = blobWith("data");
       }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    static EntityHeader h, out;
    static EntityRecord r, back;
    h = EntityHeader{};
    h.kind = c.kind(db);
    ASSERT_GT(h.kind, 0);
    // Defaults go in first and the case's changes second; the other way round, initialising would
    // wipe them. The handle and colour are set after that for the same reason.
    dbInitEntityRecord(db, &h, &r);
    c.fill(r);
    h.handle = next();
    // 3 differs from the default 256, so the colour has to be stored for each kind and read back.
    h.colour = 3;
    // INSERT and BLOCK go into model space, so PART never contains an insert of itself or a second
    // BLOCK.
    DbList* list = h.kind == ENT_INSERT || h.kind == ENT_BLOCK ? db->modelSpaceEntities : blockList;
    ASSERT_EQ(dbAppendEntity(db, list, &h, &r), 1) << gEngine->errorCode;

    // The target is filled with a pattern, so a byte that unpacking forgets to write shows up in
    // the comparison instead of passing as zero.
    std::memset(&back, 0xA5, sizeof back);
    ASSERT_EQ(dbReadEntityByHandle(db, list, &h.handle, &out, &back), 1);
    EXPECT_EQ(out.kind, h.kind);
    EXPECT_EQ(U(out.handle), U(h.handle));
    EXPECT_EQ(U(out.layer), U(layer0));
    EXPECT_EQ(U(out.linetype), U(db->byLayerLinetype));
    EXPECT_EQ(out.colour, 3);

    int32_t fixed = dbEntityFixedSize(db, h.kind);
    // A kind the engine does not know gives -1, which must not reach the conversions to size_t
    // below.
    ASSERT_GE(fixed, 0);
    switch (h.kind) {
      case ENT_ATTDEF:
        // The strings of attributes are packed behind the fixed part, so that part is compared as
        // memory and the strings one at a time.
        EXPECT_EQ(std::memcmp(back.raw, r.raw, size_t(fixed)), 0);
        EXPECT_STREQ(back.attdef.prompt, "Prompt?");
        EXPECT_STREQ(back.attdef.tag, "TAG");
        EXPECT_STREQ(back.attdef.value, "default");
        break;
      case ENT_ATTRIB:
        EXPECT_EQ(std::memcmp(back.raw, r.raw, size_t(fixed)), 0);
        EXPECT_STREQ(back.attrib.tag, "TAG");
        EXPECT_STREQ(back.attrib.value, "value");
        break;
      case ENT_TEXT:
      case ENT_DIMENSION:
      case ENT_MTEXT:
      case ENT_TOLERANCE: {
        // These records end in a text buffer that is stored only as far as it is used. The
        // comparison stops at the stored size, because what lies behind it is not kept.
        uint16_t stored = dbEntityStoredSize(db, &r, h.kind);
        EXPECT_EQ(std::memcmp(back.raw, r.raw, stored), 0);
        break;
      }
      case ENT_VIEWPORT:
        EXPECT_EQ(std::memcmp(back.raw, r.raw, size_t(fixed)), 0);
        // The target was filled with 0xA5, so a 0 here means that unpacking itself emptied this
        // text.
        EXPECT_EQ(back.viewport.text2[0], 0);
        break;
      default:
        EXPECT_EQ(std::memcmp(back.raw, r.raw, size_t(fixed)), 0);
        break;
    }
  }
}

TEST_F(EntityRecords, DefaultLineStoresNoOptionalValues) {
  makeDrawing();
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_LINE;
  dbInitEntityRecord(db, &h, &r);
  h.handle = next();
  ASSERT_EQ(dbAppendEntity(db, db->modelSpaceEntities, &h, &r), 1);
  // Entities are appended at the end, so the last node is the one just stored.
  DbListLink* node = dbListLast(db->modelSpaceEntities);
  uint16_t varLen, recLen;
  uint8_t a, b;
  storedSizes(node, &varLen, &recLen, &a, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  int la = dbHandleLength(h.layer), lb = dbHandleLength(h.linetype);
  // With no optional values the variable part is two leading bytes, the byte with the two handle
  // lengths, the handles and the record length. The skeleton's handles fit in one byte each, which
  // gives 2 + 1 + 1 + 1 + 2 = 7.
  EXPECT_EQ(varLen, 2 + 1 + la + lb + 2);
  // Two points of three doubles: 2 * 3 * 8 = 48 bytes.
  EXPECT_EQ(recLen, 48);

  EntityHeader out;
  EntityRecord back;
  ASSERT_EQ(dbReadEntityByHandle(db, db->modelSpaceEntities, &h.handle, &out, &back), 1);
  // None of these values is in the node; unpacking has to supply each default itself, and it must
  // agree with what dbInitEntityRecord sets.
  EXPECT_EQ(out.colour, 256);
  EXPECT_EQ(out.thickness, 0.0);
  EXPECT_EQ(out.ltscale, 1.0);
  EXPECT_EQ(out.extrusion[2], 1.0);
  EXPECT_EQ(out.flags & ENT_FLAG_EXTRUSION, 0);
  EXPECT_EQ(out.xdata, nullptr);
  EXPECT_EQ(out.reactors, nullptr);
  EXPECT_TRUE(dbHandleIsNull(out.xdict));
  EXPECT_TRUE(dbHandleIsNull(out.plotStyle));
  EXPECT_EQ(out.lineweight, -1);
}

TEST_F(EntityRecords, ShortHandlesAndEveryOptionalValue) {
  makeDrawing();
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_CIRCLE;
  dbInitEntityRecord(db, &h, &r);
  h.handle = next();
  // One handle of the shortest and one of the greatest length, to show that the two lengths are
  // recorded separately.
  h.layer = H(0x2A);
  h.linetype = H(0x0102030405060708ull);
  h.thickness = 2;
  h.colour = 1;
  // The extrusion flag is set together with a direction other than the default; it has to come
  // back along with the vector.
  h.flags = ENT_FLAG_EXTRUSION | ENT_FLAG_PAPER;
  set3(h.extrusion, 0, 1, 0);
  h.xdata = blobWith("x");
  h.ltscale = 3;
  h.extraWord = 77;
  h.reactorCount = 1;
  h.reactors = blobWith("12345678");
  h.xdict = H(0x1234);
  h.plotStyle = H(0x99);
  h.lineweight = 35;
  ASSERT_EQ(dbAppendEntity(db, db->modelSpaceEntities, &h, &r), 1);
  uint16_t varLen, recLen;
  uint8_t a, b;
  storedSizes(dbListLast(db->modelSpaceEntities), &varLen, &recLen, &a, &b);
  // Nine optional values are set: eight fill the first presence byte and the ninth takes the
  // lowest bit of the second. The lineweight is changed too but has no bit, so it is not one of
  // the optional values.
  EXPECT_EQ(a, 0xFF);
  EXPECT_EQ(b, 0x01);
  // Counts back from the end of the variable part: 2 bytes of record length, 8 of the linetype, 1
  // of the layer, then the lengths byte. Its upper half is the layer's length and its lower half
  // the linetype's, so 1 and 8 give 0x18.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(dbListLast(db->modelSpaceEntities)) + DB_LIST_LINK_SIZE +
                     ENT_NODE_PREFIX + varLen - 2 - 8 - 1 - 1;  // lengths byte before 1 + 8 handle bytes and R
  EXPECT_EQ(*p, 0x18);

  EntityHeader out;
  EntityRecord back;
  ASSERT_EQ(dbReadEntityByHandle(db, db->modelSpaceEntities, &h.handle, &out, &back), 1);
  EXPECT_EQ(U(out.layer), 0x2Au);
  EXPECT_EQ(U(out.linetype), 0x0102030405060708ull);
  EXPECT_EQ(out.thickness, 2.0);
  EXPECT_EQ(out.colour, 1);
  EXPECT_EQ(out.extrusion[1], 1.0);
  EXPECT_EQ(out.flags, ENT_FLAG_EXTRUSION | ENT_FLAG_PAPER);
  // Pointers are compared, not contents: the node keeps the blob it was given and hands the same
  // one back.
  EXPECT_EQ(out.xdata, h.xdata);
  EXPECT_EQ(out.ltscale, 3.0);
  EXPECT_EQ(out.extraWord, 77);
  EXPECT_EQ(out.reactorCount, 1);
  EXPECT_EQ(out.reactors, h.reactors);
  EXPECT_EQ(U(out.xdict), 0x1234u);
  EXPECT_EQ(U(out.plotStyle), 0x99u);
  EXPECT_EQ(out.lineweight, 35);
}

// Handles of every length from 1 to 8 bytes: each is stored as its significant bytes, the most
// significant first, behind a byte that holds the layer's and the linetype's lengths, and each
// comes back whole; the extension dictionary and the plot style likewise.
TEST_F(EntityRecords, HandlesOfEveryLengthKeepTheirSignificantBytes) {
  makeDrawing();
  // No byte of this value is zero, so shifting it right leaves a handle with exactly the wanted
  // number of significant bytes. For n = 3 the shift is 40 bits and the result 0x887766.
  const uint64_t full = 0x8877665544332211ull;
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    // Pairs each length with its opposite, 1 with 8, 2 with 7 and so on. The two handles together
    // take 9 bytes in each round, while the border between them moves.
    const int m = 9 - n;  // the linetype's and the plot style's length
    const uint64_t vn = full >> (8 * (8 - n)), vm = full >> (8 * (8 - m));
    EntityHeader h{};
    EntityRecord r;
    h.kind = ENT_POINT;
    dbInitEntityRecord(db, &h, &r);
    h.handle = next();
    h.layer = H(vn);
    h.linetype = H(vm);
    h.xdict = H(vn);
    h.plotStyle = H(vm);
    ASSERT_EQ(dbAppendEntity(db, db->modelSpaceEntities, &h, &r), 1);
    uint16_t varLen, recLen;
    storedSizes(dbListLast(db->modelSpaceEntities), &varLen, &recLen, nullptr, nullptr);
    // The prefix ends with the lengths byte, the layer's and the linetype's bytes and the
    // record size.
    const uint8_t* end = reinterpret_cast<const uint8_t*>(dbListLast(db->modelSpaceEntities)) + DB_LIST_LINK_SIZE +
                         ENT_NODE_PREFIX + varLen - 2;
    // Steps back over both handles and the lengths byte. For n = 3 and m = 6 that byte is 0x36,
    // and the layer's bytes 88 77 66 come next.
    const uint8_t* p = end - n - m - 1;
    EXPECT_EQ(p[0], uint8_t((n << 4) | m));
    for (int i = 0; i < n; ++i) EXPECT_EQ(p[1 + i], uint8_t(vn >> (8 * (n - 1 - i)))) << "layer byte " << i;
    for (int i = 0; i < m; ++i) EXPECT_EQ(p[1 + n + i], uint8_t(vm >> (8 * (m - 1 - i)))) << "linetype byte " << i;

    EntityHeader out;
    EntityRecord back;
    ASSERT_EQ(dbReadEntityByHandle(db, db->modelSpaceEntities, &h.handle, &out, &back), 1);
    EXPECT_EQ(U(out.layer), vn);
    EXPECT_EQ(U(out.linetype), vm);
    EXPECT_EQ(U(out.xdict), vn);
    EXPECT_EQ(U(out.plotStyle), vm);
  }
}

// A vertex is cut to one of three sizes, the smallest that still holds what is set. The x and y
// doubles alone make 16 bytes; a z value or flags 32 need 32; bulge, tangent, a width marked as
// given, or flags 64 and 128 need all 88. A width without its "given" mark does not count and is
// dropped, as the last case shows.
TEST_F(EntityRecords, VertexStoredSizes) {
  makeDrawing();
  struct Case {
    const char* what;
    std::function<void(EntVertex&)> set;
    uint16_t stored;
  } const cases[] = {
      {"plain 2D", [](EntVertex&) {}, 16},
      {"flags 32", [](EntVertex& v) { v.flags = 32; }, 32},
      {"z given", [](EntVertex& v) { v.p10[2] = 4; }, 32},
      {"bulge", [](EntVertex& v) { v.bulge = 0.3; }, 88},
      {"tangent", [](EntVertex& v) { v.tangent = 0.3; }, 88},
      {"start width given", [](EntVertex& v) { v.startWidthGiven = 1; }, 88},
      {"mesh 64", [](EntVertex& v) { v.flags = 64; }, 88},
      {"face 128", [](EntVertex& v) { v.flags = 128; }, 88},
      {"width without its flag", [](EntVertex& v) { v.startWidth = 2.0; }, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntityHeader h{};
    EntityRecord r;
    h.kind = ENT_VERTEX;
    dbInitEntityRecord(db, &h, &r);
    // x and y are set in each case, so the shortest form still has something to bring back.
    r.vertex.p10[0] = 1;
    r.vertex.p10[1] = 2;
    c.set(r.vertex);
    h.handle = next();
    ASSERT_EQ(dbAppendEntity(db, db->modelSpaceEntities, &h, &r), 1);
    uint16_t varLen, recLen;
    storedSizes(dbListLast(db->modelSpaceEntities), &varLen, &recLen, nullptr, nullptr);
    EXPECT_EQ(recLen, c.stored);
    EntityHeader out;
    EntityRecord back;
    // The pattern makes sure that the fields cut off are really written as zero by unpacking, not
    // just left alone.
    std::memset(&back, 0x5A, sizeof back);
    ASSERT_EQ(dbReadEntityByHandle(db, db->modelSpaceEntities, &h.handle, &out, &back), 1);
    EntVertex expect = r.vertex;
    // For the two short forms the expected record loses the same fields as the stored one. In the
    // last case the start width of 2.0 therefore has to come back as 0.
    if (c.stored <= 32) {
      // What is not stored comes back as zero.
      expect.startWidth = expect.endWidth = 0;
      expect.startWidthGiven = expect.endWidthGiven = 0;
      expect.bulge = expect.tangent = 0;
      expect.indexCount = 0;
      std::memset(expect.index, 0, sizeof expect.index);
    }
    EXPECT_EQ(back.vertex.p10[0], 1.0);
    EXPECT_EQ(back.vertex.p10[1], 2.0);
    EXPECT_EQ(back.vertex.p10[2], expect.p10[2]);
    EXPECT_EQ(back.vertex.flags, expect.flags);
    EXPECT_EQ(back.vertex.startWidth, expect.startWidth);
    EXPECT_EQ(back.vertex.bulge, expect.bulge);
    EXPECT_EQ(back.vertex.tangent, expect.tangent);
    EXPECT_EQ(back.vertex.startWidthGiven, expect.startWidthGiven);
    EXPECT_EQ(back.vertex.indexCount, 0);
  }
}

TEST_F(EntityRecords, AttributeStringsPackBackToBack) {
  makeDrawing();
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_ATTDEF;
  dbInitEntityRecord(db, &h, &r);
  std::strcpy(r.attdef.prompt, "P");
  std::strcpy(r.attdef.tag, "T");
  std::strcpy(r.attdef.value, "V");
  h.handle = next();
  ASSERT_EQ(dbAppendEntity(db, db->modelSpaceEntities, &h, &r), 1);
  uint16_t varLen, recLen;
  storedSizes(dbListLast(db->modelSpaceEntities), &varLen, &recLen, nullptr, nullptr);
  // The fixed part is 96 bytes. Each of the three one-letter strings adds its letter and a
  // terminator, 3 * 2 = 6, with no padding between them.
  EXPECT_EQ(recLen, 96 + 6);

  h.kind = ENT_ATTRIB;
  dbInitEntityRecord(db, &h, &r);
  std::strcpy(r.attrib.tag, "TG");
  std::strcpy(r.attrib.value, "VAL");
  h.handle = next();
  ASSERT_EQ(dbAppendEntity(db, db->modelSpaceEntities, &h, &r), 1);
  storedSizes(dbListLast(db->modelSpaceEntities), &varLen, &recLen, nullptr, nullptr);
  // "TG" takes 2 bytes and "VAL" 3, plus two terminators: 96 + 7 = 103.
  EXPECT_EQ(recLen, 96 + 2 + 3 + 2);
  EntityHeader out;
  EntityRecord back;
  ASSERT_EQ(dbReadEntityByHandle(db, db->modelSpaceEntities, &h.handle, &out, &back), 1);
  EXPECT_STREQ(back.attrib.tag, "TG");
  EXPECT_STREQ(back.attrib.value, "VAL");
}

// Codes that name no entity kind give -1 as fixed size, which is not the same as 0 for a record
// without bytes. 497 and 498 lie on either side of the border where proxies begin. The stored size
// of an unknown kind is 0, and the null record passed with it must not be read.
TEST_F(EntityRecords, UnknownKindCodesStoreNoRecord) {
  makeDrawing();
  EXPECT_EQ(dbEntityFixedSize(db, 18), -1);
  EXPECT_EQ(dbEntityFixedSize(db, 40), -1);
  EXPECT_EQ(dbEntityFixedSize(db, 497), -1);
  EXPECT_EQ(dbEntityFixedSize(db, 498), int32_t(sizeof(EntProxy)));
  EXPECT_EQ(dbEntityStoredSize(db, nullptr, 33), 0);
}

TEST_F(EntityRecords, NextEntityWalksTheListInOrder) {
  makeDrawing();
  DbHandle a = addEntity(db->modelSpaceEntities, ENT_LINE);
  DbHandle b = addEntity(db->modelSpaceEntities, ENT_CIRCLE);
  // The position of the walk belongs to the list, as no iterator is passed, so a new walk has to
  // begin with a rewind. Model space is empty in a new drawing, so the first entity read is the
  // first one added here.
  ASSERT_EQ(dbRewindEntities(db->modelSpaceEntities), 1);
  EXPECT_EQ(dbRewindEntities(nullptr), 0);
  EntityHeader h;
  EntityRecord r;
  ASSERT_EQ(dbNextEntity(db->modelSpaceEntities, &h, &r), 1);
  EXPECT_EQ(U(h.handle), U(a));
  ASSERT_EQ(dbNextEntity(db->modelSpaceEntities, &h, &r), 1);
  EXPECT_EQ(U(h.handle), U(b));
  EXPECT_EQ(dbNextEntity(db->modelSpaceEntities, &h, &r), 0);
  // A handle of another list is not read through this one.
  EXPECT_EQ(dbReadEntityByHandle(db, db->paperSpaceEntities, &a, &h, &r), 0);
}

// Every combination of the nine optional header values, on kinds that store no record bytes,
// a few or many, with handles of every length: a walk of the list gives back each header as it
// was set and each record's bytes, in order, and then ends.
TEST_F(EntityRecords, EveryCombinationOfHeaderValuesComesBackThroughAWalk) {
  makeDrawing();
  // ENDBLK and SEQEND have no record bytes, LINE has a fixed record, and VERTEX and TEXT are cut
  // to what they use. Nodes of different sizes thus follow each other in one list.
  const int16_t kinds[] = {ENT_ENDBLK, ENT_SEQEND, ENT_LINE, ENT_VERTEX, ENT_TEXT};
  const uint64_t full = 0x8877665544332211ull;
  auto ofLength = [&](int n) { return full >> (8 * (8 - n)); };
  // Keeps what was stored, for the comparison during the walk. The copies share their blob
  // pointers with the stored entities, so the pointers can be compared directly.
  struct Made {
    EntityHeader h;
    EntityRecord r;
  };
  std::vector<Made> made;
  // Each of the nine bits switches one optional value on, so 0 to 511 covers every combination.
  // With five kinds that makes 2560 entities.
  for (int mask = 0; mask < 512; ++mask) {
    for (int16_t kind : kinds) {
      Made m{};
      EntityHeader& h = m.h;
      EntityRecord& r = m.r;
      h.kind = kind;
      dbInitEntityRecord(db, &h, &r);
      h.handle = next();
      const int k = int(made.size());
      // The layer's length changes with each entity and the linetype's with every eighth, so any
      // 64 entities in a row contain all 64 pairs of lengths. For k = 10 the lengths are 3 and 2.
      h.layer = H(ofLength(1 + k % 8));
      h.linetype = H(ofLength(1 + (k / 8) % 8));
      // Runs from -3 to 196, so negative values have to keep their sign when stored.
      h.lineweight = int16_t(k % 200 - 3);
      h.flags = uint8_t(k % 2 ? ENT_FLAG_PAPER : 0);
      // The values chosen under the mask avoid the defaults: thickness is never 0, colour lies
      // between 1 and 255 and not at 256, and ltscale is at least 2. A set bit therefore means a
      // value that must be stored.
      if (mask & 1) h.thickness = 0.5 + k;
      if (mask & 2) h.colour = int16_t(k % 255 + 1);
      if (mask & 4) {
        set3(h.extrusion, 0, -1, 0);
        h.flags |= ENT_FLAG_EXTRUSION;
      }
      if (mask & 8) h.xdata = blobWith("x");
      if (mask & 16) h.ltscale = 2.0 + k;
      if (mask & 32) h.extraWord = 1000 + k;
      if (mask & 64) {
        h.reactorCount = 1;
        h.reactors = blobWith("12345678");
      }
      if (mask & 128) h.xdict = H(ofLength(1 + (k / 3) % 8));
      if (mask & 256) h.plotStyle = H(ofLength(1 + (k / 5) % 8));
      if (kind == ENT_LINE) {
        set3(r.line.p10, k, -k, 0.25);
        set3(r.line.p11, 2.0 * k, 3, -1);
      } else if (kind == ENT_VERTEX) {
        set3(r.vertex.p10, k, 1, 0);
      } else if (kind == ENT_TEXT) {
        std::snprintf(r.text.text, sizeof r.text.text, "t%d", k);
      }
      ASSERT_EQ(dbAppendEntity(db, db->modelSpaceEntities, &h, &r), 1) << mask << " " << kind;
      made.push_back(m);
    }
  }
  ASSERT_EQ(dbRewindEntities(db->modelSpaceEntities), 1);
  EntityHeader out;
  EntityRecord back;
  // The skeleton's entities of the list come first.
  size_t i = 0;
  // The index moves on only when the handle matches, so an entity that is lost or out of order
  // leaves the index short and fails the count below. The size is tested first: once all are found
  // the loop stops without another read, so the check for the end of the list gets the very next
  // result.
  while (i < made.size() && dbNextEntity(db->modelSpaceEntities, &out, &back)) {
    if (U(out.handle) != U(made[i].h.handle)) continue;
    const EntityHeader& h = made[i].h;
    const EntityRecord& r = made[i].r;
    SCOPED_TRACE(i);
    EXPECT_EQ(out.kind, h.kind);
    EXPECT_EQ(U(out.layer), U(h.layer));
    EXPECT_EQ(U(out.linetype), U(h.linetype));
    EXPECT_EQ(U(out.xdict), U(h.xdict));
    EXPECT_EQ(U(out.plotStyle), U(h.plotStyle));
    EXPECT_EQ(out.flags, h.flags);
    EXPECT_EQ(out.lineweight, h.lineweight);
    EXPECT_EQ(out.thickness, h.thickness);
    EXPECT_EQ(out.colour, h.colour);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(out.extrusion[a], h.extrusion[a]);
    EXPECT_EQ(out.xdata, h.xdata);
    EXPECT_EQ(out.ltscale, h.ltscale);
    EXPECT_EQ(out.extraWord, h.extraWord);
    EXPECT_EQ(out.reactorCount, h.reactorCount);
    EXPECT_EQ(out.reactors, h.reactors);
    if (h.kind == ENT_LINE) {
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(back.line.p10[a], r.line.p10[a]);
        EXPECT_EQ(back.line.p11[a], r.line.p11[a]);
      }
    } else if (h.kind == ENT_VERTEX) {
      for (int a = 0; a < 3; ++a) EXPECT_EQ(back.vertex.p10[a], r.vertex.p10[a]);
      // The bulge was never set, so the vertex was stored in its short form and unpacking must
      // supply the zero.
      EXPECT_EQ(back.vertex.bulge, 0.0);
    } else if (h.kind == ENT_TEXT) {
      EXPECT_STREQ(back.text.text, r.text.text);
    }
    ++i;
  }
  EXPECT_EQ(i, made.size());
  EXPECT_EQ(dbNextEntity(db->modelSpaceEntities, &out, &back), 0);
}

}  // namespace

namespace {
// Handles order as their bytes do, compared unsigned from the first: a table of edge cases and
// random pairs against the byte-by-byte comparison done here.
TEST(Handles, CompareAsUnsignedBytesMostSignificantFirst) {
  // The reference the engine's comparison is measured against: the first byte that differs
  // decides, taken as unsigned.
  auto bytewise = [](const DbHandle& a, const DbHandle& b) {
    for (int i = 0; i < 8; ++i)
      if (a.b[i] != b.b[i]) return a.b[i] < b.b[i] ? -1 : 1;
    return 0;
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  // The rows are chosen to catch wrong shortcuts. 0x80 against 0x7F goes wrong if bytes are
  // compared as signed, and 1,0 against 0,0xFF at the end goes wrong if the last byte is given the
  // most weight.
  std::vector<std::pair<DbHandle, DbHandle>> pairs = {
      {DbHandle{{0, 0, 0, 0, 0, 0, 0, 0}}, DbHandle{{0, 0, 0, 0, 0, 0, 0, 0}}},
      {DbHandle{{0, 0, 0, 0, 0, 0, 0, 1}}, DbHandle{{0, 0, 0, 0, 0, 0, 0, 0}}},
      {DbHandle{{0x80, 0, 0, 0, 0, 0, 0, 0}}, DbHandle{{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}},
      {DbHandle{{0, 0, 0, 0, 0, 0, 1, 0}}, DbHandle{{0, 0, 0, 0, 0, 0, 0, 0xFF}}},
      {DbHandle{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       DbHandle{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}}},
      {DbHandle{{1, 2, 3, 4, 5, 6, 7, 8}}, DbHandle{{1, 2, 3, 4, 5, 6, 7, 8}}},
  };
  // A fixed seed gives the same pairs on each run, so a failure can be repeated.
  XorShift64 rnd(0x9E3779B97F4A7C15ull);
  for (int i = 0; i < 20000; ++i) {
    DbHandle a, b;
    uint64_t u = rnd(), v = rnd();
    std::memcpy(a.b, &u, 8);
    std::memcpy(b.b, &v, 8);
    // Often equal in their first bytes, so that later bytes decide.
    const int same = int(rnd() % 9);
    std::memcpy(b.b, a.b, size_t(same));
    // In about a quarter of the pairs the first 0 to 8 bytes of a are cleared. This gives small
    // handles and, with 8, the null handle that the check below needs to see.
    if (rnd() % 4 == 0) std::memset(a.b, 0, size_t(rnd() % 9));
    pairs.push_back({a, b});
  }
  for (const auto& [a, b] : pairs) {
    const int want = bytewise(a, b);
    // Only the sign is compared, since the size of the result is not promised. Swapping the
    // arguments must turn the sign round.
    ASSERT_EQ(sign(dbHandleCompare(a, b)), want);
    ASSERT_EQ(sign(dbHandleCompare(b, a)), -want);
    bool null = true;
    for (uint8_t v : a.b) null = null && v == 0;
    ASSERT_EQ(dbHandleIsNull(a), null);
  }
}

// Types -1 and 0 both mean by layer and 1 means by block, while 2 sets no flag. The last row shows
// that a handle takes precedence: type -1 gives the by-layer flag without one and no flag with
// one.
TEST(PlotStyleFlags, ByTypeAndHandle) {
  struct Case {
    int16_t type;
    bool handle;
    uint8_t flags;
  } const cases[] = {{-1, false, ENT_FLAG_PLOT_BYLAYER},
                     {0, false, ENT_FLAG_PLOT_BYLAYER},
                     {1, false, ENT_FLAG_PLOT_BYBLOCK},
                     {2, false, 0},
                     {3, true, 0},
                     {-1, true, 0}};
  for (const auto& c : cases) EXPECT_EQ(dbPlotStyleFlags(c.type, c.handle), c.flags) << c.type << " " << c.handle;
}
}  // namespace

namespace {
class DamagedNodes : public RecordsTest {};

TEST_F(DamagedNodes, UnpackRefusesLengthsBeyondTheBuffers) {
  makeDrawing();
  DbHandle line = addEntity(db->modelSpaceEntities, ENT_LINE);
  // The index leads to the stored node itself, not to a copy, so the writes below change the
  // entity in the drawing.
  auto* node = static_cast<DbListLink*>(dbIndexFind(db, &line, db->indexRoot));
  ASSERT_NE(node, nullptr);
  uint8_t* prefix = reinterpret_cast<uint8_t*>(node) + DB_LIST_LINK_SIZE;
  uint16_t saved;
  std::memcpy(&saved, prefix + ENT_NODE_VARLEN, 2);
  EntityHeader h;
  EntityRecord r;
  // The largest 16-bit length, far more than the node holds. Unpacking has to compare it with its
  // limits before using it to find the record length.
  uint16_t huge = 0xFFFF;
  std::memcpy(prefix + ENT_NODE_VARLEN, &huge, 2);
  EXPECT_EQ(dbUnpackEntity(node, &h, &r, nullptr, nullptr), 0);
  // The right length is put back first, because the position of the record length is worked out
  // from it.
  std::memcpy(prefix + ENT_NODE_VARLEN, &saved, 2);
  // A record length beyond the record buffer.
  uint16_t stored;
  std::memcpy(&stored, prefix + ENT_NODE_PREFIX + saved - 2, 2);
  // One byte more than the record buffer holds, so this tests the border itself and not just some
  // huge value.
  uint16_t tooLong = uint16_t(sizeof(EntityRecord) + 1);
  std::memcpy(prefix + ENT_NODE_PREFIX + saved - 2, &tooLong, 2);
  EXPECT_EQ(dbUnpackEntity(node, &h, &r, nullptr, nullptr), 0);
  std::memcpy(prefix + ENT_NODE_PREFIX + saved - 2, &stored, 2);
  // With both lengths restored the same node unpacks again. The two refusals were thus due to the
  // changed lengths, and refusing did not alter the node. Restoring them also matters for
  // TearDown, which closes the drawing with this node in it.
  EXPECT_EQ(dbUnpackEntity(node, &h, &r, nullptr, nullptr), 1);
  EXPECT_EQ(dbUnpackEntity(nullptr, &h, &r, nullptr, nullptr), 0);
}
}  // namespace
