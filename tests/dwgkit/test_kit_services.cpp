// The kit's services: version and type words, code pages, file and mapped streams, messages and
// progress texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dwgkit/kit_services.h"

using namespace rvx::dwgkit;

namespace {

// A scratch directory that lives as long as the object. The tests declare it first, so it is
// destroyed last, after the streams declared below it have gone.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kitsvc-XXXXXX";
    path_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempDir() {
    // The path is empty when mkdtemp failed, and then there is nothing to remove.
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const std::string& name, const std::string& content) const {
    std::string p = path_ + "/" + name;
    // The stream is a temporary, flushed and closed at the end of this statement, so the content
    // is on disk before the path is handed back.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string at(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Turns a thrown KitError into its code so that it can be compared in one line. 0 means nothing
// was thrown; an exception of another type passes through and fails the test.
template <class F>
int kitErrorOf(F f) {
  try {
    f();
  } catch (const KitError& e) {
    return e.code();
  }
  return 0;
}

// Words match in either case. An empty or null version word gives 25, the same as ACAD2018, and an
// empty, null or unlisted type word such as PNG gives 0, the same as DWG.
TEST(KitWords, VersionAndTypeWordsMapToKitNumbers) {
  struct Case {
    const char* word;
    int version;
  } versions[] = {{"ACAD25", 9},    {"acad26", 10}, {"ACAD9", 11},    {"Acad10", 13},   {"ACAD12", 16},
                  {"ACAD13", 19},   {"ACAD14", 21}, {"acad2000", 23}, {"ACAD2000", 23}, {"ACAD2004", 25},
                  {"ACAD2018", 25}, {"", 25},       {nullptr, 25}};
  for (const Case& c : versions) EXPECT_EQ(kitVersionOfWord(c.word), c.version) << (c.word ? c.word : "null");
  struct Type {
    const char* word;
    int type;
  } types[] = {{"DWG", 0}, {"dxf", 1}, {"Dxf", 1}, {"DXB", 2}, {"PNG", 0}, {"", 0}, {nullptr, 0}};
  for (const Type& t : types) EXPECT_EQ(kitSaveTypeOfWord(t.word), t.type) << (t.word ? t.word : "null");
  // Old releases as DWG go out as release 12; as DXF they stay.
  EXPECT_EQ(kitEffectiveVersion(11, 0), 16);
  // Version 16 is that of ACAD12. The lift applies to type 0 (DWG) alone: 11 becomes 16 there but
  // stays 11 with type 1 (DXF), and later versions such as 19 and 23 are left as they are.
  EXPECT_EQ(kitEffectiveVersion(9, 0), 16);
  EXPECT_EQ(kitEffectiveVersion(11, 1), 11);
  EXPECT_EQ(kitEffectiveVersion(23, 0), 23);
  EXPECT_EQ(kitEffectiveVersion(19, 0), 19);
}

TEST(KitWords, SystemCodePagesMapToKitIds) {
  const int pairs[][2] = {{874, 37},  {932, 38},  {936, 39},  {949, 40},  {950, 41},  {1200, 43},
                          {1250, 28}, {1251, 29}, {1252, 30}, {1253, 32}, {1254, 33}, {1255, 34},
                          {1256, 35}, {1257, 36}, {437, 0},   {65001, 0}};
  for (const auto& p : pairs) {
    EXPECT_EQ(kitCodePageOfAnsi(p[0]), p[1]) << p[0];
    // The constructor must take its code page through the same mapping, so both ways are held to
    // one table. 437 and 65001 have no id of their own here and give 0.
    EXPECT_EQ(CSystemServices(p[0]).codePage(), p[1]) << p[0];
  }
}

TEST(KitMessages, KnownCodesHaveTextsAndHighCodesAreUnknown) {
  CSystemServices sys(1252);
  EXPECT_EQ(sys.FormatMessage(456), "Unknown message (code: 456)");
  EXPECT_EQ(sys.FormatMessage(9999), "Unknown message (code: 9999)");
  // The second argument ends up in the text after the colon. For the codes below just a text of
  // some kind is asked for, so their wording can change without breaking this test.
  EXPECT_EQ(sys.FormatMessage(kErrOpenFailed, "a.dwg"), "Cannot open file: a.dwg");
  for (int code : {7, 13, 29, 30, 32, 33, 34, 39, 114}) EXPECT_FALSE(sys.FormatMessage(code).empty()) << code;
}

TEST(KitSystem, FileQueries) {
  TempDir t;
  std::string f = t.file("a.dxf", "12345");
  CSystemServices sys(1252);
  EXPECT_EQ(sys.GetFileSize(f), 5);
  EXPECT_EQ(sys.GetFileSize(t.at("missing.dxf")), -1);
  EXPECT_GT(sys.GetFileMTime(f), 0);
  EXPECT_EQ(sys.GetFileMTime(t.at("missing.dxf")), -1);
  EXPECT_EQ(sys.GetFileCTime(t.at("missing.dxf")), -1);
  // Mode 0 asks whether the file exists; kGenericRead asks whether it can be read.
  EXPECT_TRUE(sys.AccessFile(f, 0));
  EXPECT_TRUE(sys.AccessFile(f, kGenericRead));
  EXPECT_FALSE(sys.AccessFile(t.at("missing.dxf"), 0));
  // An empty name has its own error, apart from that of a file which cannot be opened.
  EXPECT_EQ(kitErrorOf([&] { sys.CreateFile("", kGenericRead, kShareDenyNone, kOpenExisting); }), kErrEmptyFileName);
  EXPECT_EQ(kitErrorOf([&] { sys.CreateFile(t.at("missing.dxf"), kGenericRead, kShareDenyNone, kOpenExisting); }),
            kErrOpenFailed);
}

TEST(KitStreams, MappedStreamReadsToItsLastByteThenFails) {
  TempDir t;
  std::string f = t.file("a.bin", "abc");
  CSystemServices sys(1252);
  // Opening an existing file for reading yields the mapped kind of stream behind the base pointer,
  // which the cast below confirms. The stream is given back with release().
  KitStreamBuf* s = sys.CreateFile(f, kGenericRead, kShareDenyNone, kOpenExisting);
  auto* m = dynamic_cast<CMappedFileStream*>(s);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->mapped());
  EXPECT_EQ(s->length(), 3);
  EXPECT_EQ(s->seek(2, 0), 2);
  // At position 2 of 3 one byte is left. Reading it makes isEof true at once, without a failed
  // read first as with C's feof.
  EXPECT_FALSE(s->isEof());
  EXPECT_EQ(s->getByte(), 'c');
  EXPECT_TRUE(s->isEof());
  EXPECT_EQ(kitErrorOf([&] { s->getByte(); }), kErrEndOfFile);
  // Seeks: in range moves, out of range raises 34, an unknown origin stays.
  struct Seek {
    int64_t offset;
    int origin;
    int64_t pos;  // expected position, -1: error 34
  } seeks[] = {{0, 0, 0},  {3, 0, 3},  {4, 0, -1}, {-1, 0, -1}, {1, 0, 1},   {2, 1, 3},
               {1, 1, -1}, {-3, 2, 0}, {0, 2, 3},  {1, 2, -1},  {-4, 2, -1}, {5, 7, 3}};
  // The rows depend on their order, since the stream carries its position from one to the next.
  // The seek of 2 from the current place reaches 3 because the row before left it at 1, and the
  // last row expects 3 because the two failed seeks before it moved nothing.
  for (const Seek& c : seeks) {
    int err = kitErrorOf([&] { EXPECT_EQ(s->seek(c.offset, c.origin), c.pos) << c.offset << "/" << c.origin; });
    EXPECT_EQ(err, c.pos < 0 ? kErrFileError : 0) << c.offset << "/" << c.origin;
  }
  s->seek(1, 0);
  char two[2];
  // Asking for 3 bytes with 2 left must fail before anything is copied, as the buffer holds just
  // 2, and must leave the position alone: the next read still gets "bc".
  EXPECT_EQ(kitErrorOf([&] { s->getBytes(two, 3); }), kErrEndOfFile);
  s->getBytes(two, 2);
  EXPECT_EQ(std::string(two, 2), "bc");
  EXPECT_EQ(kitErrorOf([&] { s->putByte('x'); }), kErrWriteFailed);
  EXPECT_EQ(kitErrorOf([&] { s->truncate(); }), kErrWriteFailed);
  EXPECT_EQ(kitErrorOf([&] { s->copyDataTo(nullptr, 0, 0); }), kErrNullStream);
  // The last two arguments are a start and an end, not a count; an end of 4 lies past the 3 bytes.
  EXPECT_EQ(kitErrorOf([&] { s->copyDataTo(s, 0, 4); }), kErrEndOfFile);
  s->release();
}

// Another process cutting the file short while the kit reads it: the stream keeps the bytes it
// opened with (a mapping of the file would end the process with SIGBUS).
TEST(KitStreams, MappedStreamSurvivesTheFileBeingTruncated) {
  TempDir t;
  std::string content(200000, '\0');
  // A pattern that repeats every 23 bytes makes data shifted by a block or a page differ from what
  // is expected, where a constant fill would not.
  for (size_t k = 0; k < content.size(); ++k) content[k] = char('a' + k % 23);
  std::string f = t.file("big.bin", content);
  CSystemServices sys(1252);
  KitStreamBuf* s = sys.CreateFile(f, kGenericRead, kShareDenyNone, kOpenExisting);
  auto* m = dynamic_cast<CMappedFileStream*>(s);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->mapped());
  // The cut comes after the stream is open and before anything is read through it, so no earlier
  // read can have fetched the bytes.
  ASSERT_EQ(::truncate(f.c_str(), 10), 0);
  EXPECT_EQ(s->length(), int64_t(content.size()));
  std::string got(content.size(), '\0');
  s->seek(0, 0);
  s->getBytes(got.data(), uint32_t(got.size()));
  EXPECT_TRUE(got == content);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->view()) + 150000, 50000), content.substr(150000));
  EXPECT_TRUE(s->isEof());
  EXPECT_EQ(kitErrorOf([&] { s->getByte(); }), kErrEndOfFile);
  // A copy out of it after the cut still gives every byte.
  CFileStream out;
  out.OpenW(t.at("copy.bin"), kShareDenyNone, kGenericWrite, kCreateAlways);
  s->copyDataTo(&out, 0, 0);
  EXPECT_EQ(out.length(), int64_t(content.size()));
  out.Close();
  s->release();
}

TEST(KitStreams, FilesThatCannotBeMappedAreReadThroughTheHandle) {
  TempDir t;
  std::string empty = t.file("empty.bin", "");
  CMappedFileStream s;
  // A file of no bytes opens without error but is not mapped, and stands at its end from the
  // start.
  s.Open(empty, kShareDenyNone, kGenericRead, kOpenExisting);
  EXPECT_FALSE(s.mapped());
  EXPECT_TRUE(s.isEof());
  EXPECT_EQ(kitErrorOf([&] { s.getByte(); }), kErrEndOfFile);
  // Opened without the creation codes that map: still readable, through the handle.
  std::string f = t.file("a.bin", "xy");
  CMappedFileStream h;
  h.Open(f, kShareDenyNone, kGenericRead, 0);
  EXPECT_FALSE(h.mapped());
  EXPECT_EQ(h.getByte(), 'x');
  EXPECT_EQ(h.length(), 2);
  EXPECT_EQ(kitErrorOf([&] { h.Open(f, kShareDenyNone, kGenericWrite, kOpenExisting); }), kErrOpenFailed);
}

TEST(KitStreams, FileStreamWritesCopiesAndRefusesReadOnly) {
  TempDir t;
  std::string out = t.at("out.dxf");
  CFileStream w;
  // The same object goes through three failed opens and must still open properly afterwards. The
  // second fails because creating a file with read access alone is refused.
  EXPECT_EQ(kitErrorOf([&] { w.OpenW("", kShareDenyNone, kGenericWrite, kCreateAlways); }), kErrEmptyFileName);
  EXPECT_EQ(kitErrorOf([&] { w.Open(out, kShareDenyNone, kGenericRead, kCreateAlways); }), kErrOpenFailed);
  EXPECT_EQ(kitErrorOf([&] { w.Open(t.at("no/such/dir.dxf"), kShareDenyNone, kGenericWrite, kCreateAlways); }),
            kErrOpenFailed);
  w.OpenW(out, kShareDenyNone, kGenericWrite, kCreateAlways);
  EXPECT_EQ(w.fileName(), out);
  EXPECT_EQ(w.shareCode(), kShareDenyNone);
  w.putBytes("hello", 5);
  w.putByte('!');
  EXPECT_EQ(w.tell(), 6);
  EXPECT_EQ(w.length(), 6);
  // truncate cuts at the current position, so seeking to 2 first leaves "he".
  w.seek(2, 0);
  w.truncate();
  EXPECT_EQ(w.length(), 2);
  w.Close();
  EXPECT_FALSE(w.isOpen());
  EXPECT_EQ(kitErrorOf([&] { w.putByte('x'); }), kErrWriteFailed);

  // Copy from a mapped stream and from a plain one into a file.
  std::string src = t.file("src.bin", "0123456789");
  CMappedFileStream m;
  m.Open(src, kShareDenyNone, kGenericRead, kOpenExisting);
  CFileStream a;
  a.OpenW(t.at("a.bin"), kShareDenyNone, kGenericWrite, kCreateAlways);
  // A start and end of 0 copy the whole stream, 2 to 5 copies "234" with the end left out, and 5
  // to 5 copies nothing. Together they give the 13 bytes expected below.
  m.copyDataTo(&a, 0, 0);
  m.copyDataTo(&a, 2, 5);
  m.copyDataTo(&a, 5, 5);
  // Closed first, so that the separate reader below finds the bytes on disk.
  a.Close();
  std::ifstream in(t.at("a.bin"), std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, "0123456789234");
  CFileStream rw;
  rw.Open(src, kShareDenyNone, kGenericRead | kGenericWrite, kOpenExisting);
  EXPECT_EQ(kitErrorOf([&] { rw.copyDataTo(nullptr, 0, 3); }), kErrNullStream);
  EXPECT_EQ(kitErrorOf([&] { rw.copyDataTo(&rw, 20, 30); }), kErrEndOfFile);
  rw.seek(9, 0);
  EXPECT_EQ(rw.getByte(), '9');
  EXPECT_EQ(kitErrorOf([&] { rw.getByte(); }), kErrEndOfFile);
}

TEST(KitProgress, MeterTexts) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  CProgressMeter m(f);
  m.Start();
  m.SetLimit(4);
  for (int k = 0; k < 4; ++k) m.Step();
  // Set after the steps, so the prefix shows on the closing line alone.
  m.prefix = "x: ";
  m.Stop();
  // From here the meter must write nothing: the second Start leaves no trace in the expected text.
  m.silent = true;
  m.Start();
  // C requires a repositioning between writing and reading the same stream, and the reading has to
  // begin at the top anyway.
  std::rewind(f);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  EXPECT_EQ(text,
            "Load Started ------------------------\n"
            "Meter Limit: 4\n"
            "Progress: 25.00%\n"
            "Progress: 50.00%\n"
            "Progress: 75.00%\n"
            "Progress: 100.00%\n"
            "x: Load Completed------------------------\n");
}

TEST(KitProgress, StepsCloserThanTheThresholdAreNotPrinted) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  CProgressMeter m(f);
  m.SetLimit(1000);
  for (int k = 0; k < 20; ++k) m.Step();
  std::rewind(f);
  int lines = 0;
  char buf[256];
  std::string last;
  while (std::fgets(buf, sizeof buf, f)) {
    ++lines;
    last = buf;
  }
  std::fclose(f);
  // 0.1% a step: a line once more than 0.7% has gone by (every 8th step).
  EXPECT_EQ(lines, 1 + 2);
  EXPECT_EQ(last, "Progress: 1.60%\n");
}

}  // namespace
