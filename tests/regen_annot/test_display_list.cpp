// The display list: buckets and their byte records, the replay and its clipping, the view test,
// and the polygon relays that stand in front of the host's polygon slots.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/header_vars.h"
#include "engine/core/reader.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/display_list.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/regen_annot/annot_fixture.h"
#include "tests/support/recording_device.h"

namespace {

class DisplayListTest : public AnnotTest {
 protected:
  void SetUp() override {
    AnnotTest::SetUp();
    DrawingDb* db = b_->db();
    auto [v, rect, selected] = selectLayout(db, {0, 0, 1000, 800});
    ASSERT_EQ(selected, 1);
    d_ = &db->regenState->dl;
    // A virtual plane of 32000 x 32000 shown whole on a 1000 x 1000 device.
    d_->devX0 = d_->devY0 = 0;
    d_->devX1 = d_->devY1 = d_->devWidth = d_->devHeight = 1000;
    d_->virtX = d_->virtY = 32000;
    d_->winX = d_->winY = 0;
    d_->winFarX = d_->winFarY = d_->winWidth = d_->winHeight = 32000;
    rec_.install();
    gDevice->hostMoveTo = gDevice->moveTo;
    gDevice->hostLineTo = gDevice->lineTo;
    dlClearBuckets(db);
    regenDlReset(db);
    rec_.clear();
  }
  void TearDown() override {
    rec_.uninstall();
    gDevice->hostMoveTo = nullptr;
    gDevice->hostLineTo = nullptr;
    AnnotTest::TearDown();
  }
  std::vector<uint8_t> bytes(int bucket) {
    DisplayListBucket& b = d_->buckets[bucket];
    if (b.stream) {
      blobCloseWrite(b.stream);
      b.stream = nullptr;
    }
    std::vector<uint8_t> out;
    if (!b.blob) return out;
    out.resize(size_t(blobLength(b.blob)));
    BlobStream* s = blobOpenRead(b.blob);
    blobRead(s, out.data(), int32_t(out.size()));
    blobClose(s);
    return out;
  }
  int usedBuckets() {
    int n = 0;
    for (const DisplayListBucket& b : d_->buckets) n += b.blob != nullptr;
    return n;
  }
  DisplayListState* d_ = nullptr;
  RecordingDevice rec_;
};

TEST_F(DisplayListTest, CellPairTableIsTheSmallestCommonBucket) {
  const uint8_t* t = gDevice->cellPairTable;
  struct Case {
    int a, b, bucket;
  };
  for (Case c : {Case{0, 0, 0}, Case{0, 9, 64}, Case{9, 0, 64}, Case{0, 27, 80}, Case{0, 63, 84}, Case{63, 54, 79},
                 Case{36, 63, 83}, Case{7, 8, 84}})
    EXPECT_EQ(t[64 * c.a + c.b], c.bucket) << c.a << "," << c.b;
  for (int a = 0; a < 64; ++a)
    for (int b = 0; b < 64; ++b) ASSERT_EQ(t[64 * a + b], t[64 * b + a]);
  EXPECT_EQ(dlCommonBucket(0, 9), 64);
  EXPECT_EQ(dlCommonBucket(64, 27), 80);
  EXPECT_EQ(dlCommonBucket(65, 68), 80);
  EXPECT_EQ(dlCommonBucket(65, 70), 84);
  EXPECT_EQ(dlCommonBucket(0, 84), 84);
  EXPECT_EQ(dlCommonBucket(80, 83), 84);
  // Off the grid: filed in the border cells, never past bucket 84.
  EXPECT_EQ(dlCellOf(-5, 40000), 56);
  EXPECT_EQ(dlCellOf(99999, -1), 7);
}

TEST_F(DisplayListTest, SegmentsGoToTheSmallestBucketHoldingThem) {
  struct Case {
    int x0, y0, x1, y1, bucket;
  };
  for (Case c : {Case{100, 100, 200, 300, 0}, Case{100, 100, 4100, 4100, 64}, Case{100, 100, 12300, 12300, 80},
                 Case{100, 100, 31000, 31000, 84}}) {
    dlClearBuckets(b_->db());
    regenDlReset(b_->db());
    regenDlMoveTo(c.x0, c.y0, nullptr);
    regenDlLineTo(c.x1, c.y1, nullptr);
    EXPECT_NE(d_->buckets[c.bucket].blob, nullptr) << c.bucket;
    EXPECT_EQ(usedBuckets(), 1) << c.bucket;
  }
}

// After a reset the first move is absolute; then relative moves and lines within 127.
TEST_F(DisplayListTest, MoveAndLineRecords) {
  d_->colour = 3;
  d_->lineweight = 300;
  regenDlMoveTo(100, 200, nullptr);
  regenDlLineTo(100, 200, nullptr);  // zero length
  regenDlMoveTo(227, 200, nullptr);
  regenDlLineTo(227, 210, nullptr);
  regenDlMoveTo(355, 210, nullptr);
  regenDlLineTo(300, 150, nullptr);
  regenDlLineTo(300, 1000, nullptr);
  std::vector<uint8_t> want = {0x80, 3,    3,    44,                   // colour 3, lineweight 300 as 44
                               0x1D, 100,  0,    200,  0,    0x12, 0,  // absolute move, zero line
                               0x09, 127,  0x12, 10,                   // move +127, line dy 10
                               0x0D, 0x63, 0x01, 0x1A, 0xC9, 0xC4,     // move to x 355, line -55, -60
                               0x16, 0xE8, 0x03};                      // line to y 1000
  EXPECT_EQ(bytes(0), want);
}

TEST_F(DisplayListTest, ForwardedSegmentsAreMappedToTheDevice) {
  regenDlMoveTo(3200, 6400, nullptr);
  regenDlLineTo(6400, 6400, nullptr);
  regenDlLineTo(6400, 9600, nullptr);
  EXPECT_EQ(geometry(rec_.text()), "move 100 200\nline 200 200\nline 200 300\n");
}

// A polygon is recorded inside brackets, forwarded mapped, and leaves the pen at its first point.
TEST_F(DisplayListTest, PolygonRecordAndForward) {
  const DevPoint pts[3] = {{3200, 3200}, {6400, 3200}, {3200, 6400}};
  DevIndexRange r{0, 2};
  regenDlPolygon(&r, pts, nullptr);
  EXPECT_EQ(geometry(rec_.text()), "polygon 100,100 200,100 100,200\n");
  EXPECT_EQ(gDevice->penX, 3200);
  std::vector<uint8_t> b = bytes(64);
  ASSERT_GT(b.size(), 5u);
  EXPECT_EQ(b[0], 0x80);  // the attributes first
  EXPECT_EQ(b[4], 0x40);
  EXPECT_EQ(b.back(), 0x40);
}

// The relays with the display list off: the pen is the first point, all 32 bits of it.
TEST_F(DisplayListTest, PolygonRelayLeavesThePenAtTheFirstPoint) {
  std::vector<DevPoint> pts(10);
  for (int i = 0; i < 10; ++i) pts[size_t(i)] = {40000 + i, 100 + i};
  DevIndexRange r{4, 9};
  regenPolygonThunk(&r, pts.data(), nullptr);
  EXPECT_EQ(gDevice->penX, 40004);
  EXPECT_EQ(gDevice->penY, 104);
  const uint16_t counts[1] = {3};
  regenPolyPolygonThunk(pts.data() + 7, counts, 1, nullptr);
  EXPECT_EQ(gDevice->penX, 40007);
}

TEST_F(DisplayListTest, ClipSegment) {
  d_->replayX = d_->replayY = 0;
  EXPECT_EQ(dlClipSegment(-10, 5, 10, 5, nullptr), 1);
  EXPECT_EQ(geometry(rec_.text()), "move 0 5\nline 10 5\n");
  rec_.clear();
  // From the replay pen: a single line-to; a zero-length piece at the pen: nothing.
  EXPECT_EQ(dlClipSegment(10, 5, 20, 8, nullptr), 1);
  EXPECT_EQ(dlClipSegment(20, 8, 20, 8, nullptr), 1);
  EXPECT_EQ(geometry(rec_.text()), "line 20 8\n");
  EXPECT_EQ(dlClipSegment(-10, -5, -1, 40000, nullptr), 0);
}

TEST_F(DisplayListTest, ClipPolygon) {
  DevPoint cw[4] = {{100, 100}, {100, 200}, {200, 200}, {200, 100}};  // clockwise
  DevPoint out[32];
  int32_t n = 0;
  EXPECT_EQ(dlClipPolygon(4, cw, &n, out), 1);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(cw[0].x, 200);  // reversed in place
  EXPECT_EQ(cw[0].y, 100);
  // Half outside on the left: cut at x = 0.
  DevPoint half[3] = {{-100, 0}, {100, 0}, {100, 100}};
  EXPECT_EQ(dlClipPolygon(3, half, &n, out), 1);
  for (int i = 0; i < n; ++i) EXPECT_GE(out[i].x, 0);
  // Entirely off the device: fewer than 3 points are left.
  DevPoint off[3] = {{-300, 10}, {-100, 10}, {-100, 50}};
  EXPECT_EQ(dlClipPolygon(3, off, &n, out), 0);
  EXPECT_EQ(n, 0);
}

// A window over cell 9 alone shows buckets 84, 80, 64 and 9, replayed in that order.
TEST_F(DisplayListTest, VisibleBucketsAndReplayOrder) {
  uint8_t visible[DL_BUCKETS];
  dlVisibleBuckets(4096, 4096, 8191, 8191, visible);
  std::vector<int> order;
  for (uint8_t b : kDlReplayOrder)
    if (visible[b]) order.push_back(b);
  EXPECT_EQ(order, (std::vector<int>{84, 80, 64, 9}));
}

// A recording replayed through the same window gives the segments again, in bucket order, and a
// bucket outside the window is not replayed.
TEST_F(DisplayListTest, ReplayOfARecording) {
  regenDlSetColor(2, nullptr);
  regenDlMoveTo(4200, 4200, nullptr);
  regenDlLineTo(4800, 4200, nullptr);  // cell 9
  regenDlSetColor(5, nullptr);
  regenDlMoveTo(100, 100, nullptr);
  regenDlLineTo(4200, 4200, nullptr);  // cells 0 and 9: bucket 64
  regenDlMoveTo(30000, 30000, nullptr);
  regenDlLineTo(31000, 30000, nullptr);  // cell 63
  regenFreeDisplayList(b_->db());
  rec_.clear();
  // The window over cell 9, shown on 1000 x 1000.
  d_->winX = d_->winY = 4096;
  d_->winFarX = d_->winFarY = 8191;
  d_->winWidth = d_->winHeight = 4095;
  ASSERT_EQ(regenReplayDisplayList(b_->db()), 1);
  std::string g = geometry(rec_.text());
  // Bucket 64 first (0 -> 9, cut at the device's corner, which is the replay pen), then bucket 9;
  // cell 63 is not shown.
  EXPECT_EQ(g,
            "move 0 0\nline 25 25\n"
            "move 0 0\nmove 25 25\nline 171 25\n")
      << rec_.text();
  EXPECT_NE(rec_.text().find("colour 5"), std::string::npos);
  EXPECT_NE(rec_.text().find("progress 100"), std::string::npos);
}

// The view test: the recorded view fits, one turned about its axis or zoomed past the recording's
// resolution does not.
TEST_F(DisplayListTest, ViewFitsTheRecording) {
  ViewRecord v{};
  v.viewDir[2] = 1;
  v.up[1] = 1;
  v.target[0] = 16000, v.target[1] = 16000;
  v.width = v.height = 32000;
  Mat4 I;
  matSetIdentity(I);
  d_->recordedView = v;
  std::memcpy(d_->recordedMatrix, I, sizeof I);
  EXPECT_EQ(viewFitsDisplayList(b_->db(), &v), 0);
  ViewRecord turned = v;
  turned.up[0] = 1, turned.up[1] = 0;
  EXPECT_EQ(viewFitsDisplayList(b_->db(), &turned), 1);
  ViewRecord zoomed = v;
  zoomed.width = zoomed.height = 32000 * 1000.0 / 32000 * 0.5;  // below recorded width x 1000 / 32000
  EXPECT_EQ(viewFitsDisplayList(b_->db(), &zoomed), 1);
  ViewRecord panned = v;
  panned.width = panned.height = 8000;
  panned.target[0] = 5000;
  EXPECT_EQ(viewFitsDisplayList(b_->db(), &panned), 0);
  panned.target[0] = 1000;
  EXPECT_EQ(viewFitsDisplayList(b_->db(), &panned), 1);
  dlSetVisibleWindow(b_->db(), &v);
  EXPECT_EQ(d_->winX, 0);
  EXPECT_EQ(d_->winWidth, 32000);
}

TEST_F(DisplayListTest, VirtualDevice) {
  DevRect out;
  const DevRect wide{0, 0, 1000, 800};
  dlSetVirtualDevice(b_->db(), &wide, &out);
  EXPECT_EQ(out.x1, 32000);
  EXPECT_EQ(out.y1, 25600);
  EXPECT_DOUBLE_EQ(b_->db()->regenState->displayListZoom, 1000 / 32000.0);
  const DevRect tall{0, 0, 300, 900};
  dlSetVirtualDevice(b_->db(), &tall, &out);
  EXPECT_EQ(out.x1, 10666);
  EXPECT_EQ(out.y1, 32000);
}

}  // namespace

namespace {

// What a drawing shows: its line pieces (zero-length ones dropped) and polygons, in order.
std::vector<std::vector<int>> shapes(const std::string& stream) {
  RecordedStream r = readRecording(stream);
  std::vector<std::pair<size_t, std::vector<int>>> placed;
  for (const RecordedSegment& g : r.segments)
    if (g.x0 != g.x1 || g.y0 != g.y1) placed.push_back({g.at, {g.x0, g.y0, g.x1, g.y1}});
  for (const RecordedFill& f : r.fills) {
    std::vector<int> poly;
    for (const auto& ring : f.rings)
      for (const DevPoint& q : ring) poly.insert(poly.end(), {q.x, q.y});
    placed.push_back({f.at, poly});
  }
  std::sort(placed.begin(), placed.end());
  std::vector<std::vector<int>> out;
  for (auto& p : placed) out.push_back(std::move(p.second));
  return out;
}

// Draws model space on a device of 32000 x 24000 through the layout driver, directly or, with the
// display list on, while recording it (the recording draws as it goes); a second draw then
// replays the recording.
std::string drawModel(DrawingDb* db, bool displayList) {
  regenSetDisplayListMode(displayList ? 1 : 0);
  db->headerVars->TILEMODE = 1;
  ViewRecord v;
  const DevRect rect{0, 0, 32000, 24000};
  if (!regenSelectLayout(db, &v, &rect, &rect, nullptr)) return "select failed";
  viewGetRecord(db, &v);
  int16_t newRecording = viewSetForDraw(db, &v, &rect, nullptr);
  RecordingDevice rec;
  rec.install();
  gDevice->hostMoveTo = gDevice->moveTo;
  gDevice->hostLineTo = gDevice->lineTo;
  int16_t ok = regenDrawLayout(db);
  std::string drawn = rec.text();
  if (displayList) {
    EXPECT_EQ(newRecording, 1);
    EXPECT_EQ(db->regenState->displayListValid, 1);
    // The same view again is served by the recording.
    EXPECT_EQ(viewSetForDraw(db, &v, &rect, nullptr), 0);
    bool drewLines = drawn.find("\nline ") != std::string::npos;
    rec.clear();
    ok = ok && regenDrawLayout(db);
    if (drewLines) {
      EXPECT_NE(rec.text().find("\nline "), std::string::npos) << "the replay drew no line";
    }
  }
  rec.uninstall();
  gDevice->hostMoveTo = nullptr;
  gDevice->hostLineTo = nullptr;
  regenSetDisplayListMode(0);
  return ok ? drawn : "draw failed";
}

bool near(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > 1) return false;
  return true;
}

TEST(DisplayListCorpus, SameOutputWithTheDisplayListOnAndOff) {
  std::string root = RVX_CORPUS_DIR;
  if (root.empty() || !std::filesystem::exists(root + "/dxf"))
    FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  TestEngine engine(TestEngine::Loads::PastDamage);
  engSetArcQuality(2);
  std::vector<std::string> files;
  for (const char* kind : {"/dxf", "/dwg"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(root + kind))
      if (e.is_regular_file() && (e.path().extension() == ".dxf" || e.path().extension() == ".dwg") &&
          e.path().string().find("damaged") == std::string::npos)
        files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  int compared = 0;
  size_t shown = 0;
  for (const std::string& f : files) {
    DrawingDb* db = dbLoadDrawing(f.c_str(), 1, 1);
    if (!db) continue;
    std::string off = drawModel(db, false);
    std::string on = drawModel(db, true);
    regenDestroyState(db);
    dbClose(db);
    auto a = shapes(off), b = shapes(on);
    ASSERT_EQ(a.size(), b.size()) << f;
    size_t bad = 0;
    for (size_t i = 0; i < a.size(); ++i) bad += !near(a[i], b[i]);
    EXPECT_EQ(bad, 0u) << f;
    ++compared;
    shown += a.size();
  }
  EXPECT_GT(compared, 5);
  EXPECT_GT(shown, 1000u);
}

}  // namespace
