/*
 * Exercises the arrays, the key map and the module object, watching capacities and reference
 * counts as well as contents. The module test depends on its order: Init, then nodes and message
 * loops stored and fetched from several threads, then Term, which runs the registered functions.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fw/fw_array.h"
#include "fw/fw_module.h"

TEST(FwArray, GrowthDoubles) {
  CFwArray<void*> a;
  EXPECT_EQ(a.GetCapacity(), 0);
  // The third add doubles 2 to 4, the fourth fits, and the fifth doubles 4 to 8.
  int expected[] = {1, 2, 4, 4, 8};
  int dummy[5];
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(a.AddPointer(&dummy[i]));
    EXPECT_EQ(a.GetCapacity(), expected[i]);
    EXPECT_EQ(a.GetCount(), i + 1);
  }
  EXPECT_EQ(a[3], &dummy[3]);
  a.RemoveAll();
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.GetCapacity(), 0);
}

TEST(FwArray, StringsShareTheirData) {
  CFwString s("drawing.dwg");
  {
    CFwStringArray list;
    for (int i = 0; i < 20; i++) ASSERT_TRUE(list.Add(s));
    // Twenty elements plus s itself share one block.
    EXPECT_EQ(s.GetRefCount(), 21);
    EXPECT_STREQ(list[19], "drawing.dwg");
    FwDestroyStringArray(list);
    EXPECT_EQ(s.GetRefCount(), 1);
    list.Add(s);
  }
  EXPECT_EQ(s.GetRefCount(), 1);
}

TEST(FwPairArray, ExactSizeMap) {
  CFwPairArray<uint64_t, int*> m;
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(m.FindKey(7), nullptr);
  ASSERT_TRUE(m.Add(7, &a));
  ASSERT_TRUE(m.Add(8, &b));
  ASSERT_TRUE(m.Add(9, &c));
  EXPECT_EQ(m.FindKey(8), &b);
  EXPECT_TRUE(m.Remove(8));
  EXPECT_EQ(m.GetCount(), 2);
  EXPECT_EQ(m.FindKey(8), nullptr);
  // Removing the middle entry must keep the later key paired with its own value.
  EXPECT_EQ(m.FindKey(9), &c);
  EXPECT_FALSE(m.Remove(8));
}

// Adds up the user values instead of counting calls: 2 + 5 = 7 shows that both functions ran, each
// with its own pointer.
static int gTermCalls = 0;
static void onTerm(void* user) { gTermCalls += *static_cast<int*>(user); }

TEST(FwModule, CreationNodesBelongToTheirThread) {
  CFwModule module;
  ASSERT_EQ(module.Init(nullptr), 0);
  EXPECT_EQ(module.GetRecordSize(), 132);
  EXPECT_EQ(module.GetVersion(), 768);
  int mine1, mine2, theirs;
  module.AddCreateData(&mine1);
  std::thread t([&] { module.AddCreateData(&theirs); });
  t.join();
  module.AddCreateData(&mine2);
  // The newest node of this thread first; the other thread's node is left alone.
  EXPECT_EQ(module.ExtractCreateData(), &mine2);
  EXPECT_EQ(module.ExtractCreateData(), &mine1);
  EXPECT_EQ(module.ExtractCreateData(), nullptr);
  void* got = nullptr;
  std::thread u([&] { got = module.ExtractCreateData(); });
  u.join();
  EXPECT_EQ(got, &theirs);

  auto* loop = reinterpret_cast<CFwMessageLoop*>(&mine1);
  EXPECT_TRUE(module.AddMessageLoop(loop));
  EXPECT_EQ(module.GetMessageLoop(), loop);
  // Starts as non-null, so the null seen later must come from the other thread.
  CFwMessageLoop* other = loop;
  std::thread v([&] { other = module.GetMessageLoop(); });
  v.join();
  EXPECT_EQ(other, nullptr);
  EXPECT_TRUE(module.RemoveMessageLoop());
  EXPECT_EQ(module.GetMessageLoop(), nullptr);

  int two = 2, five = 5;
  gTermCalls = 0;
  module.AddTermFunc(onTerm, &two);
  module.AddTermFunc(onTerm, &five);
  EXPECT_EQ(module.Term(), 0);
  EXPECT_EQ(gTermCalls, 7);
}
