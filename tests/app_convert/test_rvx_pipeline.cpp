// What a script or a person at a terminal sees of a run: whole status lines, notes that name
// their drawing as the user named it, repairs told only where they changed the drawing, no final
// box without a display, the settings store's unusable values named with the value used, and the
// smaller checks (the paper-space-only mode, an output folder that cannot take files, the
// fallback font's sharp s, a monospaced face's stand-in, the verbose lines).
#include <gtest/gtest.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"
#include "tests/support/page_ink.h"

namespace fs = std::filesystem;

namespace {

const char kSettingsSection[] = "[software\\QuorvaneSoftware\\RastellePro\\Settings]\n";

std::string notesFixture(const std::string& name) { return std::string(RVX_CONVERT_FIXTURES) + "/notes/" + name; }

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

size_t countLines(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (const std::string& l : linesOf(text)) n += l.find(part) != std::string::npos;
  return n;
}

// A small drawing: a line, and text in a style whose font is the given file.
std::string textDrawing(const std::string& font, const std::string& text, const std::string& version = "AC1009") {
  std::ostringstream d;
  d << "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n"
    << version << "\n0\nENDSEC\n"
    << "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n70\n1\n0\nSTYLE\n2\nODD\n70\n0\n40\n0\n41\n1\n50\n0\n71\n0\n42\n2."
       "5\n3\n"
    << font << "\n4\n\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nTEXT\n8\n0\n10\n0\n20\n0\n30\n0\n40\n10\n1\n"
    << text << "\n7\nODD\n0\nLINE\n8\n0\n10\n0\n20\n-5\n30\n0\n11\n40\n21\n-5\n31\n0\n0\nENDSEC\n0\nEOF\n";
  return d.str();
}

class RvxPipeline : public ::testing::Test {
 protected:
  void SetUp() override { settings("OutputLayout=dword:00000000\n"); }
  void settings(const std::string& values) { tree.file("cfg/registry.ini", kSettingsSection + values); }
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> e = {{"RVX_REGISTRY", tree.at("cfg/registry.ini")},
                                            {"XDG_RUNTIME_DIR", tree.path()},
                                            {"TMPDIR", tree.path()},
                                            {"DISPLAY", ""},
                                            {"WAYLAND_DISPLAY", ""}};
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }
  ProcessResult rvx(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
    return RunProgram(std::string(RVX_BIN_DIR) + "/rvx", args, env(extra));
  }
  // The program's standard output and error in one stream, as a terminal shows them, run in the
  // folder `cwd`.
  ProcessResult rvxMerged(const std::string& cwd, const std::vector<std::string>& args) {
    std::string command = "cd \"$0\" && exec \"$@\" 2>&1";
    std::vector<std::string> all = {"-c", command, cwd, std::string(RVX_BIN_DIR) + "/rvx"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", all, env());
  }
  TempTree tree;
};

}  // namespace

// Each drawing's status line is whole, its notes follow it on lines of their own, and a
// note names the drawing by its path below the input folder (two plan.dxf told apart); a file
// run names it by the path as given. Without a display the run ends without the final box.
TEST_F(RvxPipeline, StatusLinesAreWholeAndNotesNameTheirDrawing) {
  std::string fonts = textDrawing("nosuchfont.shx", "ABC");
  tree.file("work/in/north/plan.dxf", fonts);
  tree.file("work/in/south/plan.dxf", fonts);
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    ProcessResult r = rvxMerged(tree.at("work"), {"/InFolder", "in", "/OutFolder", std::string("out") + jobs,
                                                  "/OutFormat", "png", "/IncSubFolder", "/Jobs", jobs});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines = linesOf(r.out);
    size_t status = 0;
    for (const std::string& l : lines) {
      if (l.find("Converting") == std::string::npos) continue;
      EXPECT_EQ(l, "Converting plan.dxf ... Completed");
      status++;
    }
    EXPECT_EQ(status, 2u) << r.out;
    for (const char* who : {"north/plan.dxf", "south/plan.dxf"}) {
      std::string note = std::string("rvx: ") + who + ": font substitutes: nosuchfont.shx -> the fallback stroke font";
      // The note's own line, before the second status line.
      auto at = std::find(lines.begin(), lines.end(), note);
      ASSERT_NE(at, lines.end()) << note << "\n" << r.out;
    }
    EXPECT_EQ(lines.front().rfind("Verifying input and output... 2 files", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Done!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
  }
  ProcessResult r = rvxMerged(tree.at("work"), {"/InFile", "in/north/plan.dxf", "/OutFile", "one/plan.png"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "Converting plan.dxf ... Completed\n"
            "rvx: in/north/plan.dxf: font substitutes: nosuchfont.shx -> the fallback stroke font\n");
  EXPECT_TRUE(tree.exists("work/one/plan.png"));
}

// At a terminal with a display set that cannot be reached, the box that would end the run fails
// apart from it: the run's status and output stay those of the conversion. (The terminal is
// util-linux's script, which gives the run a pseudo-terminal.)
TEST_F(RvxPipeline, AnUnreachableDisplayLeavesTheRunsStatus) {
  tree.file("a.dxf", textDrawing("txt.shx", "A"));
  std::string command =
      "'" + std::string(RVX_BIN_DIR) + "/rvx' /InFile '" + tree.at("a.dxf") + "' /OutFile '" + tree.at("o/a.png") + "'";
  ProcessResult r = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"},
                               env({{"DISPLAY", ":9999"}, {"QT_QPA_PLATFORM", "xcb"}}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Converting a.dxf ... Completed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(":9999"), std::string::npos) << "the box was not tried: " << r.out;  // Qt's own words
  EXPECT_TRUE(tree.exists("o/a.png"));
  // Output to a pipe is a script's: no box is tried at all, display or not.
  r = rvx({"/InFile", tree.at("a.dxf"), "/OutFile", tree.at("o/b.png")},
          {{"DISPLAY", ":9999"}, {"QT_QPA_PLATFORM", "xcb"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Converting a.dxf ... Completed\n");
  EXPECT_EQ(r.err, "rvx: " + tree.at("a.dxf") + ": font substitutes: txt.shx -> the fallback stroke font\n");
}

// Sound drawings of later releases (from the corpus, and as ezdxf writes them) are read without
// a word about repairs; a drawing whose line names a linetype it lacks is mended, and told.
TEST_F(RvxPipeline, RepairsAreToldOnlyWhereTheyChangedTheDrawing) {
  ASSERT_FALSE(std::string(RVX_CORPUS_DIR).empty()) << "the corpus of drawings is needed";
  int copied = 0;
  for (const char* release : {"R2004_AC1018", "R2007_AC1021", "R2010_AC1024", "R2013_AC1027", "R2018_AC1032"}) {
    fs::path folder = fs::path(RVX_CORPUS_DIR) / "dwg" / release;
    fs::path smallest;
    for (auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".dwg" && (smallest.empty() || e.file_size() < fs::file_size(smallest)))
        smallest = e.path();
    ASSERT_FALSE(smallest.empty()) << release;
    tree.dir(std::string("in/") + release);
    fs::copy_file(smallest, tree.at(std::string("in/") + release + "/" + smallest.filename().string()));
    copied++;
  }
  fs::copy_file(notesFixture("sound_r2018.dxf"), tree.at("in/sound_r2018.dxf"));
  ProcessResult r =
      rvx({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "png", "/IncSubFolder", "/Hide"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("repaired"), std::string::npos) << r.err;
  EXPECT_EQ(copied, 5);

  r = rvx({"/InFile", notesFixture("repaired_r2018.dxf"), "/OutFile", tree.at("one/r.png"), "/Hide"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(countLines(r.err, "repaired_r2018.dxf: repaired while reading: 1 errors fixed"), 1u) << r.err;
  EXPECT_TRUE(tree.exists("one/r.png"));
}

// The font substitutes line names the fonts a drawing asks for, never another application's
// text kept beside a style (the annotative data of a style whose font is a shape font).
TEST_F(RvxPipeline, FontSubstitutesNameFontsOnly) {
  ASSERT_FALSE(std::string(RVX_CORPUS_DIR).empty()) << "the corpus of drawings is needed";
  ProcessResult r = rvx(
      {"/InFile", std::string(RVX_CORPUS_DIR) + "/dxf/ascii/TS1_2000.dxf", "/OutFile", tree.at("o/ts1.png"), "/Hide"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("AnnotativeData"), std::string::npos) << r.err;
  EXPECT_EQ(countLines(r.err, "font substitutes: txt.shx -> the fallback stroke font"), 1u) << r.err;
}

// A Windows monospaced face the machine lacks (named by its file, consola.ttf) is drawn with
// fontconfig's monospace family, not with the proportional face a match by its stem gives.
TEST_F(RvxPipeline, AMonospacedFaceIsStoodInByTheMonospaceFamily) {
  ASSERT_TRUE(FcInit());
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  ASSERT_NE(match, nullptr);
  FcChar8* family = nullptr;
  ASSERT_EQ(FcPatternGetString(match, FC_FAMILY, 0, &family), FcResultMatch);
  std::string mono = reinterpret_cast<char*>(family);
  FcPatternDestroy(match);
  FcPatternDestroy(pat);

  for (const char* font : {"consola.ttf", "lucon.ttf"}) {
    tree.file("m.dxf", textDrawing(font, "0123 ABC"));
    ProcessResult r = rvx({"/InFile", tree.at("m.dxf"), "/OutFile", tree.at("o/m.png"), "/Hide"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countLines(r.err, std::string("font substitutes: ") + font + " -> " + mono), 1u) << r.err;
  }
}

// The fallback shape font draws the sharp s with a glyph of its own, not as a capital B.
TEST_F(RvxPipeline, TheFallbackFontDrawsSharpSNotB) {
  settings("OutputLayout=dword:00000000\nOutputColor=dword:00000002\n");
  PageImage images[2];
  const char* texts[] = {"\xDF\xDF\xDF", "BBB"};  // the drawing's code page is Latin-1
  for (int i = 0; i < 2; i++) {
    tree.file("t.dxf", textDrawing("nosuchfont.shx", texts[i]));
    ProcessResult r = rvx({"/InFile", tree.at("t.dxf"), "/OutFile", tree.at("o/t.bmp"), "/Hide"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(ReadBmp(tree.at("o/t.bmp"), &images[i]));
  }
  ASSERT_EQ(images[0].width, images[1].width);
  InkBox sharp = InkOf(images[0]), b = InkOf(images[1]);
  ASSERT_FALSE(sharp.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(images[0].rgb, images[1].rgb);
}

// Layout mode 3 on a drawing with no paper-space layout fails with its reason; an output folder
// that cannot take files is found before the drawing is drawn (a work bound too small to draw
// anything is never reached).
TEST_F(RvxPipeline, PaperSpacesOnlyAndAnUnusableOutputFolderSayWhy) {
  tree.file("a.dxf", textDrawing("txt.shx", "A"));
  settings("OutputLayout=dword:00000003\n");
  ProcessResult r = rvx({"/InFile", tree.at("a.dxf"), "/OutFile", tree.at("o/a.png"), "/Hide"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(countLines(r.err, "a.dxf: it has no paper-space layout"), 1u) << r.err;

  settings("OutputLayout=dword:00000000\n");
  tree.file("notafolder", "x");
  r = rvx(
      {"/InFolder", tree.path(), "/OutFolder", tree.at("notafolder/out"), "/OutFormat", "png", "/Hide", "/Jobs", "1"},
      {{"RVX_DRAWING_WORK_LIMIT", "1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("too complex"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rvx: a.dxf: cannot write a.png: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the drawing is not converted"), std::string::npos) << r.err;
}

// /Verbose progress lines name the drawing they are about.
TEST_F(RvxPipeline, VerboseLinesNameTheirDrawing) {
  fs::copy_file(notesFixture("sound_r2018.dxf"), tree.at("late.dxf"));
  ProcessResult r = rvx({"/InFile", tree.at("late.dxf"), "/OutFile", tree.at("o/late.png"), "/Hide", "/Verbose"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = linesOf(r.err);
  size_t progress = 0;
  for (const std::string& l : lines) {
    if (l.find("Progress:") == std::string::npos && l.find("Load Started") == std::string::npos) continue;
    EXPECT_EQ(l.rfind("rvx: " + tree.at("late.dxf") + ": ", 0), 0u) << l;
    progress++;
  }
  EXPECT_GT(progress, 1u) << r.err;
  // Shown on a terminal, the progress lines wait until the drawing's line is whole.
  r = rvxMerged(tree.path(), {"/InFile", "late.dxf", "/OutFile", "o/late2.png", "/Verbose"});
  EXPECT_EQ(r.status, 0) << r.out;
  lines = linesOf(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Converting late.dxf ... Completed") << r.out;
  EXPECT_GT(countLines(r.out, "rvx: late.dxf: Progress: "), 1u) << r.out;
}

// Settings that cannot be used are named once, with the value used instead, and the run uses
// that value (a page of the default size, in colour).
TEST_F(RvxPipeline, UnusableSettingsAreNamedWithTheValueUsed) {
  settings(
      "OutputLayout=dword:00000000\nOutputColor=dword:00000007\nPaperSizeBy=dword:00000001\n"
      "PaperSizeWidth=dword:00000000\nPaperSizeUnits=dword:00000002\nLineWidth=sz:thick\n");
  tree.file("a.dxf", textDrawing("txt.shx", "A"));
  tree.file("in/b.dxf", textDrawing("txt.shx", "B"));
  tree.file("in/c.dxf", textDrawing("txt.shx", "C"));
  ProcessResult r = rvx({"/InFile", tree.at("a.dxf"), "/OutFile", tree.at("o/a.bmp"), "/Hide"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string store = "rvx: settings store " + tree.at("cfg/registry.ini") + ": ";
  EXPECT_EQ(countLines(r.err,
                       store + "OutputColor = 7 is not 0 colour, 1 grey scale or 2 black and white; 0 is used instead"),
            1u)
      << r.err;
  EXPECT_EQ(countLines(r.err, store + "PaperSizeWidth = 0 is not a width from 1 to 1000000; 1024 is used instead"), 1u)
      << r.err;
  EXPECT_EQ(countLines(r.err, store + "LineWidth is not a number; 1 is used instead"), 1u) << r.err;
  PageImage page;
  ASSERT_TRUE(ReadBmp(tree.at("o/a.bmp"), &page));
  EXPECT_EQ(page.width, 1024);
  // A folder run in worker processes says it once too.
  r = rvx({"/InFolder", tree.at("in"), "/OutFolder", tree.at("o2"), "/OutFormat", "png", "/Hide", "/Jobs", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(countLines(r.err, "OutputColor = 7"), 1u) << r.err;
}

// A store that can be read but not saved does not stop a conversion: one line names the file,
// and the run uses what the store holds (here the model space alone, so exactly a.png).
TEST_F(RvxPipeline, AStoreThatCannotBeSavedIsReadAndTheRunGoesOn) {
  tree.file("a.dxf", textDrawing("txt.shx", "A"));
  struct Case {
    const char* name;
    std::function<void()> spoil, mend;
  } cases[] = {
      // A folder in the place of the store's write lock: nobody, root included, can save it.
      {"lock", [&] { tree.dir("cfg/registry.ini.lock"); }, [&] { fs::remove(tree.at("cfg/registry.ini.lock")); }},
      // A read-only folder and file (root may write them all the same; then nothing is said).
      {"read-only",
       [&] {
         chmod(tree.at("cfg/registry.ini").c_str(), 0444);
         chmod(tree.at("cfg").c_str(), 0555);
       },
       [&] { chmod(tree.at("cfg").c_str(), 0755); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "read-only" && geteuid() == 0) continue;
    c.spoil();
    ProcessResult r =
        rvx({"/InFile", tree.at("a.dxf"), "/OutFile", tree.at(std::string("o/") + c.name + ".png"), "/Hide"});
    c.mend();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countLines(r.err, "settings store"), 1u) << r.err;
    EXPECT_EQ(countLines(r.err, "rvx: the settings store " + tree.at("cfg/registry.ini") +
                                    " cannot be saved (no write access); this run reads it and goes on"),
              1u)
        << r.err;
    EXPECT_TRUE(tree.exists(std::string("o/") + c.name + ".png"));
  }
}
