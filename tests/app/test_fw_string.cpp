/*
 * Pins the behaviour of CFwString, a reference-counted text whose copies share one block until one
 * of them changes. Many checks read the address, count or capacity, because sharing and exact
 * allocation do not show in the text itself. Direct writing goes through GetBuffer, followed by
 * ReleaseBuffer to set the length again. The later tests load texts by number from the string
 * table and compare formatted results with the size that FwFormatEstimate works out from the
 * format and its arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "fw/fw_string.h"

TEST(FwString, EmptyValuesShareTheStaticBlock) {
  CFwString a;
  CFwString b(nullptr);
  CFwString c("");
  EXPECT_TRUE(a.IsSharedEmpty());
  EXPECT_TRUE(b.IsSharedEmpty());
  EXPECT_TRUE(c.IsSharedEmpty());
  EXPECT_EQ(a.c_str(), c.c_str());
  // The static block carries -1 in place of a number of owners.
  EXPECT_EQ(a.GetRefCount(), -1);
  CFwString d = CFwString("abc").Left(0);
  EXPECT_TRUE(d.IsSharedEmpty());

  // Appending to and assigning into the empty value allocate a fresh block.
  a.Append("xy");
  EXPECT_FALSE(a.IsSharedEmpty());
  EXPECT_STREQ(a, "xy");
  EXPECT_STREQ(c, "");
  EXPECT_EQ(c.GetLength(), 0);
  b = "q";
  EXPECT_STREQ(b, "q");
  EXPECT_STREQ(CFwString(), "");
}

TEST(FwString, CopyOnWriteLeavesTheOriginal) {
  CFwString a("hello");
  EXPECT_EQ(a.GetRefCount(), 1);
  {
    CFwString b(a);
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.GetRefCount(), 2);
    b.Append(" world");
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(b, "hello world");
    // b is still alive, but its Append moved it to a block of its own, so the count drops from 2
    // to 1.
    EXPECT_EQ(a.GetRefCount(), 1);
    CFwString c;
    c = a;
    EXPECT_EQ(a.GetRefCount(), 2);
    c.Delete(0, 1);
    EXPECT_STREQ(c, "ello");
    EXPECT_STREQ(a, "hello");
  }
  EXPECT_EQ(a.GetRefCount(), 1);
}

TEST(FwString, AllocationsAreExact) {
  CFwString a("abc");
  // Capacity counts characters without the terminator.
  EXPECT_EQ(a.GetCapacity(), 3);
  a.Append("de");
  EXPECT_EQ(a.GetCapacity(), 5);
  CFwString b = a + "fg";
  EXPECT_EQ(b.GetCapacity(), 7);
  EXPECT_STREQ(b, "abcdefg");
  EXPECT_STREQ("x" + a, "xabcde");
  EXPECT_STREQ(a + b, "abcdeabcdefg");
  // A shortened unshared buffer is reused for a shorter text.
  const char* before = b.c_str();
  b = "xyz";
  EXPECT_EQ(b.c_str(), before);
  EXPECT_EQ(b.GetCapacity(), 7);
  EXPECT_EQ(b.GetLength(), 3);
  // Appending a string to itself.
  b.AppendString(b);
  // The text grows from 3 to 6 characters. A copy that ran up to the terminator would overwrite
  // the very terminator it is looking for, so the length has to be taken beforehand.
  EXPECT_STREQ(b, "xyzxyz");
}

TEST(FwString, LeftRightClampTheCount) {
  CFwString s("abcdef");
  struct Case {
    int n;
    const char* left;
    const char* right;
  } cases[] = {{-3, "", ""}, {0, "", ""}, {2, "ab", "ef"}, {6, "abcdef", "abcdef"}, {99, "abcdef", "abcdef"}};
  // Negative counts act as 0 and counts beyond the length as the whole text.
  for (const Case& c : cases) {
    EXPECT_STREQ(s.Left(c.n), c.left) << c.n;
    EXPECT_STREQ(s.Right(c.n), c.right) << c.n;
  }
}

TEST(FwString, FindRules) {
  CFwString s("abcabc");
  EXPECT_EQ(s.Find("bc"), 1);
  EXPECT_EQ(s.Find("bc", 2), 4);
  EXPECT_EQ(s.Find("bc", -5), 1);
  EXPECT_EQ(s.Find("", 6), 6);  // the empty rest is searched
  EXPECT_EQ(s.Find("c", 6), -1);
  EXPECT_EQ(s.Find("a", 7), -1);  // beyond the length
  EXPECT_EQ(s.FindChar('c'), 2);
  // The search starts at index 3, but the result counts from the beginning of the string.
  EXPECT_EQ(s.FindChar('c', 3), 5);
  EXPECT_EQ(s.FindChar('a', 6), -1);
  EXPECT_EQ(s.FindChar('z'), -1);
  EXPECT_EQ(s.ReverseFind('a'), 3);
  EXPECT_EQ(s.ReverseFind('z'), -1);
}

TEST(FwString, InsertAndDeleteClamp) {
  CFwString s("abc");
  // Insert and Delete return the new length. Position -4 acts as 0, and 99 below acts as the end.
  EXPECT_EQ(s.Insert(-4, 'x'), 4);
  EXPECT_STREQ(s, "xabc");
  EXPECT_EQ(s.GetCapacity(), 4);  // grows by exactly one byte
  EXPECT_EQ(s.Insert(99, 'y'), 5);
  EXPECT_STREQ(s, "xabcy");
  EXPECT_EQ(s.Delete(3, 100), 3);  // only the rest is removed
  EXPECT_STREQ(s, "xab");
  // The negative start becomes 0 while the count stays 1, so just the "x" goes.
  EXPECT_EQ(s.Delete(-2, 1), 2);
  EXPECT_STREQ(s, "ab");
  EXPECT_EQ(s.Delete(1, 0), 2);
  EXPECT_EQ(s.Delete(2, 1), 2);
  EXPECT_STREQ(s, "ab");
}

TEST(FwString, TrimAndCompare) {
  CFwString s(" \t ab c \r\n");
  s.TrimRight();
  EXPECT_STREQ(s, " \t ab c");
  s.TrimLeft();
  EXPECT_STREQ(s, "ab c");
  CFwString blank("   ");
  blank.TrimLeft();
  EXPECT_EQ(blank.GetLength(), 0);
  EXPECT_EQ(CFwString("DWG").CompareNoCase("dwg"), 0);
  // Both sides are folded before comparing: by raw bytes 'a' is above 'A' and the result would be
  // positive, whereas folded the 'c' against 'd' decides.
  EXPECT_LT(CFwString("abc").CompareNoCase("ABD"), 0);
  EXPECT_GT(FwStrICmp("b", "A"), 0);
  EXPECT_TRUE(CFwString("a").NotEqual("A"));
  EXPECT_FALSE(CFwString("a").NotEqual("a"));
}

TEST(FwString, BufferAccess) {
  CFwString s("ab");
  // The second owner forces GetBuffer to hand out a separate copy; otherwise the strcpy below
  // would change this string too.
  CFwString shared(s);
  char* p = s.GetBuffer(10);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "ab");
  strcpy(p, "abcdefgh");
  // Without an argument the length is measured up to the terminator. It must be called after the
  // write, since the string cannot notice what was written through the pointer.
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 8);
  EXPECT_STREQ(shared, "ab");
  // The zero byte cuts the text to two characters, but the stored length follows only with the
  // release.
  s.GetBuffer(0)[2] = 0;
  s.ReleaseBuffer(-1);
  EXPECT_STREQ(s, "ab");
  s.ReleaseBuffer(1);
  EXPECT_STREQ(s, "a");
}

TEST(FwString, StringTable) {
  // A small number cast to a pointer is taken as a string table number, not as an address.
  EXPECT_STREQ(CFwString((const char*)61423), "Completed");
  EXPECT_STREQ(CFwString((const char*)61424), "Invalid file");
  EXPECT_STREQ(CFwString((const char*)61436), "Failed");
  EXPECT_STREQ(CFwString((const char*)61428), "You are Limited user or Guest");
  EXPECT_STREQ(CFwString((const char*)61427),
               "You do not have permission to access the Registry.\n\nDo you want to get help?");
  CFwString missing;
  EXPECT_FALSE(missing.LoadString(12345));
  EXPECT_STREQ(missing, "");

  // Texts near and beyond the first buffer are loaded whole.
  for (int len : {253, 254, 255, 300, 600, 1000}) {
    std::string text(len, 'q');
    // A different last character makes a text that lost its end stand out.
    text[len - 1] = 'Z';
    FwStringTableAdd(40000 + len, text.c_str());
    CFwString s;
    EXPECT_TRUE(s.LoadString(40000 + len));
    EXPECT_EQ(s.GetLength(), len);
    EXPECT_EQ(std::string(s.c_str()), text);
  }
  char small[5];
  // Five bytes hold four characters and the terminator; the return value counts the characters
  // copied.
  EXPECT_EQ(FwLoadString(61423, small, sizeof small), 4);
  EXPECT_STREQ(small, "Comp");
  EXPECT_EQ(FwLoadString(1, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

TEST(FwString, FormatReservesEnough) {
  std::string big(1000, 'k');
  CFwString s;
  ASSERT_TRUE(s.Format("%s", big.c_str()));
  EXPECT_GE(s.GetCapacity(), 1000);
  EXPECT_EQ(std::string(s.c_str()), big);
  // volatile keeps the compiler from seeing that a null is passed for %s.
  const char* volatile none = nullptr;
  ASSERT_TRUE(s.Format("%s", none));
  EXPECT_GE(s.GetCapacity(), 6);
  ASSERT_TRUE(s.Format("%s%s_%d.%s", "/o/", "plan", 3, "png"));
  EXPECT_STREQ(s, "/o/plan_3.png");
  ASSERT_TRUE(s.Format("%5.2f|%e|%lld|%c|%%", 3.14159, 1.0, 1234567890123LL, 'z'));
  EXPECT_STREQ(s, " 3.14|1.000000e+00|1234567890123|z|%");
  // Wide strings are longer once converted; the result is measured, never cut.
  ASSERT_TRUE(s.Format("%ls", L"abcdef"));
  EXPECT_STREQ(s, "abcdef");
  // Formatting with the string's own text as the argument.
  CFwString self("abc");
  // The arguments point into the string's own block, so the result must be complete before that
  // block is overwritten or released.
  ASSERT_TRUE(self.Format("%s-%s", self.c_str(), self.c_str()));
  EXPECT_STREQ(self, "abc-abc");
}

static int estimate(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = FwFormatEstimate(fmt, ap);
  va_end(ap);
  return n;
}

// Integers count at least 32, or width plus precision if larger: "%40.5d" gives 40 + 5 = 45. The #
// flag adds 2, and %s takes the text's length, raised by the width and capped by the precision.
TEST(FwString, FormatEstimateRules) {
  EXPECT_EQ(estimate("abc%%"), 4);
  EXPECT_EQ(estimate("%d", 5), 32);
  EXPECT_EQ(estimate("%40.5d", 5), 45);
  EXPECT_EQ(estimate("%#x", 5), 34);
  EXPECT_EQ(estimate("%c", 'a'), 2);
  EXPECT_EQ(estimate("%s", "hello"), 5);
  EXPECT_EQ(estimate("%s", (const char*)nullptr), 6);
  EXPECT_EQ(estimate("%10s", "hi"), 10);
  EXPECT_EQ(estimate("%.3s", "hello"), 3);
  EXPECT_EQ(estimate("%g", 1.5), 128);
  EXPECT_EQ(estimate("%I64d|%s", 1LL << 40, "ab"), 32 + 1 + 2);
  EXPECT_EQ(estimate("%*d", 50, 7), 50);
  // "%f" is formatted with the precision + 6.
  EXPECT_EQ(estimate("%.1f", 2.5), (int)strlen("2.5000000"));
}
