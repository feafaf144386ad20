/*
 * These tests cover the engine's small helpers: handle arithmetic, version words, angles,
 * upper-casing of double-byte text and the default file finder. Most call a function directly and
 * need no running engine; only the upper-case test starts one. The finder depends on the current
 * folder and the ACAD variable, both shared by the whole process, so its fixture saves them, moves
 * into a temporary folder and puts them back afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/core/engine_state.h"
#include "tests/core_start/datafile_builder.h"

namespace {

// Fills the handle from b[0], the most significant byte, and leaves the rest zero. So {0x80} is a
// full eight-byte handle, and a small number needs its leading zeros written out. The list must
// not be longer than the handle.
DbHandle handleOf(std::initializer_list<uint8_t> bytes) {
  DbHandle h{};
  int i = 0;
  for (uint8_t b : bytes) h.b[i++] = b;
  return h;
}

// Runs the finder from inside a temporary folder with ACAD set as given (or unset).
class DefaultFinder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    const char* acad = std::getenv("ACAD");
    hadAcad = acad != nullptr;
    // The text is copied because the pointer from getenv may not survive the unsetenv that
    // follows.
    if (acad) savedAcad = acad;
    unsetenv("ACAD");
  }
  void TearDown() override {
    // Leaves the temporary folder before tmp is destroyed, which happens after TearDown.
    EXPECT_EQ(chdir(saved), 0);
    if (hadAcad)
      setenv("ACAD", savedAcad.c_str(), 1);
    else
      unsetenv("ACAD");
  }
  // Passes the finder a writable copy of the name, cut to fit the buffer, and returns the path it
  // wrote. The finder's result goes to found when the caller asks for it.
  std::string find(const std::string& name, int* found = nullptr) {
    char in[ENG_FINDER_PATH];
    char out[ENG_FINDER_PATH];
    snprintf(in, sizeof in, "%s", name.c_str());
    int r = engDefaultFileFinder(in, out, nullptr);
    if (found) *found = r;
    EXPECT_EQ(std::string(in), name.substr(0, sizeof in - 1));  // the name is left as written
    return out;
  }
  TempFolder tmp;
  char saved[PATH_MAX];
  bool hadAcad = false;
  std::string savedAcad;
};

}  // namespace

TEST(Handles, Length) {
  // The length counts bytes from the first non-zero one, so 01 2C has length 2 and the null handle
  // has length 0.
  EXPECT_EQ(dbHandleLength(handleOf({0, 0, 0, 0, 0, 0, 1, 0x2C})), 2);
  EXPECT_EQ(dbHandleLength(handleOf({})), 0);
  EXPECT_EQ(dbHandleLength(handleOf({0x80})), 8);
  EXPECT_EQ(dbHandleLength(handleOf({0, 0, 0, 0, 0, 0, 0, 1})), 1);
}

TEST(Handles, Increment) {
  DbHandle h = handleOf({0, 0, 0, 0, 0, 0, 0, 0xFF});
  EXPECT_EQ(dbHandleIncrement(h), 1);
  EXPECT_EQ(dbHandleCompare(h, handleOf({0, 0, 0, 0, 0, 0, 1, 0})), 0);
  // The highest handle wraps round to null, and the result 0 is what reports it.
  h = handleOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(dbHandleIncrement(h), 0);
  EXPECT_TRUE(dbHandleIsNull(h));
  // The carry has to run through seven bytes of FF into the top byte.
  h = handleOf({0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(dbHandleIncrement(h), 1);
  EXPECT_EQ(dbHandleCompare(h, handleOf({1})), 0);
  h = handleOf({0, 0, 0, 0, 0, 0, 0, 0x41});
  EXPECT_EQ(dbHandleIncrement(h), 1);
  EXPECT_EQ(h.b[7], 0x42);
}

TEST(Versions, IndexOfEachVersionWord) {
  const char* words[] = {"AC1002", "AC1003", "AC1004", "AC1006", "AC1009", "AC1012", "AC1014", "AC1015"};
  for (int16_t i = 0; i < 8; ++i) EXPECT_EQ(dbVersionIndex(words[i]), i);
  // The match is exact in case and length: a longer word, a shorter one and an unknown number all
  // give -1.
  for (const char* other : {"AC1018", "AC1013", "ac1015", "AC10150", "AC101", "", "AC1500"})
    EXPECT_EQ(dbVersionIndex(other), -1) << other;
  EXPECT_EQ(dbVersionIndex(nullptr), -1);
}

TEST(Angles, VectorAngle) {
  auto angle = [](double x, double y) {
    double v[2] = {x, y};
    return engVectorAngle(v);
  };
  // The zero vector reads as straight up, the same as any vector with x = 0 and positive y.
  EXPECT_DOUBLE_EQ(angle(0, 0), M_PI / 2);
  EXPECT_DOUBLE_EQ(angle(0, 3), M_PI / 2);
  EXPECT_DOUBLE_EQ(angle(0, -3), -M_PI / 2);
  // Straight left gives -pi, where atan2(0, -1) would give +pi.
  EXPECT_DOUBLE_EQ(angle(-1, 0), -M_PI);
  EXPECT_DOUBLE_EQ(angle(1, 0), 0.0);
  EXPECT_DOUBLE_EQ(angle(1, 1), M_PI / 4);
  EXPECT_DOUBLE_EQ(angle(-1, 1), 3 * M_PI / 4);
  EXPECT_DOUBLE_EQ(angle(-1, -1), -3 * M_PI / 4);
  EXPECT_DOUBLE_EQ(angle(1, -1), -M_PI / 4);
}

TEST(Angles, OffHorizontal) {
  auto off = [](double degrees) {
    // The second point lies 10 units from the first at the given angle. Its different z must not
    // matter, since 0 degrees still counts as horizontal.
    double a[3] = {2, 3, 0};
    double r = degrees * M_PI / 180;
    double b[3] = {2 + 10 * std::cos(r), 3 + 10 * std::sin(r), 5};
    return engIsOffHorizontal(a, b);
  };
  EXPECT_EQ(off(0), 0);
  EXPECT_EQ(off(14.9), 0);
  EXPECT_EQ(off(-14.9), 0);
  EXPECT_EQ(off(15.1), 1);
  EXPECT_EQ(off(90), 1);
  EXPECT_EQ(off(164.9), 1);
  // The limit is about 15 degrees from the horizontal on either side: 165.1 is 14.9 short of 180
  // and passes, while 164.9 is 15.1 short and does not.
  EXPECT_EQ(off(165.1), 0);
  EXPECT_EQ(off(180), 0);
  EXPECT_EQ(off(-165.1), 0);
  EXPECT_EQ(off(-90), 1);
  double a[3] = {0, 0, 0};
  EXPECT_EQ(engIsOffHorizontal(a, a), 1);  // no direction reads as straight up
}

TEST(UpperCase, SkipsTheTrailByteOfDoubleByteCharacters) {
  TempFolder tmp;
  TestDataFile::standard().write(tmp.file("v.dat"));
  int16_t code;
  ASSERT_EQ(engStart(tmp.file("v.dat").c_str(), &code), 1);
  const int16_t ansi932 = 38;
  // Each literal is split after the hex escape, because a following letter such as a or c would be
  // read as another hex digit. Here 82 is a lead byte, so the a after it must stay lower case. The
  // final e9 is a lead byte with no trail, and the scan must still stop at the terminator.
  char name[] =
      "ab\x82"
      "a"
      "cd\xe9";
  engUpperCaseMbcs(name, ansi932);
  EXPECT_STREQ(name,
               "AB\x82"
               "a"
               "CD\xe9");
  char plain[] =
      "ab\x82"
      "a"
      "cd";
  engUpperCaseMbcs(plain, 30);  // 1252 has no lead bytes
  EXPECT_STREQ(plain,
               "AB\x82"
               "ACD");
  char trailing[] = "x\x82";
  engUpperCaseMbcs(trailing, ansi932);
  EXPECT_STREQ(trailing, "X\x82");
  engStop();
}

TEST_F(DefaultFinder, FindsTheNameAsWritten) {
  tmp.makeFolder("fonts");
  tmp.writeFile("fonts/romans.shx", "x");
  int found = 0;
  EXPECT_EQ(find("fonts/romans.shx", &found), "fonts/romans.shx");
  EXPECT_EQ(found, 1);
  // The lookup ignores case and accepts backslashes, but the result is the name as asked for, not
  // as stored on disk.
  EXPECT_EQ(find("fonts\\ROMANS.SHX"), "fonts\\ROMANS.SHX");
}

TEST_F(DefaultFinder, FallsBackToTheBaseNameInTheCurrentFolder) {
  tmp.writeFile("romans.shx", "x");
  // There is no sub folder here, so only the bare name can match.
  EXPECT_EQ(find("sub/romans.shx"), "romans.shx");
  EXPECT_EQ(find("C:\\Fonts\\romans.shx"), "romans.shx");
}

TEST_F(DefaultFinder, SearchesTheAcadFoldersWithTheWholeName) {
  tmp.makeFolder("one");
  tmp.makeFolder("two/sub");
  tmp.writeFile("two/sub/romans.shx", "x");
  setenv("ACAD", (tmp.file("one") + ";" + tmp.file("two")).c_str(), 1);
  int found = 0;
  // The first folder holds no such file, so the search must go on to the second.
  EXPECT_EQ(find("sub/romans.shx", &found), tmp.file("two") + "/sub/romans.shx");
  EXPECT_EQ(found, 1);
  EXPECT_EQ(find("sub\\romans.shx"), tmp.file("two") + "/sub\\romans.shx");
  // A folder that already ends with a separator gets none added; ':' separates too.
  setenv("ACAD", (tmp.file("one") + ":" + tmp.file("two") + "/").c_str(), 1);
  EXPECT_EQ(find("sub/romans.shx"), tmp.file("two") + "/sub/romans.shx");
}

TEST_F(DefaultFinder, ADriveLetterColonDoesNotSplitAFolder) {
  tmp.makeFolder("two");
  tmp.writeFile("two/romans.shx", "x");
  setenv("ACAD", ("C:" + tmp.path() + "\\two").c_str(), 1);
  // The colon after a single letter belongs to the folder; splitting there would leave the pieces
  // C and the rest.
  EXPECT_EQ(find("romans.shx"), "C:" + tmp.path() + "\\two/romans.shx");
}

TEST_F(DefaultFinder, NothingFoundLeavesTheName) {
  tmp.makeFolder("two/sub");
  tmp.writeFile("two/sub/romans.shx", "x");
  setenv("ACAD", tmp.file("two").c_str(), 1);
  // Starts at 1 so that the 0 below must come from the finder.
  int found = 1;
  EXPECT_EQ(find("sub/other.shx", &found), "sub/other.shx");
  EXPECT_EQ(found, 0);
  // A name with a drive is not looked for in the ACAD folders.
  EXPECT_EQ(find("C:sub/romans.shx"), "C:sub/romans.shx");
  // Candidates longer than the buffer are not tried.
  setenv("ACAD", (tmp.file("two") + "/" + std::string(250, 'x') + ";" + tmp.file("two")).c_str(), 1);
  // The overlong first folder is passed over without ending the search, so the second one still
  // gives the file.
  EXPECT_EQ(find("sub/romans.shx"), tmp.file("two") + "/sub/romans.shx");
}
