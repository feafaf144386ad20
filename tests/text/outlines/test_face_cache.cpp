// The face list kept between runs: what a run reads back is what fontconfig and FreeType list,
// a kept list is taken only while its stamps hold, and a damaged file is refused whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/text/font.h"
#include "services/face_cache.h"
#include "services/fonts.h"
#include "tests/support/temp_tree.h"

namespace {

// Sets an environment variable for the life of the object, then puts the old value back.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

void setMtime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool sameFace(const FontFaceInfo& a, const FontFaceInfo& b) {
  return a.family == b.family && a.fullName == b.fullName && a.file == b.file && a.index == b.index &&
         a.italic == b.italic && a.weight == b.weight && a.charset == b.charset && a.cellHeight == b.cellHeight;
}

FaceCacheData sample() {
  FaceCacheData d;
  d.stamps = {{"/a/folder", true, 1234567890123456789LL, 0}, {"/no/such/file", false, 0, 0}};
  FontFaceInfo f;
  f.family = "Some Sans";
  f.fullName = "Some Sans Bold Oblique";
  f.file = "/fonts/some sans/SomeSans-BoldOblique.ttf";
  f.index = 3;
  f.italic = true;
  f.weight = 700;
  f.charset = 204;
  f.cellHeight = 2384;
  d.faces = {f, FontFaceInfo{}};
  d.matches = {{"Swis721 BT", 0, "DejaVu Sans"}, {"unknown", 134, ""}};
  return d;
}

TEST(FaceCache, ListReadsBackAsWritten) {
  const FaceCacheData d = sample();
  std::vector<uint8_t> bytes = faceCacheSerialize("key", d);
  FaceCacheData back;
  ASSERT_TRUE(faceCacheParse(bytes.data(), bytes.size(), "key", back));
  ASSERT_EQ(back.stamps.size(), d.stamps.size());
  for (size_t i = 0; i < d.stamps.size(); ++i) {
    EXPECT_EQ(back.stamps[i].path, d.stamps[i].path);
    EXPECT_EQ(back.stamps[i].exists, d.stamps[i].exists);
    EXPECT_EQ(back.stamps[i].mtimeNs, d.stamps[i].mtimeNs);
    EXPECT_EQ(back.stamps[i].size, d.stamps[i].size);
  }
  ASSERT_EQ(back.faces.size(), d.faces.size());
  for (size_t i = 0; i < d.faces.size(); ++i) EXPECT_TRUE(sameFace(back.faces[i], d.faces[i])) << i;
  ASSERT_EQ(back.matches.size(), d.matches.size());
  for (size_t i = 0; i < d.matches.size(); ++i) {
    EXPECT_EQ(back.matches[i].name, d.matches[i].name);
    EXPECT_EQ(back.matches[i].charset, d.matches[i].charset);
    EXPECT_EQ(back.matches[i].family, d.matches[i].family);
  }
}

// A file cut short anywhere, lengthened, of another key or with a count past its bytes is no
// list at all: nothing of it is taken.
TEST(FaceCache, DamagedFilesAreRefusedWhole) {
  const std::vector<uint8_t> good = faceCacheSerialize("key", sample());
  FaceCacheData out;
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(faceCacheParse(good.data(), n, "key", out)) << "cut at " << n;
    EXPECT_TRUE(out.faces.empty());
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_FALSE(faceCacheParse(longer.data(), longer.size(), "key", out));
  EXPECT_FALSE(faceCacheParse(good.data(), good.size(), "another key", out));
  // The stamp count sits after the magic (8 bytes) and the key (4 + 3 bytes).
  for (uint32_t count : {3u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + 15, &count, 4);
    EXPECT_FALSE(faceCacheParse(bad.data(), bad.size(), "key", out)) << count;
  }
  // A flag byte other than 0 or 1 (the first stamp's "exists", after its path).
  std::vector<uint8_t> flag = good;
  flag[19 + 4 + std::strlen("/a/folder")] = 7;
  EXPECT_FALSE(faceCacheParse(flag.data(), flag.size(), "key", out));
}

// A kept list holds while the folders and files it stamps are as they were: a font added to a
// folder (the folder's time changes), a file rewritten, removed, or one appearing where there
// was none each make it stale.
TEST(FaceCache, StaleStampsRefuseTheList) {
  TempTree t;
  t.dir("fonts");
  t.file("fonts/a.ttf", "abc");
  setMtime(t.at("fonts/a.ttf"), 1000000000);
  setMtime(t.at("fonts"), 1000000000);
  const std::string cache = t.at("cache/faces.cache");
  struct Change {
    const char* what;
    void (*apply)(const TempTree&);
  };
  const Change changes[] = {
      {"nothing", [](const TempTree&) {}},
      {"a folder's time", [](const TempTree& t) { setMtime(t.at("fonts"), 1000000001); }},
      {"a file's time", [](const TempTree& t) { setMtime(t.at("fonts/a.ttf"), 1000000001); }},
      {"a file's size",
       [](const TempTree& t) {
         t.file("fonts/a.ttf", "abcd");
         setMtime(t.at("fonts/a.ttf"), 1000000000);
       }},
      {"a file gone", [](const TempTree& t) { std::remove(t.at("fonts/a.ttf").c_str()); }},
      {"a missing file made", [](const TempTree& t) { t.file("fonts/later.conf"); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    t.file("fonts/a.ttf", "abc");
    setMtime(t.at("fonts/a.ttf"), 1000000000);
    std::remove(t.at("fonts/later.conf").c_str());
    setMtime(t.at("fonts"), 1000000000);
    FaceCacheData d = sample();
    d.stamps = {faceCacheStampOf(t.at("fonts")), faceCacheStampOf(t.at("fonts/a.ttf")),
                faceCacheStampOf(t.at("fonts/later.conf"))};
    ASSERT_TRUE(d.stamps[0].exists && d.stamps[1].exists && !d.stamps[2].exists);
    ASSERT_TRUE(faceCacheSave(cache, "key", d));
    c.apply(t);
    FaceCacheData got;
    bool holds = std::strcmp(c.what, "nothing") == 0;
    EXPECT_EQ(faceCacheLoad(cache, "key", got), holds);
    EXPECT_EQ(got.faces.size(), holds ? d.faces.size() : 0u);
  }
  // Not a regular file: refused without reading it.
  t.dir("cache/folder.cache");
  FaceCacheData got;
  EXPECT_FALSE(faceCacheLoad(t.at("cache/folder.cache"), "key", got));
  EXPECT_FALSE(faceCacheLoad(t.at("cache/none.cache"), "key", got));
}

TrueTypeFontRequest request(const char* file, const char* face, int32_t key) {
  TrueTypeFontRequest r{};
  std::snprintf(r.faceName, sizeof r.faceName, "%s", file);
  std::snprintf(r.altFaceName, sizeof r.altFaceName, "%s", face);
  r.styleKey = key;
  return r;
}

struct Resolved {
  std::string face;
  int matchMode;
  std::vector<uint8_t> outline;  // of a character the face lacks, lent by another face
  double advance;
};

// Requests of every road of the resolver: a file of the machine, a face of the machine, Windows
// faces and files substituted through the table, a fixed-pitch one (fontconfig's monospace), a
// name only fontconfig can match, a CJK face and file, and a file no one has.
std::vector<Resolved> resolveAll(std::vector<std::pair<std::string, std::string>>* subs) {
  const TrueTypeFontRequest requests[] = {
      request("dejavusans.ttf", "", -1), request("", "DejaVu Sans", 0x2000000), request("C:\\Fonts\\ARIAL.TTF", "", -1),
      request("", "Arial", 0x1000000),   request("cour.ttf", "", -1),           request("", "Consolas", 0),
      request("", "Swis721 BT", -1),     request("simsun.ttc", "", 134 << 8),   request("", "MS Gothic", 128 << 8),
      request("nosuchfile.ttf", "", -1),
  };
  std::vector<Resolved> out;
  for (TrueTypeFontRequest r : requests) {
    FindTrueTypeFace(&r);
    out.push_back({r.altFaceName, r.matchMode, {}, 0});
  }
  // Characters Liberation Sans lacks (the diameter sign, an ideograph, a Devanagari letter),
  // drawn with the face fontconfig's sans-serif order lends them.
  TrueTypeFontRequest sans = request("", "Liberation Sans", -1);
  FindTrueTypeFace(&sans);
  for (uint16_t code : {uint16_t(0x2300), uint16_t(0x4E2D), uint16_t(0x0915)}) {
    Resolved lent{sans.altFaceName, sans.matchMode, {}, 0};
    fontsNativeOutline(&sans, code, lent.outline, &lent.advance);
    out.push_back(lent);
  }
  *subs = fontsTakeSubstitutions();
  return out;
}

// Every name resolves to the same face with the kept list as with a fresh listing: the run that
// writes the list, and the runs that read it back.
TEST(FaceCache, NamesResolveAsWithAFreshListing) {
  TempTree t;
  std::vector<FontFaceInfo> freshFaces;
  std::vector<std::pair<std::string, std::string>> freshSubs;
  std::vector<Resolved> fresh;
  {
    EnvVar off("RVX_FONT_CACHE", "off");
    fontsReset();
    fontsTakeSubstitutions();
    fontsListFaces(freshFaces);
    ASSERT_FALSE(freshFaces.empty()) << "no faces on the machine";
    fresh = resolveAll(&freshSubs);
    // The diameter sign and the ideograph are lent (DejaVu and Droid are installed with the set-up).
    ASSERT_GE(fresh.size(), 3u);
    EXPECT_FALSE(fresh[fresh.size() - 3].outline.empty());
    EXPECT_FALSE(fresh[fresh.size() - 2].outline.empty());
  }
  EnvVar kept("RVX_FONT_CACHE", t.at("cache/faces.cache"));
  for (const char* run : {"writing", "reading", "reading again"}) {
    SCOPED_TRACE(run);
    fontsReset();
    std::vector<FontFaceInfo> faces;
    fontsListFaces(faces);
    ASSERT_EQ(faces.size(), freshFaces.size());
    for (size_t i = 0; i < faces.size(); ++i) EXPECT_TRUE(sameFace(faces[i], freshFaces[i])) << i;
    std::vector<std::pair<std::string, std::string>> subs;
    std::vector<Resolved> got = resolveAll(&subs);
    ASSERT_EQ(got.size(), fresh.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].face, fresh[i].face) << i;
      EXPECT_EQ(got[i].matchMode, fresh[i].matchMode) << i;
      EXPECT_EQ(got[i].outline, fresh[i].outline) << i;
      EXPECT_EQ(got[i].advance, fresh[i].advance) << i;
    }
    EXPECT_EQ(subs, freshSubs);
    FaceCacheData keptNow;
    ASSERT_TRUE(faceCacheLoad(t.at("cache/faces.cache"), faceCacheKey(), keptNow));
    EXPECT_FALSE(keptNow.matches.empty());
    EXPECT_EQ(keptNow.lenders.size(), 3u);
  }
  fontsReset();
}

// The kept list is what the run goes by while its stamps hold, and is dropped (and listed anew)
// once one does not: a list doctored to name another face is believed only while it is fresh.
TEST(FaceCache, AKeptListIsUsedOnlyWhileItsStampsHold) {
  TempTree t;
  const std::string path = t.at("cache/faces.cache");
  EnvVar kept("RVX_FONT_CACHE", path);
  fontsReset();
  std::vector<FontFaceInfo> faces;
  fontsListFaces(faces);
  ASSERT_FALSE(faces.empty());
  FaceCacheData d;
  ASSERT_TRUE(faceCacheLoad(path, faceCacheKey(), d));
  ASSERT_FALSE(d.stamps.empty());
  // Every face of the list renamed: a lookup by its new name finds it only through the list.
  for (FontFaceInfo& f : d.faces) f.fullName = f.family = "Doctored " + f.family;
  // The shortest name: a face name is looked up by its first 31 characters.
  std::string doctored = d.faces[0].fullName;
  for (const FontFaceInfo& f : d.faces)
    if (f.fullName.size() < doctored.size()) doctored = f.fullName;
  ASSERT_LE(doctored.size(), 31u);
  ASSERT_TRUE(faceCacheSave(path, faceCacheKey(), d));
  fontsReset();
  TrueTypeFontRequest r = request("", doctored.c_str(), -1);
  FindTrueTypeFace(&r);
  EXPECT_EQ(std::string(r.altFaceName), doctored);
  // A stamp made stale: the list is listed anew, and the doctored name is unknown again.
  d.stamps[0].mtimeNs += 1;
  ASSERT_TRUE(faceCacheSave(path, faceCacheKey(), d));
  fontsReset();
  r = request("", doctored.c_str(), -1);
  FindTrueTypeFace(&r);
  EXPECT_NE(std::string(r.altFaceName), doctored);
  FaceCacheData again;
  ASSERT_TRUE(faceCacheLoad(path, faceCacheKey(), again));
  ASSERT_FALSE(again.faces.empty());
  for (const FontFaceInfo& f : again.faces) EXPECT_EQ(f.family.rfind("Doctored ", 0), std::string::npos);
  fontsReset();
}

}  // namespace

namespace {

// Runs at the same time each add their answers to the kept file: a run writing after another
// keeps what the other wrote since it read the file.
TEST(FaceCache, AnswersOfRunsAtTheSameTimeAreMerged) {
  TempTree t;
  const std::string path = t.at("cache/faces.cache");
  EnvVar kept("RVX_FONT_CACHE", path);
  fontsReset();
  TrueTypeFontRequest first = request("", "Swis721 BT", -1);
  FindTrueTypeFace(&first);
  // Another run's answer, written after this run read the file.
  FaceCacheData other;
  ASSERT_TRUE(faceCacheLoad(path, faceCacheKey(), other));
  other.matches.push_back({"A Face Only The Other Run Asked For", 0, "DejaVu Serif"});
  other.lenders.push_back({0x2603, "", 0});
  ASSERT_TRUE(faceCacheSave(path, faceCacheKey(), other));
  // This run asks fontconfig for a name of its own and writes the file again.
  TrueTypeFontRequest second = request("", "Dutch801 Rm BT", -1);
  FindTrueTypeFace(&second);
  FaceCacheData now;
  ASSERT_TRUE(faceCacheLoad(path, faceCacheKey(), now));
  auto has = [&](const std::string& name) {
    for (const FaceCacheMatch& m : now.matches)
      if (m.name == name) return true;
    return false;
  };
  EXPECT_TRUE(has("Swis721 BT"));
  EXPECT_TRUE(has("Dutch801 Rm BT"));
  EXPECT_TRUE(has("A Face Only The Other Run Asked For"));
  bool lender = false;
  for (const FaceCacheLender& l : now.lenders) lender = lender || l.unicode == 0x2603;
  EXPECT_TRUE(lender);
  fontsReset();
}

}  // namespace
