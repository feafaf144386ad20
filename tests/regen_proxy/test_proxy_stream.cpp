/*
 * Builds proxy graphics streams in memory with ProxyStreamWriter and checks what the proxyRead
 * functions decode from them, where they leave the read position and what they refuse. Each case
 * writes its commands, opens the bytes through the fixture, which steps over the 8-byte stream
 * head, and then reads in the order written. A command carries its own size, so many cases end by
 * reading a later command or a marker value to show that the position is right. The blob and
 * stream belong to the fixture and must be closed before another open().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/regen/proxy_stream.h"
#include "tests/regen_proxy/proxy_writer.h"
#include "tests/support/drawing_builder.h"

namespace {

// Owns one blob and one read stream at a time. open() overwrites both pointers without releasing
// them, so a test that opens twice calls closeStream() in between.
class ProxyStreamTest : public ::testing::Test {
 protected:
  void TearDown() override {
    closeStream();
    // Disarms the allocation failure here too, because a test that stops at an ASSERT never
    // reaches its own reset and later tests would inherit it.
    hostTestFailAllocAfter(-1);
  }
  // Lets go of the stream open() opened, so that a case of a loop can open its own.
  void closeStream() {
    // The stream reads from the blob, so it is closed first. Clearing both pointers lets TearDown
    // run after an explicit closeStream() without releasing anything twice.
    if (s_) blobClose(s_);
    if (blob_) blobDestroy(blob_);
    s_ = nullptr;
    blob_ = nullptr;
  }
  // Returns the stream placed at offset 8, on the first command. The fixture keeps ownership, so
  // callers must not close the result.
  BlobStream* open(const ProxyStreamWriter& w) {
    blob_ = w.blob();
    s_ = blobOpenRead(blob_);
    EXPECT_EQ(proxySkipStreamHeader(s_), 1);
    return s_;
  }
  // Reads every command and returns their opcodes (bounded, so a loop shows as a failure).
  std::vector<int32_t> opcodes(const ProxyStreamWriter& w) {
    BlobStream* s = open(w);
    std::vector<int32_t> ops;
    ProxyCommand c{};
    while (ops.size() < 100 && proxyReadCommand(s, &c)) {
      ops.push_back(c.opcode);
      // A clip command hands its point blob to the caller. It is freed here and cleared, so the
      // next pass through the loop cannot free the same blob again.
      if (c.clip.points) blobDestroy(c.clip.points);
      c.clip.points = nullptr;
    }
    return ops;
  }

  TestEngine engine_;
  MemBlob* blob_ = nullptr;
  BlobStream* s_ = nullptr;
  ProxyCommand c_{};
};

TEST_F(ProxyStreamTest, HeadOnlyStreamHasNoCommand) {
  ProxyStreamWriter w;
  BlobStream* s = open(w);
  EXPECT_EQ(proxyReadCommand(s, &c_), 0);
}

TEST_F(ProxyStreamTest, WithoutStreamReportsError162) {
  gEngine->errorCode = 0;
  EXPECT_EQ(proxyReadCommand(nullptr, &c_), 0);
  EXPECT_EQ(gEngine->errorCode, 162);
  double p[3];
  // Reset so that the second 162 must come from proxyReadPoint3d and is not left over from the
  // call before.
  gEngine->errorCode = 0;
  EXPECT_EQ(proxyReadPoint3d(nullptr, p), 0);
  EXPECT_EQ(gEngine->errorCode, 162);
  EXPECT_EQ(proxySkipStreamHeader(nullptr), 0);
}

TEST_F(ProxyStreamTest, UnknownOpcodesAreSkippedBySize) {
  for (int32_t op : {0, 33, -5}) {
    SCOPED_TRACE(op);
    ProxyStreamWriter w;
    w.begin(op).bytes(12).end();
    w.begin(PROXY_OP_COLOR).i32(5).end();
    BlobStream* s = open(w);
    ASSERT_EQ(proxyReadCommand(s, &c_), 1);
    EXPECT_EQ(c_.opcode, op);
    // 8 bytes of stream head, 8 of command head and 12 of operands make 28, so the unknown
    // operands were stepped over already when the command was returned.
    EXPECT_EQ(blobReadOffset(s), 28);
    ASSERT_EQ(proxyReadCommand(s, &c_), 1);
    EXPECT_EQ(c_.opcode, PROXY_OP_COLOR);
    EXPECT_EQ(c_.value, 5);
    EXPECT_EQ(proxyReadCommand(s, &c_), 0);
    closeStream();
  }
}

// A size counts the 8-byte command head, so anything below 8 is impossible, and 1000 runs past the
// data. The reader stops there and does not look for the valid command that follows.
TEST_F(ProxyStreamTest, BadSizesEndTheStream) {
  for (int32_t size : {0, 4, 7, -8, 1000}) {
    SCOPED_TRACE(size);
    ProxyStreamWriter w;
    w.begin(PROXY_OP_COLOR).i32(3).endWithSize(size);
    w.begin(PROXY_OP_COLOR).i32(4).end();
    EXPECT_TRUE(opcodes(w).empty());
    closeStream();
  }
}

// Writes one stream with a row of commands and reads it back in the same order. The reads are
// ASSERTs because one miss would shift every later expectation. A command added to the writing
// half needs its reads at the same place below.
TEST_F(ProxyStreamTest, DecodingTable) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_CIRCLE).pt(1, 2, 3).dbl(4).pt(0, 0, 1).end();
  w.begin(PROXY_OP_CIRCLE_3P).pt(1, 0).pt(0, 1).pt(-1, 0).end();
  w.begin(PROXY_OP_ARC).pt(0, 0).dbl(2).pt(0, 0, 1).pt(1, 0).dbl(-1.5).i32(0).end();
  w.begin(PROXY_OP_ARC_3P).pt(1, 0).pt(0, 1).pt(-1, 0).i32(1).end();
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(0, 0).pt(1, 1).end();
  w.begin(PROXY_OP_TEXT).pt(5, 6).pt(0, 0, 1).pt(1, 0).dbl(2.5).dbl(1).dbl(0).str("Hi").end();
  w.begin(PROXY_OP_XLINE).pt(0, 0).pt(1, 1).end();
  w.begin(PROXY_OP_RAY).pt(2, 2).pt(3, 2).end();
  // Negative linetype indices are remapped: -1 reads back as 32767 and -2 as 32766, while 3 stays
  // 3. The layer command after them keeps its -1, so the mapping belongs to linetypes alone.
  w.begin(PROXY_OP_LINETYPE).i32(-1).end();
  w.begin(PROXY_OP_LINETYPE).i32(-2).end();
  w.begin(PROXY_OP_LINETYPE).i32(3).end();
  w.begin(PROXY_OP_LAYER).i32(-1).end();
  w.begin(PROXY_OP_FILL).i32(1).end();
  w.begin(PROXY_OP_LINETYPE_SCALE).dbl(0.5).end();
  w.begin(PROXY_OP_PLOT_STYLE).i32(1).i32(2).end();
  w.begin(PROXY_OP_TRUE_COLOR).bytes(3, 7).bytes(1).end();
  w.begin(PROXY_OP_POP_CLIP).end();
  w.begin(PROXY_OP_PUSH_MATRIX);
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, which gives the identity.
  for (int k = 0; k < 16; ++k) w.dbl(k % 5 == 0 ? 1.0 : 0.0);
  w.end();
  w.begin(PROXY_OP_PUSH_MATRIX_NORMAL).pt(0, 0, 1).bytes(8).end();
  w.begin(PROXY_OP_POP_MATRIX).end();
  BlobStream* s = open(w);
  ProxyCommand& c = c_;

  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_CIRCLE);
  EXPECT_EQ(c.points[0][2], 3.0);
  EXPECT_EQ(c.radius, 4.0);
  EXPECT_EQ(c.points[1][2], 1.0);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_CIRCLE_3P);
  EXPECT_EQ(c.points[2][0], -1.0);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_ARC);
  EXPECT_EQ(c.radius, 2.0);
  EXPECT_EQ(c.points[2][0], 1.0);
  EXPECT_EQ(c.sweep, -1.5);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_ARC_3P);
  EXPECT_EQ(c.arcKind, 1);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_POLYLINE);
  EXPECT_EQ(c.count, 2);
  // A polyline command delivers only its count and leaves the stream on the first point. The
  // caller fetches the points before asking for the next command.
  double p[3];
  ASSERT_EQ(proxyReadPoint3d(s, p), 1);
  ASSERT_EQ(proxyReadPoint3d(s, p), 1);
  EXPECT_EQ(p[1], 1.0);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_TEXT);
  EXPECT_STREQ(c.text, "Hi");
  EXPECT_EQ(c.height, 2.5);
  EXPECT_EQ(c.points[0][1], 6.0);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_XLINE);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_RAY);
  EXPECT_EQ(c.points[1][0], 3.0);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.value, 32767);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.value, 32766);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.value, 3);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_LAYER);
  EXPECT_EQ(c.value, -1);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_FILL);
  EXPECT_EQ(c.value, 1);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.real, 0.5);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.value, 1);
  EXPECT_EQ(c.value2, 2);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_TRUE_COLOR);
  EXPECT_EQ(c.trueColor[2], 7);
  // Three colour bytes are used and the fourth only fills the operand up to four, yet the position
  // must already be at the next command.
  EXPECT_EQ(blobReadOffset(s), c.next);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_POP_CLIP);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_PUSH_MATRIX);
  EXPECT_EQ(c.matrix[3][3], 1.0);
  EXPECT_EQ(c.matrix[0][1], 0.0);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_PUSH_MATRIX_NORMAL);
  EXPECT_EQ(blobReadOffset(s), c.next);
  ASSERT_EQ(proxyReadCommand(s, &c), 1);
  EXPECT_EQ(c.opcode, PROXY_OP_POP_MATRIX);
  EXPECT_EQ(proxyReadCommand(s, &c), 0);
}

TEST_F(ProxyStreamTest, PaddedStringLengths) {
  struct Case {
    const char* text;
    int16_t bytes;
  };
  // The returned length counts the terminator and rounds up to a multiple of 4: "ab" takes 3 bytes
  // and gives 4, "abcd" takes 5 and gives 8, and the empty string still takes 4. The 99 behind it
  // shows that the padding was consumed.
  for (Case k : {Case{"ab", 4}, Case{"abc", 4}, Case{"abcd", 8}, Case{"", 4}}) {
    SCOPED_TRACE(k.text);
    ProxyStreamWriter w;
    w.str(k.text).i32(99);
    BlobStream* s = open(w);
    char buf[16];
    EXPECT_EQ(proxyReadPaddedString(s, buf, sizeof buf), k.bytes);
    EXPECT_STREQ(buf, k.text);
    int32_t v = 0;
    ASSERT_EQ(proxyReadInt32(s, &v), 1);
    EXPECT_EQ(v, 99);
    closeStream();
  }
}

TEST_F(ProxyStreamTest, StringWithoutTerminatorStopsAtTheEnd) {
  ProxyStreamWriter w;
  w.raw("abcdefgh", 8);
  BlobStream* s = open(w);
  char buf[4];
  // Returns 0 for the missing terminator, but the buffer still receives what fits, three
  // characters and a closing zero.
  EXPECT_EQ(proxyReadPaddedString(s, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(blobReadOffset(s), blobTell(s));

  // In a TEXT command the stream ends there.
  ProxyStreamWriter t;
  t.begin(PROXY_OP_TEXT).pt(0, 0).pt(0, 0, 1).pt(1, 0).dbl(1).dbl(1).dbl(0).raw("abc", 3).end();
  closeStream();
  EXPECT_TRUE(opcodes(t).empty());
}

TEST_F(ProxyStreamTest, ShortArraysArePaddedToAnEvenCount) {
  // Three shorts occupy the space of four, so both counts consume 8 bytes and end at offset 16
  // after the stream head.
  for (int n : {3, 4}) {
    ProxyStreamWriter w;
    for (int i = 0; i < 4; ++i) w.i16(int16_t(i + 1));
    w.i32(77);
    BlobStream* s = open(w);
    int16_t v[4] = {};
    ASSERT_EQ(proxyReadShortArray(s, n, v), 1);
    EXPECT_EQ(v[n - 1], n);
    EXPECT_EQ(blobReadOffset(s), 16);
    closeStream();
  }
}

TEST_F(ProxyStreamTest, Text2SurplusIsConsumedAndLengthCuts) {
  ProxyStreamWriter w;
  // The number after the string is the count of characters to keep, so 5 turns "Hello world" into
  // "Hello". The 20 bytes of 0xEE at the end of the command belong to no field and must be skipped
  // by its size.
  w.begin(PROXY_OP_TEXT2).pt(1, 1).pt(0, 0, 1).pt(0, 1).str("Hello world").i32(5).i32(1);
  w.dbl(3).dbl(0.8).dbl(0.1).dbl(1).i32(0).i32(1).i32(0).i32(0).i32(1).str("romans.shx").str("").bytes(20, 0xEE);
  w.end();
  w.begin(PROXY_OP_TEXT2).pt(0, 0).pt(0, 0, 1).pt(1, 0).str("Long").i32(5000).i32(0);
  w.dbl(1).dbl(1).dbl(0).dbl(0).i32(0).i32(0).i32(0).i32(0).i32(0).str("").str("").end();
  w.begin(PROXY_OP_COLOR).i32(2).end();
  BlobStream* s = open(w);
  ASSERT_EQ(proxyReadCommand(s, &c_), 1);
  EXPECT_STREQ(c_.text, "Hello");
  EXPECT_EQ(c_.height, 3.0);
  EXPECT_EQ(c_.widthFactor, 0.8);
  EXPECT_EQ(c_.raw, 1);
  EXPECT_EQ(c_.upsideDown, 1);
  EXPECT_EQ(c_.overline, 1);
  EXPECT_STREQ(c_.font, "romans.shx");
  EXPECT_EQ(blobReadOffset(s), c_.next);
  ASSERT_EQ(proxyReadCommand(s, &c_), 1);
  EXPECT_STREQ(c_.text, "Long");  // a length beyond the buffer cuts nothing
  ASSERT_EQ(proxyReadCommand(s, &c_), 1);
  EXPECT_EQ(c_.opcode, PROXY_OP_COLOR);
  EXPECT_EQ(c_.value, 2);
}

TEST_F(ProxyStreamTest, PushClipBecomesSpatialFilterRecord) {
  for (int n : {2, 4}) {
    SCOPED_TRACE(n);
    ProxyStreamWriter w;
    w.begin(PROXY_OP_PUSH_CLIP).pt(0, 0, 1).pt(5, 5).i32(n);
    for (int i = 0; i < n; ++i) w.dbl(i).dbl(10 + i);
    for (int k = 0; k < 16; ++k) w.dbl(100 + k);  // first matrix
    for (int k = 0; k < 16; ++k) w.dbl(200 + k);  // second matrix
    w.i32(1).i32(0).dbl(1.5).dbl(-1.5).i32(0).end();
    BlobStream* s = open(w);
    ASSERT_EQ(proxyReadCommand(s, &c_), 1);
    const ObjSpatialFilter& f = c_.clip;
    EXPECT_EQ(f.pointCount, n);
    ASSERT_NE(f.points, nullptr);
    // Each clip point is two doubles, 16 bytes, and the count stays as stored, so two points give
    // 32 bytes and are not expanded to four corners.
    EXPECT_EQ(blobLength(f.points), n * 16);
    EXPECT_EQ(f.origin[0], 5.0);
    EXPECT_EQ(f.displayBoundary, 1);
    EXPECT_EQ(f.frontClip, 1);
    EXPECT_EQ(f.backClip, 0);
    EXPECT_EQ(f.frontDistance, 1.5);
    // The second stream matrix fills the first transform; the fourth column is dropped.
    EXPECT_EQ(f.inverseBlock[0], 200.0);
    // The matrices are transposed on the way in. Entry 1 is row 0, column 1, found at stream index
    // 4, hence 204. Entry 11 is row 2, column 3, found at stream index 14, hence 114.
    EXPECT_EQ(f.inverseBlock[1], 204.0);
    EXPECT_EQ(f.clipTransform[11], 114.0);
    EXPECT_EQ(blobReadOffset(s), c_.next);
    blobDestroy(c_.clip.points);
    c_.clip.points = nullptr;
    closeStream();
  }
}

// A grid of 3 by 4 vertices has 3*3 + 2*4 = 17 edges and 2*3 = 6 faces. These derived counts set
// the length of each optional array, so a wrong one would misread everything after it, including
// the final 55.
TEST_F(ProxyStreamTest, MeshCounts) {
  ProxyStreamWriter w;
  for (int i = 0; i < 12; ++i) w.pt(i % 4, i / 4);
  w.i32(0x41);  // edge colours and visibilities
  for (int e = 0; e < 17; ++e) w.i16(int16_t(e));
  // The 17 edge colours are an odd number of shorts, so one filler short follows them. The 6 face
  // colours need none.
  w.i16(0);
  for (int e = 0; e < 17; ++e) w.i32(e % 2);
  w.i32(0x01);  // face colours
  for (int f = 0; f < 6; ++f) w.i16(int16_t(10 + f));
  w.i32(0x400).i32(1);
  w.i32(55);
  BlobStream* s = open(w);
  blobSeek(s, 8);
  ProxyMesh m;
  ASSERT_EQ(proxyReadMesh(s, 3, 4, &m), 1);
  EXPECT_EQ(m.edgeCount, 17);
  EXPECT_EQ(m.faceCount, 6);
  EXPECT_EQ(m.vertices[3 * 11], 3.0);
  ASSERT_NE(m.edgeColours, nullptr);
  EXPECT_EQ(m.edgeColours[16], 16);
  ASSERT_NE(m.edgeVisibility, nullptr);
  EXPECT_EQ(m.edgeVisibility[1], 1);
  EXPECT_EQ(m.faceColours[5], 15);
  // An array whose flag bit is not set stays null, so users of a mesh must test the pointer first.
  EXPECT_EQ(m.faceVisibility, nullptr);
  int32_t tail = 0;
  ASSERT_EQ(proxyReadInt32(s, &tail), 1);
  EXPECT_EQ(tail, 55);
  proxyFreeMesh(&m);
}

TEST_F(ProxyStreamTest, MeshCountsBeyondLimitsAreRefused) {
  ProxyStreamWriter w;
  w.bytes(4096);
  BlobStream* s = open(w);
  ProxyMesh m;
  // Each call breaks a different limit. 32768 exceeds the row limit although its edge count would
  // fit, 300 by 300 gives 179400 edges, and 100 by 100 passes both but needs 240000 bytes of
  // vertices where 4096 exist.
  EXPECT_EQ(proxyReadMesh(s, 32768, 1, &m), 0);
  EXPECT_EQ(proxyReadMesh(s, 300, 300, &m), 0);  // E beyond 65535
  EXPECT_EQ(proxyReadMesh(s, 0, 5, &m), 0);
  EXPECT_EQ(proxyReadMesh(s, 100, 100, &m), 0);  // more vertices than the data holds
  EXPECT_EQ(m.vertices, nullptr);
}

TEST_F(ProxyStreamTest, ShellCounts) {
  ProxyStreamWriter w;
  for (int i = 0; i < 7; ++i) w.pt(i, i * i);
  w.i32(9);
  // A positive count opens a face and a negative one adds a hole to it. 4 and -3 therefore make
  // one face with 4 + 3 = 7 edges, and the list length of 9 includes the two counts.
  for (int v : {4, 0, 1, 2, 3, -3, 4, 5, 6}) w.i32(v);
  w.i32(0x40);
  for (int e = 0; e < 7; ++e) w.i32(e == 2 ? 0 : 1);
  w.i32(0).i32(0);
  BlobStream* s = open(w);
  blobSeek(s, 8);
  ProxyShell sh;
  ASSERT_EQ(proxyReadShell(s, 7, &sh), 1);
  EXPECT_EQ(sh.faceCount, 1);
  EXPECT_EQ(sh.edgeCount, 7);
  EXPECT_EQ(sh.listLength, 9);
  EXPECT_EQ(sh.edgeVisibility[2], 0);
  EXPECT_EQ(sh.faceColours, nullptr);
  EXPECT_EQ(blobReadOffset(s), blobTell(s));
  proxyFreeShell(&sh);
}

TEST_F(ProxyStreamTest, ShellWithGroupRunningPastTheListIsRefused) {
  // The first group of the list [n, 0, 1, 2] needs more entries than follow it.
  for (int32_t bad : {4, -9, INT32_MIN}) {
    ProxyStreamWriter w;
    for (int i = 0; i < 3; ++i) w.pt(i, 0);
    w.i32(4).i32(bad).i32(0).i32(1).i32(2);
    w.i32(0).i32(0).i32(0);
    BlobStream* s = open(w);
    blobSeek(s, 8);
    ProxyShell sh;
    EXPECT_EQ(proxyReadShell(s, 3, &sh), 0);
    EXPECT_EQ(sh.faceList, nullptr);
    closeStream();
  }
  ProxyStreamWriter w;
  w.bytes(64);
  BlobStream* s = open(w);
  ProxyShell sh;
  EXPECT_EQ(proxyReadShell(s, 32768, &sh), 0);
  EXPECT_EQ(proxyReadShell(s, -1, &sh), 0);
}

TEST_F(ProxyStreamTest, AllocationFailuresReportTheirCodes) {
  ProxyStreamWriter w;
  for (int i = 0; i < 4; ++i) w.pt(i, 0);
  w.i32(0).i32(0).i32(0);
  BlobStream* s = open(w);
  ProxyMesh m;
  // Armed only after the stream is open, so the failing allocation is the reader's own. Mesh and
  // shell report different codes, 250 and 252.
  hostTestFailAllocAfter(0);
  EXPECT_EQ(proxyReadMesh(s, 2, 2, &m), 0);
  hostTestFailAllocAfter(-1);
  EXPECT_EQ(gEngine->errorCode, 250);
  // The failed mesh read may have moved the position, so the shell starts again at the first
  // vertex.
  blobSeek(s, 8);
  ProxyShell sh;
  hostTestFailAllocAfter(0);
  EXPECT_EQ(proxyReadShell(s, 4, &sh), 0);
  hostTestFailAllocAfter(-1);
  EXPECT_EQ(gEngine->errorCode, 252);
}

TEST_F(ProxyStreamTest, TruncatedOperandsEndTheStream) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_CIRCLE).pt(1, 2, 3).dbl(4).pt(0, 0, 1).end();
  w.truncate(w.size() - 5);
  // The size now runs past the data.
  EXPECT_TRUE(opcodes(w).empty());

  ProxyStreamWriter p;
  // The count is checked against the command when it is read. Otherwise the caller would go on to
  // fetch 1000 points where 24 bytes exist.
  p.begin(PROXY_OP_POLYLINE).i32(1000).pt(0, 0).end();  // more points than the command holds
  closeStream();
  EXPECT_TRUE(opcodes(p).empty());
}

}  // namespace
