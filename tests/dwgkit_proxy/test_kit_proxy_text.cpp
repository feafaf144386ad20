/*
 * These tests check that Unicode text records in proxy graphics become text records the engine's
 * reader can draw. Most streams are built record by record with ProxyStreamWriter and closed by
 * withHead, which stamps the size and count on the front; others are taken from the leaders of
 * corpus drawings. Each stream goes through the rewriter, and readAll then runs the result through
 * the engine's own reader, so the checks rest on what the engine sees and not on byte layout.
 * Damaged streams must come back byte for byte, with an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/blob.h"
#include "engine/regen/proxy_stream.h"
#include "platform/dwgkit/kit_convert.h"
#include "platform/dwgkit/kit_proxy_text.h"
#include "tests/regen_proxy/proxy_writer.h"
#include "tests/support/drawing_builder.h"

using namespace rvx::dwgkit;

namespace {

// UTF-16LE, zero-terminated, padded to 4 bytes (records start 4-aligned).
void wide(ProxyStreamWriter& w, const std::u16string& s) {
  // Each UTF-16 code unit goes out as one 16-bit value, so a character outside the basic plane
  // would take two.
  for (char16_t c : s) w.i16(int16_t(c));
  w.i16(0);
  // Terminator included, an odd number of units needs one more zero: "Leader" is 7 units or 14
  // bytes and is padded to 16, while an empty string becomes 4 zero bytes.
  if ((s.size() + 1) % 2) w.i16(0);
}

// A Unicode text 2 record as drawings of 2010 and later write it.
void text38(ProxyStreamWriter& w, const std::u16string& text, int32_t length, double x, double y, double height,
            const std::u16string& face, const std::u16string& file) {
  // Three points of 24 bytes each follow the 8 bytes of size and opcode, so the text starts 80
  // bytes into the record. The malformed cases below count on that offset.
  w.begin(38).pt(x, y).pt(0, 0, 1).pt(1, 0);
  wide(w, text);
  // The declared length is written apart from the text, so a caller can make it shorter than the
  // text or pass -1.
  w.i32(length).i32(1).dbl(height).dbl(1.0).dbl(0.0).dbl(1.0);
  w.i32(0).i32(0).i32(0).i32(1).i32(0);                 // backwards, upside down, vertical, underline, overline
  w.i32(0).i32(0).i32(1).i32(face.empty() ? 0 : 0x22);  // bold, italic, character set, pitch
  wide(w, face);
  wide(w, file);
  wide(w, u"");
  w.end();
}

struct Command {
  int32_t opcode;
  ProxyCommand c;
};

// Every command the engine's reader gives for the stream.
std::vector<Command> readAll(const std::vector<uint8_t>& bytes) {
  std::vector<Command> out;
  MemBlob* b = blobCreate(4096);
  BlobStream* ws = blobOpenWrite(b);
  blobWrite(ws, bytes.data(), int32_t(bytes.size()));
  blobCloseWrite(ws);
  BlobStream* s = blobOpenRead(b);
  // The size and count at the front are not a command; unless they are passed over, the first read
  // would take them for a record.
  proxySkipStreamHeader(s);
  auto* c = new ProxyCommand{};
  // The limit of 1000 ends the loop even if a damaged stream kept yielding commands.
  while (out.size() < 1000 && proxyReadCommand(s, c)) {
    out.push_back({c->opcode, *c});
    if (c->clip.points) blobDestroy(c->clip.points);
    c->clip.points = nullptr;
  }
  delete c;
  blobClose(s);
  blobDestroy(b);
  return out;
}

// Copies the bytes, so the offset need not be aligned; the caller must make sure that four bytes
// lie there.
int32_t word(const std::vector<uint8_t>& b, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Finishes a stream and returns its bytes. The writer's blob is destroyed here, so call this once,
// after the last record has been ended, and don't use the writer again.
std::vector<uint8_t> withHead(ProxyStreamWriter& w, int32_t count) {
  std::vector<uint8_t> b;
  MemBlob* blob = w.blob();
  BlobStream* s = blobOpenRead(blob);
  b.resize(size_t(blobTell(s)));
  blobRead(s, b.data(), int32_t(b.size()));
  blobClose(s);
  blobDestroy(blob);
  // The size covers the whole stream, its own 8-byte head included.
  const int32_t n = int32_t(b.size());
  std::memcpy(b.data(), &n, 4);
  // The count is taken on the caller's word and not derived from the records, so it must be kept
  // in step with them by hand.
  std::memcpy(b.data() + 4, &count, 4);
  return b;
}

class KitProxyTextTest : public ::testing::Test {
 protected:
  TestEngine engine_;
};

// One text with the length its record declares, in UTF-16 units; -1 leaves the end to the
// terminator.
struct TextCase {
  const char* name;
  std::u16string text;
  int32_t length;
  std::string expected;  // in ANSI_1252
};

TEST_F(KitProxyTextTest, UnicodeText2BecomesText2TheEngineDraws) {
  // Some expected strings are split into adjacent literals because a hex escape swallows every hex
  // digit after it: \xDF followed directly by e would be read as a single escape.
  const TextCase cases[] = {
      {"ascii", u"Leader", 6, "Leader"},
      {"latin", u"Gr\u00FC\u00DFe \u20AC5", 8,
       "Gr\xFC\xDF"
       "e \x80"
       "5"},
      {"outside the code page", u"A\u4E2DB", 3, "A\\U+4E2DB"},
      {"length cuts", u"abcdef", 3, "abc"},
      {"no length", u"xyz", -1, "xyz"},
  };
  for (const TextCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    ProxyStreamWriter w;
    w.begin(PROXY_OP_COLOR).i32(3).end();
    text38(w, tc.text, tc.length, 12.5, -4.0, 0.35, u"Arial", u"");
    // The circle behind the text shows that the rewritten record ends where its size says; a wrong
    // size would make the reader miss it.
    w.begin(PROXY_OP_CIRCLE).pt(1, 2).dbl(5).pt(0, 0, 1).end();
    const std::vector<uint8_t> in = withHead(w, 3);

    ProxyTextResult res;
    const std::vector<uint8_t> out = rewriteProxyUnicodeText(in.data(), in.size(), "ANSI_1252", &res);
    ASSERT_TRUE(res.ok) << res.error;
    EXPECT_EQ(res.rewritten, 1u);
    EXPECT_EQ(size_t(word(out, 0)), out.size());
    EXPECT_EQ(word(out, 4), 3);

    const std::vector<Command> cmds = readAll(out);
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].opcode, PROXY_OP_COLOR);
    EXPECT_EQ(cmds[0].c.value, 3);
    ASSERT_EQ(cmds[1].opcode, PROXY_OP_TEXT2);
    const ProxyCommand& t = cmds[1].c;
    EXPECT_EQ(std::string(t.text), tc.expected);
    // A declared length is recounted in bytes of the output. The three units of the case outside
    // the code page become nine, since one character turns into the seven of \U+4E2D, while -1
    // stays -1.
    EXPECT_EQ(t.length, tc.length < 0 ? -1 : int32_t(tc.expected.size()));
    EXPECT_DOUBLE_EQ(t.points[0][0], 12.5);
    EXPECT_DOUBLE_EQ(t.points[0][1], -4.0);
    EXPECT_DOUBLE_EQ(t.points[1][2], 1.0);
    EXPECT_DOUBLE_EQ(t.points[2][0], 1.0);
    EXPECT_DOUBLE_EQ(t.height, 0.35);
    EXPECT_DOUBLE_EQ(t.widthFactor, 1.0);
    EXPECT_DOUBLE_EQ(t.tracking, 1.0);
    // Underline is set and its neighbour overline is not, so flags shifted by one place would
    // show.
    EXPECT_EQ(t.underline, 1);
    EXPECT_EQ(t.overline, 0);
    EXPECT_EQ(std::string(t.font), "Arial");
    EXPECT_EQ(cmds[2].opcode, PROXY_OP_CIRCLE);
    EXPECT_DOUBLE_EQ(cmds[2].c.radius, 5.0);
  }
}

TEST_F(KitProxyTextTest, FontFileWinsOverFaceAndPlainUnicodeTextBecomesText) {
  ProxyStreamWriter w;
  // This record has no face name, only a font file, and the file name must arrive as the font.
  text38(w, u"xx", 2, 0, 0, 4.0, u"", u"txt.shx");
  // The plain Unicode record carries height, width factor and oblique angle straight after its
  // points, then the text, with no length or font names.
  w.begin(36).pt(3, 4).pt(0, 0, 1).pt(1, 0).dbl(2.5).dbl(0.8).dbl(0.1);
  wide(w, u"\u00E9t\u00E9");
  w.end();
  const std::vector<uint8_t> in = withHead(w, 2);
  ProxyTextResult res;
  const std::vector<uint8_t> out = rewriteProxyUnicodeText(in.data(), in.size(), "ANSI_1252", &res);
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.rewritten, 2u);
  const std::vector<Command> cmds = readAll(out);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(std::string(cmds[0].c.font), "txt.shx");
  EXPECT_EQ(std::string(cmds[0].c.text), "xx");
  ASSERT_EQ(cmds[1].opcode, PROXY_OP_TEXT);
  EXPECT_EQ(std::string(cmds[1].c.text), "\xE9t\xE9");
  EXPECT_DOUBLE_EQ(cmds[1].c.points[0][1], 4.0);
  EXPECT_DOUBLE_EQ(cmds[1].c.height, 2.5);
  EXPECT_DOUBLE_EQ(cmds[1].c.widthFactor, 0.8);
  EXPECT_DOUBLE_EQ(cmds[1].c.oblique, 0.1);
}

TEST_F(KitProxyTextTest, MalformedStreamsComeBackUnchanged) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_COLOR).i32(1).end();
  text38(w, u"Leader text", 11, 1, 2, 0.2, u"Arial", u"");
  const std::vector<uint8_t> good = withHead(w, 2);
  // The stream's head takes 8 bytes and the colour record 12 (size, opcode and one value), so the
  // text record starts at byte 20.
  const size_t textStart = 8 + 12;

  std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
  // Every cut inside the text record.
  for (size_t n = textStart + 1; n < good.size(); ++n)
    bad.push_back({"cut at " + std::to_string(n), std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(n))});
  // Overwrites one 32-bit value in a fresh copy of the good stream, so each case has a single
  // fault.
  auto patched = [&](const char* name, size_t at, int32_t v) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, &v, 4);
    bad.push_back({name, b});
  };
  patched("record size past the end", textStart, 1 << 30);
  patched("record size below its head", textStart, 4);
  patched("negative record size", textStart, -8);
  // Leaves four bytes after the points, room for just two units of the text and none of the
  // operands behind it.
  patched("record too short for its operands", textStart, 8 + 72 + 4);
  bad.push_back({"head only, cut", std::vector<uint8_t>(good.begin(), good.begin() + 5)});
  // The text runs to the record's end without its terminator.
  {
    std::vector<uint8_t> b = good;
    // Fills from the first text byte to the end of the stream. The text record is the last one and
    // its size stays intact, so only the search for a zero unit can fail.
    for (size_t k = textStart + 8 + 72; k < b.size(); ++k) b[k] = 'A';
    bad.push_back({"unterminated text", b});
  }
  for (const auto& [name, in] : bad) {
    SCOPED_TRACE(name);
    ProxyTextResult res;
    const std::vector<uint8_t> out = rewriteProxyUnicodeText(in.data(), in.size(), "ANSI_1252", &res);
    EXPECT_FALSE(res.ok);
    EXPECT_FALSE(res.error.empty());
    EXPECT_EQ(res.rewritten, 0u);
    // The caller gets its input back whole, even though the colour record before the fault was
    // sound.
    EXPECT_EQ(out, in);
  }
}

// The graphics of the drawing's MULTILEADER entities, one stream per entity.
std::vector<std::vector<uint8_t>> leaderGraphics(const std::string& rel, std::string* codePage) {
  const std::string path = std::string(RVX_CORPUS_DIR) + "/" + rel;
  std::ifstream f(path, std::ios::binary);
  // A missing file gives an empty list, which the caller reports as a missing corpus.
  if (!f) return {};
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
  std::unique_ptr<KDrawing> d = readDrawingImage(b.data(), b.size(), nullptr);
  *codePage = std::string(d->headerText("$DWGCODEPAGE"));
  std::vector<std::vector<uint8_t>> out;
  for (const KSection& s : d->sections)
    for (const KRecord& r : s.records) {
      if (r.type() != "MULTILEADER") continue;
      std::vector<uint8_t> g;
      // The graphics are split over several group 310 tags; joined in tag order they form one
      // stream.
      for (const KTag& t : r.tags)
        if (t.code == 310) g.insert(g.end(), t.s.begin(), t.s.end());
      if (!g.empty()) out.push_back(std::move(g));
    }
  return out;
}

using TextKey = std::tuple<std::string, double, double, double>;

std::vector<TextKey> texts(const std::vector<std::vector<uint8_t>>& streams, int32_t opcode) {
  std::vector<TextKey> keys;
  for (const auto& g : streams)
    for (const Command& c : readAll(g))
      if (c.opcode == opcode) keys.emplace_back(c.c.text, c.c.points[0][0], c.c.points[0][1], c.c.height);
  return keys;
}

TEST_F(KitProxyTextTest, CorpusLeadersOfLaterReleasesMatchTheirOlderTexts) {
  struct Pair {
    const char* older;
    const char* newer;
    // Lower bound on the texts found, so that two empty lists can't pass as a match.
    size_t minTexts;
  };
  const Pair pairs[] = {
      {"dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg", "dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg", 15},
      {"dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg", "dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg", 15},
      {"dwg/R2004_AC1018/example_2004.dwg", "dwg/R2018_AC1032/example_2018.dwg", 2},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.newer);
    std::string cpOld, cpNew;
    const auto older = leaderGraphics(p.older, &cpOld);
    const auto newer = leaderGraphics(p.newer, &cpNew);
    if (older.empty() || newer.empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
    ASSERT_EQ(older.size(), newer.size());
    // The engine finds no text in the newer graphics as they come.
    EXPECT_TRUE(texts(newer, PROXY_OP_TEXT2).empty());

    std::vector<std::vector<uint8_t>> rewritten;
    size_t records = 0;
    for (const auto& g : newer) {
      ProxyTextResult res;
      rewritten.push_back(rewriteProxyUnicodeText(g.data(), g.size(), cpNew, &res));
      ASSERT_TRUE(res.ok) << res.error;
      records += res.rewritten;
      EXPECT_EQ(size_t(word(rewritten.back(), 0)), rewritten.back().size());
      EXPECT_EQ(word(rewritten.back(), 4), word(g, 4));
    }
    const std::vector<TextKey> want = texts(older, PROXY_OP_TEXT2);
    const std::vector<TextKey> got = texts(rewritten, PROXY_OP_TEXT2);
    EXPECT_GE(want.size(), p.minTexts);
    // Each record rewritten must answer to one text of the older drawing, none left over on either
    // side.
    EXPECT_EQ(records, want.size());
    // Order counts here, and positions and heights are compared exactly, without tolerance.
    EXPECT_EQ(got, want);
  }
}

TEST_F(KitProxyTextTest, RecordOfTheCopyGetsItsChunksAndCountRewritten) {
  ProxyStreamWriter w;
  // Each record is longer than 127 bytes, so records are bound to straddle the chunks cut below.
  for (int k = 0; k < 4; ++k) text38(w, u"a rather long leader text to span chunks", -1, k, 0, 1.0, u"Arial", u"");
  const std::vector<uint8_t> in = withHead(w, 4);
  KRecord r;
  r.tags.push_back(KTag::str(0, "MULTILEADER"));
  r.tags.push_back(KTag::num(92, int64_t(in.size())));
  for (size_t k = 0; k < in.size(); k += 127) {
    KTag t;
    t.code = 310;
    t.type = rvx::dwg::TagType::Binary;
    t.s.assign(reinterpret_cast<const char*>(in.data() + k), std::min<size_t>(127, in.size() - k));
    r.tags.push_back(t);
  }
  // A tag behind the chunks, to show that replacing them leaves what follows in place.
  r.tags.push_back(KTag::num(370, 25));
  EXPECT_EQ(rewriteProxyUnicodeTextOfRecord(r, "ANSI_1252"), 4u);
  std::vector<uint8_t> joined;
  for (const KTag& t : r.tags) {
    if (t.code != 310) continue;
    EXPECT_LE(t.s.size(), 127u);
    joined.insert(joined.end(), t.s.begin(), t.s.end());
  }
  ASSERT_NE(r.find(92), nullptr);
  // Group 92 holds the byte count of the joined chunks and must follow the rewritten size.
  EXPECT_EQ(size_t(r.find(92)->i), joined.size());
  EXPECT_EQ(r.tags.back().code, 370);
  const std::vector<Command> cmds = readAll(joined);
  ASSERT_EQ(cmds.size(), 4u);
  for (const Command& c : cmds) {
    EXPECT_EQ(c.opcode, PROXY_OP_TEXT2);
    EXPECT_EQ(std::string(c.c.text), "a rather long leader text to span chunks");
  }
  // Nothing to rewrite: the record stays as it is.
  EXPECT_EQ(rewriteProxyUnicodeTextOfRecord(r, "ANSI_1252"), 0u);
}

}  // namespace
