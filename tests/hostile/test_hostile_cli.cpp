// Runs that used to end with a silent half-result: a drawing cut short, an output folder that
// is the input folder, folders that cannot be read, output names that sanitise alike, names of
// the longest length, and the reasons behind "Invalid file".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hostile/hostile_util.h"
#include "tests/support/read_file.h"

using namespace hostile;

namespace {

// Replaces every line that is exactly `from` with `to`.
std::string replaceLines(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    std::string bare = !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    out += bare == from ? to + line.substr(bare.size()) : line;
    if (end < text.size()) out += '\n';
    at = end + 1;
  }
  return out;
}

// Removes a chain of `depth` nested folders named `name` below the folder open as fd.
void removeChain(int fd, const std::string& name, int depth) {
  if (depth == 0) return;
  int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
  if (sub >= 0) {
    removeChain(sub, name, depth - 1);
    close(sub);
  }
  unlinkat(fd, name.c_str(), AT_REMOVEDIR);
}

class HostileRuns : public Tree {};

// A DXF cut short in its ENTITIES fails with a line that says so and writes no image; one that
// stops after its last ENDSEC, lacking only the EOF mark, converts with a note; the whole file
// converts.
TEST_F(HostileRuns, DrawingCutShortFailsWithoutAnImage) {
  setting("OutputLayout", 0);
  std::string whole = readFile(convertFixture("two_layouts.dxf"));
  size_t entities = whole.find("ENTITIES");
  size_t eof = whole.rfind("EOF");
  ASSERT_NE(entities, std::string::npos);
  ASSERT_NE(eof, std::string::npos);
  tree.file("in/a_half.dxf", whole.substr(0, entities + (eof - entities) / 2));
  tree.file("in/b_noeof.dxf", whole.substr(0, whole.rfind("\n", whole.rfind("\n", eof - 1) - 1) + 1));
  tree.file("in/c_whole.dxf", whole);
  RunResult r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "png"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Converting a_half.dxf ... Failed"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("rvx: a_half.dxf: the file is cut short"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Converting b_noeof.dxf ... Completed"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("rvx: b_noeof.dxf: the file has no end-of-file mark (0 EOF) after its last section"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Converting c_whole.dxf ... Completed"), std::string::npos) << r.out;
  expectOutputs({"b_noeof.png", "c_whole.png"});
}

// An output folder that is the input folder (by another spelling too) is a command-line error.
TEST_F(HostileRuns, OutputFolderEqualToTheInputFolderIsRefused) {
  tree.file("in/a.dxf", readFile(convertFixture("model_only.dxf")));
  for (const std::string& out : {tree.at("in"), tree.at("in/"), tree.at("out/../in")}) {
    RunResult r = run({"/InFolder", tree.at("in"), "/OutFolder", out, "/OutFormat", "png", "/Hide"});
    EXPECT_EQ(r.status, 2) << out;
    EXPECT_NE(r.err.find("is the input folder"), std::string::npos) << out << r.err;
  }
  EXPECT_EQ(filesIn(tree.at("in")), std::set<std::string>{"a.dxf"});
}

// An output folder inside the input folder is not scanned (its images would be the next run's
// inputs); drawings that lie under it are named as left out, and the run is not a success. An
// output folder there without drawings is no matter.
TEST_F(HostileRuns, DrawingsUnderAnOutputFolderInsideTheInputAreNamed) {
  setting("OutputLayout", 0);
  std::string drawing = readFile(convertFixture("model_only.dxf"));
  tree.file("in/a.dxf", drawing);
  tree.file("in/sub/b.dxf", drawing);
  struct Case {
    const char* output;
    std::vector<const char*> placed;  // drawings under the output folder
    const char* line;                 // the stderr line, or null when nothing is left out
  } cases[] = {
      {"images", {}, nullptr},
      {"pics",
       {"c.dxf", "old/d.dxf"},
       ": the output folder lies inside the input folder; the 2 drawings under it are not converted"},
      {"sub/png",
       {"e.dxf"},
       ": the output folder lies inside the input folder; the 1 drawing under it is not converted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::string out = tree.at(std::string("in/") + c.output);
    tree.dir(std::string("in/") + c.output);
    for (const char* name : c.placed) tree.file(std::string("in/") + c.output + "/" + name, drawing);
    RunResult r = run({"/InFolder", tree.at("in"), "/OutFolder", out, "/OutFormat", "png", "/IncSubFolder"});
    ASSERT_NE(r.status, -2) << "the run did not end";
    EXPECT_EQ(r.status, c.line ? 1 : 0) << r.err;
    EXPECT_NE(r.out.find("Converting a.dxf ... Completed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Converting b.dxf ... Completed"), std::string::npos) << r.out;
    EXPECT_TRUE(tree.exists(std::string("in/") + c.output + "/a.png"));
    EXPECT_TRUE(tree.exists(std::string("in/") + c.output + "/sub/b.png"));
    if (c.line)
      EXPECT_NE(r.err.find("rvx: " + out + c.line), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err.find("inside the input folder"), std::string::npos) << r.err;
    for (const char* name : c.placed)
      EXPECT_EQ(r.out.find(std::string(name)), std::string::npos) << "converted from the output tree: " << r.out;
  }
}

// Names with line breaks and other control characters keep the console's status lines and the
// notes one line each: the characters are written as escapes.
TEST_F(HostileRuns, ControlCharactersInNamesDoNotSplitLines) {
  setting("OutputLayout", 0);
  tree.file("in/a\nConverting fake.dxf ... Completed.dxf", readFile(convertFixture("model_only.dxf")));
  tree.file("in/b\r\x1b[2Kc.dxf", "not a drawing at all\n");
  tree.file("in/sub\n1/d.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n");
  RunResult r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "png", "/IncSubFolder"});
  ASSERT_NE(r.status, -2) << "the run did not end";
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Converting a\\nConverting fake.dxf ... Completed.dxf ... Completed\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Converting b\\r\\x1B[2Kc.dxf ... Invalid file\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("rvx: b\\r\\x1B[2Kc.dxf: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rvx: sub\\n1/d.dxf: "), std::string::npos) << r.err;
  // Every line is whole: a status line, or a note that names its drawing.
  std::istringstream out(r.out), err(r.err);
  int converting = 0;
  for (std::string line; std::getline(out, line);) {
    EXPECT_TRUE(line.rfind("Verifying", 0) == 0 || line.rfind("Converting ", 0) == 0) << line;
    converting += line.rfind("Converting ", 0) == 0;
  }
  EXPECT_EQ(converting, 3) << r.out;
  for (std::string line; std::getline(err, line);) EXPECT_EQ(line.rfind("rvx: ", 0), 0u) << line;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

// A subfolder that cannot be read is named on stderr and makes the run's status 1, while the
// drawings that can be read are converted. A path beyond the system's length limit cannot be
// opened by anyone; a folder without rights cannot be read by anyone but the superuser.
TEST_F(HostileRuns, UnreadableSubfoldersAreNamedAndFailTheRun) {
  setting("OutputLayout", 0);
  tree.file("in/a.dxf", readFile(convertFixture("model_only.dxf")));
  // Nested folders whose path passes PATH_MAX (4096 bytes).
  std::string seg(200, 'd');
  int fd = open(tree.at("in").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 22; i++) {
    ASSERT_EQ(mkdirat(fd, seg.c_str(), 0755), 0) << i;
    int next = openat(fd, seg.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  close(fd);
  bool superuser = geteuid() == 0;
  if (!superuser) {
    tree.dir("in/locked");
    tree.file("in/locked/b.dxf", readFile(convertFixture("model_only.dxf")));
    chmod(tree.at("in/locked").c_str(), 0);
  }
  RunResult r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "png", "/IncSubFolder"});
  if (!superuser) chmod(tree.at("in/locked").c_str(), 0755);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Converting a.dxf ... Completed"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("the folder cannot be read (File name too long)"), std::string::npos) << r.err;
  if (!superuser)
    EXPECT_NE(r.err.find("in/locked: the folder cannot be read (Permission denied)"), std::string::npos) << r.err;
  // The deep tree is removed by relative steps, as it was made.
  int top = open(tree.at("in").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(top, 0);
  removeChain(top, seg, 22);
  close(top);
}

// Layouts whose names differ only in characters a file name cannot hold get names of their own.
TEST_F(HostileRuns, LayoutNamesThatSanitiseAlikeGetDistinctFiles) {
  std::string text = readFile(convertFixture("two_layouts.dxf"));
  text = replaceLines(text, "Layout1", "A/B");
  text = replaceLines(text, "Layout2", "A:B");
  tree.file("in/plan.dxf", text);
  setting("OutputLayout", 1);
  RunResult r = run({"/InFile", tree.at("in/plan.dxf"), "/OutFile", tree.at("out/plan.png"), "/Hide"});
  EXPECT_EQ(r.status, 0) << r.err;
  expectOutputs({"plan_Model.png", "plan_A_B.png", "plan_A_B_2.png"});
}

// Drawings of one name in one folder (a DWG and a DXF, and a drawing whose own name is the
// first free counter) each get an image of their own instead of overwriting each other.
TEST_F(HostileRuns, DrawingsWithTheSameOutputNameGetDistinctFiles) {
  setting("OutputLayout", 0);
  std::string dwg = readFile(std::string(RVX_CORPUS_DIR) + "/dwg/R2000_AC1015/Arc.dwg");
  ASSERT_FALSE(dwg.empty()) << "the corpus is missing";
  std::string dxf = readFile(convertFixture("model_only.dxf"));
  tree.file("in/plan.dwg", dwg);
  tree.file("in/plan.dxf", dxf);
  tree.file("in/plan_2.dxf", dxf);
  RunResult r =
      run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "bmp", "/InFormat", "all"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : {"plan.dwg", "plan.dxf", "plan_2.dxf"})
    EXPECT_NE(r.out.find(std::string("Converting ") + name + " ... Completed"), std::string::npos) << name << r.out;
  expectOutputs({"plan.bmp", "plan_2.bmp", "plan_3.bmp"});
  // The DWG is listed first and keeps the plain name; the DXF of the same name is told where it went.
  EXPECT_NE(r.err.find("rvx: plan.dxf: another drawing of this run has the same output name; written as plan_3.bmp"),
            std::string::npos)
      << r.err;
  // Each image is the drawing it names: the two DXF copies give the same bytes, the DWG others.
  EXPECT_EQ(tree.read("out/plan_2.bmp"), tree.read("out/plan_3.bmp"));
  EXPECT_NE(tree.read("out/plan.bmp"), tree.read("out/plan_3.bmp"));
}

// Drawings and outputs whose names take the whole 255 bytes are converted in every format.
TEST_F(HostileRuns, NamesOfTheLongestLengthWork) {
  setting("OutputLayout", 0);
  std::string base(251, 'p');
  tree.file("in/" + base + ".dxf", readFile(convertFixture("model_only.dxf")));
  for (const char* ext : {"bmp", "png", "jpg", "gif", "tif", "tga", "pcx", "emf", "wmf"}) {
    std::string out = tree.at("out/" + base + "." + ext);
    RunResult r = run({"/InFile", tree.at("in/" + base + ".dxf"), "/OutFile", out, "/Hide"});
    EXPECT_EQ(r.status, 0) << ext << r.err;
    EXPECT_TRUE(tree.exists("out/" + base + "." + ext)) << ext;
  }
  EXPECT_EQ(filesIn(tree.at("out")).size(), 9u);
}

// An image that cannot be written says why: the layout's name makes the file name longer than a
// file name may be, or the output's folder is a file.
TEST_F(HostileRuns, OutputsThatCannotBeWrittenSayWhy) {
  std::string base(251, 'p');
  tree.file("in/" + base + ".dxf", readFile(convertFixture("model_only.dxf")));
  tree.file("in/b.dxf", readFile(convertFixture("model_only.dxf")));
  tree.file("out/file", "a file, not a folder");
  setting("OutputLayout", 1);  // every layout: "_Model" goes into the name
  RunResult r = run({"/InFile", tree.at("in/" + base + ".dxf"), "/OutFile", tree.at("out/" + base + ".png"), "/Hide"});
  EXPECT_EQ(r.status, 1);
  // 251 + "_Model" + ".png" = 261 bytes.
  EXPECT_NE(r.err.find("rvx: " + tree.at("in/" + base + ".dxf") + ": cannot write " + base +
                       "_Model.png: the name is 261 bytes long"),
            std::string::npos)
      << r.err;
  setting("OutputLayout", 0);
  r = run({"/InFile", tree.at("in/b.dxf"), "/OutFile", tree.at("out/file/b.png"), "/Hide"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("rvx: " + tree.at("in/b.dxf") + ": cannot write b.png: " + tree.at("out/file") + " is not a folder"),
      std::string::npos)
      << r.err;
  expectOutputs({"file"});
}

// An output folder on a full disk: the note says the disk is full, for a raster image and a
// metafile. The disk is a small memory file system of the run's own (a mount namespace); where
// the system does not allow one, there is nothing to run on.
TEST_F(HostileRuns, FullDiskSaysNoSpaceLeft) {
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
  tree.file("in/b.dxf", readFile(convertFixture("model_only.dxf")));
  tree.dir("full");
  setting("OutputLayout", 0);
  for (const char* format : {"bmp", "emf"}) {
    SCOPED_TRACE(format);
    std::string script = std::string("mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; ") +
                         "cat /dev/zero > \"$1/filler\" 2>/dev/null; exec \"$2\" /InFile \"$3\" /OutFile \"$1/b." +
                         format + "\" /Hide";
    RunOptions options;
    options.timeLimit = 300;
    RunResult r = RunProgram(
        "/usr/bin/unshare",
        {"-m", "sh", "-c", script, "sh", tree.at("full"), std::string(RVX_BIN_DIR) + "/rvx", tree.at("in/b.dxf")},
        env(), options);
    if (r.status == 99 || r.err.find("unshare:") != std::string::npos) GTEST_SKIP() << "no mount namespace: " << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("rvx: " + tree.at("in/b.dxf") + ": cannot write b." + format + ": No space left on device"),
              std::string::npos)
        << r.err;
  }
}

// "Invalid file" comes with its reason: a damaged drawing, a file that cannot be opened.
TEST_F(HostileRuns, InvalidFileSaysWhy) {
  // Looks like a DXF but is not one the engine reads: the kit's rewrite is tried. Its copy stays
  // in memory, so a missing temporary folder does not stand in its way: the damage is named.
  tree.file("in/a_damaged.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n");
  auto e = env();
  e["TMPDIR"] = tree.at("no/such/folder");
  RunResult r = runProgram({"/InFile", tree.at("in/a_damaged.dxf"), "/OutFile", tree.at("out/a.png"), "/Hide"}, e, 60);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("temporary folder"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rvx: " + tree.at("in/a_damaged.dxf") + ": the file is damaged ("), std::string::npos) << r.err;
  expectOutputs({});

  // Damage after the first section: what came before it is no drawing to show.
  r = run({"/InFile", tree.at("in/a_damaged.dxf"), "/OutFile", tree.at("out/a.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Failed"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("rvx: " + tree.at("in/a_damaged.dxf") + ": the file is damaged ("), std::string::npos) << r.err;
  // No section at all: nothing to read.
  tree.file("in/b_nothing.dxf", "0\nLINE\n10\nnot a number\n");
  r = run({"/InFile", tree.at("in/b_nothing.dxf"), "/OutFile", tree.at("out/b.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Invalid file"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("rvx: " + tree.at("in/b_nothing.dxf") + ": cannot be read: "), std::string::npos) << r.err;

  r = run({"/InFile", tree.at("in/missing.dxf"), "/OutFile", tree.at("out/b.png"), "/Hide"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rvx: " + tree.at("in/missing.dxf") + ": cannot open the file: No such file or directory"),
            std::string::npos)
      << r.err;
  expectOutputs({});
}

}  // namespace
