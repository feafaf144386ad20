/*
 * Checks how a proxy entity's graphics stream is turned into ordinary drawing entities. A test
 * writes commands with ProxyStreamWriter, and the fixture stores them on an entity between two
 * LINEs, explodes it and deletes it when the explosion succeeds. Results are then compared as text
 * from the database dump or read back as records, with helpers that gather polyface face records
 * and count their visible edges. Many expectations name exact handles, so the order in which the
 * builder and the explosion take handles is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/db_dump.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/list.h"
#include "engine/core/tables.h"
#include "engine/regen/proxy_explode.h"
#include "engine/regen/proxy_stream.h"
#include "tests/regen_proxy/proxy_writer.h"
#include "tests/support/drawing_builder.h"

namespace {

constexpr int16_t kProxyKind = 500;

class ProxyExplodeTest : public ::testing::Test {
 protected:
  // The order of creation fixes the handles that the dumps name. Layer zero is 102, so "A" becomes
  // 103 and "B" 104, and the linetypes take 105 to 108 in the order of the list. Inserting another
  // builder call here would shift them and break the expected texts.
  ProxyExplodeTest() {
    DrawingDb* db = b_.db();
    layerA_ = b_.addLayer("A");
    layerB_ = b_.addLayer("B");
    for (const char* name : {"BYBLOCK", "BYLAYER", "CONTINUOUS", "DASHED"}) {
      LinetypeRecord lt;
      tblInitLinetype(&lt);
      std::strncpy(lt.name, name, sizeof lt.name - 1);
      lt.handle = b_.next();
      tblAddLinetype(db, &lt);
    }
    // New handles made by the explosion start at 1000 (hex), while the builder goes on counting
    // from its own 109. In a dump, a handle from 1000 up is therefore a product of the explosion
    // and a lower one belongs to the setup.
    const DbHandle seed = testHandle(0x1000);
    dbSetHandleSeed(db, &seed);
  }

  // Adds a LINE, the proxy entity with the stream and another LINE to model space, explodes
  // the proxy as the application does and deletes it. Returns the dump of the blocks.
  std::string explode(const ProxyStreamWriter& w, int16_t flags, bool withHandle = true, int16_t* result = nullptr) {
    DrawingDb* db = b_.db();
    DbList* list = db->modelSpaceEntities;
    b_.addLine(list, layerA_);
    EntityHeader h;
    EntityRecord r;
    h.kind = kProxyKind;
    dbInitEntityRecord(db, &h, &r);
    h.handle = b_.next();
    // Layer 104, colour 5 and lineweight 30 differ from the defaults of the builder's LINEs (256
    // and -1), so a piece that inherits from the proxy can be told from one that has default
    // attributes.
    h.layer = layerB_;
    h.colour = 5;
    h.lineweight = 30;
    r.proxy.blob1 = w.blob();
    EXPECT_EQ(dbAppendEntity(db, list, &h, &r), 1);
    b_.addLine(list, layerA_);
    const int16_t status = proxyExplodeGraphics(db, &h, &r, list, flags, withHandle ? &h.handle : nullptr);
    if (result) *result = status;
    // The caller has to remove the exploded entity, since the explosion leaves it in the list.
    // After a status of 0 it stays there.
    if (status) {
      EXPECT_EQ(dbDeleteEntity(db, list, &h.handle, 1), 1);
    }
    const std::string dump = dbDumpText(db);
    // The section runs up to the next heading, so the dump must keep BLOCKS before OBJECTS;
    // otherwise the length passed to substr would be meaningless.
    const size_t from = dump.find("BLOCKS ");
    const size_t to = dump.find("OBJECTS ");
    return dump.substr(from, to - from);
  }

  // Explodes a shell of one face over six vertices at points(0) .. points(5).
  template <class Points>
  void explodeSixVertexFace(Points points) {
    // `points` is called with 0 to 5 and must return something that unpacks into two values, such
    // as a std::pair.
    ProxyStreamWriter w;
    w.begin(PROXY_OP_SHELL).i32(6);
    for (int i = 0; i < 6; ++i) {
      const auto [x, y] = points(i);
      w.pt(x, y);
    }
    // The first number is the length of the face list in integers, counting the group count
    // itself: 1 + 6 = 7. The three zeros after the list say that no edge, face or vertex data
    // follows.
    w.i32(7).i32(6).i32(0).i32(1).i32(2).i32(3).i32(4).i32(5);
    w.i32(0).i32(0).i32(0).end();
    explode(w, 0);
  }

  // The same dump cut to its OBJECTS section, where dictionaries and filters appear. It reads the
  // database as it stands, so call it after explode().
  std::string objects() {
    const std::string dump = dbDumpText(b_.db());
    const size_t from = dump.find("OBJECTS ");
    const size_t to = dump.find("VPENTITIES ");
    return dump.substr(from, to - from);
  }

  // Members are constructed in this order and destroyed in reverse, so the engine is there before
  // the builder makes its database and until after the builder is gone.
  TestEngine engine_;
  DrawingBuilder b_;
  DbHandle layerA_, layerB_;
};

// Flags 5 ask for a wrapper block. Handles go to the block (1000), its INSERT (1001), BLOCK (1002)
// and ENDBLK (1003) before the first piece, so the circle gets 1004. The INSERT has default
// attributes, while the circle inside takes the proxy's layer, colour and lineweight.
TEST_F(ProxyExplodeTest, CircleInWrapperBlock) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_CIRCLE).pt(1, 2, 0).dbl(3).pt(0, 0, 1).end();
  // The new block goes before the space blocks; the INSERT takes the entity's place.
  EXPECT_EQ(explode(w, 5),
            "BLOCKS 3\n"
            "  1000 \"PROXY_1000\" flags=0 layout=0 entities=3 inserts=1001\n"
            "    BLOCK 1002 layer=102 ltype=0 colour=256 lw=-1 flags=00 \"PROXY_1000\" base=(0,0,0)\n"
            "    CIRCLE 1004 layer=104 ltype=0 colour=5 lw=30 flags=00 (1,2,0) r=3\n"
            "    ENDBLK 1003 layer=102 ltype=0 colour=256 lw=-1 flags=00\n"
            "  100 \"*MODEL_SPACE\" flags=0 layout=0 entities=3\n"
            "    LINE 109 layer=103 ltype=0 colour=256 lw=-1 flags=00 (0,0,0) (1,0,0)\n"
            "    INSERT 1001 layer=102 ltype=0 colour=256 lw=-1 flags=00 block=1000 (0,0,0) scale=(1,1,1) rot=0\n"
            "    LINE 10B layer=103 ltype=0 colour=256 lw=-1 flags=00 (0,0,0) (1,0,0)\n"
            "  101 \"*PAPER_SPACE\" flags=0 layout=0 entities=0\n");
}

// Attribute commands affect the pieces after them, so the circle keeps layer 104 and colour 5.
// Layer index 1 counts from 0 over 102, 103, 104 and gives 103; linetype -2 gives the BYBLOCK
// record, 105. Lineweight is not changed and stays 30. The open polyline of four points becomes
// three LINEs under flags 4.
TEST_F(ProxyExplodeTest, WithoutWrapperPiecesFollowTheEntity) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_CIRCLE).pt(1, 2, 0).dbl(3).pt(0, 0, 1).end();
  w.begin(PROXY_OP_COLOR).i32(1).end();
  w.begin(PROXY_OP_LAYER).i32(1).end();
  w.begin(PROXY_OP_LINETYPE).i32(-2).end();
  w.begin(PROXY_OP_POLYLINE).i32(4).pt(0, 0).pt(1, 0).pt(1, 1).pt(0, 1).end();
  EXPECT_EQ(explode(w, 4),
            "BLOCKS 2\n"
            "  100 \"*MODEL_SPACE\" flags=0 layout=0 entities=6\n"
            "    LINE 109 layer=103 ltype=0 colour=256 lw=-1 flags=00 (0,0,0) (1,0,0)\n"
            "    CIRCLE 1000 layer=104 ltype=0 colour=5 lw=30 flags=00 (1,2,0) r=3\n"
            "    LINE 1001 layer=103 ltype=105 colour=1 lw=30 flags=00 (0,0,0) (1,0,0)\n"
            "    LINE 1002 layer=103 ltype=105 colour=1 lw=30 flags=00 (1,0,0) (1,1,0)\n"
            "    LINE 1003 layer=103 ltype=105 colour=1 lw=30 flags=00 (1,1,0) (0,1,0)\n"
            "    LINE 10B layer=103 ltype=0 colour=256 lw=-1 flags=00 (0,0,0) (1,0,0)\n"
            "  101 \"*PAPER_SPACE\" flags=0 layout=0 entities=0\n");
}

// The second point of each command is turned into a direction by subtracting the first, without
// scaling it to unit length: (3,2) - (1,1) = (2,1), and (0,2) - (0,0) = (0,2).
TEST_F(ProxyExplodeTest, WithoutHandlePiecesAreAppended) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_XLINE).pt(1, 1).pt(3, 2).end();
  w.begin(PROXY_OP_RAY).pt(0, 0).pt(0, 2).end();
  const std::string dump = explode(w, 0, false);
  EXPECT_NE(dump.find("    LINE 10B layer=103 ltype=0 colour=256 lw=-1 flags=00 (0,0,0) (1,0,0)\n"
                      "    XLINE 1000 layer=102 ltype=0 colour=256 lw=-1 flags=00 (1,1,0) (2,1,0)\n"
                      "    RAY 1001 layer=102 ltype=0 colour=256 lw=-1 flags=00 (0,0,0) (0,2,0)\n"),
            std::string::npos)
      << dump;
}

// Both orders describe the upper half circle. With extrusion (0,0,-1) the object x axis points
// along world -x, so 0..3.14159 runs from (-1,0) over (0,1) to (1,0); with the default extrusion
// the same angles run the other way round. A change that dropped the extrusion but kept the angles
// would still look right here, so the text compares both.
TEST_F(ProxyExplodeTest, ArcFromThreePointsInEitherOrder) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_ARC_3P).pt(1, 0).pt(0, 1).pt(-1, 0).i32(0).end();
  w.begin(PROXY_OP_ARC_3P).pt(-1, 0).pt(0, 1).pt(1, 0).i32(0).end();
  const std::string dump = explode(w, 0);
  EXPECT_NE(dump.find("ARC 1000 layer=104 ltype=0 colour=5 lw=30 flags=02 extrusion=(0,0,-1) (0,0,0) r=1 0..3.14159\n"
                      "    ARC 1001 layer=104 ltype=0 colour=5 lw=30 flags=00 (0,0,0) r=1 0..3.14159\n"),
            std::string::npos)
      << dump;
}

// The start direction (0,1) is the angle 1.5708. A sweep of 1 ends at 2.5708. A sweep of -1 would
// end at 0.570796, so the two angles are exchanged and the record still runs counterclockwise from
// the smaller one.
TEST_F(ProxyExplodeTest, ArcSweepsAndNormals) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_ARC).pt(0, 0).dbl(2).pt(0, 0, 1).pt(0, 1).dbl(1.0).i32(0).end();
  w.begin(PROXY_OP_ARC).pt(0, 0).dbl(2).pt(0, 0, 1).pt(0, 1).dbl(-1.0).i32(0).end();
  // A circle in a tilted plane keeps its normal as extrusion and its centre in object coordinates.
  w.begin(PROXY_OP_CIRCLE).pt(0, 0, 5).dbl(1).pt(0, 0, -1).end();
  const std::string dump = explode(w, 0);
  EXPECT_NE(dump.find("ARC 1000 layer=104 ltype=0 colour=5 lw=30 flags=00 (0,0,0) r=2 1.5708..2.5708\n"
                      "    ARC 1001 layer=104 ltype=0 colour=5 lw=30 flags=00 (0,0,0) r=2 0.570796..1.5708\n"
                      "    CIRCLE 1002 layer=104 ltype=0 colour=5 lw=30 flags=02 extrusion=(0,0,-1) (0,0,-5) r=1\n"),
            std::string::npos)
      << dump;
}

TEST_F(ProxyExplodeTest, PolygonBecomesClosedPolyline) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_POLYGON).i32(3).pt(0, 0).pt(2, 0).pt(1, 1).end();
  w.begin(PROXY_OP_POLYLINE_NORMAL).i32(2).pt(0, 0).pt(0, 3).pt(0, 0, 1).end();
  w.begin(PROXY_OP_COLOR).i32(2).end();
  const std::string dump = explode(w, 0);
  EXPECT_NE(dump.find("POLYLINE 1000 layer=104 ltype=0 colour=5 lw=30 flags=00 flags=9\n"
                      "    VERTEX 1001 layer=104 ltype=0 colour=5 lw=30 flags=00 (0,0,0) flags=32 bulge=0\n"
                      "    VERTEX 1002 layer=104 ltype=0 colour=5 lw=30 flags=00 (2,0,0) flags=32 bulge=0\n"
                      "    VERTEX 1003 layer=104 ltype=0 colour=5 lw=30 flags=00 (1,1,0) flags=32 bulge=0\n"
                      "    SEQEND 1004 layer=102 ltype=0 colour=256 lw=-1 flags=00\n"
                      "    POLYLINE 1005 layer=104 ltype=0 colour=5 lw=30 flags=00 flags=8\n"
                      "    VERTEX 1006 layer=104 ltype=0 colour=5 lw=30 flags=00 (0,0,0) flags=32 bulge=0\n"
                      "    VERTEX 1007 layer=104 ltype=0 colour=5 lw=30 flags=00 (0,3,0) flags=32 bulge=0\n"
                      "    SEQEND 1008 layer=102 ltype=0 colour=256 lw=-1 flags=00\n"
                      "    LINE 10B"),
            std::string::npos)
      << dump;
}

// A polyface is a POLYLINE with flags 64, followed by its position vertices (flags 192) and then
// its face records (flags 128). For a shell the face record takes handle 1001 before the vertices
// take 1002 to 1005, yet it is written after them, so handle order and list order differ.
TEST_F(ProxyExplodeTest, ShellFaceBecomesPolyface) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_SHELL).i32(4).pt(0, 0).pt(1, 0).pt(1, 1).pt(0, 1);
  w.i32(5).i32(4).i32(0).i32(1).i32(2).i32(3).i32(0).i32(0).i32(0).end();
  const std::string dump = explode(w, 0);
  EXPECT_NE(dump.find("POLYLINE 1000 layer=104 ltype=0 colour=5 lw=30 flags=00 flags=64\n"
                      "    VERTEX 1002 layer=104 ltype=0 colour=5 lw=30 flags=00 (0,0,0) flags=192 bulge=0\n"
                      "    VERTEX 1003 layer=104 ltype=0 colour=5 lw=30 flags=00 (1,0,0) flags=192 bulge=0\n"
                      "    VERTEX 1004 layer=104 ltype=0 colour=5 lw=30 flags=00 (1,1,0) flags=192 bulge=0\n"
                      "    VERTEX 1005 layer=104 ltype=0 colour=5 lw=30 flags=00 (0,1,0) flags=192 bulge=0\n"
                      "    VERTEX 1001 layer=104 ltype=0 colour=5 lw=30 flags=00 (0,0,0) flags=128 bulge=0\n"
                      "    SEQEND 1006 layer=102 ltype=0 colour=256 lw=-1 flags=00\n"),
            std::string::npos)
      << dump;
  // The face record names the four vertices from 1.
  DbList* list = b_.db()->modelSpaceEntities;
  // The dump does not print a face record's vertex numbers, so they are read from the record.
  // Stream indices start at 0 and record indices at 1: 0, 1, 2, 3 become 1, 2, 3, 4.
  EntityHeader h;
  EntityRecord r;
  const DbHandle face = testHandle(0x1001);
  ASSERT_EQ(dbReadEntityByHandle(b_.db(), list, &face, &h, &r), 1);
  EXPECT_EQ(r.vertex.indexCount, 4);
  EXPECT_EQ(r.vertex.index[0], 1);
  EXPECT_EQ(r.vertex.index[3], 4);
}
}  // namespace

namespace {

// Face data makes the mesh a polyface, since a face's own colour and visibility need a record for
// that face. A mesh of 2 x 3 vertices has (2 - 1) x (3 - 1) = 2 faces, and here their records take
// 1007 and 1008, after the six vertices.
TEST_F(ProxyExplodeTest, MeshWithFaceDataBecomesPolyface) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_MESH).i32(2).i32(3);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) w.pt(c, r);
  w.i32(0);
  w.i32(0x41);  // face colours and visibilities
  // One value per face for each bit set in the mask: first the colours as 16-bit integers, then
  // the visibilities as 32-bit ones. The face with visibility 0 is still written, but with entity
  // flags 04.
  w.i16(3).i16(4);
  w.i32(0).i32(1);
  w.i32(0).end();
  const std::string dump = explode(w, 0);
  EXPECT_NE(dump.find("POLYLINE 1000 layer=104 ltype=0 colour=5 lw=30 flags=00 flags=64\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("VERTEX 1006 layer=104 ltype=0 colour=5 lw=30 flags=00 (2,1,0) flags=192 bulge=0\n"
                      "    VERTEX 1007 layer=104 ltype=0 colour=3 lw=30 flags=04 (0,0,0) flags=128 bulge=0\n"
                      "    VERTEX 1008 layer=104 ltype=0 colour=4 lw=30 flags=00 (0,0,0) flags=128 bulge=0\n"
                      "    SEQEND 1009"),
            std::string::npos)
      << dump;
  DbList* list = b_.db()->modelSpaceEntities;
  EntityHeader h;
  EntityRecord r;
  const DbHandle second = testHandle(0x1008), poly = testHandle(0x1000);
  ASSERT_EQ(dbReadEntityByHandle(b_.db(), list, &second, &h, &r), 1);
  // Vertices are numbered row by row from 1, so the rows are 1 2 3 and 4 5 6. The second face goes
  // round its cell as 2, 3, 6, 5; taking the lower row left to right would give 2, 3, 5, 6, a quad
  // that crosses itself.
  EXPECT_EQ(r.vertex.index[0], 2);
  EXPECT_EQ(r.vertex.index[1], 3);
  EXPECT_EQ(r.vertex.index[2], 6);
  EXPECT_EQ(r.vertex.index[3], 5);
  ASSERT_EQ(dbReadEntityByHandle(b_.db(), list, &poly, &h, &r), 1);
  EXPECT_EQ(r.polyline.mCount, 2);
  EXPECT_EQ(r.polyline.nCount, 3);
}

// Without face data the mesh stays a polygon mesh: POLYLINE flags 16, vertices with flags 64 and
// no face records. The four points come out row by row as (0,0), (1,0), (0,1), (1,1), so the last
// vertex is 1004 and the SEQEND 1005.
TEST_F(ProxyExplodeTest, MeshWithoutFaceDataIsPolygonMesh) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_MESH).i32(2).i32(2);
  for (int i = 0; i < 4; ++i) w.pt(i % 2, i / 2);
  w.i32(0).i32(0).i32(0).end();
  const std::string dump = explode(w, 0);
  EXPECT_NE(dump.find("POLYLINE 1000 layer=104 ltype=0 colour=5 lw=30 flags=00 flags=16\n"
                      "    VERTEX 1001 layer=104 ltype=0 colour=5 lw=30 flags=00 (0,0,0) flags=64 bulge=0\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("VERTEX 1004 layer=104 ltype=0 colour=5 lw=30 flags=00 (1,1,0) flags=64 bulge=0\n"
                      "    SEQEND 1005"),
            std::string::npos)
      << dump;
}

// Collects the face records of model space: their vertex numbers, negative for invisible edges.
std::vector<std::vector<int>> faceRecords(DrawingDb* db) {
  std::vector<std::vector<int>> out;
  EntityHeader h;
  EntityRecord r;
  DbList* list = db->modelSpaceEntities;
  dbRewindEntities(list);
  // Position vertices of a polyface also have bit 128 set, as part of 192, so the test is for
  // equality; masking the bit would let them in as faces. Reading moves the list's cursor, hence
  // the rewind first.
  while (dbNextEntity(list, &h, &r))
    if (h.kind == ENT_VERTEX && r.vertex.flags == 128)
      out.emplace_back(r.vertex.index, r.vertex.index + r.vertex.indexCount);
  return out;
}

// The edges of face records drawn: their positive vertex numbers.
int visibleEdges(const std::vector<std::vector<int>>& faces) {
  // The sign of a vertex number belongs to the edge that starts at that vertex. In {1, 2, -3} the
  // edges 1-2 and 2-3 are visible and the closing edge 3-1 is hidden.
  int visible = 0;
  for (const auto& f : faces)
    for (int v : f) visible += v > 0;
  return visible;
}

// A negative group count marks a hole in the face before it. The list has 1 + 4 + 1 + 4 = 10
// integers.
TEST_F(ProxyExplodeTest, ShellFaceWithHoleIsDecomposed) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_SHELL).i32(8);
  const double pts[8][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {3, 3}, {7, 3}, {7, 7}, {3, 7}};
  for (auto& p : pts) w.pt(p[0], p[1], 2);
  w.i32(10).i32(4).i32(0).i32(1).i32(2).i32(3).i32(-4).i32(4).i32(5).i32(6).i32(7);
  w.i32(0).i32(0).i32(0).end();
  explode(w, 0);
  auto faces = faceRecords(b_.db());
  // Joining the hole to the outline by a bridge repeats two vertices, which gives a ring of 4 + 4
  // + 2 = 10 and so 10 - 2 = 8 triangles. Bridge and inner cuts must be hidden, or more than eight
  // edges would count as visible.
  ASSERT_EQ(faces.size(), 8u);
  int visible = 0;
  for (auto& f : faces) {
    EXPECT_EQ(f.size(), 3u);
    for (int v : f) {
      EXPECT_NE(v, 0);
      EXPECT_LE(std::abs(v), 8);
      visible += v > 0;
    }
  }
  EXPECT_EQ(visible, 8);  // the four outer and four hole edges
}

// The points form a regular hexagon, with 60 degrees between neighbours. Six vertices give 6 - 2 =
// 4 triangles with 12 edges in all: the six sides are visible, and the three diagonals, each
// shared by two triangles, make up the six hidden ones.
TEST_F(ProxyExplodeTest, LargeFaceIsWrittenInFacesOfAtMostFour) {
  explodeSixVertexFace([](int i) {
    return std::pair{std::cos(i * 1.0471975511965976), std::sin(i * 1.0471975511965976)};
  });
  auto faces = faceRecords(b_.db());
  ASSERT_EQ(faces.size(), 4u);
  for (auto& f : faces) EXPECT_LE(f.size(), 4u);
  EXPECT_EQ(visibleEdges(faces), 6);
}

// A bad face is passed over by its own count, so reading resumes at the right place. The nine
// integers split into 3 0 1 7 (no vertex 7), a lone 0, and 3 0 1 2, which becomes the record 1, 2,
// 3.
TEST_F(ProxyExplodeTest, ShellFacesNamingMissingVerticesAreSkipped) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_SHELL).i32(3).pt(0, 0).pt(1, 0).pt(0, 1);
  // A face naming vertex 7, a group count of 0, then a good face.
  w.i32(9).i32(3).i32(0).i32(1).i32(7).i32(0).i32(3).i32(0).i32(1).i32(2);
  w.i32(0).i32(0).i32(0).end();
  explode(w, 0);
  auto faces = faceRecords(b_.db());
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0], (std::vector<int>{1, 2, 3}));
}

// The matrix scales by 2 and moves by (10,20,30): the centre (1,1,0) becomes (12,22,30), the text
// point (1,0,0) becomes (12,20,30) and the text height 1.5 becomes 3. The circle shows no
// extrusion, so its normal was not moved along with the points. After the pop the same polyline is
// back at (0,0,0) to (1,0,0).
TEST_F(ProxyExplodeTest, MatrixPushMovesPointsNotNormals) {
  ProxyStreamWriter w;
  // As the files keep it: for column vectors, the translation in the fourth column.
  const double m[16] = {2, 0, 0, 10, 0, 2, 0, 20, 0, 0, 2, 30, 0, 0, 0, 1};
  w.pushMatrix(m);
  w.begin(PROXY_OP_CIRCLE).pt(1, 1, 0).dbl(1).pt(0, 0, 1).end();
  w.begin(PROXY_OP_TEXT).pt(1, 0).pt(0, 0, 1).pt(1, 0).dbl(1.5).dbl(1).dbl(0).str("T").end();
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(0, 0).pt(1, 0).end();
  w.begin(PROXY_OP_POP_MATRIX).end();
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(0, 0).pt(1, 0).end();
  const std::string dump = explode(w, 4);
  EXPECT_NE(dump.find("CIRCLE 1000 layer=104 ltype=0 colour=5 lw=30 flags=00 (12,22,30) r=1\n"
                      "    TEXT 1001 layer=104 ltype=0 colour=5 lw=30 flags=00 (12,20,30) h=3 style=0 \"T\"\n"
                      "    LINE 1002 layer=104 ltype=0 colour=5 lw=30 flags=00 (10,20,30) (12,20,30)\n"
                      "    LINE 1003 layer=104 ltype=0 colour=5 lw=30 flags=00 (0,0,0) (1,0,0)\n"),
            std::string::npos)
      << dump;
}

// A matrix pushed inside another applies first: an outer move by (100, 50) and an inner
// quarter turn with scale 2 about the origin. The expected points come from the stored
// matrices applied to column vectors.
TEST_F(ProxyExplodeTest, NestedMatricesApplyInnerFirstAndTurnDirections) {
  // The inner matrix sends (x,y) to (-2y,2x). The point (1,0) becomes (0,2) and then (100,52);
  // applying the outer one first would give (-100,202), so a wrong order cannot pass. After one
  // pop only the outer move is left, and (1,0) becomes (101,50).
  const double outer[16] = {1, 0, 0, 100, 0, 1, 0, 50, 0, 0, 1, 0, 0, 0, 0, 1};
  const double inner[16] = {0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  // `w` is 1 for a point and 0 for a direction, which removes the fourth column, the translation,
  // from the sum.
  auto apply = [](const double* m, const double p[3], double w, double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3] * w;
  };
  ProxyStreamWriter w;
  w.pushMatrix(outer);
  w.pushMatrix(inner);
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(1, 0).pt(3, 0).end();
  w.begin(PROXY_OP_TEXT).pt(1, 0).pt(0, 0, 1).pt(1, 0).dbl(1.5).dbl(1).dbl(0).str("T").end();
  w.begin(PROXY_OP_POP_MATRIX).end();
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(1, 0).pt(3, 0).end();
  w.begin(PROXY_OP_POP_MATRIX).end();
  explode(w, 4);
  double expected[3][3];
  const double a[3] = {1, 0, 0}, b[3] = {3, 0, 0};
  double t[3];
  apply(inner, a, 1, t);
  apply(outer, t, 1, expected[0]);
  apply(inner, b, 1, t);
  apply(outer, t, 1, expected[1]);
  apply(outer, a, 1, expected[2]);
  const double dir[3] = {1, 0, 0};
  double turned[3];
  apply(inner, dir, 0, t);  // a direction takes no translation
  apply(outer, t, 0, turned);

  std::vector<EntityRecord> lines, texts;
  // The pieces sit in model space right after the exploded entity (flags 4: no wrapper).
  DbList* list = b_.db()->modelSpaceEntities;
  EntityHeader h;
  EntityRecord r;
  dbRewindEntities(list);
  // The LINE placed before the proxy comes first in the list and is skipped. The one after it is
  // collected as well, behind the two pieces, so the size is checked with "at least" and only
  // lines[0] and lines[1] are compared.
  int skippedLines = 0;
  while (dbNextEntity(list, &h, &r)) {
    if (h.kind == ENT_LINE && skippedLines++ > 0) lines.push_back(r);
    if (h.kind == ENT_TEXT) texts.push_back(r);
  }
  ASSERT_GE(lines.size(), 2u);
  ASSERT_EQ(texts.size(), 1u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(lines[0].line.p10[k], expected[0][k], 1e-9) << k;
    EXPECT_NEAR(lines[0].line.p11[k], expected[1][k], 1e-9) << k;
    EXPECT_NEAR(lines[1].line.p10[k], expected[2][k], 1e-9) << k;
    EXPECT_NEAR(texts[0].text.p10[k], expected[0][k], 1e-9) << k;
  }
  // The direction (1,0) turns into (0,2), an angle of a quarter turn. The height grows by the
  // inner scale alone, as the outer matrix only moves.
  EXPECT_NEAR(texts[0].text.place.rotation, std::atan2(turned[1], turned[0]), 1e-9);
  EXPECT_NEAR(texts[0].text.place.height, 1.5 * 2, 1e-9);
}

// The clip push opens a second wrapper block, 1004, whose INSERT 1005 sits in the first one; the
// circle drawn under the clip goes inside it. The pop returns to the first wrapper, and the
// surplus pop must not leave that one too, or the ray would not be its fourth entity beside BLOCK,
// INSERT and ENDBLK.
TEST_F(ProxyExplodeTest, ClipPushMakesFilteredBlockAndPopReturns) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_PUSH_CLIP).pt(0, 0, 1).pt(0, 0).i32(2).dbl(0).dbl(0).dbl(4).dbl(4);
  for (int k = 0; k < 32; ++k) w.dbl(k % 5 == 0 ? 1.0 : 0.0);
  w.i32(0).i32(0).dbl(0).dbl(0).i32(0).end();
  w.begin(PROXY_OP_CIRCLE).pt(1, 1).dbl(1).pt(0, 0, 1).end();
  w.begin(PROXY_OP_POP_CLIP).end();
  w.begin(PROXY_OP_POP_CLIP).end();  // without its push: ignored
  w.begin(PROXY_OP_RAY).pt(0, 0).pt(1, 0).end();
  b_.addObject(DB_CLASS_SPATIAL_FILTER, 510, ObjectRecord{});
  const std::string dump = explode(w, 5);
  // The first wrapper holds the clip block's INSERT (with its extension dictionary) and the ray.
  EXPECT_NE(dump.find("  1000 \"PROXY_1000\" flags=0 layout=0 entities=4 inserts=1001\n"
                      "    BLOCK 1002 layer=102 ltype=0 colour=256 lw=-1 flags=00 \"PROXY_1000\" base=(0,0,0)\n"
                      "    INSERT 1005 layer=102 ltype=0 colour=256 lw=-1 flags=00 xdict=1008 block=1004"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("    RAY 100C"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  1004 \"PROXY_1004\" flags=0 layout=0 entities=3 inserts=1005\n"
                      "    BLOCK 1006 layer=102 ltype=0 colour=256 lw=-1 flags=00 \"PROXY_1004\" base=(0,0,0)\n"
                      "    CIRCLE 100B"),
            std::string::npos)
      << dump;
  const std::string objs = objects();
  EXPECT_NE(objs.find("ACAD_FILTER"), std::string::npos) << objs;
  EXPECT_NE(objs.find("SPATIAL"), std::string::npos) << objs;
}

// Under flags 4 there is no wrapper, and a push and pop with nothing between them must not create
// a block. The two entities counted are the LINEs on either side of the deleted proxy.
TEST_F(ProxyExplodeTest, ClipWithoutWrapperAddsNothing) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_PUSH_CLIP).pt(0, 0, 1).pt(0, 0).i32(2).dbl(0).dbl(0).dbl(4).dbl(4);
  for (int k = 0; k < 32; ++k) w.dbl(0);
  w.i32(0).i32(0).dbl(0).dbl(0).i32(0).end();
  w.begin(PROXY_OP_POP_CLIP).end();
  const std::string dump = explode(w, 4);
  EXPECT_NE(dump.find("entities=2\n"), std::string::npos) << dump;
}

// A stream that yields no pieces still returns 1, so the proxy is deleted like any other. The
// truncated circle has a centre but no radius or normal, and the mesh is refused for its row count
// of 40000.
TEST_F(ProxyExplodeTest, EmptyOrBrokenStreamsAddNothingAndSucceed) {
  struct Case {
    const char* name;
    ProxyStreamWriter w;
  };
  std::vector<Case> cases(4);
  cases[0].name = "head only";
  cases[1].name = "size 0";
  cases[1].w.begin(PROXY_OP_COLOR).i32(1).endWithSize(0);
  cases[2].name = "truncated";
  cases[2].w.begin(PROXY_OP_CIRCLE).pt(0, 0).end();
  cases[3].name = "bad mesh";
  cases[3].w.begin(PROXY_OP_MESH).i32(40000).i32(2).end();
  // All cases share one database, so each dump also contains what the earlier ones left behind.
  // The checks therefore hold for the whole run so far, not just for the current stream.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t status = 0;
    const std::string dump = explode(c.w, 5, true, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(dump.find("CIRCLE"), std::string::npos);
    EXPECT_EQ(dump.find("POLYLINE"), std::string::npos);
  }
  EXPECT_EQ(proxyExplodeGraphics(b_.db(), nullptr, nullptr, nullptr, 5, nullptr), 0);
}

// The block takes the first free handle, the seed, and its name is that handle in upper-case hex.
// Leading zeros are dropped but inner ones are kept, as in 0xA05, and the length is not limited to
// four digits. The seed is set anew for each case because creating the block uses up handles.
TEST_F(ProxyExplodeTest, WrapperBlockNames) {
  DrawingDb* db = b_.db();
  struct Case {
    uint64_t seed;
    const char* name;
  };
  for (Case c : {Case{0x12A, "PROXY_12A"}, Case{0xA05, "PROXY_A05"}, Case{0x1234567, "PROXY_1234567"}}) {
    const DbHandle seed = testHandle(c.seed);
    dbSetHandleSeed(db, &seed);
    DbHandle insertion{}, blockEntity{};
    DbList* list = proxyCreateWrapperBlock(db, db->modelSpaceEntities, &insertion, &blockEntity, 0, 0);
    ASSERT_NE(list, nullptr);
    DbHandle found{};
    EXPECT_EQ(dbFindBlockByName(db, c.name, &found), 1) << c.name;
    EXPECT_EQ(dbHandleCompare(found, seed), 0);
  }
}

}  // namespace

namespace {

TEST_F(ProxyExplodeTest, UndecomposableFaceIsWrittenAsFan) {
  // Six vertices on one line: no ear can be clipped, so the ring goes out as a fan of triangles
  // whose inner edges are invisible.
  explodeSixVertexFace([](int i) { return std::pair{double(i), 0.0}; });
  auto faces = faceRecords(b_.db());
  // A fan from the first vertex also gives 6 - 2 = 4 triangles. The first and last each keep two
  // outer edges and the middle two one each, which makes the six visible ones. In {1, 2, -3} the
  // hidden edge leads from 3 back to 1.
  ASSERT_EQ(faces.size(), 4u);
  for (auto& f : faces) ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(visibleEdges(faces), 6);
  EXPECT_EQ(faces[0], (std::vector<int>{1, 2, -3}));
}

}  // namespace

namespace {

// The stream of a table's title row and borders: fill on, a colour by index given as a true
// colour (0xC30000A5 = index 165), a four-vertex shell; then fill off and lines in an RGB, by
// layer, by block and by index.
TEST_F(ProxyExplodeTest, ColourCommandsAndFillModeReachThePieces) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_FILL).i32(1).end();
  w.begin(PROXY_OP_TRUE_COLOR).i32(int32_t(0xC30000A5u)).end();
  w.begin(PROXY_OP_SHELL).i32(4).pt(0, 0).pt(4, 0).pt(4, 1).pt(0, 1);
  w.i32(5).i32(4).i32(0).i32(1).i32(2).i32(3).i32(0).i32(0).i32(0).end();
  w.begin(PROXY_OP_FILL).i32(0).end();
  const uint32_t rgbs[] = {0xC2FF8000u, 0xC0000000u, 0xC1000000u, 0xC3000003u};
  for (uint32_t v : rgbs) {
    w.begin(PROXY_OP_TRUE_COLOR).i32(int32_t(v)).end();
    w.begin(PROXY_OP_POLYLINE).i32(2).pt(0, 2).pt(4, 2).end();
  }
  // Fill was switched off for the lines and stays off for what follows in the stream, so it is
  // switched on again before the polygon.
  w.begin(PROXY_OP_FILL).i32(1).end();
  w.begin(PROXY_OP_COLOR).i32(2).end();
  w.begin(PROXY_OP_POLYGON).i32(5).pt(10, 0).pt(14, 0).pt(14, 4).pt(12, 1).pt(10, 4).end();
  explode(w, PROXY_EXPLODE_LINES);
  DbList* list = b_.db()->modelSpaceEntities;
  EntityHeader h;
  EntityRecord r;
  std::vector<EntityHeader> solids, lines;
  std::vector<EntityRecord> solidRecords;
  dbRewindEntities(list);
  while (dbNextEntity(list, &h, &r)) {
    if (h.kind == ENT_SOLID) solids.push_back(h), solidRecords.push_back(r);
    // The fixture's own LINEs lie on y = 0 and the stream's on y = 2, so this test keeps just the
    // stream's.
    if (h.kind == ENT_LINE && r.line.p10[1] == 2) lines.push_back(h);
  }
  // The title row: one filled SOLID in 165, its corners crosswise as SOLIDs keep them.
  ASSERT_GE(solids.size(), 1u);
  EXPECT_EQ(solids[0].colour, 165);
  EXPECT_EQ(solids[0].extraWord, 0);
  // A SOLID stores its third and fourth corners exchanged compared with going round the outline:
  // the ring (0,0), (4,0), (4,1), (0,1) is kept as (0,0), (4,0), (0,1), (4,1).
  const double corners[4][2] = {{0, 0}, {4, 0}, {0, 1}, {4, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(solidRecords[0].quad.corner[k][0], corners[k][0]) << k;
    EXPECT_EQ(solidRecords[0].quad.corner[k][1], corners[k][1]) << k;
  }
  ASSERT_EQ(lines.size(), 4u);
  // An RGB colour keeps its full word in extraWord, next to a palette index between 1 and 255. By
  // layer and by block become the plain indices 256 and 0.
  EXPECT_EQ(uint32_t(lines[0].extraWord), 0xC2FF8000u);
  EXPECT_GE(lines[0].colour, 1);
  EXPECT_LE(lines[0].colour, 255);
  EXPECT_EQ(lines[1].colour, 256);
  EXPECT_EQ(lines[1].extraWord, 0);
  EXPECT_EQ(lines[2].colour, 0);
  EXPECT_EQ(lines[3].colour, 3);
  // The concave pentagon is filled by three triangles in colour 2 that cover its area
  // (4 x 4 less the notch of 3 x 4 / 2 = 10) and nothing outside.
  double area = 0;
  // Counting starts at 1 because the first SOLID is the title row. Each triangle's area is half
  // the cross product of two sides from corner 0, taken as absolute so that opposite windings
  // cannot cancel; a triangle reaching into the notch would push the sum above 10.
  for (size_t i = 1; i < solids.size(); ++i) {
    EXPECT_EQ(solids[i].colour, 2);
    const auto& c = solidRecords[i].quad.corner;
    area += std::fabs((c[1][0] - c[0][0]) * (c[2][1] - c[0][1]) - (c[2][0] - c[0][0]) * (c[1][1] - c[0][1])) / 2;
  }
  EXPECT_EQ(solids.size(), 4u);
  EXPECT_NEAR(area, 10.0, 1e-9);
}

}  // namespace
