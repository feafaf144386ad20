/*
 * Checks a byte store that keeps its content in a list of fixed-size chunks, by writing known
 * bytes through one stream and reading them back through another. The fixture creates the stores
 * and destroys them after each test; its helpers write a whole pattern, read a whole store and
 * work out how full the chunks are. Write streams are closed before length, chunks or content are
 * looked at. The last test runs random operations on a store and on a plain vector and expects
 * both to agree.
 */
#include "engine/core/blob.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

// The fixture owns the blobs, so a test that stops at a failed ASSERT still has them destroyed.
// Streams are not tracked: whoever opens one closes it.
class BlobTest : public EngineTest {
 protected:
  // The engine session is a member of the base fixture and ends after TearDown, so it still exists
  // while the blobs are destroyed.
  void TearDown() override {
    for (MemBlob* b : blobs) blobDestroy(b);
    EngineTest::TearDown();
  }
  // A null from a failed creation is recorded too; blobDestroy accepts it and returns 0.
  MemBlob* make(int16_t chunkSize) {
    MemBlob* b = blobCreate(chunkSize);
    blobs.push_back(b);
    return b;
  }
  // Byte i is i * 31 + seed cut to eight bits: with seed 0 that is 0, 31, 62 and so on, and 279
  // becomes 23 at i = 9. As 31 is odd, 256 bytes in a row all differ. Another seed tells appended
  // bytes from older ones.
  static std::vector<uint8_t> pattern(size_t n, int seed = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + seed);
    return v;
  }
  // A failed ASSERT returns from this helper alone; the calling test records the failure and goes
  // on.
  static void writeAll(MemBlob* b, const std::vector<uint8_t>& bytes, bool append = false) {
    BlobStream* s = append ? blobOpenAppend(b) : blobOpenWrite(b);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(blobWrite(s, bytes.data(), int32_t(bytes.size())), 1);
    ASSERT_EQ(blobCloseWrite(s), 1);
  }
  static std::vector<uint8_t> readAll(MemBlob* b) {
    BlobStream* s = blobOpenRead(b);
    std::vector<uint8_t> out(size_t(blobLength(b)));
    // A read of zero bytes from an empty blob returns 0, not 1. The extra byte must then fail,
    // which shows that the data ends exactly at the reported length.
    EXPECT_EQ(blobRead(s, out.data(), int32_t(out.size())), out.empty() ? 0 : 1);
    uint8_t extra;
    EXPECT_EQ(blobReadByte(s, &extra), 0);
    blobClose(s);
    return out;
  }
  // Works the sizes out from the total length, taking each chunk as full until the bytes run out:
  // 10000 bytes at 4096 give 4096, 4096 and 1808. Too few chunks leave a remainder and fail, and a
  // surplus chunk is listed as 0.
  static std::vector<int32_t> chunkSizes(MemBlob* b) {
    std::vector<int32_t> sizes;
    int32_t left = b->length;
    for (DbListLink* n = dbListFirst(b->chunks); n; n = n->next) {
      int32_t s = left < b->chunkSize ? left : b->chunkSize;
      sizes.push_back(s);
      left -= s;
    }
    EXPECT_EQ(left, 0);
    return sizes;
  }
  // A test must not destroy a blob listed here, or TearDown would destroy it a second time.
  std::vector<MemBlob*> blobs;
};

TEST_F(BlobTest, ChunksFillAndAppendReopensTheLast) {
  MemBlob* b = make(4096);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->tag, BLOB_TAG);
  std::vector<uint8_t> first = pattern(10000);
  writeAll(b, first);
  EXPECT_EQ(blobLength(b), 10000);
  EXPECT_EQ(chunkSizes(b), (std::vector<int32_t>{4096, 4096, 1808}));
  EXPECT_EQ(readAll(b), first);

  std::vector<uint8_t> more = pattern(1000, 7);
  // The append has to go on in the partly filled third chunk, 1808 + 1000 = 2808, instead of
  // starting a fourth.
  writeAll(b, more, true);
  EXPECT_EQ(blobLength(b), 11000);
  EXPECT_EQ(chunkSizes(b), (std::vector<int32_t>{4096, 4096, 2808}));
  first.insert(first.end(), more.begin(), more.end());
  EXPECT_EQ(readAll(b), first);

  // An append that ends exactly on a chunk boundary, then one more.
  std::vector<uint8_t> fill = pattern(4096 - 2808, 3);
  // These 1288 bytes fill the third chunk completely, and no empty fourth chunk may be left
  // behind.
  writeAll(b, fill, true);
  EXPECT_EQ(chunkSizes(b), (std::vector<int32_t>{4096, 4096, 4096}));
  writeAll(b, pattern(1, 9), true);
  EXPECT_EQ(chunkSizes(b), (std::vector<int32_t>{4096, 4096, 4096, 1}));
}

TEST_F(BlobTest, AppendToBlobWrittenEmpty) {
  // Opening for write and closing at once leaves length 0 but a chunk list in place, a state that
  // append has to accept as its start.
  MemBlob* b = make(16);
  BlobStream* s = blobOpenWrite(b);
  ASSERT_EQ(blobCloseWrite(s), 1);
  EXPECT_EQ(blobLength(b), 0);
  ASSERT_NE(b->chunks, nullptr);
  std::vector<uint8_t> bytes = pattern(40);
  writeAll(b, bytes, true);
  EXPECT_EQ(readAll(b), bytes);
  EXPECT_EQ(chunkSizes(b), (std::vector<int32_t>{16, 16, 8}));
}

TEST_F(BlobTest, NeverWrittenBlob) {
  MemBlob* b = make(64);
  EXPECT_EQ(blobLength(b), 0);
  BlobStream* s = blobOpenRead(b);
  ASSERT_NE(s, nullptr);
  uint8_t c;
  int32_t i = 5;
  EXPECT_EQ(blobReadByte(s, &c), 0);
  EXPECT_EQ(blobReadInt(s, &i), 0);
  // A failed integer read stores 0 in its target, so the 5 set above must be gone.
  EXPECT_EQ(i, 0);
  // Position 0 is also the end of an empty blob, so seeking there is allowed, while 1 lies past
  // it.
  EXPECT_EQ(blobSeek(s, 0), 1);
  EXPECT_EQ(blobSeek(s, 1), 0);
  EXPECT_EQ(blobClose(s), 1);
  writeAll(b, pattern(3), true);  // append to a never-written blob starts it
  EXPECT_EQ(blobLength(b), 3);
}

TEST_F(BlobTest, ShortReadConsumesNothing) {
  MemBlob* b = make(4);
  writeAll(b, pattern(7));
  BlobStream* s = blobOpenRead(b);
  uint8_t buf[8];
  // A block read is all or nothing: 8 bytes are asked for, 7 exist, and the offset stays at 0.
  EXPECT_EQ(blobRead(s, buf, 8), 0);
  EXPECT_EQ(blobReadOffset(s), 0);
  int16_t sh = 99;
  EXPECT_EQ(blobRead(s, buf, 6), 1);
  // One byte is left, too few for a short. The failed read sets the target to 0 but must leave
  // that byte for the next read.
  EXPECT_EQ(blobReadShort(s, &sh), 0);
  EXPECT_EQ(sh, 0);
  EXPECT_EQ(blobReadByte(s, buf), 1);
  EXPECT_EQ(buf[0], pattern(7)[6]);
  blobClose(s);
}

TEST_F(BlobTest, SeeksLandOnTheRightByte) {
  MemBlob* b = make(4096);
  std::vector<uint8_t> bytes = pattern(10000);
  writeAll(b, bytes);
  BlobStream* s = blobOpenRead(b);
  // Covers both sides of the chunk boundaries at 4096 and 8192, a step back within a chunk (5000
  // to 4100), a jump back across chunks (9999 to 3) and the end.
  const int32_t offsets[] = {0, 1, 4095, 4096, 4097, 5000, 4100, 8191, 8192, 9999, 3, 10000};
  for (int32_t off : offsets) {
    ASSERT_EQ(blobSeek(s, off), 1) << off;
    EXPECT_EQ(blobReadOffset(s), off);
    uint8_t c;
    // Offset 10000 equals the length: the seek succeeds, but there is no byte to read.
    if (off < 10000) {
      ASSERT_EQ(blobReadByte(s, &c), 1) << off;
      EXPECT_EQ(c, bytes[size_t(off)]) << off;
    } else {
      EXPECT_EQ(blobReadByte(s, &c), 0);
    }
  }
  // A refused seek must not move the stream, which still stands at 10000 from the loop's last
  // entry.
  EXPECT_EQ(blobSeek(s, 10001), 0);
  EXPECT_EQ(blobSeek(s, -1), 0);
  EXPECT_EQ(blobTell(s), 10000);
  blobClose(s);
}

TEST_F(BlobTest, ValuesRoundTripAcrossSmallChunks) {
  // Chunks of 7 bytes are shorter than a double, so the values of 8 bytes or more are split
  // between chunks in both writing and reading.
  MemBlob* b = make(7);
  const DbHandle h = testHandle(0x0102030405060708ull);
  const double p2[2] = {1.5, -2.25};
  const double p3[3] = {3.0, 4.0e10, -5.5e-3};
  BlobStream* w = blobOpenWrite(b);
  int16_t sh = -1234;
  int32_t in = 0x12345678;
  ASSERT_EQ(blobWriteByte(w, 0xAB), 1);
  ASSERT_EQ(blobWriteShort(w, 0x7FFF), 1);
  ASSERT_EQ(blobWriteInt16(w, &sh), 1);
  ASSERT_EQ(blobWriteInt(w, -7), 1);
  ASSERT_EQ(blobWriteInt32(w, &in), 1);
  ASSERT_EQ(blobWriteDouble(w, 3.141592653589793), 1);
  ASSERT_EQ(blobWriteHandle(w, &h), 1);
  ASSERT_EQ(blobWritePoint2(w, p2), 1);
  ASSERT_EQ(blobWritePoint(w, p3), 1);
  ASSERT_EQ(blobWritePoint3(w, p3), 1);
  ASSERT_EQ(blobWriteCountedString(w, "Layer-0"), 1);
  ASSERT_EQ(blobWriteHandleChecked(w, &h), 1);
  // Values are stored without type marks or padding, 110 bytes in all. The string takes 9: a
  // two-byte count and seven characters, with no terminating zero.
  EXPECT_EQ(blobTell(w), 1 + 2 + 2 + 4 + 4 + 8 + 8 + 16 + 24 + 24 + 9 + 8);
  ASSERT_EQ(blobCloseWrite(w), 1);

  BlobStream* r = blobOpenRead(b);
  uint8_t by;
  int16_t s1, s2;
  int32_t i1, i2;
  double d;
  DbHandle h1, h2;
  double q2[2], q3[3], q4[3];
  char text[16];
  ASSERT_EQ(blobReadByte(r, &by), 1);
  ASSERT_EQ(blobReadShort(r, &s1), 1);
  ASSERT_EQ(blobReadInt16(r, &s2), 1);
  ASSERT_EQ(blobReadInt(r, &i1), 1);
  ASSERT_EQ(blobReadInt32(r, &i2), 1);
  ASSERT_EQ(blobReadDouble(r, &d), 1);
  ASSERT_EQ(blobReadHandle(r, &h1), 1);
  ASSERT_EQ(blobReadPoint2(r, q2), 1);
  ASSERT_EQ(blobReadPoint(r, q3), 1);
  ASSERT_EQ(blobReadPoint3(r, q4), 1);
  // The limit leaves out the terminating zero that the read adds, hence 15 for a buffer of 16.
  ASSERT_EQ(blobReadCountedString(r, text, 15), 1);
  ASSERT_EQ(blobReadHandleChecked(r, &h2), 1);
  EXPECT_EQ(by, 0xAB);
  EXPECT_EQ(s1, 0x7FFF);
  EXPECT_EQ(s2, -1234);
  EXPECT_EQ(i1, -7);
  EXPECT_EQ(i2, 0x12345678);
  EXPECT_EQ(d, 3.141592653589793);
  EXPECT_EQ(dbHandleCompare(h1, h), 0);
  EXPECT_EQ(dbHandleCompare(h2, h), 0);
  EXPECT_EQ(q2[0], 1.5);
  EXPECT_EQ(q2[1], -2.25);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(q3[i], p3[i]);
    EXPECT_EQ(q4[i], p3[i]);
  }
  EXPECT_STREQ(text, "Layer-0");
  EXPECT_EQ(blobReadByte(r, &by), 0);
  blobClose(r);
}

// Runs of reals read back whole however the chunks cut them, and a run longer than what is left
// fails.
TEST_F(BlobTest, RunsOfRealsReadBackAcrossEveryChunkSize) {
  // Sizes 8 and 24 are multiples of a double, so there only the leading byte splits the reals.
  // With 7 and 33 the cut moves from real to real, and at 512 all 321 bytes fit in one chunk.
  for (int16_t chunk : {int16_t(7), int16_t(8), int16_t(24), int16_t(33), int16_t(512)}) {
    SCOPED_TRACE(chunk);
    MemBlob* b = make(chunk);
    BlobStream* w = blobOpenWrite(b);
    ASSERT_EQ(blobWriteByte(w, 0x5A), 1);  // puts every later real off the chunk grid
    std::vector<double> values;
    for (int i = 0; i < 40; ++i) values.push_back(i * 1.25 - 7.0 / (i + 1));
    for (double v : values) ASSERT_EQ(blobWriteDouble(w, v), 1);
    ASSERT_EQ(blobCloseWrite(w), 1);

    BlobStream* r = blobOpenRead(b);
    uint8_t by = 0;
    ASSERT_EQ(blobReadByte(r, &by), 1);
    std::vector<double> back(values.size(), 0.0);
    size_t at = 0;
    // The runs take 36 of the 40 values, which leaves four for the run of five that must fail.
    for (int32_t run : {1, 4, 3, 16, 12}) {
      ASSERT_EQ(blobReadDoubles(r, back.data() + at, run), 1);
      at += size_t(run);
    }
    ASSERT_EQ(at, 36u);
    double rest[5];
    // Unlike blobRead, which takes nothing when too little is left, this call delivers the four
    // whole reals and moves past them.
    EXPECT_EQ(blobReadDoubles(r, rest, 5), 0);
    EXPECT_EQ(blobReadOffset(r), 1 + 8 * 40);  // the failed run stops after the reals it found
    for (size_t i = 0; i < at; ++i) EXPECT_EQ(back[i], values[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rest[i], values[36 + size_t(i)]) << i;
    blobClose(r);
  }
}

TEST_F(BlobTest, EncodingsAreLittleEndian) {
  MemBlob* b = make(64);
  BlobStream* w = blobOpenWrite(b);
  blobWriteInt(w, 0x01020304);
  blobWriteCountedString(w, "ACAD");
  DbHandle h = testHandle(0x1122);
  blobWriteHandle(w, &h);
  blobCloseWrite(w);
  // Checked byte by byte, because a round trip would not notice a changed order. The integer and
  // the string's count are stored low byte first, but the handle high byte first, so 0x1122 ends
  // in 0x11, 0x22.
  std::vector<uint8_t> expect = {4, 3, 2, 1, 0x04, 0x00, 'A', 'C', 'A', 'D', 0, 0, 0, 0, 0, 0, 0x11, 0x22};
  EXPECT_EQ(readAll(b), expect);
}

TEST_F(BlobTest, CountedStringLimits) {
  MemBlob* b = make(1024);
  BlobStream* w = blobOpenWrite(b);
  // The count is a signed 16-bit number, so 32767 characters are the most it can hold. One more is
  // refused before anything is written.
  std::string longText(32768, 'x');
  EXPECT_EQ(blobWriteCountedString(w, longText.c_str()), 0);
  EXPECT_EQ(blobTell(w), 0);
  longText.pop_back();
  EXPECT_EQ(blobWriteCountedString(w, longText.c_str()), 1);
  EXPECT_EQ(blobWriteCountedString(w, "toolong"), 1);
  blobCloseWrite(w);

  // The hook's lambda captures nothing and reaches this variable because it is static. It would
  // keep its value if the test were repeated, hence the reset.
  static int hookCode;
  hookCode = 0;
  gEngine->outOfMemoryHook = [](int code) { hookCode = code; };
  BlobStream* r = blobOpenRead(b);
  std::vector<char> big(32768);
  EXPECT_EQ(blobReadCountedString(r, big.data(), 32767), 1);
  EXPECT_EQ(std::string(big.data()), longText);
  char small[4];
  // Seven characters do not fit the three allowed, and the read reports this through the
  // out-of-memory hook with code 5.
  EXPECT_EQ(blobReadCountedString(r, small, 3), 0);
  EXPECT_EQ(hookCode, 5);
  blobClose(r);
}

TEST_F(BlobTest, ReadLineCases) {
  // The capacity includes the terminating zero, so 4 yields "ABC" and leaves the rest for the next
  // call. The flag is 1 if a line end was met, and the result is the characters stored plus one
  // for that line end. Two line-end characters in a row, even two alike, count as one end.
  const struct {
    std::string data;
    int16_t capacity;
    std::string line;
    int16_t flag, result;
    std::string rest;
  } cases[] = {
      {"AB\r\nC", 100, "AB", 1, 3, "C"},     {"AB\n\nC", 100, "AB", 1, 3, "C"},   {"AB\n\rC", 100, "AB", 1, 3, "C"},
      {"AB\r\rC", 100, "AB", 1, 3, "C"},     {"AB\nC\n", 100, "AB", 1, 3, "C\n"}, {"XY", 100, "XY", 0, 2, ""},
      {"ABCDEF\n", 4, "ABC", 0, 3, "DEF\n"}, {"\n", 100, "", 1, 1, ""},
  };
  for (const auto& c : cases) {
    MemBlob* b = make(3);  // lines cross chunk boundaries
    writeAll(b, std::vector<uint8_t>(c.data.begin(), c.data.end()));
    BlobStream* r = blobOpenRead(b);
    char buf[128];
    // With the buffer full of '#', a missing terminating zero shows in the comparison.
    std::memset(buf, '#', sizeof buf);
    int16_t flag = -1;
    EXPECT_EQ(blobReadLine(r, buf, c.capacity, &flag), c.result) << c.data;
    EXPECT_EQ(std::string(buf), c.line) << c.data;
    EXPECT_EQ(flag, c.flag) << c.data;
    std::string rest;
    uint8_t ch;
    while (blobReadByte(r, &ch)) rest += char(ch);
    EXPECT_EQ(rest, c.rest) << c.data;
    EXPECT_EQ(blobReadLine(r, buf, c.capacity, &flag), 0);
    EXPECT_EQ(flag, 0);
    blobClose(r);
  }
}

TEST_F(BlobTest, UnreadByteGivesTheByteBack) {
  MemBlob* b = make(2);
  writeAll(b, {1, 2, 3});
  BlobStream* r = blobOpenRead(b);
  uint8_t c;
  ASSERT_EQ(blobReadByte(r, &c), 1);
  ASSERT_EQ(blobReadByte(r, &c), 1);
  ASSERT_EQ(blobReadByte(r, &c), 1);  // from the second chunk
  // The byte was the first of the second chunk, so giving it back puts the offset at 2, right on
  // the boundary.
  EXPECT_EQ(blobUnreadByte(r, c), 1);
  EXPECT_EQ(blobReadOffset(r), 2);
  ASSERT_EQ(blobReadByte(r, &c), 1);
  EXPECT_EQ(c, 3);
  blobRewind(r);
  EXPECT_EQ(blobUnreadByte(r, 9), 0);  // nothing read yet
  blobClose(r);
}

TEST_F(BlobTest, PatchChecksItsBounds) {
  MemBlob* b = make(4);
  writeAll(b, pattern(10));
  const uint8_t patch[4] = {0xF0, 0xF1, 0xF2, 0xF3};
  // A patch overwrites in place and cannot lengthen the blob: 7 + 4 = 11 is refused for 10 bytes,
  // while 6 + 4 = 10 is accepted.
  EXPECT_EQ(blobPatch(b, 2, patch, 4), 1);  // crosses a chunk boundary
  EXPECT_EQ(blobPatch(b, 7, patch, 4), 0);  // past the end
  EXPECT_EQ(blobPatch(b, -1, patch, 1), 0);
  EXPECT_EQ(blobPatch(b, 6, patch, -1), 0);
  EXPECT_EQ(blobPatch(nullptr, 0, patch, 1), 0);
  std::vector<uint8_t> expect = pattern(10);
  std::copy(patch, patch + 4, expect.begin() + 2);
  EXPECT_EQ(readAll(b), expect);
  EXPECT_EQ(blobPatch(b, 6, patch, 4), 1);  // ends exactly at the end
}

TEST_F(BlobTest, NullsAndFailures) {
  EXPECT_EQ(blobDestroy(nullptr), 0);
  EXPECT_EQ(blobLength(nullptr), 0);
  EXPECT_EQ(blobClose(nullptr), 0);
  DbHandle h{};
  // The checked handle calls leave different codes for a null stream: 162 for reading, 163 for
  // writing.
  EXPECT_EQ(blobReadHandleChecked(nullptr, &h), 0);
  EXPECT_EQ(gEngine->errorCode, 162);
  EXPECT_EQ(blobWriteHandleChecked(nullptr, &h), 0);
  EXPECT_EQ(gEngine->errorCode, 163);
  EXPECT_EQ(blobCreate(0), nullptr);

  MemBlob* b = make(8);
  // The argument is how many allocations still succeed: 0 fails the next one, and -1 ends the
  // failures.
  hostTestFailAllocAfter(0);
  EXPECT_EQ(blobOpenWrite(b), nullptr);
  EXPECT_EQ(gEngine->errorCode, 210);
  EXPECT_EQ(blobCreate(8), nullptr);
  hostTestFailAllocAfter(-1);

  // A full chunk that cannot be stored fails the write.
  BlobStream* w = blobOpenWrite(b);
  // Set only after the stream is open, so that storing the chunk is what fails.
  hostTestFailAllocAfter(0);
  EXPECT_EQ(blobWrite(w, pattern(8).data(), 8), 0);
  EXPECT_EQ(gEngine->errorCode, 222);
  hostTestFailAllocAfter(-1);
  // The bytes of the failed write are not lost: with allocation working again, the close stores
  // them and the length becomes 8.
  EXPECT_EQ(blobCloseWrite(w), 1);
  EXPECT_EQ(blobLength(b), 8);
}

TEST_F(BlobTest, CopyFromFileFailsWithoutAFile) {
  MemBlob* b = make(8);
  BlobStream* w = blobOpenWrite(b);
  // The bare engine state has no data file to copy from, yet a count of 0 succeeds because nothing
  // has to be read.
  EXPECT_EQ(blobCopyFromFile(w, 10), 0);
  EXPECT_EQ(blobCopyFromFile(w, 0), 1);
  blobCloseWrite(w);
}

TEST_F(BlobTest, RewritingDiscardsOldContent) {
  MemBlob* b = make(8);
  writeAll(b, pattern(30));
  writeAll(b, pattern(5, 1));
  EXPECT_EQ(readAll(b), pattern(5, 1));
  // The first 30 bytes took four chunks of 8. A count of 1 shows that the old chunks are gone, not
  // just hidden by a shorter length.
  EXPECT_EQ(dbListCount(b->chunks), 1);
}

}  // namespace

namespace {

// Random appends, rewrites, seeks and reads against a byte vector, for several chunk sizes.
TEST_F(BlobTest, RandomisedAgainstAVector) {
  // The fixed seed repeats the same steps in each run, so a failure can be reproduced.
  std::mt19937 rng(1216);
  for (int16_t chunk : {int16_t(1), int16_t(3), int16_t(64), int16_t(4096)}) {
    MemBlob* b = make(chunk);
    std::vector<uint8_t> model;
    for (int round = 0; round < 60; ++round) {
      // 0 rewrites, 1 appends, and 2 and 3 both read.
      int action = int(rng() % 4);
      if (action == 0 || action == 1) {
        bool append = action == 1;
        if (!append) model.clear();
        BlobStream* w = append ? blobOpenAppend(b) : blobOpenWrite(b);
        ASSERT_NE(w, nullptr);
        int pieces = int(rng() % 5);
        for (int p = 0; p < pieces; ++p) {
          // The size can be 0, which must also count as a successful write.
          std::vector<uint8_t> bytes(rng() % 700);
          for (auto& c : bytes) c = uint8_t(rng());
          ASSERT_EQ(blobWrite(w, bytes.data(), int32_t(bytes.size())), 1);
          model.insert(model.end(), bytes.begin(), bytes.end());
          ASSERT_EQ(blobWriteByte(w, uint8_t(p)), 1);
          model.push_back(uint8_t(p));
        }
        EXPECT_EQ(blobTell(w), int32_t(model.size()));
        ASSERT_EQ(blobCloseWrite(w), 1);
        ASSERT_EQ(blobLength(b), int32_t(model.size()));
      } else {
        BlobStream* r = blobOpenRead(b);
        for (int k = 0; k < 10; ++k) {
          // The + 1 makes the end itself a possible target.
          int32_t off = model.empty() ? 0 : int32_t(rng() % (model.size() + 1));
          ASSERT_EQ(blobSeek(r, off), 1);
          int32_t n = int32_t(rng() % 300);
          std::vector<uint8_t> got(size_t(n) + 1);
          int16_t ok = blobRead(r, got.data(), n);
          // At the end even a read of 0 bytes fails, so that case needs its own test; elsewhere 0
          // bytes succeed.
          if (off == int32_t(model.size()) || off + n > int32_t(model.size())) {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(blobReadOffset(r), off);
          } else {
            ASSERT_EQ(ok, 1);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + off)) << chunk << " " << off;
          }
        }
        blobClose(r);
      }
    }
    EXPECT_EQ(readAll(b), model) << chunk;
  }
}

}  // namespace
