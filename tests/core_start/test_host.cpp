/*
 * These tests fix the behaviour of the host layer that the engine uses for files, paths, numbers
 * and memory. They cover reading lines with mixed line ends, finding Linux files by Windows-style
 * names, parsing numbers whatever the locale, and copying and allocating memory. File tests work
 * in a temporary folder of their own. The allocation and locale tests change state shared by the
 * whole process and set it back before they end.
 */
#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/host.h"
#include "tests/core_start/datafile_builder.h"

namespace {

// Reads every line of content with the given capacity and returns them in order.
std::vector<std::string> readLines(const TempFolder& tmp, const std::string& content, std::vector<int> capacities) {
  tmp.writeFile("lines.txt", content);
  HostFile f = hostFopenRead(tmp.file("lines.txt").c_str());
  EXPECT_NE(f, nullptr);
  std::vector<std::string> lines;
  char buffer[64];
  for (size_t i = 0;; ++i) {
    // Read i uses the capacity at position i; once the list runs out, reads get the whole buffer.
    int n = i < capacities.size() ? capacities[i] : static_cast<int>(sizeof buffer);
    if (!hostReadLine(buffer, n, f)) break;
    lines.emplace_back(buffer);
    // Ends the loop if the reader never returns null, so that a fault shows up as a failed
    // comparison and not as a hang.
    if (lines.size() > 20) break;
  }
  hostFclose(f);
  return lines;
}

}  // namespace

TEST(HostReadLine, FoldsCrLfIntoOneLineEnd) {
  TempFolder tmp;
  // Only the first byte of the pair is kept in the line; the second is read and dropped.
  EXPECT_EQ(readLines(tmp, "AB\r\nCD", {}), (std::vector<std::string>{"AB\r", "CD"}));
}

TEST(HostReadLine, FoldsLfCrIntoOneLineEnd) {
  TempFolder tmp;
  EXPECT_EQ(readLines(tmp, "AB\n\rCD", {}), (std::vector<std::string>{"AB\n", "CD"}));
}

TEST(HostReadLine, TwoCarriageReturnsAreTwoLines) {
  TempFolder tmp;
  // Two equal bytes do not form a pair, so the second one becomes a line of its own.
  EXPECT_EQ(readLines(tmp, "AB\r\rCD", {}), (std::vector<std::string>{"AB\r", "\r", "CD"}));
}

TEST(HostReadLine, AFullBufferLeavesTheRestInTheStream) {
  TempFolder tmp;
  // A capacity of 3 holds two characters and the terminator. The next call carries on at C.
  EXPECT_EQ(readLines(tmp, "ABCDE\n", {3}), (std::vector<std::string>{"AB", "CDE\n"}));
}

TEST(HostReadLine, LastLineWithoutLineEndThenNull) {
  TempFolder tmp;
  EXPECT_EQ(readLines(tmp, "AB\nCD", {}), (std::vector<std::string>{"AB\n", "CD"}));
  // A line end at the very end of the file does not add an empty line after it.
  EXPECT_EQ(readLines(tmp, "AB\n", {}), (std::vector<std::string>{"AB\n"}));
}

TEST(HostReadLine, NonMatchingByteAfterLineEndIsPushedBack) {
  TempFolder tmp;
  // Finding a pair means reading one byte past the line end. Here that byte is B, and it must not
  // be lost from the next line.
  EXPECT_EQ(readLines(tmp, "A\nB\nC", {}), (std::vector<std::string>{"A\n", "B\n", "C"}));
}

TEST(HostReadLine, ZeroCapacityGivesNull) {
  TempFolder tmp;
  tmp.writeFile("x.txt", "AB\n");
  HostFile f = hostFopenRead(tmp.file("x.txt").c_str());
  ASSERT_NE(f, nullptr);
  char buffer[4] = "zz";
  EXPECT_EQ(hostReadLine(buffer, 0, f), nullptr);
  // The call with capacity 0 consumed nothing, so the whole line is still there.
  EXPECT_STREQ(hostReadLine(buffer, 4, f), "AB\n");
  hostFclose(f);
}

TEST(HostFile, LengthKeepsThePosition) {
  TempFolder tmp;
  tmp.writeFile("x.bin", "0123456789");
  HostFile f = hostFopenRead(tmp.file("x.bin").c_str());
  ASSERT_NE(f, nullptr);
  // The last argument says where the offset counts from: 0 is the start, 1 the current position
  // and 2 the end.
  EXPECT_EQ(hostFseek(f, 4, 0), 0);
  EXPECT_EQ(hostFileLength(f), 10);
  EXPECT_EQ(hostFtell(f), 4);
  EXPECT_EQ(hostGetc(f), '4');
  EXPECT_EQ(hostFseek(f, -1, 2), 0);
  EXPECT_EQ(hostGetc(f), '9');
  // Reading the last byte does not yet set the end flag; only the failed read after it does.
  EXPECT_EQ(hostFeof(f), 0);
  EXPECT_EQ(hostGetc(f), -1);
  EXPECT_NE(hostFeof(f), 0);
  EXPECT_EQ(hostFseek(f, 2, 0), 0);
  // Moves 3 on from 2, so the read below starts at byte 5.
  EXPECT_EQ(hostFseek(f, 3, 1), 0);
  char buffer[8] = {};
  EXPECT_EQ(hostFread(buffer, 2, 3, f), 2u);  // 5 bytes left: two whole pairs
  // The odd fifth byte reaches the buffer although only whole pairs are counted, and the zeroed
  // buffer ends the string.
  EXPECT_STREQ(buffer, "56789");
  EXPECT_EQ(hostFclose(f), 0);
}

TEST(HostFile, WindowsNamesFindLinuxFiles) {
  TempFolder tmp;
  tmp.makeFolder("Fonts/Sub");
  tmp.writeFile("Fonts/Sub/RomanS.shx", "x");
  std::string root = tmp.path();
  // All of these name the same file, through backslashes, a drive letter, different case, a
  // doubled slash or a dot folder.
  for (const std::string& name :
       {root + "/Fonts/Sub/RomanS.shx", root + "\\Fonts\\Sub\\RomanS.shx", "C:" + root + "\\fonts\\SUB\\romans.SHX",
        root + "/FONTS/sub/ROMANS.shx", "c:" + root + "/Fonts//Sub/./romans.shx"}) {
    EXPECT_EQ(hostAccess(name.c_str(), 0), 0) << name;
    HostFile f = hostFopenRead(name.c_str());
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(hostGetc(f), 'x');
    hostFclose(f);
  }
  char resolved[512];
  ASSERT_EQ(hostResolvePath((root + "\\FONTS\\sub\\romans.shx").c_str(), resolved, sizeof resolved), 1);
  // The resolved path carries the case found on disk and no drive or backslashes.
  EXPECT_EQ(std::string(resolved), root + "/Fonts/Sub/RomanS.shx");
  // A result that does not fit in 8 bytes is refused with 0.
  EXPECT_EQ(hostResolvePath((root + "\\FONTS\\sub\\romans.shx").c_str(), resolved, 8), 0);
}

TEST(HostFile, MissingNamesAndFoldersAreRefused) {
  TempFolder tmp;
  tmp.makeFolder("Fonts");
  tmp.writeFile("Fonts/a.shx", "x");
  EXPECT_EQ(hostAccess(tmp.file("Fonts/b.shx").c_str(), 0), -1);
  EXPECT_EQ(hostAccess(tmp.file("Nope\\a.shx").c_str(), 0), -1);
  EXPECT_EQ(hostFopenRead(tmp.file("fonts\\b.shx").c_str()), nullptr);
  EXPECT_EQ(hostAccess("", 0), -1);
  EXPECT_EQ(hostFopenRead(""), nullptr);
  // A folder exists but cannot be opened as a file.
  EXPECT_EQ(hostAccess(tmp.file("FONTS").c_str(), 0), 0);
  EXPECT_EQ(hostFopenRead(tmp.file("FONTS").c_str()), nullptr);
}

TEST(HostFile, SeveralCaseVariantsResolveToTheSmallestName) {
  TempFolder tmp;
  tmp.writeFile("abc.SHX", "1");
  tmp.writeFile("ABC.shx", "2");
  char resolved[512];
  ASSERT_EQ(hostResolvePath(tmp.file("Abc.Shx").c_str(), resolved, sizeof resolved), 1);
  // Neither file matches Abc.Shx exactly. The capital A (0x41) sorts before the small a (0x61), so
  // ABC.shx wins whatever order the folder lists them in.
  EXPECT_EQ(std::string(resolved), tmp.file("ABC.shx"));
}

TEST(HostAtof, ReadsTheLeadingNumberWhateverTheLocale) {
  EXPECT_DOUBLE_EQ(hostAtof("  -12.5e1xyz"), -125.0);
  EXPECT_DOUBLE_EQ(hostAtof("+.25"), 0.25);
  EXPECT_DOUBLE_EQ(hostAtof("abc"), 0.0);
  EXPECT_DOUBLE_EQ(hostAtof(""), 0.0);
  // A locale with a decimal comma must not change how drawings' numbers read.
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  std::string saved = old ? old : "C";
  // Where this locale is not installed the call returns null and the check is skipped.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_DOUBLE_EQ(hostAtof("1.5"), 1.5);
    setlocale(LC_NUMERIC, saved.c_str());
  }
  EXPECT_DOUBLE_EQ(hostAtof("1.5"), 1.5);
}

TEST(HostMemory, MemCopyCountsAndOverlap) {
  char dst[8] = "abcdefg";
  EXPECT_EQ(hostMemCopy(dst, "XYZ", 0), 1);
  EXPECT_STREQ(dst, "abcdefg");
  EXPECT_EQ(hostMemCopy(dst, "XYZ", 3), 1);
  EXPECT_STREQ(dst, "XYZdefg");
  // Front to back with the destination one ahead repeats the first byte.
  char run[8] = "abcdefg";
  EXPECT_EQ(hostMemCopy(run + 1, run, 5), 1);
  // A copy that allows for overlap, such as memmove, would give aabcdeg here.
  EXPECT_STREQ(run, "aaaaaag");
  char back[8] = "abcdefg";
  EXPECT_EQ(hostMemCopy(back, back + 2, 5), 1);
  // With the source ahead, a forward copy reads each byte before overwriting it. The last two
  // bytes lie beyond the count and stay as they were.
  EXPECT_STREQ(back, "cdefgfg");
}

TEST(HostMemory, AllocationAndFree) {
  void* p = hostMalloc(0);
  // A zero-sized request must give a real pointer, so that null can only mean failure.
  EXPECT_NE(p, nullptr);
  hostFree(p);
  hostFree(nullptr);
  EXPECT_EQ(hostFreeChecked(hostMalloc(16)), 1);
  EXPECT_EQ(hostFreeChecked(nullptr), 1);
  // Lets one more allocation succeed and fails the one after it.
  hostTestFailAllocAfter(1);
  void* first = hostMalloc(4);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(hostMalloc(4), nullptr);
  hostTestFailAllocAfter(-1);
  hostFree(first);
  EXPECT_EQ(hostInitHook(), 1);
}

TEST(HostFile, InitFileOpsAreTheHooks) {
  // Code that reads through this table must reach the same functions as code that calls the host
  // directly.
  EXPECT_EQ(initFileOps.open, &hostFopenRead);
  EXPECT_EQ(initFileOps.getc, &hostGetc);
  EXPECT_EQ(initFileOps.read, &hostFread);
  EXPECT_EQ(initFileOps.seek, &hostFseek);
  EXPECT_EQ(initFileOps.close, &hostFclose);
}
