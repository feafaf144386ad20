/*
 * Starts the built rvx program as a child process and checks what a user would see: exit status,
 * standard output, standard error and the files left on disk. The fixture gives each test its own
 * temporary tree and points the settings store, the lock folder and the temporary folder into it,
 * so results do not depend on the user's own settings or a running copy. In these tests status 2
 * means a refused command line, and status 3 an unusable store, a held lock or no display for the
 * window. One test starts the program by hand instead, because it needs a first run to stay alive
 * while others start.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <map>
#include <string>
#include <vector>

#include "platform/win/instance.h"
#include "tests/support/temp_tree.h"

namespace {

// Compared byte for byte, so tabs and blank lines count. It has no final newline; tests that
// compare the whole output add one. The same text is expected on standard output for help and on
// standard error after a validation message.
const char kUsage[] =
    "Command Line Usage:\n\n* Set options\nrvx.exe /options\n\n\n* Convert a single file:\n"
    "rvx.exe /InFile source-file-name /OutFile destination-image-file-name [/Hide] [/Verbose]\n\n  Parameters:\n"
    "  /InFile\t\tInput file name, e.g. D:\\DWGs\\Building.dwg\n"
    "  /OutFile\t\tOutput file name, e.g. D:\\Images\\Building.jpg\n  /Hide\t\tHide the result window\n"
    "  /Verbose\tShow the progress of drawings read through the DWG kit on standard error\n"
    "\t\t(also when the environment variable RVX_KIT_PROGRESS is 1)\n\n"
    "  Example: Convert sample.dwg to sample.tif\n  rvx.exe /InFile D:\\sample.dwg /OutFile E:\\sample.tif\n\n\n"
    "* Convert a folder:\nrvx.exe /InFolder source-folder /OutFolder destination-folder [/InFormat input-format] "
    "/OutFormat output-format [/IncSubFolder] [/Hide] [/Verbose] [/Jobs number]\n\n  Parameters:\n"
    "  /InFolder\tInput folder name, e.g. D:\\DWGs\n  /OutFolder\tOutput folder name, e.g. D:\\Images\n"
    "  /IncSubFolder\tInclude subdirectories.\n  /InFormat\tInput format, available values:\n"
    "\t\tDWG\tConvert all DWG files\n\t\tDXF\tConvert all DXF files\n"
    "\t\tALL\tConvert all DWG and DXF files (default)\n"
    "  /OutFormat\tOutput format, available values: TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, EMF\n"
    "  /Hide\t\tHide the result window\n"
    "  /Verbose\tShow the progress of drawings read through the DWG kit on standard error\n"
    "\t\t(also when the environment variable RVX_KIT_PROGRESS is 1)\n"
    "  /Jobs\t\tNumber of drawings converted at once (default: one per processor core)\n\n"
    "  Example: Convert all dwg and dxf files to jpg files\n"
    "  rvx.exe /InFolder D:\\Drawings\\ /OutFolder F:\\Images\\ /InFormat ALL /OutFormat JPG /IncSubFolder";

class RvxCli : public ::testing::Test {
 protected:
  // Waits for the program to end and returns its status and both output streams, so it cannot
  // serve a test that must act while the program runs.
  ProcessResult run(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env = {
        {"RVX_REGISTRY", tree.at("cfg/registry.ini")}, {"XDG_RUNTIME_DIR", tree.path()}, {"TMPDIR", tree.path()}};
    // Assigned after the defaults, so an entry in extra replaces the default of the same name: a
    // test passing its own RVX_REGISTRY overrides cfg/registry.ini.
    for (auto& [k, v] : extra) env[k] = v;
    return RunProgram(std::string(RVX_BIN_DIR) + "/rvx", args, env);
  }
  // GoogleTest builds a new fixture object for each test, so files made by one test are not seen
  // by the next.
  TempTree tree;
};

}  // namespace

TEST_F(RvxCli, HelpPrintsTheUsageExactly) {
  // Help wins over whatever stands beside it: /InFile without an output would give status 2 by
  // itself, yet with /? it prints the usage and returns 0.
  for (auto args : std::vector<std::vector<std::string>>{
           {"/?"}, {"/InFile", "a.dwg", "/?"}, {"/options", "/?"}, {"-h"}, {"--help"}, {"-?"}}) {
    ProcessResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kUsage) + "\n");
    EXPECT_EQ(r.err, "");
  }
  // Help needs no settings store.
  tree.file("plain");
  // The store path lies below a plain file, so it cannot be created. The same setting makes a
  // conversion end with status 3, so status 0 here shows that help is answered before the store is
  // opened.
  ProcessResult r = run({"/?"}, {{"RVX_REGISTRY", tree.at("plain/registry.ini")}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kUsage) + "\n");
}

TEST_F(RvxCli, ValidationMessagesGoToStandardErrorWithStatus2) {
  // Each row breaks one rule. 0 and 1025 lie just outside the range 1 to 1024, "four" is no
  // number, and /JOBS shows that switch names ignore letter case. "jpeg" is refused because only
  // the listed three-letter names count.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{""}, "Please specify the input file or folder.\n\n"},
      {{"/InFile", "a.dwg", "/InFolder", "/d"},
       "You can only specify one of the input parameter: /InFile or /InFolder.\n\n"},
      {{"/InFile", "a.dwg", "/OutFile", "a.png", "/OutFolder", "/o"},
       "You can only specify one of the output parameter: /OutFile or /OutFolder.\n\n"},
      {{"/InFile", "a.dwg"}, "Please specify the output file:  /OutFile your-output-image-file-name\n\n"},
      {{"/InFolder", "/d", "/OutFile", "a.png"},
       "Please specify the output folder:  /OutFolder your-output-folder\n\n"},
      {{"/InFolder", "/d", "/OutFolder", "/o", "/OutFormat", "jpeg"},
       "Please specify the output format type:  /OutFormat TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, or EMF\n\n"},
      {{"/InFolder", "/d", "/OutFolder", "/o", "/OutFormat", "png", "/Jobs", "0"},
       "Please specify how many drawings are converted at once:  /Jobs a number from 1 to 1024\n\n"},
      {{"/InFolder", "/d", "/OutFolder", "/o", "/OutFormat", "png", "/Jobs", "four"},
       "Please specify how many drawings are converted at once:  /Jobs a number from 1 to 1024\n\n"},
      {{"/InFolder", "/d", "/OutFolder", "/o", "/OutFormat", "png", "/JOBS", "1025"},
       "Please specify how many drawings are converted at once:  /Jobs a number from 1 to 1024\n\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "");
    // The expected text is a title line, the message with its own blank line, then the usage and a
    // newline.
    EXPECT_EQ(r.err, std::string("Rastelle\n") + c.message + kUsage + "\n");
  }
  // Nothing was created: validation comes before the settings store.
  EXPECT_FALSE(tree.exists("cfg"));
}

TEST_F(RvxCli, UnusableSettingsStoreGivesStatus3) {
  tree.file("plain");
  std::map<std::string, std::string> env = {{"RVX_REGISTRY", tree.at("plain/registry.ini")}};
  // The box keeps its text; the line before it says which file is in the way and why.
  const std::string box = "rvx: the settings store cannot be used: cannot make the folder " + tree.at("plain") +
                          " (Not a directory)\n"
                          "You are Limited user or Guest\nYou do not have permission to access the Registry.\n\nDo you "
                          "want to get help?\n";
  // The input a.dxf does not exist either, yet the answer is about the store: that gate comes
  // before the input is looked at, and before the output folder is made.
  ProcessResult r = run({"/InFile", tree.at("a.dxf"), "/OutFile", tree.at("o/a.png"), "/Hide"}, env);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, box);
  EXPECT_FALSE(tree.exists("o"));
  r = run({"/options"}, env);  // the options switch passes the same gate
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, box);
}

TEST_F(RvxCli, SecondInstanceIsRefusedWithStatus3) {
  // InstanceLockPath works in this process, so the variable is set just long enough to get the
  // path that the child will compute from the environment run() gives it.
  setenv("XDG_RUNTIME_DIR", tree.path().c_str(), 1);
  std::string lockPath = InstanceLockPath("RastellePro");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(lockPath, tree.at("RastellePro.lock"));
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The lock is held through this descriptor while the child runs. LOCK_NB makes an unexpected
  // holder fail the test at once instead of hanging it.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  // Even help is refused while the lock is held, so the lock is taken before the switches are
  // acted on.
  ProcessResult r = run({"/?"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("another instance"), std::string::npos);
  // Closing the last descriptor of the open file drops the flock. The lock file itself stays, and
  // the next run succeeds, so it is the lock that matters and not the file's existence.
  close(fd);
  r = run({"/?"});
  EXPECT_EQ(r.status, 0);
}

// An empty argument list asks for the window. That differs from the single empty word in the
// validation test, which counts as a command line and gets status 2.
TEST_F(RvxCli, NoSwitchesWithoutADisplayRefusesTheWindow) {
  // Empty values count as unset: the window face must not try to open a window.
  ProcessResult r = run({}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
}

TEST_F(RvxCli, FolderRunReportsTheScanAndLeavesNoTemporaries) {
  tree.file("in/a.dxf", "0\nEOF\n");
  // The upper-case extension counts as a drawing and notes.txt does not, which makes the expected
  // total 2 files.
  tree.file("in/sub/b.DWG", "");
  tree.file("in/sub/notes.txt", "");
  // Without a display there is nothing to click: the run ends without the final box.
  ProcessResult r =
      run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "PNG", "/IncSubFolder"},
          {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  // rfind with position 0 can match only at the start, so this tests that the output begins with
  // the scan line.
  EXPECT_EQ(r.out.rfind("Verifying input and output... 2 files\n", 0), 0u) << r.out;
  EXPECT_TRUE(tree.exists("out/sub"));
  EXPECT_EQ(r.err.find("Done!"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Done!"), std::string::npos) << r.out;
  // The run's private temporary folder is gone.
  int left = 0;
  // TMPDIR points at the tree's top folder, so a leftover private folder would show up here under
  // its rvx- prefix.
  for (auto& e : std::filesystem::directory_iterator(tree.path()))
    left += e.path().filename().string().rfind("rvx-", 0) == 0;
  EXPECT_EQ(left, 0);

  // The same input without /IncSubFolder: no sub folder appears in the output, and /Hide keeps
  // standard output empty.
  r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out2"), "/OutFormat", "PNG", "/Hide"});
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(tree.exists("out2"));
  EXPECT_FALSE(tree.exists("out2/sub"));
  EXPECT_EQ(r.err.find("Done!"), std::string::npos);
}

TEST_F(RvxCli, InputFormatChoosesTheDrawings) {
  tree.file("in/a.dxf");
  tree.file("in/b.dwg");
  tree.file("in/c.666");
  // The folder holds one DXF, one DWG and one file of another kind. Format names ignore letter
  // case, and the unknown "xyz" gives 2 files, the same as ALL.
  struct Case {
    const char* format;
    const char* count;
  } cases[] = {{"ALL", " 2 files\n"}, {"dwg", " 1 files\n"}, {"DXF", " 1 files\n"}, {"xyz", " 2 files\n"}};
  for (const Case& c : cases) {
    ProcessResult r =
        run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/InFormat", c.format, "/OutFormat", "bmp"});
    EXPECT_EQ(r.out.rfind(std::string("Verifying input and output...") + c.count, 0), 0u) << c.format << r.out;
  }
}

TEST_F(RvxCli, FileRunCreatesTheOutputFolder) {
  tree.file("in/My Plan.dxf", "0\nEOF\n");
  // Neither "Out Dir" nor "sub" exists beforehand, so both levels have to be created.
  ProcessResult r =
      run({"/InFile", tree.at("in/My Plan.dxf"), "/OutFile", tree.at("Out Dir/sub/My Plan.PNG"), "/Hide"});
  EXPECT_TRUE(tree.exists("Out Dir/sub"));  // paths keep their case and blanks
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("Done!"), std::string::npos);
}

TEST_F(RvxCli, AWordThatIsNoSwitchIsRefusedAndNothingIsWritten) {
  // A minimal DXF drawing: one LINE on layer 0 from (0,0) to (10,10).
  tree.file("in/a.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n10\n0\nENDSEC\n0\nEOF\n");
  struct Case {
    std::vector<std::string> args;
    const char* word;
  } cases[] = {
      {{"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.png"), "/Hidden"}, "/Hidden"},
      {{"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.png"), "--quiet"}, "--quiet"},
      {{"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/my"), "plan.png"}, "plan.png"},
      {{"stray", "/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "png"}, "stray"},
  };
  for (const Case& c : cases) {
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.word;
    EXPECT_EQ(r.out, "");
    // One line, naming the word.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(std::string("\"") + c.word + "\""), std::string::npos) << r.err;
    // The first three rows name a valid input and output, so a missing out folder shows that the
    // whole line is checked before work starts.
    EXPECT_FALSE(tree.exists("out")) << c.word;
  }
  // A value may begin with a slash or look like a switch: it is still the one word after its switch.
  tree.file("in/Hide", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n10\n0\nENDSEC\n0\nEOF\n");
  ProcessResult r = run({"/InFile", tree.at("in/Hide"), "/OutFile", tree.at("out/x y.png"), "/Hide"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The layout's name goes in before the extension: "x y.png" becomes "x y_Model.png". The input
  // has no extension at all and is still converted.
  EXPECT_TRUE(tree.exists("out/x y_Model.png"));
}

TEST_F(RvxCli, AnOutputFileNamingNoFormatIsRefusedWithTheFormats) {
  tree.file("in/a.dxf", "0\nEOF\n");
  // Only the last extension decides, so x.png.bak is refused although it contains .png.
  for (const char* name : {"x.pdf", "x.svg", "x", "x.png.bak"}) {
    ProcessResult r = run({"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at(std::string("out/") + name), "/Hide"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, or EMF"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kUsage), std::string::npos);
    EXPECT_FALSE(tree.exists("out")) << name;
  }
}

// Two runs of one user at the same time, each with its own XDG_RUNTIME_DIR, both convert. The
// first is kept running by a pipe on its standard output that nobody reads: with more status
// lines than the pipe holds, it waits in a write, with its lock held, until the pipe is read.
TEST_F(RvxCli, TwoRunsAtOnceEachWithItsOwnRuntimeFolder) {
  const std::string line = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n10\n0\nENDSEC\n0\nEOF\n";
  for (int i = 0; i < 300; i++) tree.file("many/d" + std::to_string(1000 + i) + ".dxf", line);
  tree.file("one/b.dxf", line);
  tree.dir("run1");
  tree.dir("run2");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // The kernel may round the size up and returns the real capacity, hence the "at least" check. A
  // line such as "Converting d1299.dxf ... Completed" takes 35 bytes with its newline, so 300 of
  // them come to about 10500 bytes, well over 4096.
  ASSERT_GE(fcntl(out[1], F_SETPIPE_SZ, 4096), 4096);
  std::string bin = std::string(RVX_BIN_DIR) + "/rvx";
  std::vector<std::string> args = {bin,          "/InFolder", tree.at("many"), "/OutFolder", tree.at("out1"),
                                   "/OutFormat", "png",       "/Jobs",         "1"};
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    setenv("RVX_REGISTRY", tree.at("cfg/registry.ini").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", tree.at("run1").c_str(), 1);
    setenv("TMPDIR", tree.path().c_str(), 1);
    // Without a display the run ends by itself instead of showing a final box that someone must
    // close.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // execv wants an array of char pointers ended by a null. The pointers refer into args, which
    // must stay unchanged until the call.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    // Reached only if execv fails. _exit keeps the forked copy from running the rest of the test
    // or removing the shared tree; the parent then sees the pipe end before a first line.
    _exit(127);
  }
  // As long as the parent keeps a write end open, read cannot report end of file, and the draining
  // loop below would hang after the first run ends.
  close(out[1]);
  // The first run has taken its lock once it writes its first line: asked before that, a probe
  // could take the lock itself and turn the first run away.
  std::string firstOut;
  char buf[4096];
  while (firstOut.find('\n') == std::string::npos) {
    // One byte at a time, so no more than the first line is taken out and the pipe can still fill
    // up.
    ssize_t n = read(out[0], buf, 1);
    ASSERT_EQ(n, 1) << "the first run ended before its first line: " << firstOut;
    firstOut.append(buf, 1);
  }
  // The first run holds its lock: a run in its runtime folder is refused until it ends.
  ProcessResult held;
  for (int tries = 0; tries < 20 && held.status != 3; tries++)
    held = run({"/?"}, {{"XDG_RUNTIME_DIR", tree.at("run1")}});
  EXPECT_EQ(held.status, 3) << held.err;
  EXPECT_NE(held.err.find("another instance"), std::string::npos) << held.err;
  // Still running: its output is not read yet.
  int st = 0;
  // With WNOHANG, 0 means the child has not ended. It is not reaped either, so the final waitpid
  // can still collect its status.
  EXPECT_EQ(waitpid(first, &st, WNOHANG), 0);

  ProcessResult second = run({"/InFolder", tree.at("one"), "/OutFolder", tree.at("out2"), "/OutFormat", "png"},
                             {{"XDG_RUNTIME_DIR", tree.at("run2")}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(tree.exists("out2/b_Model.png"));
  EXPECT_EQ(waitpid(first, &st, WNOHANG), 0);  // the two ran at once

  // Emptying the pipe lets the blocked first run go on. This must come before the blocking
  // waitpid, or each process would wait for the other.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) firstOut.append(buf, (size_t)n);
  close(out[0]);
  ASSERT_EQ(waitpid(first, &st, 0), first);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  // The files are numbered 1000 to 1299, so this is the last of the 300.
  EXPECT_NE(firstOut.find("Converting d1299.dxf ... Completed\n"), std::string::npos);
  EXPECT_TRUE(tree.exists("out1/d1299_Model.png"));
}

// The help page beside the program agrees with it: every switch of the usage text is explained
// there, and so are the other ways of asking for help.
TEST_F(RvxCli, HelpPageNamesEverySwitchOfTheUsage) {
  std::ifstream in(std::string(RVX_BIN_DIR) + "/help.html");
  ASSERT_TRUE(in.good());
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ProcessResult r = run({"-h"});
  ASSERT_EQ(r.status, 0);
  std::set<std::string> switches;
  // Looks for a slash after a blank, so "[/Hide]" is passed over, but the same switch is found in
  // the parameter list. The set drops repeats.
  for (size_t at = r.out.find(" /"); at != std::string::npos; at = r.out.find(" /", at + 1)) {
    size_t end = at + 2;
    while (end < r.out.size() && isalpha((unsigned char)r.out[end])) end++;
    // The blank is left out and the slash kept: for " /Hide" at 0, end is 6 and substr(1, 5) gives
    // "/Hide". A slash with no letter after it is skipped.
    if (end > at + 2) switches.insert(r.out.substr(at + 1, end - at - 1));
  }
  // The usage names 11 different switches. Without this check, a scan that found nothing would let
  // the loop below pass with nothing compared.
  EXPECT_GE(switches.size(), 11u);
  // The closing tag is left out of the search, so the page may put a value after the switch inside
  // the same element.
  for (const std::string& s : switches) EXPECT_NE(page.find("<code>" + s), std::string::npos) << s;
  for (const char* h : {"<code>-h</code>", "<code>--help</code>", "<code>-?</code>"})
    EXPECT_NE(page.find(h), std::string::npos) << h;
}
