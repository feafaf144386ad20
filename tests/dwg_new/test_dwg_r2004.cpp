// The paged container of DWG 2004 and later: compression, checksums, damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dwg/dwg_r2004.h"
#include "platform/dwg/dwg_r2007.h"
#include "platform/dwg/readers.h"
#include "tests/dwg_new/page_streams.h"
#include "tests/support/tag_util.h"
#include "tests/support/xorshift.h"

using namespace rvx::dwg;

namespace {

Expand expand(const std::vector<uint8_t>& in, size_t room) { return expandWith(dwgDecompress2004, in, room); }

TEST(DwgR2004Compression, DecodesLiteralsAndBackReferences) {
  // Literal run, an overlapping short copy with two literals, then a two-byte-offset copy.
  auto in = bytes({0x01, 'A', 'B', 'C', 'D', 0x7E, 0x00, 'X', 'Y', 0x21, 0x2C, 0x00, 0x11});
  Expand e = expand(in, 64);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.text, "ABCDABCDABXYABC");
}

TEST(DwgR2004Compression, LongLiteralRunCountsThroughZeroBytes) {
  // 00 then 02: 2 + 0x0F + 3 = 20 literals.
  std::vector<uint8_t> in = {0x00, 0x02};
  for (int k = 0; k < 20; ++k) in.push_back(uint8_t('a' + k));
  in.push_back(0x11);
  Expand e = expand(in, 64);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.text, "abcdefghijklmnopqrst");
}

TEST(DwgR2004Compression, BackReferencesOfEveryReachCopyTheirSource) {
  // Twenty literals, then one copy of `count` bytes from `distance` back: the expected text is
  // built a byte at a time here, so a copy that reaches into its own output repeats its pattern.
  struct Case {
    size_t distance, count;
  };
  const Case cases[] = {{1, 17},  {3, 10},  {7, 20},  {8, 8},  {8, 19}, {9, 3},
                        {12, 31}, {16, 33}, {20, 20}, {20, 7}, {5, 5},  {13, 26}};
  const std::string lits = "abcdefghijklmnopqrst";
  for (const Case& c : cases) {
    std::vector<uint8_t> in;
    in.push_back(0x00);  // with the next byte: 2 + 0x0F + 3 = 20 literals
    in.push_back(0x02);
    for (char ch : lits) in.push_back(uint8_t(ch));
    in.push_back(uint8_t(0x20 | (c.count - 2)));
    in.push_back(uint8_t(((c.distance - 1) << 2) & 0xFF));
    in.push_back(uint8_t((c.distance - 1) >> 6));
    in.push_back(0x11);
    std::string want = lits;
    for (size_t k = 0; k < c.count; ++k) want.push_back(want[want.size() - c.distance]);
    // Bytes past the expansion are left as they were.
    std::vector<uint8_t> out(want.size() + 16, 0xEE);
    size_t got = 0;
    ASSERT_TRUE(dwgDecompress2004(in.data(), in.size(), out.data(), out.size(), &got)) << c.distance << " " << c.count;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), got), want) << c.distance << " " << c.count;
    for (size_t k = got; k < out.size(); ++k) EXPECT_EQ(out[k], 0xEE) << c.distance << " " << c.count;
  }
}

TEST(DwgR2004Compression, StreamsOfEveryRunLengthExpandAsCopiedByteByByte) {
  // Streams made here of literal runs (1-273 bytes) and copies (3-288 bytes, from 1 byte back
  // to the start of the output): the expected text is built a byte at a time alongside, and
  // the bytes after the expansion must stay as they were.
  std::mt19937 rng(2004);
  auto pick = [&](size_t lo, size_t hi) { return lo + rng() % (hi - lo + 1); };
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> in;
    std::string want;
    auto literals = [&](size_t n) {
      for (size_t k = 0; k < n; ++k) {
        char c = char('A' + rng() % 26);
        in.push_back(uint8_t(c));
        want.push_back(c);
      }
    };
    // A run of 4 or more literals where an opcode may start one.
    auto literalRun = [&](size_t n) {
      if (n <= 18) {
        in.push_back(uint8_t(n - 3));
      } else {
        in.push_back(0x00);
        in.push_back(uint8_t(n - 18));
      }
      literals(n);
    };
    literalRun(pick(4, 40));
    int steps = int(pick(1, 30));
    for (int step = 0; step < steps; ++step) {
      size_t count = rng() % 4 == 0 ? pick(34, 288) : pick(3, 33);
      size_t distance = rng() % 3 == 0 ? pick(1, 16) : pick(1, std::min<size_t>(want.size(), 16384));
      distance = std::min(distance, want.size());
      size_t lits = step + 1 < steps ? rng() % 4 : 0;
      if (count <= 33) {
        in.push_back(uint8_t(0x20 | (count - 2)));
      } else {
        in.push_back(0x20);
        in.push_back(uint8_t(count - 0x21));
      }
      in.push_back(uint8_t((((distance - 1) << 2) & 0xFF) | lits));
      in.push_back(uint8_t((distance - 1) >> 6));
      for (size_t k = 0; k < count; ++k) want.push_back(want[want.size() - distance]);
      literals(lits);
      if (lits == 0 && step + 1 < steps && rng() % 2) literalRun(pick(4, 273));
    }
    in.push_back(0x11);
    std::vector<uint8_t> out(want.size() + 24, 0xEE);
    size_t got = 0;
    ASSERT_TRUE(dwgDecompress2004(in.data(), in.size(), out.data(), out.size(), &got)) << round;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), got), want) << round;
    for (size_t k = got; k < out.size(); ++k) ASSERT_EQ(out[k], 0xEE) << round << " " << k;
  }
}

TEST(DwgR2004Compression, MalformedStreamsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    size_t room;
  };
  const Case cases[] = {
      {"copy from before the start", bytes({0x01, 'A', 'B', 'C', 'D', 0x7E, 0x05, 0x11}), 64},
      {"literals past the input", bytes({0x05, 'A', 'B'}), 64},
      {"output too small", bytes({0x01, 'A', 'B', 'C', 'D', 0x7E, 0x00, 'X', 'Y', 0x11}), 6},
      {"opcode that cannot follow a copy", bytes({0x01, 'A', 'B', 'C', 'D', 0x7C, 0x00, 0x05, 0x11}), 64},
      {"long count that never ends", bytes({0x01, 'A', 'B', 'C', 'D', 0x20, 0x00, 0x00, 0x00}), 64},
  };
  for (const Case& c : cases) EXPECT_FALSE(expand(c.in, c.room).ok) << c.what;
}

TEST(DwgR2004Checksums, MatchHandComputedValues) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // s1 = 97 + 98 + 99 = 0x126; s2 = 97 + 195 + 294 = 0x24A.
  EXPECT_EQ(dwgPageChecksum(0, abc, 3), 0x024A0126u);
  // The seed carries both halves on: s1 = 2 + 294, s2 = 1 + 99 + 197 + 296.
  EXPECT_EQ(dwgPageChecksum(0x00010002, abc, 3), 0x02510128u);
  const char* check = "123456789";
  EXPECT_EQ(dwgCrc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
}

// The page checksum as its definition reads: each byte added to s1, s1 added to s2, both taken
// modulo 65521; an empty run gives the seed back as it is.
TEST(DwgR2004Checksums, EveryLengthAndSeedSumsAsByteByByte) {
  XorShift64 next(0x853C49E6748FEA9Bull);
  std::vector<uint8_t> buf(20000);
  for (uint8_t& b : buf) b = uint8_t(next());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (size_t n : {5551, 5552, 5553, 5560, 11104, 11105, 19999, 20000}) lengths.push_back(n);
  for (int k = 0; k < 40; ++k) lengths.push_back(size_t(next() % 20001));
  for (size_t n : lengths)
    for (uint32_t seed : {0u, 0x00010002u, 0xFFFFFFFFu, 0xFFF0FFF0u, uint32_t(next())}) {
      for (size_t from : {size_t(0), size_t(3)}) {
        if (from + n > buf.size()) continue;
        uint32_t want = seed;
        if (n) {
          uint64_t s1 = seed & 0xFFFF, s2 = seed >> 16;
          for (size_t k = 0; k < n; ++k) {
            s1 = (s1 + buf[from + k]) % 65521;
            s2 = (s2 + s1) % 65521;
          }
          want = uint32_t(s2 << 16 | s1);
        }
        EXPECT_EQ(dwgPageChecksum(seed, buf.data() + from, n), want) << "length " << n << " seed " << seed;
      }
    }
  // All bytes 255 over the longest run summed before reducing.
  std::vector<uint8_t> full(3 * 5552 + 7, 0xFF);
  uint64_t s1 = 0xFFFF, s2 = 0xFFFF;
  for (uint8_t b : full) {
    s1 = (s1 + b) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  EXPECT_EQ(dwgPageChecksum(0xFFFFFFFFu, full.data(), full.size()), uint32_t(s2 << 16 | s1));
}

// A data page as the format notes lay it out: eight words masked with 0x4164536B ^ its address
// (type, section, stored size, -, start low/high, header sum, data sum), then its stored bytes.
std::vector<uint8_t> dataPage(uint32_t section, uint64_t start, const std::vector<uint8_t>& stored) {
  uint32_t w[8] = {0x4163043Bu, section, uint32_t(stored.size()), 0, uint32_t(start), uint32_t(start >> 32), 0, 0};
  w[7] = dwgPageChecksum(0, stored.data(), stored.size());
  uint8_t hdr[32];
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 4; ++j) hdr[4 * k + j] = uint8_t(w[k] >> (8 * j));
  w[6] = dwgPageChecksum(w[7], hdr, 32);
  std::vector<uint8_t> page(32);
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 4; ++j) page[4 * k + j] = uint8_t((w[k] ^ 0x4164536Bu) >> (8 * j));
  page.insert(page.end(), stored.begin(), stored.end());
  return page;
}

TEST(DwgR2004Pages, ALastPageTakesOnlyWhatItExpandsToAndTheRestOfItsRoomIsClear) {
  // The section's last 12 bytes come from a page of up to 64 that expands to 10 bytes (four
  // literals, then six copied from four back);
  // the scratch room holds an earlier page's bytes and the section bytes of an earlier read.
  auto stored = bytes({0x01, 'A', 'B', 'C', 'D', 0x7C, 0x00, 0x11});
  std::vector<uint8_t> file = dataPage(7, 20, stored);
  std::vector<uint8_t> buf(32, 0x55), scratch(64, 0xAA);
  ASSERT_TRUE(dwg2004LoadPage(file.data(), file.size(), 0, 7, 0, 20, 64, true, buf, scratch));
  std::string want = std::string(20, '\x55') + "ABCDABCDAB" + std::string(2, '\0');
  EXPECT_EQ(std::string(buf.begin(), buf.end()), want);
  // A page that fills its room whole, through the same scratch.
  auto longer = bytes({0x00, 0x02, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j',
                       'k',  'l',  'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 0x11});
  file = dataPage(7, 20, longer);
  ASSERT_TRUE(dwg2004LoadPage(file.data(), file.size(), 0, 7, 0, 20, 64, true, buf, scratch));
  EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(20, '\x55') + "abcdefghijkl");
  // And the short page again: nothing of the longer one stays.
  file = dataPage(7, 20, stored);
  ASSERT_TRUE(dwg2004LoadPage(file.data(), file.size(), 0, 7, 0, 20, 64, true, buf, scratch));
  EXPECT_EQ(std::string(buf.begin(), buf.end()), want);
}

uint32_t rl(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | uint8_t(b[at + size_t(k)]);
  return v;
}

// File offsets of the data pages (their masked headers decode to the data page type).
std::vector<size_t> dataPages(const std::string& b) {
  std::vector<size_t> pages;
  for (size_t a = 0x100; a + 32 <= b.size(); a += 0x20)
    if ((rl(b, a) ^ 0x4164536Bu ^ uint32_t(a)) == 0x4163043Bu) pages.push_back(a);
  return pages;
}

struct Decoded {
  TagError err = TagError::None;
  DwgDecodeStats stats;
  Collected tags;
};

Decoded decode(const std::string& b, bool tolerant) {
  Decoded d;
  DwgDecodeOptions opt;
  opt.tolerant = tolerant;
  opt.stats = &d.stats;
  auto src = makeDwgSourceEx(reinterpret_cast<const uint8_t*>(b.data()), b.size(), opt, &d.err);
  if (src) d.tags = collect(src.get());
  return d;
}

int count(const Collected& c, const char* kind) {
  int n = 0;
  for (const OwnedTag& t : c.tags) n += t.code == 0 && t.str == kind;
  return n;
}

TEST(DwgR2004Damage, BrokenHeaderAndSecurityFlagsFailWithTheirCode) {
  std::string good = corpusFile("dwg/R2004_AC1018/ngw_line_2004.dwg");
  if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  struct Case {
    const char* what;
    size_t at;
    uint8_t flip;
    TagError expect;
  };
  const Case cases[] = {
      {"encrypted header id", 0x80, 0xFF, TagError::BadFileHeader},
      {"password-protected data", 0x18, 0x01, TagError::UnsupportedVersion},
      {"page map address", 0x80 + 0x55, 0x5A, TagError::BadFileHeader},
  };
  for (const Case& c : cases) {
    std::string b = good;
    b[c.at] = char(uint8_t(b[c.at]) ^ c.flip);
    Decoded d = decode(b, false);
    EXPECT_EQ(d.err, c.expect) << c.what;
    EXPECT_TRUE(d.tags.tags.empty()) << c.what;
  }
}

TEST(DwgR2004Damage, TolerantReadFindsAPageMapWhoseAddressIsBroken) {
  std::string good = corpusFile("dwg/R2004_AC1018/ngw_line_2004.dwg");
  if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::string b = good;
  b[0x80 + 0x55] = char(uint8_t(b[0x80 + 0x55]) ^ 0x5A);
  Decoded d = decode(b, true);
  ASSERT_EQ(d.err, TagError::None);
  EXPECT_EQ(count(d.tags, "LINE"), 1);
  EXPECT_GT(d.stats.failedChecks, 0u);  // the header CRC, and the address itself
}

TEST(DwgR2004Damage, DamagedPageFailsStrictAndIsSkippedTolerant) {
  std::string good = corpusFile("dwg/R2004_AC1018/example_2004.dwg");
  if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Decoded whole = decode(good, false);
  ASSERT_EQ(whole.err, TagError::None);
  std::vector<size_t> pages = dataPages(good);
  ASSERT_GT(pages.size(), 4u);
  int damagedButBuilt = 0;
  for (size_t a : pages) {
    std::string b = good;
    b[a + 40] = char(b[a + 40] ^ 0x5A);  // inside the page's stored data
    Decoded strict = decode(b, false);
    if (strict.err == TagError::None) {
      // A page of a section a drawing does not need (preview, summary): the same tags.
      EXPECT_EQ(strict.tags.tags.size(), whole.tags.tags.size()) << "page at " << a;
      ++damagedButBuilt;
      continue;
    }
    EXPECT_EQ(strict.err, TagError::BadSection) << "page at " << a;
    Decoded loose = decode(b, true);
    if (loose.err != TagError::None) continue;
    EXPECT_EQ(loose.stats.skippedPages, 1u) << "page at " << a;
    EXPECT_TRUE(loose.tags.sawEof);
    EXPECT_LE(count(loose.tags, "LINE"), count(whole.tags, "LINE"));
    ++damagedButBuilt;
  }
  // Losing one page of objects or of the small sections still leaves a drawing.
  EXPECT_GE(damagedButBuilt, int(pages.size()) - 1);
}

TEST(DwgR2004Damage, TolerantReadFindsTheTablesWithoutHeaderVariables) {
  std::string good = corpusFile("dwg/R2004_AC1018/ngw_line_2004.dwg");
  if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Decoded whole = decode(good, false);
  ASSERT_EQ(whole.err, TagError::None);
  // The first data page is the header variables in this file; breaking it loses them.
  std::vector<size_t> pages = dataPages(good);
  int matched = 0;
  for (size_t a : pages) {
    std::string b = good;
    b[a + 40] = char(b[a + 40] ^ 0x5A);
    Decoded loose = decode(b, true);
    if (loose.err != TagError::None || loose.stats.skippedSections == 0) continue;
    EXPECT_EQ(count(loose.tags, "LINE"), 1);
    EXPECT_EQ(count(loose.tags, "LAYER"), count(whole.tags, "LAYER"));
    EXPECT_EQ(count(loose.tags, "BLOCK"), count(whole.tags, "BLOCK"));
    ++matched;
  }
  EXPECT_GE(matched, 1);
}

TEST(DwgR2004Damage, TruncatedFilesFailCleanly) {
  std::string good = corpusFile("dwg/R2004_AC1018/Leader.dwg");
  if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  for (size_t n : {size_t(0x20), size_t(0x100), good.size() / 4, good.size() / 2, good.size() - 0x200}) {
    for (bool tolerant : {false, true}) {
      Decoded d = decode(good.substr(0, n), tolerant);
      // The maps sit at the end of the file: without them nothing can be located.
      EXPECT_NE(d.err, TagError::None) << n << (tolerant ? " tolerant" : "");
    }
  }
}

TEST(DwgR2004Container, GivesTheLogicalSections) {
  std::string good = corpusFile("dwg/R2004_AC1018/example_2004.dwg");
  if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  DwgContainer box;
  TagError err = TagError::None;
  uint64_t pos = 0;
  ASSERT_TRUE(
      readDwgContainer2004(reinterpret_cast<const uint8_t*>(good.data()), good.size(), false, &box, &err, &pos));
  EXPECT_EQ(box.warnings, 0u);  // header CRC and every page checksum hold
  EXPECT_EQ(box.skippedPages, 0u);
  // Header and classes start with their sentinels; the objects with 0x0DCA.
  const uint8_t vars[4] = {0xCF, 0x7B, 0x1F, 0x23}, classes[4] = {0x8D, 0xA1, 0xC4, 0xB8};
  ASSERT_GE(box.header.data.size(), 4u);
  ASSERT_GE(box.classes.data.size(), 4u);
  ASSERT_GE(box.objects.data.size(), 4u);
  EXPECT_EQ(std::memcmp(box.header.data.data(), vars, 4), 0);
  EXPECT_EQ(std::memcmp(box.classes.data.data(), classes, 4), 0);
  const uint8_t* o = box.objects.data.data();
  EXPECT_EQ(o[0] | o[1] << 8 | o[2] << 16 | o[3] << 24, 0x0DCA);
  EXPECT_GT(box.objects.data.size(), good.size());  // it was compressed
}

TEST(DwgR2004Container, ReadsTheSeedWritersContainer) {
  // A container written from the format description by a separate small writer.
  std::string b = readFile(sourceDir() + "/fuzz/seeds/fuzz_dwg_r2004/empty_2004.dwg");
  ASSERT_FALSE(b.empty());
  DwgContainer box;
  TagError err = TagError::None;
  uint64_t pos = 0;
  ASSERT_TRUE(readDwgContainer2004(reinterpret_cast<const uint8_t*>(b.data()), b.size(), false, &box, &err, &pos));
  EXPECT_EQ(box.warnings, 0u);
  EXPECT_EQ(box.objects.data.size(), 4u);
  EXPECT_EQ(box.handles.data.size(), 4u);
  // Its header variables are blank: only a tolerant read builds the (empty) drawing.
  EXPECT_EQ(decode(b, false).err, TagError::BadSection);
  Decoded d = decode(b, true);
  ASSERT_EQ(d.err, TagError::None);
  EXPECT_EQ(d.stats.skippedSections, 1u);
  EXPECT_TRUE(d.tags.sawEof);
}

TEST(DwgR2004Damage, CorruptObjectsAreSkippedAndCounted) {
  // Objects of every release share one object decoder; a release-2000 file can be damaged
  // in place (its objects are not compressed).
  std::string good = corpusFile("dwg/R2000_AC1015/TS1.dwg");
  if (good.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  Decoded whole = decode(good, false);
  ASSERT_EQ(whole.err, TagError::None);
  EXPECT_EQ(whole.stats.skippedObjects, 0u);
  std::string b = good;
  for (size_t k = good.size() / 4; k < good.size() / 2; k += 4099) b[k] = char(b[k] ^ 0x10);
  Decoded d = decode(b, true);
  ASSERT_EQ(d.err, TagError::None);
  EXPECT_GT(d.stats.skippedObjects, 0u);
  EXPECT_TRUE(d.tags.sawEof);
}

}  // namespace

namespace {

// The sections of one file claim their room together: claims pass until their sum would pass
// the file's bound, and a data page is used once.
TEST(DwgContainerBounds, SectionsClaimTogetherAndPagesOnce) {
  const size_t file = 1000000;
  const uint64_t bound = dwgSectionsBound(file);
  EXPECT_EQ(bound, kDwgSectionsFloor + kDwgSectionsPerFileByte * file);
  struct Case {
    const char* what;
    std::vector<uint64_t> claims;
    size_t accepted;  // how many of them pass
  } cases[] = {
      {"one section of the whole bound", {bound}, 1},
      {"one section past it", {bound + 1}, 0},
      {"six sections each a sixth", {bound / 6, bound / 6, bound / 6, bound / 6, bound / 6, bound / 6}, 6},
      {"six sections each half of it", {bound / 2, bound / 2, bound / 2, bound / 2, bound / 2, bound / 2}, 2},
      {"a claim that would wrap", {16, UINT64_MAX - 8}, 1},
  };
  for (const Case& c : cases) {
    DwgContainer box;
    size_t passed = 0;
    for (uint64_t n : c.claims) {
      if (!dwgContainerClaim(&box, n, file)) break;
      ++passed;
    }
    EXPECT_EQ(passed, c.accepted) << c.what;
    EXPECT_LE(box.claimed, bound) << c.what;
  }
  DwgContainer box;
  EXPECT_TRUE(dwgContainerUsePage(&box, 7));
  EXPECT_TRUE(dwgContainerUsePage(&box, 8));
  EXPECT_FALSE(dwgContainerUsePage(&box, 7));
}

// Real drawings of every paged release stay far under the bound: their sections together
// claim a few times the file's size.
TEST(DwgContainerBounds, RealDrawingsClaimFarLessThanTheBound) {
  namespace fs = std::filesystem;
  const char* folders[] = {"R2004_AC1018", "R2007_AC1021", "R2010_AC1024", "R2013_AC1027", "R2018_AC1032"};
  int read = 0;
  double most = 0;
  for (const char* folder : folders) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(std::string(RVX_CORPUS_DIR) + "/dwg/" + folder, ec)) {
      if (e.path().extension() != ".dwg") continue;
      std::string name = std::string("dwg/") + folder + "/" + e.path().filename().string();
      std::string b = corpusFile(name.c_str());
      DwgContainer box;
      TagError err = TagError::None;
      uint64_t pos = 0;
      auto* data = reinterpret_cast<const uint8_t*>(b.data());
      bool ok = std::string(folder) == "R2007_AC1021" ? readDwgContainer2007(data, b.size(), true, &box, &err, &pos)
                                                      : readDwgContainer2004(data, b.size(), true, &box, &err, &pos);
      EXPECT_TRUE(ok) << name << ": " << tagErrorMessage(err);
      if (!ok) continue;
      ++read;
      most = std::max(most, double(box.claimed) / double(b.size()));
      EXPECT_LT(box.claimed, uint64_t(b.size()) * kDwgSectionsPerFileByte / 3 + kDwgSectionsFloor / 2) << name;
    }
  }
  if (read == 0) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  RecordProperty("most_claimed_per_file_byte", std::to_string(most));
}

}  // namespace
