// Passing over a section of a DXF (the first pass of a load does it for the entities): the text
// tokenizer has a way of its own that looks at the group codes, the handles and the section ends
// only; it must stop, fail and count lines exactly where reading every tag stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "tests/support/tag_util.h"

using namespace rvx::dwg;

namespace {

// What passing over leaves: the tag that ends the section, the highest handle, where the source
// stands, and everything it reads afterwards.
struct Passed {
  bool ended = false;
  std::string end;
  uint64_t highest = 0;
  uint64_t position = 0;
  Collected after;
  uint64_t errorPos = 0;
};

// Reads `lead` tags, then passes over the section: the source's own way, or tag by tag (the way
// every source has, built on next()).
Passed passOver(TagSource* src, size_t lead, bool tagByTag) {
  Passed p;
  Tag t;
  for (size_t k = 0; k < lead; ++k) src->next(t);
  p.highest = 0x10;
  p.ended = tagByTag ? src->TagSource::skipSection(t, &p.highest) : src->skipSection(t, &p.highest);
  if (p.ended) p.end.assign(t.str, t.len);
  p.position = src->position();
  p.after = collect(src);
  p.errorPos = src->errorPosition();
  return p;
}

std::string withLineEnds(const std::string& s, const char* to) {
  std::string r;
  for (char ch : s) r += ch == '\n' ? std::string(to) : std::string(1, ch);
  return r;
}

std::string tempFileOf(const std::string& bytes) {
  char path[] = "/tmp/dxfpassXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  close(fd);
  return ok ? path : "";
}

std::unique_ptr<TagSource> openSource(const std::string& bytes, const std::string& path) {
  TagError err = TagError::None;
  if (path.empty()) return openTagSourceMemory(bytes.data(), bytes.size(), &err);
  return openTagSourceFile(std::fopen(path.c_str(), "rb"), bytes.size(), &err);
}

// Passes over the section both ways, from memory and from a file, and compares everything.
void expectSameBothWays(const std::string& bytes, size_t lead, Passed* out) {
  std::string path = tempFileOf(bytes);
  ASSERT_FALSE(path.empty());
  for (bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    const std::string& p = fromFile ? path : std::string();
    auto own = openSource(bytes, p);
    auto byTag = openSource(bytes, p);
    ASSERT_TRUE(own && byTag);
    Passed a = passOver(own.get(), lead, false);
    Passed b = passOver(byTag.get(), lead, true);
    EXPECT_EQ(a.ended, b.ended);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.highest, b.highest);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.after.error, b.after.error);
    EXPECT_EQ(a.errorPos, b.errorPos);
    EXPECT_EQ(a.after.sawEof, b.after.sawEof);
    ASSERT_EQ(a.after.tags.size(), b.after.tags.size());
    for (size_t k = 0; k < a.after.tags.size(); ++k) EXPECT_EQ(a.after.tags[k], b.after.tags[k]) << k;
    if (!fromFile) *out = a;
  }
  unlink(path.c_str());
}

const char kLead[] = "0\nSECTION\n2\nENTITIES\n";

}  // namespace

TEST(DxfTokens, PassingOverASectionStopsWhereReadingEveryTagStops) {
  const std::string tail = "  0\nSECTION\n  2\nOBJECTS\n  0\nDICTIONARY\n  5\nC\n  0\nENDSEC\n  0\nEOF\n";
  const std::string longLine(size_t(1) << 20, 'x');
  struct Case {
    const char* name;
    std::string body;  // after "0/SECTION 2/ENTITIES"
    bool ended;
    const char* end;   // the value of the group 0 that ends the section
    uint64_t highest;  // from 0x10 on
    TagError error;    // met by the reading after it or while passing over
  } cases[] = {
      {"plain records",
       "  0\nLINE\n  5\n1A\n330\n1F\n100\nAcDbEntity\n  8\n0\n 10\n1.5\n 20\n-2.25\n"
       "  0\nCIRCLE\n  5\nff0\n 40\n0.5\n  0\nENDSEC\n" +
           tail,
       true, "ENDSEC", 0xFF0, TagError::None},
      {"codes and handles written in other ways",
       "0\nLINE\n\t5\t\n2B\n  5  \n 3C \n005\n4D\n+5\n5e\n       330\n1F\n1000\nxdata\n1071\n12\n"
       "105\n6F0\n5\n123456789ABCDEF01\n5\nXYZ\n1\n  0\n3\nENDSEC\n0\nENDSECX\n0\nENDSE\n  0  \n  ENDSEC  \n" +
           tail,
       true, "ENDSEC", 0x6F0, TagError::None},
      {"damage after the end", "0\nPOINT\n5\n2A\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n10\nbad\n", true, "ENDSEC", 0x2A,
       TagError::BadNumber},
      {"a new section", "0\nPOINT\n5\n20\n0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n0\nEOF\n", true, "SECTION", 0x20,
       TagError::None},
      {"the end of the drawing", "0\nPOINT\n5\n21\n0\nEOF\n\x01junk\n", true, "EOF", 0x21, TagError::None},
      {"a file that stops", "0\nPOINT\n5\n22\n10\n1\n", false, "", 0x22, TagError::None},
      {"blank lines at the end", "0\nPOINT\n5\n23\n\n\n", false, "", 0x23, TagError::None},
      {"a blank line inside", "0\nPOINT\n5\n24\n\n\n10\n1\n0\nENDSEC\n", false, "", 0x24, TagError::BadGroupCode},
      {"a code out of range", "0\nPOINT\n5\n25\n2000\nX\n0\nENDSEC\n", false, "", 0x25, TagError::BadGroupCode},
      {"a code that is no number", "0\nPOINT\n5\n26\nabc\nX\n0\nENDSEC\n", false, "", 0x26, TagError::BadGroupCode},
      {"a negative code", "0\nPOINT\n5\n27\n-1\nX\n0\nENDSEC\n", false, "", 0x27, TagError::BadGroupCode},
      {"a code without a value", "0\nPOINT\n5\n28\n10", false, "", 0x28, TagError::Truncated},
      {"a line too long", "0\nTEXT\n5\n29\n1\n" + longLine + "\n0\nENDSEC\n", false, "", 0x29, TagError::LineTooLong},
  };
  for (const Case& c : cases) {
    for (const char* ends : {"\n", "\r\n", "\r"}) {
      SCOPED_TRACE(std::string(c.name) + (ends[0] == '\r' ? (ends[1] ? ", CR LF" : ", CR") : ", LF"));
      Passed p;
      expectSameBothWays(withLineEnds(kLead + c.body, ends), 2, &p);
      EXPECT_EQ(p.ended, c.ended);
      EXPECT_EQ(p.end, c.end);
      EXPECT_EQ(p.highest, c.highest);
      EXPECT_EQ(p.after.error, c.error);
    }
  }
}

TEST(DxfTokens, PassingOverALongSectionAcrossBufferRefills) {
  // Records of every form above, enough for several refills of a file source's buffer, with
  // long lines across them.
  // Forms with a %X take a fresh handle; the text form gets a value line of a varying length.
  const char* const forms[] = {"  0\nLINE\n", "  5\n%X\n",     "\t5\t\n%x \n", "105\n%X\n", "       330\n1F\n",
                               " 10\n1.5\n",  "1000\nxdata\n", "text",         "010\n-3\n", "  8\nLAYER\r\n"};
  std::string body;
  uint64_t highest = 0x10;
  char buf[64];
  for (unsigned k = 0; body.size() < (size_t(5) << 20); ++k) {
    const std::string form = forms[(k * 7) % 10];
    unsigned handle = 0x100 + k;
    if (form == "text") {
      body += "  1\n" + std::string(size_t(k % 211) * 17, char('a' + k % 26)) + "\n";
      continue;
    }
    std::snprintf(buf, sizeof buf, form.c_str(), handle);
    body += buf;
    if (form.find('%') != std::string::npos) highest = handle;
  }
  body += "  0\nENDSEC\n  0\nEOF\n";
  Passed p;
  expectSameBothWays(kLead + body, 2, &p);
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(p.end, "ENDSEC");
  EXPECT_EQ(p.highest, highest);
  EXPECT_EQ(p.after.error, TagError::None);
  EXPECT_TRUE(p.after.sawEof);
}

TEST(DxfTokens, PassingOverEverySectionOfTheCorpusDrawings) {
  int files = 0;
  std::string missing;
  const std::vector<std::string> paths = corpusFiles({"/dxf/ascii", "/dxf/binary", "/dxf/damaged"}, ".dxf", &missing);
  ASSERT_TRUE(missing.empty()) << missing;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string bytes = readFile(path);
    // Every section, passed over from the tag after its name.
    Collected all = collectMemory(bytes);
    for (size_t k = 1; k < all.tags.size(); ++k) {
      if (!(all.tags[k - 1].code == 0 && all.tags[k - 1].str == "SECTION" && all.tags[k].code == 2)) continue;
      SCOPED_TRACE(all.tags[k].str);
      Passed p;
      expectSameBothWays(bytes, k + 1, &p);
      EXPECT_TRUE(p.ended);
    }
    ++files;
  }
  EXPECT_GT(files, 20);
}
