/*
 * Checks how output and temporary file names are chosen against the files that really exist in a
 * TempTree. FileExists decides whether a name is taken, and a taken name gets a counter starting
 * at 2. Folders are made on demand, with the drawing's own folder as the fallback. Temporary names
 * come from a private folder that SysTempCleanup removes.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "app/output_names.h"
#include "platform/win/sysfiles.h"
#include "tests/support/temp_tree.h"

TEST(OutputNames, FileExistsIsAStat) {
  TempTree t;
  // The star is part of the real name, so a lookup that expanded patterns would wrongly find
  // "a?.dwg" as well.
  t.file("a*.dwg");
  t.dir("d");
  EXPECT_TRUE(FileExists(t.at("a*.dwg").c_str()));
  EXPECT_FALSE(FileExists(t.at("a?.dwg").c_str()));  // no wildcards
  EXPECT_FALSE(FileExists(t.at("*").c_str()));
  EXPECT_TRUE(FileExists(t.at("d").c_str()));
  EXPECT_FALSE(FileExists(t.at("d/").c_str()));  // a trailing separator counts as missing
  EXPECT_TRUE(FileExists("/"));
  EXPECT_FALSE(FileExists(""));
}

TEST(OutputNames, DirectoryChain) {
  TempTree t;
  EXPECT_TRUE(CreateDirectoryChain(t.at("a/b/c").c_str()));
  EXPECT_TRUE(t.exists("a/b/c"));
  EXPECT_TRUE(CreateOutputFolder(t.at("a/b/c").c_str()));
  // Ending in a separator: the folders are made and the answer is still 0.
  EXPECT_FALSE(CreateDirectoryChain(t.at("x/y/").c_str()));
  EXPECT_TRUE(t.exists("x/y"));
  t.file("plain");
  // A plain file in the middle of the path stops the chain.
  EXPECT_FALSE(CreateDirectoryChain(t.at("plain/sub").c_str()));
}

TEST(OutputNames, OutputFileNames) {
  TempTree t;
  std::string img = t.at("img");
  // Trailing separator, folder created on demand.
  EXPECT_EQ(std::string(MakeOutputFileNameIn((img + "/").c_str(), 1, "/dwg/plan.dwg", "tif")), img + "/plan.tif");
  EXPECT_TRUE(t.exists("img"));
  // The counter with the rename option.
  t.file("img/plan.tif");
  t.file("img/plan_2.tif");
  // plan.tif and plan_2.tif are taken, so the counter moves on to 3.
  EXPECT_EQ(std::string(MakeOutputFileNameIn(img.c_str(), 1, "/dwg/plan.dwg", "tif")), img + "/plan_3.tif");
  // The replace option keeps the first name.
  EXPECT_EQ(std::string(MakeOutputFileNameIn(img.c_str(), 0, "/dwg/plan.dwg", "tif")), img + "/plan.tif");
  // A folder that cannot be made, or none: next to the drawing.
  t.file("plain");
  EXPECT_EQ(std::string(MakeOutputFileNameIn(t.at("plain/out").c_str(), 1, "/dwg/plan.dwg", "tif")), "/dwg/plan.tif");
  EXPECT_EQ(std::string(MakeOutputFileNameIn("", 1, "/dwg/plan.dwg", "png")), "/dwg/plan.png");
  t.file("dwg/plan.png");
  EXPECT_EQ(std::string(MakeOutputFileNameIn("", 1, t.at("dwg/plan.dxf").c_str(), "png")), t.at("dwg/plan_2.png"));
}

TEST(OutputNames, LayoutNames) {
  struct Case {
    const char* path;
    const char* layout;
    const char* result;
  } cases[] = {
      {"/out/plan.tif", "Layout1", "/out/plan_Layout1.tif"},
      {"/out/plan.tif", "", "/out/plan_.tif"},
      {"/out.v2/plan", "Model", "/out.v2/plan_Model"},  // the dot is sought in the name only
      {"/x/img", "Model", "/x/img_Model"},              // no dot: appended
      {"/out/plan.tif", "../../etc/x", "/out/plan_____etc_x.tif"},
      {"/out/plan.tif", "a:b*c?d\"e<f>g|h\\i", "/out/plan_a_b_c_d_e_f_g_h_i.tif"},
      {"/out/plan.tif", "tab\there\x01", "/out/plan_tab_here_.tif"},
      {"/out/plan.tif", "v1.2", "/out/plan_v1.2.tif"},
  };
  // Each ".." and each separator becomes one underscore, so "../../etc/x" gives four before "etc",
  // plus the one that joins the layout to the name. A single dot, as in "v1.2", stays.
  for (const Case& c : cases) {
    CFwString p(c.path);
    InsertLayoutName(p, c.layout);
    EXPECT_STREQ(p, c.result) << c.layout;
  }
  EXPECT_STREQ(SanitizeLayoutName(".."), "_");
}

TEST(OutputNames, TemporaryNamesLiveInThePrivateFolder) {
  TempTree t;
  setenv("TMPDIR", t.path().c_str(), 1);
  // Drops a temporary folder made earlier in the process, so that the next name creates one under
  // the new TMPDIR.
  SysTempCleanup();
  CFwString first = MakeTempFileName("/dwg/plan.dwg", ".dwg");
  std::string folder = SysTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.rfind(t.path() + "/rvx-", 0), 0u);
  EXPECT_EQ(std::string(first), folder + "plan.dwg");
  // Creating the file is what makes the name taken and leads to plan_2.dwg below.
  int fd = SysCreateExclusive(first);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_LT(SysCreateExclusive(first), 0);  // never opened twice
  EXPECT_EQ(std::string(MakeTempFileName("/other/plan.dwg", ".dwg")), folder + "plan_2.dwg");
  EXPECT_EQ(std::string(MakeTempFileName("/other/plan.dwg", ".bmp")), folder + "plan.bmp");
  SysTempCleanup();
  // The final separator is cut off because FileExists reports any name ending in one as missing,
  // which would let this check pass even with the folder still there.
  EXPECT_FALSE(FileExists(folder.substr(0, folder.size() - 1).c_str()));
  unsetenv("TMPDIR");
}
