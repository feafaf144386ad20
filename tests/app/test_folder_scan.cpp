/*
 * Runs the two drawing scans over real folders built in a TempTree and compares the exact lists
 * they return, so the order of the walk is checked too. CollectDrawingFilesMirrored fills an input
 * and an output list in step and makes the matching folders under the output. CollectDrawingFiles
 * fills one list of drawings. The remaining tests cover what a walk must leave out: recycle bins,
 * its own output tree and links that lead back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/folder_scan.h"
#include "tests/support/temp_tree.h"

namespace {

// Copies the texts into standard strings, so that whole lists can be compared and printed by one
// EXPECT_EQ.
std::vector<std::string> strings(const CFwStringArray& a) {
  std::vector<std::string> v;
  for (int i = 0; i < a.GetCount(); i++) v.emplace_back(a[i].c_str());
  return v;
}

}  // namespace

TEST(FolderScan, MirrorsTheTree) {
  TempTree t;
  t.file("dwg/Plan.DWG");
  t.file("dwg/sub/Part.dxf");
  t.file("dwg/sub/deep/z.dwg");
  t.file("dwg/empty/.keep");
  t.file("dwg/x.dwg.bak");
  t.file("dwg/.dwg");
  t.file("dwg/A.dxf");
  t.file("dwg/A.dwg");
  // A folder with a drawing's ending must be mirrored as a folder and not listed as a file.
  t.dir("dwg/folder.dwg");
  std::string in = t.at("dwg"), out = t.at("img");

  CFwStringArray ins, outs;
  int n = CollectDrawingFilesMirrored(in.c_str(), out.c_str(), ".dwg", ".dxf", ".png", 1, ins, outs, 1, 0);
  // The files of a folder come sorted and before those of its subfolders. A bare ".dwg" counts as
  // a drawing, "x.dwg.bak" does not.
  std::vector<std::string> expectIn = {in + "/.dwg",     in + "/A.dwg",        in + "/A.dxf",
                                       in + "/Plan.DWG", in + "/sub/Part.dxf", in + "/sub/deep/z.dwg"};
  // A.dwg and A.dxf both map to A.png: the scan does not settle such clashes, so the lists may
  // hold duplicates.
  std::vector<std::string> expectOut = {out + "/.png",     out + "/A.png",        out + "/A.png",
                                        out + "/Plan.png", out + "/sub/Part.png", out + "/sub/deep/z.png"};
  EXPECT_EQ(n, 6);
  EXPECT_EQ(strings(ins), expectIn);
  EXPECT_EQ(strings(outs), expectOut);
  EXPECT_TRUE(t.exists("img/sub/deep"));
  EXPECT_TRUE(t.exists("img/empty"));  // mirrored even without drawings
  EXPECT_TRUE(t.exists("img/folder.dwg"));

  // Without subfolders: the top level only, and no subfolder is made.
  CFwStringArray ins2, outs2;
  // The second ending matches nothing here, so A.dxf drops out and three drawings are added to the
  // starting count of 5.
  n = CollectDrawingFilesMirrored(in.c_str(), t.at("img2/").c_str(), ".dwg", ".666", ".jpg", 0, ins2, outs2, 1, 5);
  EXPECT_EQ(n, 8);  // the count continues from the one given
  EXPECT_EQ(strings(ins2), std::vector<std::string>({in + "/.dwg", in + "/A.dwg", in + "/Plan.DWG"}));
  EXPECT_EQ(strings(outs2)[2], t.at("img2/Plan.jpg"));
  EXPECT_TRUE(t.exists("img2"));
  EXPECT_FALSE(t.exists("img2/sub"));

  // The window's scan.
  CFwStringArray list;
  CollectDrawingFiles(in.c_str(), "DXF", 1, list);
  EXPECT_EQ(strings(list), std::vector<std::string>({in + "/A.dxf", in + "/sub/Part.dxf"}));
}

TEST(FolderScan, RecycleBinsAreSkipped) {
  EXPECT_TRUE(IsRecycleBinFolder("c:\\RECYCLER\\S-1-5"));
  EXPECT_TRUE(IsRecycleBinFolder("c:\\Recycled"));
  // A folder of that name deeper in the tree is an ordinary folder.
  EXPECT_FALSE(IsRecycleBinFolder("d:\\backup\\recycled\\"));
  EXPECT_FALSE(IsRecycleBinFolder(":\\recycled\\"));  // the position must follow the first character
  TempTree t;
  // A folder named "c:" stands in for a drive root, which also shows that forward slashes are
  // matched.
  t.file("in/c:/RECYCLER/S-1-5/old.dwg");
  t.file("in/backup/recycled/old.dwg");
  CFwStringArray ins, outs;
  int n =
      CollectDrawingFilesMirrored(t.at("in").c_str(), t.at("out").c_str(), ".dwg", ".dxf", ".png", 1, ins, outs, 1, 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(strings(ins), std::vector<std::string>({t.at("in/backup/recycled/old.dwg")}));
}

TEST(FolderScan, OutputInsideInputIsNotScanned) {
  TempTree t;
  t.file("in/a.dwg");
  t.file("in/sub/b.dwg");
  std::string in = t.at("in"), out = t.at("in/img");
  // First run: the output folder does not exist yet; the tree is collected before it is made.
  CFwStringArray i1, o1;
  // The output ending is .dwg as well, so results of an earlier run would pass for drawings if the
  // output tree were scanned.
  EXPECT_EQ(CollectDrawingFilesMirrored(in.c_str(), out.c_str(), ".dwg", ".dxf", ".dwg", 1, i1, o1, 1, 0), 2);
  EXPECT_TRUE(t.exists("in/img/sub"));
  EXPECT_FALSE(t.exists("in/img/img"));
  // Second run: the existing output tree (holding drawing-named files) is skipped.
  t.file("in/img/a.dwg");
  CFwStringArray i2, o2;
  EXPECT_EQ(CollectDrawingFilesMirrored(in.c_str(), out.c_str(), ".dwg", ".dxf", ".dwg", 1, i2, o2, 1, 0), 2);
  EXPECT_EQ(strings(i2), strings(i1));
  EXPECT_FALSE(t.exists("in/img/img"));
}

TEST(FolderScan, DirectoryLinksAreFollowedOnce) {
  TempTree t;
  t.file("in/a.dwg");
  t.file("in/sub/b.dxf");
  // The target is relative to in/sub, so following it leads back to "in" and would never end.
  ASSERT_EQ(symlink("..", t.at("in/sub/loop").c_str()), 0);  // a cycle back to the top
  ASSERT_EQ(symlink(t.at("other").c_str(), t.at("in/link").c_str()), 0);
  t.file("other/c.dwg");
  CFwStringArray ins, outs;
  int n =
      CollectDrawingFilesMirrored(t.at("in").c_str(), t.at("out").c_str(), ".dwg", ".dxf", ".png", 1, ins, outs, 1, 0);
  EXPECT_EQ(n, 3);
  // Drawings behind a link are listed under the link's own path, not under its target.
  EXPECT_EQ(strings(ins), std::vector<std::string>({t.at("in/a.dwg"), t.at("in/link/c.dwg"), t.at("in/sub/b.dxf")}));
  CFwStringArray list;
  CollectDrawingFiles(t.at("in").c_str(), "dwg", 1, list);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_FALSE(t.exists("out/sub/loop"));
}
