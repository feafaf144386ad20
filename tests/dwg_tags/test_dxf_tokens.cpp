// Text and binary DXF tokenizers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "tests/support/tag_util.h"

using namespace rvx::dwg;

namespace {

std::string fixture(const char* name) { return sourceDir() + "/tests/dwg_tags/fixtures/" + name; }

// Binary DXF writer for hand-made cases (two-byte group codes).
struct BinWriter {
  // Built from pointer and length, so a zero byte inside the sentinel would not cut it short as it
  // would in a plain C string.
  std::string out{kBinaryDxfSentinel, kBinaryDxfSentinelSize};
  // Low byte first: 1071 is 0x042F and goes out as 2F 04. The value must follow at once, as the
  // methods below do; a case may also call this alone and append raw bytes to build damaged input.
  void code(int c) {
    out += char(c & 0xFF);
    out += char((c >> 8) & 0xFF);
  }
  // The closing zero byte is what ends the value for the reader, so an empty string still takes
  // one byte after its code.
  void str(int c, const char* s) {
    code(c);
    out += s;
    out += '\0';
  }
  void i16(int c, int v) {
    code(c);
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
  }
  // Shifting the bit pattern out from the low end gives little-endian bytes whatever the byte
  // order of the host.
  void dbl(int c, double v) {
    code(c);
    uint64_t b;
    std::memcpy(&b, &v, 8);
    for (int k = 0; k < 8; ++k) out += char((b >> (8 * k)) & 0xFF);
  }
};

TEST(DxfTokens, TextAndBinaryFixturesGiveTheSameTags) {
  for (const char* v : {"r12", "r2000"}) {
    SCOPED_TRACE(v);
    Collected text = collectFile(fixture((std::string(v) + "_text.dxf").c_str()));
    Collected bin = collectFile(fixture((std::string(v) + "_binary.dxf").c_str()));
    ASSERT_EQ(text.error, TagError::None);
    ASSERT_EQ(bin.error, TagError::None);
    EXPECT_EQ(text.kind, SourceKind::TextDxf);
    EXPECT_EQ(bin.kind, SourceKind::BinaryDxf);
    EXPECT_TRUE(text.sawEof);
    EXPECT_TRUE(bin.sawEof);
    // Without this floor, two sources that both stopped early at the same tag would compare equal
    // and the test would pass on almost nothing.
    ASSERT_GT(text.tags.size(), 400u);
    ASSERT_EQ(text.tags.size(), bin.tags.size());
    for (size_t k = 0; k < text.tags.size(); ++k)
      ASSERT_EQ(text.tags[k], bin.tags[k])
          << "tag " << k << ": " << describe(text.tags[k]) << " vs " << describe(bin.tags[k]);
  }
}

TEST(DxfTokens, R2000FixtureCarriesEveryValueType) {
  Collected c = collectFile(fixture("r2000_binary.dxf"));
  ASSERT_EQ(c.error, TagError::None);
  // Indexed by the numeric value of TagType, so an enumerator of 8 or more would write past the
  // array; enlarge it if the enum grows.
  bool seen[8] = {};
  for (const OwnedTag& t : c.tags) seen[int(t.type)] = true;
  for (TagType ty : {TagType::String, TagType::Int16, TagType::Int32, TagType::Double, TagType::Bool, TagType::Binary,
                     TagType::Handle})
    EXPECT_TRUE(seen[int(ty)]) << int(ty);
  // The hand-set xdata arrives intact.
  bool binary = false, handle = false, long32 = false;
  // The flags are assigned, not or-ed, so with several tags of one code the last one decides the
  // result.
  for (const OwnedTag& t : c.tags) {
    if (t.code == 1004) binary = t.str == std::string("\x01\xAB\xFF", 3);
    if (t.code == 1005) handle = t.h == 0x1F;
    if (t.code == 1071) long32 = t.i == 123456;
  }
  EXPECT_TRUE(binary);
  EXPECT_TRUE(handle);
  EXPECT_TRUE(long32);
}

TEST(DxfTokens, LineEndingsAndBlanksDoNotMatter) {
  // Nine code/value pairs, hence nine tags. Counting from 0, "Walls " is tag 3, 1.5 is tag 4 and
  // the 70 group is tag 6, which the checks below rely on.
  const char* lf = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nWalls \n10\n1.5\n20\n-2\n70\n3\n0\nENDSEC\n0\nEOF\n";
  Collected base = collectMemory(lf);
  ASSERT_EQ(base.error, TagError::None);
  ASSERT_EQ(base.tags.size(), 9u);
  EXPECT_EQ(base.tags[3].str, "Walls ");  // string values keep their blanks
  EXPECT_EQ(base.tags[4].d, 1.5);
  EXPECT_EQ(base.tags[6].type, TagType::Int16);
  EXPECT_EQ(base.tags[6].i, 3);

  // Builds a new string in one pass, so the line feed inside a replacement such as "\r\n" is not
  // itself replaced again.
  auto newlines = [](const std::string& s, const std::string& to) {
    std::string r;
    for (char ch : s) r += ch == '\n' ? to : std::string(1, ch);
    return r;
  };
  const std::string crlf = newlines(lf, "\r\n");
  const std::string cr = newlines(lf, "\r");
  // Two carriage returns before the line feed must still count as one line end. Taken as two, they
  // would add blank lines and shift codes and values against each other.
  const std::string crcrlf = newlines(lf, "\r\r\n");
  // Combines a UTF-8 byte order mark, indented group codes, blanks around numbers and a last line
  // with no line end. "Walls " keeps its one trailing blank, because in a string value a further
  // blank would change the tag.
  const std::string padded =
      "\xEF\xBB\xBF  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\nWalls \n 10\n 1.5 \n 20\n  -2\n 70\n     3\n  "
      "0\nENDSEC\n  0\nEOF";
  for (const std::string& v : {crlf, cr, crcrlf, padded}) {
    Collected c = collectMemory(v);
    ASSERT_EQ(c.error, TagError::None);
    ASSERT_EQ(c.tags.size(), base.tags.size());
    for (size_t k = 0; k < c.tags.size(); ++k) EXPECT_EQ(c.tags[k], base.tags[k]) << describe(c.tags[k]);
    EXPECT_TRUE(c.sawEof);
  }
}

TEST(DxfTokens, ValueTypesFollowTheGroupCode) {
  struct Case {
    const char* pair;
    TagType type;
    int64_t i;
    double d;
    const char* str;
  } cases[] = {
      {"1\n text \n", TagType::String, 0, 0, " text "},
      {"5\n1A2b\n", TagType::Handle, 0x1A2B, 0, nullptr},
      {"10\n1e3\n", TagType::Double, 0, 1000, nullptr},
      {"40\n+.25\n", TagType::Double, 0, 0.25, nullptr},
      {"62\n-7\n", TagType::Int16, -7, 0, nullptr},
      {"70\n65535\n", TagType::Int16, -1, 0, nullptr},  // stored width is 16 bits
      {"71\n2.0\n", TagType::Int16, 2, 0, nullptr},
      {"90\n-123456\n", TagType::Int32, -123456, 0, nullptr},
      {"160\n123456789012\n", TagType::Int64, 123456789012, 0, nullptr},
      {"280\n1\n", TagType::Int16, 1, 0, nullptr},
      {"290\n1\n", TagType::Bool, 1, 0, nullptr},
      {"330\n0\n", TagType::Handle, 0, 0, nullptr},
      {"370\n-3\n", TagType::Int16, -3, 0, nullptr},
      {"420\n16711680\n", TagType::Int32, 16711680, 0, nullptr},
      {"999\ncomment\n", TagType::String, 0, 0, "comment"},
      {"1071\n70000\n", TagType::Int32, 70000, 0, nullptr},
  };
  // Each pair is a whole input by itself: it ends after one tag without "0/EOF", which is no error
  // but leaves sawEof false.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pair);
    Collected c = collectMemory(k.pair);
    ASSERT_EQ(c.error, TagError::None);
    ASSERT_EQ(c.tags.size(), 1u);
    const OwnedTag& t = c.tags[0];
    EXPECT_EQ(t.type, k.type);
    // Just the member that belongs to the type is compared. Handles have no column of their own:
    // their expected value sits in i, so "1A2b" is checked as 0x1A2B. The str column is null
    // except in the String rows, and must not be compared for the others.
    switch (k.type) {
      case TagType::Double:
        EXPECT_EQ(t.d, k.d);
        break;
      case TagType::Handle:
        EXPECT_EQ(t.h, uint64_t(k.i));
        break;
      case TagType::String:
        EXPECT_EQ(t.str, k.str);
        break;
      default:
        EXPECT_EQ(t.i, k.i);
    }
    EXPECT_FALSE(c.sawEof);
  }
}

TEST(DxfTokens, BinaryChunksDecodeExactly) {
  // Hex digits are accepted in either case, and an empty value line is a valid chunk of no bytes.
  // The expected string is given its length because its first byte is zero.
  Collected c = collectMemory("310\n00FF7a\n1004\n\n");
  ASSERT_EQ(c.error, TagError::None);
  ASSERT_EQ(c.tags.size(), 2u);
  EXPECT_EQ(c.tags[0].str, std::string("\x00\xFF\x7A", 3));
  EXPECT_EQ(c.tags[1].str, "");
}

TEST(DxfTokens, DamagedTextFailsWithItsCode) {
  struct Case {
    std::string data;
    TagError error;
    uint64_t line;
  } cases[] = {
      {"0\nSECTION\n2", TagError::Truncated, 3},
      {"0\nSECTION\nabc\nX\n", TagError::BadGroupCode, 3},
      {"0\nSECTION\n2000\nX\n", TagError::BadGroupCode, 3},
      {"0\nSECTION\n-1\nX\n", TagError::BadGroupCode, 3},
      {"10\n1.5.3\n", TagError::BadNumber, 2},
      {"70\n\n", TagError::BadNumber, 2},
      {"40\nnumber\n", TagError::BadNumber, 2},
      {"310\nABC\n", TagError::BadHex, 2},
      {"310\nZZ\n", TagError::BadHex, 2},
      {"0\nLINE\n\n\n10\n1\n", TagError::BadGroupCode, 5},
      {"1\n" + std::string((1 << 20) + 10, 'x') + "\n", TagError::LineTooLong, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.data.substr(0, 40));
    TagError err;
    auto src = openTagSourceMemory(k.data.data(), k.data.size(), &err);
    // Damage in the content does not stop the source from opening; it comes out while the tags are
    // read.
    ASSERT_TRUE(src);
    // The source is lent as a plain pointer, so it is still there afterwards to be asked for its
    // error position and for one more tag.
    Collected c = collect(src.get());
    EXPECT_EQ(c.error, k.error);
    EXPECT_EQ(src->errorPosition(), k.line);
    // Nothing more after a failure.
    Tag t;
    EXPECT_FALSE(src->next(t));
  }
}

TEST(DxfTokens, EndOfFileRules) {
  // Anything after EOF is ignored; a file that just stops ends without error but without EOF;
  // trailing blank lines are tolerated.
  Collected trash = collectMemory("0\nEOF\n\x01\x02garbage\n\n");
  EXPECT_EQ(trash.error, TagError::None);
  EXPECT_TRUE(trash.sawEof);
  EXPECT_EQ(trash.tags.size(), 1u);
  Collected noEof = collectMemory("0\nSECTION\n2\nENTITIES\n");
  EXPECT_EQ(noEof.error, TagError::None);
  EXPECT_FALSE(noEof.sawEof);
  EXPECT_EQ(noEof.tags.size(), 2u);
  // The two blank lines would form a pair with an empty code, yet they add no tag and no error
  // since nothing follows them. The same blanks followed by another pair are a BadGroupCode in the
  // test above.
  Collected blanks = collectMemory("0\nSECTION\n\n\n");
  EXPECT_EQ(blanks.error, TagError::None);
  EXPECT_EQ(blanks.tags.size(), 1u);
  Collected empty = collectMemory("");
  EXPECT_EQ(empty.error, TagError::None);
  EXPECT_TRUE(empty.tags.empty());
}

TEST(DxfTokens, BinaryOneAndTwoByteCodesGiveTheSameTags) {
  BinWriter w;
  w.str(0, "SECTION");
  w.str(2, "ENTITIES");
  w.str(0, "LINE");
  w.dbl(10, 2.5);
  w.i16(62, 3);
  w.code(1071);
  // The four bytes make 0x00010001, or 65537. With both halves set, a reader that took just 16
  // bits would give 1 and fail the check on tag 5.
  w.out += std::string("\x01\x00\x01\x00", 4);
  w.str(0, "EOF");
  // The same in R12 form: one byte codes, 255 escapes the two-byte code.
  std::string r12{kBinaryDxfSentinel, kBinaryDxfSentinelSize};
  // The lengths of these literals are counted by hand, since the leading zero byte is the group
  // code: 1 for the code, 7 for the name and 1 for the terminator make 9.
  r12 += std::string("\0SECTION\0", 9);
  // The literal is split because a hex escape takes in every hex digit after it: joined up, the E
  // of ENTITIES would become part of the escape.
  r12 += std::string(
      "\x02"
      "ENTITIES\0",
      10);
  r12 += std::string("\0LINE\0", 6);
  double v = 2.5;
  r12 += '\x0A';
  // Copies the double as it lies in memory, so this input matches the one from BinWriter on a
  // little-endian host.
  r12.append(reinterpret_cast<const char*>(&v), 8);
  r12 += std::string("\x3E\x03\x00", 3);
  // FF announces a two-byte code, 2F 04 is 1071, and the last four bytes are the same 32-bit value
  // as above.
  r12 += std::string("\xFF\x2F\x04\x01\x00\x01\x00", 7);
  r12 += std::string("\0EOF\0", 5);
  Collected a = collectMemory(w.out), b = collectMemory(r12);
  ASSERT_EQ(a.error, TagError::None);
  ASSERT_EQ(b.error, TagError::None);
  ASSERT_EQ(a.tags.size(), 7u);
  ASSERT_EQ(b.tags.size(), a.tags.size());
  for (size_t k = 0; k < a.tags.size(); ++k) EXPECT_EQ(a.tags[k], b.tags[k]) << describe(a.tags[k]);
  EXPECT_EQ(a.tags[5].i, 0x00010001);
  EXPECT_TRUE(b.sawEof);
}

TEST(DxfTokens, DamagedBinaryFailsCleanly) {
  BinWriter good;
  good.str(0, "SECTION");
  good.dbl(10, 1.0);
  good.str(0, "EOF");
  // Every truncation ends in Truncated (or a clean end between tags), never a crash.
  for (size_t n = kBinaryDxfSentinelSize + 1; n < good.out.size(); ++n) {
    Collected c = collectMemory(good.out.substr(0, n));
    EXPECT_TRUE(c.error == TagError::Truncated || c.error == TagError::None) << n;
    EXPECT_FALSE(c.sawEof);
  }
  BinWriter unknown;
  unknown.str(0, "SECTION");
  unknown.i16(2000, 1);  // not a DXF group code
  EXPECT_EQ(collectMemory(unknown.out).error, TagError::BadGroupCode);
  BinWriter unterminated;
  unterminated.str(0, "SECTION");
  unterminated.code(1);
  unterminated.out += "no terminator";
  EXPECT_EQ(collectMemory(unterminated.out).error, TagError::Truncated);
  BinWriter chunk;
  chunk.str(0, "SECTION");
  chunk.code(310);
  // The length byte promises 200 bytes but five follow, so the reader has to check the count
  // against what is left before it takes the chunk.
  chunk.out += char(200);
  chunk.out += "short";
  EXPECT_EQ(collectMemory(chunk.out).error, TagError::Truncated);
}

TEST(DxfTokens, FileStreamingMatchesMemoryAcrossBufferRefills) {
  // Big enough for several refills of the file buffer, with long lines that straddle them.
  std::string s = "0\nSECTION\n2\nENTITIES\n";
  // Text lengths run from 0 to 288 in steps of 3, which keeps moving the line starts against the
  // buffer edges, and k % 97 == 0 also tests an empty string value. Line ends are mixed: CR LF
  // after the text, LF elsewhere. The fraction .125 is exact in binary, so the last value can be
  // compared with ==.
  for (int k = 0; k < 60000; ++k) {
    s += "0\nTEXT\n10\n" + std::to_string(k) + ".125\n1\n";
    s += std::string(size_t(k % 97) * 3, char('a' + k % 26));
    s += "\r\n";
  }
  s += "0\nENDSEC\n0\nEOF\n";
  char path[] = "/tmp/dxftagsXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size()));
  close(fd);
  Collected file = collectFile(path);
  // Removed before the comparisons, because a failing ASSERT leaves the test at once and would
  // leave the file behind.
  unlink(path);
  Collected mem = collectMemory(s);
  ASSERT_EQ(file.error, TagError::None);
  ASSERT_EQ(mem.error, TagError::None);
  ASSERT_EQ(file.tags.size(), 2u + 60000u * 3 + 2);
  ASSERT_EQ(file.tags.size(), mem.tags.size());
  for (size_t k = 0; k < mem.tags.size(); ++k) ASSERT_EQ(file.tags[k], mem.tags[k]) << k;
  // Two tags come before the loop's and each round adds three, with the 10 group second in its
  // round: 2 + 3 * k + 1.
  EXPECT_EQ(file.tags[3 + 3 * 59999].d, 59999.125);
}

TEST(DxfTokens, MissingFileIsReported) {
  Collected c = collectFile("/nonexistent/folder/drawing.dxf");
  EXPECT_EQ(c.error, TagError::CannotOpen);
}

TEST(DxfTokens, EveryCorpusDxfTokenizes) {
  int files = 0;
  std::string missing;
  const std::vector<std::string> paths = corpusFiles({"/dxf/ascii", "/dxf/binary", "/dxf/damaged"}, ".dxf", &missing);
  // A missing corpus folder fails here with its name, instead of leaving fewer files for the loop
  // to check.
  ASSERT_TRUE(missing.empty()) << missing;
  for (const std::string& path : paths) {
    Collected c = collectFile(path);
    EXPECT_EQ(c.error, TagError::None) << path;
    // Every file ends with "0/EOF", but for the damaged ones that stop after a closed section.
    bool damaged = path.find("/dxf/damaged/") != std::string::npos;
    EXPECT_TRUE(c.sawEof || (damaged && c.endedAfterClosedSection)) << path;
    ASSERT_FALSE(c.tags.empty()) << path;
    EXPECT_TRUE(c.tags[0].code == 0 || c.tags[0].code == 999) << path;
    ++files;
  }
  EXPECT_GT(files, 30);
}

}  // namespace

namespace {

// The tags after the first `skip` of a source, read by a second source that starts at the point
// the first one gives after them, over the bytes in memory or over the file.
Collected resumedAfter(const std::string& bytes, const std::string& path, size_t skip, bool fromFile, bool* resumed) {
  // The caller must look at *resumed first: it stays false when the first source cannot open, runs
  // out of tags within skip, or gives no resume point, and the result then holds no tags.
  TagError err = TagError::None;
  auto first = openTagSourceMemory(bytes.data(), bytes.size(), &err);
  Collected out;
  *resumed = false;
  if (!first) return out;
  Tag t;
  for (size_t k = 0; k < skip; ++k)
    if (!first->next(t)) return out;
  TagResume at;
  if (!first->resumePoint(&at)) return out;
  *resumed = true;
  std::unique_ptr<TagSource> second;
  if (fromFile) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    // The length is that of the whole input, not of the rest; the position to start from comes
    // from the resume point alone. The memory call below follows the same rule.
    second = openDxfSourceFileAt(f, bytes.size(), at);
  } else {
    second = openDxfSourceAt(bytes.data(), bytes.size(), at);
  }
  return collect(second.get());
}

std::string withLineEnds(const std::string& s, const std::string& to) {
  std::string r;
  for (char ch : s) r += ch == '\n' ? to : std::string(1, ch);
  return r;
}

}  // namespace

TEST(DxfTokens, ASourceStartedAtAResumePointReadsOnAsTheFirstWould) {
  const std::string text = readFile(fixture("r2000_text.dxf"));
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"text", text},
      {"text, CR LF", withLineEnds(text, "\r\n")},
      {"text, CR only", withLineEnds(text, "\r")},
      {"binary, two-byte codes", readFile(fixture("r2000_binary.dxf"))},
      {"binary, one-byte codes", readFile(fixture("r12_binary.dxf"))},
  };
  // mkstemp is used here to reserve a unique name; each case then rewrites the file through fopen
  // with "wb", which empties it first.
  char path[] = "/tmp/dxfresumeXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    {
      std::FILE* f = std::fopen(path, "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(c.bytes.data(), 1, c.bytes.size(), f), c.bytes.size());
      // Closing flushes the buffered bytes, so it must come before the file sources below open the
      // same path.
      std::fclose(f);
    }
    const Collected whole = collectMemory(c.bytes);
    ASSERT_EQ(whole.error, TagError::None);
    ASSERT_GT(whole.tags.size(), 100u);
    // Each round reads again from the start, so a stride of 37 samples the resume points to keep
    // the cost down. skip stays below the tag count, so at least the final "0/EOF" is left and
    // sawEof must be true for the rest.
    for (size_t skip = 1; skip < whole.tags.size(); skip += 37) {
      for (bool fromFile : {false, true}) {
        SCOPED_TRACE(std::to_string(skip) + (fromFile ? " tags, file" : " tags, memory"));
        bool resumed = false;
        Collected rest = resumedAfter(c.bytes, path, skip, fromFile, &resumed);
        ASSERT_TRUE(resumed);
        ASSERT_EQ(rest.error, TagError::None);
        EXPECT_TRUE(rest.sawEof);
        ASSERT_EQ(rest.tags.size(), whole.tags.size() - skip);
        for (size_t k = 0; k < rest.tags.size(); ++k)
          ASSERT_EQ(rest.tags[k], whole.tags[skip + k]) << describe(rest.tags[k]);
      }
    }
  }
  unlink(path);
}

TEST(DxfTokens, AResumedTextSourceCountsLinesFromTheStart) {
  // The damage is on line 12 of the file (its value line), after the resume point.
  const std::string bytes = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n1.5\n20\nnot-a-number\n0\nENDSEC\n";
  for (const char* ends : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(ends);
    const std::string s = withLineEnds(bytes, ends);
    TagError err = TagError::None;
    auto first = openTagSourceMemory(s.data(), s.size(), &err);
    ASSERT_NE(first, nullptr);
    Tag t;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(first->next(t));
    TagResume at;
    ASSERT_TRUE(first->resumePoint(&at));
    auto second = openDxfSourceAt(s.data(), s.size(), at);
    Collected rest = collect(second.get());
    EXPECT_EQ(rest.error, TagError::BadNumber);
    EXPECT_EQ(second->errorPosition(), 12u);
    ASSERT_EQ(rest.tags.size(), 2u);  // 8 and 10 before the damage
    EXPECT_EQ(rest.tags[1].d, 1.5);
  }
}

TEST(DxfTokens, AFileSourceReadsNoMoreThanTheLengthItWasGiven) {
  const std::string drawing = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n0\nENDSEC\n0\nEOF\n";
  // The last pair, "0\nEOF\n", is 6 bytes long, so the kept part ends right after the line end of
  // "ENDSEC".
  const size_t kept = drawing.size() - 6;  // up to "0/ENDSEC"
  const std::string grown = drawing.substr(0, kept) + "0\nCIRCLE\n8\nB\n0\nENDSEC\n0\nEOF\n";
  char path[] = "/tmp/dxflimitXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, grown.data(), grown.size()), ssize_t(grown.size()));
  close(fd);
  // Told the length of the first bytes only, the source ends there: after "ENDSEC" the file's
  // own "0/EOF" is never read.
  TagError err = TagError::None;
  // The file on disk goes on with a CIRCLE after the kept bytes. A source that read to the real
  // end of the file would return extra tags and see an EOF, failing the checks on both.
  auto src = openTagSourceFile(std::fopen(path, "rb"), kept, &err);
  ASSERT_NE(src, nullptr);
  Collected c = collect(src.get());
  unlink(path);
  Collected expect = collectMemory(drawing.substr(0, kept));
  EXPECT_EQ(c.error, TagError::None);
  EXPECT_FALSE(c.sawEof);
  ASSERT_EQ(c.tags.size(), expect.tags.size());
  for (size_t k = 0; k < c.tags.size(); ++k) EXPECT_EQ(c.tags[k], expect.tags[k]) << describe(c.tags[k]);
  EXPECT_EQ(c.tags.back().str, "ENDSEC");
}
