// Inputs that are not drawings, outputs with links planted at their names, and the temporaries
// beside outputs: created exclusively, removed on the termination signals, and removed by the
// next run when a killed run left them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/win/sysfiles.h"
#include "tests/hostile/hostile_util.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_tree.h"

using namespace hostile;

namespace {

int countTemps(const std::string& dir) {
  int n = 0;
  for (const std::string& name : filesIn(dir)) n += SysIsTempBesideName(name.c_str());
  return n;
}

class HostileFiles : public Tree {};

// A folder run over a FIFO, a device, a file beyond the size limit, an empty file, a file that
// is no drawing and a drawing: each of the five is "Invalid file" with its reason on stderr,
// nothing blocks, and the drawing after them is converted.
TEST_F(HostileFiles, SpecialAndUnfitInputsAreSkippedWithTheirReason) {
  setting("OutputLayout", 0);
  ASSERT_EQ(mkfifo(tree.at("in/a_fifo.dxf").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", tree.at("in/b_zero.dwg").c_str()), 0);
  tree.file("in/c_big.dxf");
  ASSERT_EQ(truncate(tree.at("in/c_big.dxf").c_str(), (off_t(1) << 30) + 1), 0);  // sparse
  tree.file("in/d_empty.dxf", "");
  tree.file("in/e_image.dwg", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'));
  tree.file("in/f_good.dxf", readFile(convertFixture("model_only.dxf")));
  RunResult r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "bmp"}, 120);
  ASSERT_NE(r.status, -2) << "the run did not end";
  EXPECT_EQ(r.status, 1) << r.err;
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {{"a_fifo.dxf", "a FIFO, not a regular file"},
               {"b_zero.dwg", "a device, not a regular file"},
               {"c_big.dxf", "than the input limit of 1073741824 bytes"},
               {"d_empty.dxf", "the file is empty"},
               {"e_image.dwg", "not a DWG or DXF drawing"}};
  for (const Case& c : cases) {
    EXPECT_NE(r.out.find(std::string("Converting ") + c.name + " ... Invalid file"), std::string::npos) << c.name;
    EXPECT_NE(r.err.find(std::string("rvx: ") + c.name + ": "), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << "\n" << r.err;
  }
  EXPECT_NE(r.out.find("Converting f_good.dxf ... Completed"), std::string::npos) << r.out;
  expectOutputs({"f_good.bmp"});
}

// A file run on a FIFO ends at once too.
TEST_F(HostileFiles, FileRunOnAFifoEnds) {
  ASSERT_EQ(mkfifo(tree.at("in/plan.dwg").c_str(), 0600), 0);
  RunResult r = run({"/InFile", tree.at("in/plan.dwg"), "/OutFile", tree.at("out/plan.png"), "/Hide"}, 60);
  ASSERT_NE(r.status, -2) << "the run did not end";
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rvx: " + tree.at("in/plan.dwg") + ": a FIFO"), std::string::npos) << r.err;
  expectOutputs({});
}

// A FIFO in the settings store's place is named and refused (status 3) instead of blocking the
// start; so is a link planted at the store's lock.
TEST_F(HostileFiles, SettingsStoreAndItsLockMustBeRegularFiles) {
  tree.file("in/a.dxf", readFile(convertFixture("model_only.dxf")));
  ASSERT_EQ(mkfifo(tree.at("fifo.ini").c_str(), 0600), 0);
  auto e = env();
  e["RVX_REGISTRY"] = tree.at("fifo.ini");
  RunResult r = runProgram({"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.png"), "/Hide"}, e, 60);
  ASSERT_NE(r.status, -2) << "the run did not end";
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("fifo.ini: the settings store is not a regular file"), std::string::npos) << r.err;

  tree.file("victim", "keep");
  ASSERT_EQ(symlink(tree.at("victim").c_str(), tree.at("store.ini.lock").c_str()), 0);
  e["RVX_REGISTRY"] = tree.at("store.ini");
  r = runProgram({"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.png"), "/Hide"}, e, 60);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(tree.read("victim"), "keep");
  expectOutputs({});
}

// A store that cannot be used stops the run with status 3 and a line that names the file and
// the reason, whatever the reason.
TEST_F(HostileFiles, UnusableSettingsStoreSaysWhy) {
  tree.file("in/a.dxf", readFile(convertFixture("model_only.dxf")));
  tree.file("big.ini", "[software\\QuorvaneSoftware]\n" + std::string(1100000, ';') + "\n");
  tree.file("plain", "not a folder");
  struct Case {
    const char* store;
    const char* reason;
  } cases[] = {
      {"big.ini", "rvx: the settings store cannot be used: "},
      {"plain/registry.ini", "rvx: the settings store cannot be used: cannot make the folder "},
  };
  const char* details[] = {"big.ini is larger than 1 MiB", "plain (Not a directory)"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].store);
    auto e = env();
    e["RVX_REGISTRY"] = tree.at(cases[i].store);
    RunResult r = runProgram({"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.png"), "/Hide"}, e, 60);
    ASSERT_NE(r.status, -2) << "the run did not end";
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(cases[i].reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(details[i]), std::string::npos) << r.err;
  }
  expectOutputs({});
}

// A link planted at the output's name (or the settings store's) is replaced, never written
// through: its target keeps its bytes, in every format. Links wait at the names a temporary
// beside the output could be given by a predictable scheme too, and stay as they were.
TEST_F(HostileFiles, LinksAtOutputNamesAreReplacedNotFollowed) {
  setting("OutputLayout", 0);
  tree.file("in/a.dxf", readFile(convertFixture("model_only.dxf")));
  tree.file("victim", "keep");
  for (const char* ext : {"bmp", "png", "jpg", "gif", "tif", "tga", "pcx", "emf", "wmf"}) {
    std::string out = tree.at(std::string("out/a.") + ext);
    ASSERT_EQ(symlink(tree.at("victim").c_str(), out.c_str()), 0) << ext;
    for (const char* suffix : {".part", ".tmp", "~"}) {
      std::string planted = out + suffix;
      unlink(planted.c_str());
      ASSERT_EQ(symlink(tree.at("victim").c_str(), planted.c_str()), 0) << ext << suffix;
    }
    RunResult r = run({"/InFile", tree.at("in/a.dxf"), "/OutFile", out, "/Hide"});
    EXPECT_EQ(r.status, 0) << ext << r.err;
    struct stat st;
    ASSERT_EQ(lstat(out.c_str(), &st), 0) << ext;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << ext;
    EXPECT_GT(st.st_size, 0) << ext;
    EXPECT_EQ(tree.read("victim"), "keep") << ext;
  }
  EXPECT_EQ(countTemps(tree.at("out")), 0);
}

// A temporary beside an output that another user of the folder swaps, once it is made, for a
// FIFO or a link is never opened again by its name: the image goes through the descriptor that
// was created, nothing blocks on the FIFO and the link's target keeps its bytes, in every format.
// (The tests' build of the program swaps each temporary as it is made.)
TEST_F(HostileFiles, SwappedTemporariesAreNeverOpenedByName) {
  setting("OutputLayout", 0);
  tree.file("in/a.dxf", readFile(convertFixture("model_only.dxf")));
  tree.file("victim", "keep");
  for (std::string fault : {std::string("fifo"), "link:" + tree.at("victim")}) {
    for (const char* ext : {"bmp", "png", "jpg", "gif", "tif", "tga", "pcx", "emf", "wmf"}) {
      SCOPED_TRACE(fault + " " + ext);
      auto e = env();
      e["RVX_TEMP_FAULT"] = fault;
      RunOptions options;
      options.timeLimit = 60;
      RunResult r = RunProgram(
          std::string(RVX_BIN_DIR) + "/rvx_worker_faults",
          {"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at(std::string("out/a.") + ext), "/Hide"}, e, options);
      ASSERT_NE(r.status, -2) << "the run blocked on the swapped temporary";
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(tree.read("victim"), "keep");
    }
  }
}

// What a killed run left beside the outputs goes on the next run in that folder; a temporary
// that a live run holds stays.
TEST_F(HostileFiles, StaleTemporariesOfAKilledRunAreRemovedByTheNextRun) {
  setting("OutputLayout", 0);
  tree.file("in/a.dxf", readFile(convertFixture("model_only.dxf")));
  tree.file("out/.rvx-AbC123.tmp", std::string(1000, 'x'));
  tree.file("out/.rvx-live99.tmp", "held");
  tree.file("out/.rvx-other.tmp", "not ours: the pattern has six characters");
  int held = open(tree.at("out/.rvx-live99.tmp").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  RunResult r = run({"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.png"), "/Hide"});
  close(held);
  EXPECT_EQ(r.status, 0) << r.err;
  expectOutputs({"a.png", ".rvx-live99.tmp", ".rvx-other.tmp"});
}

// The private temporary folder that a killed run left in TMPDIR goes on a later run; a folder
// that a live run holds, one made moments ago (not yet held), and names that are not of the
// pattern stay.
TEST_F(HostileFiles, PrivateFoldersOfKilledRunsAreRemovedByALaterRun) {
  setting("OutputLayout", 0);
  tree.file("in/a.dxf", readFile(convertFixture("model_only.dxf")));
  tree.file("tmp/rvx-AbC123/page.emf", std::string(1000, 'x'));
  tree.file("tmp/rvx-AbC123/sub/part.dxf", "left");
  tree.file("tmp/rvx-live99/held", "held");
  tree.file("tmp/rvx-young1/new", "made a moment ago");
  tree.file("tmp/rvx-other-1/x", "not the pattern");
  tree.file("tmp/rvx-Zz9999", "a file, not a folder");
  // An hour old, as a killed run's folder is by the time anyone runs again.
  timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  for (const char* name : {"tmp/rvx-AbC123", "tmp/rvx-live99", "tmp/rvx-other-1", "tmp/rvx-Zz9999"})
    ASSERT_EQ(utimensat(AT_FDCWD, tree.at(name).c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << name;
  int held = open(tree.at("tmp/rvx-live99").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  RunResult r = run({"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.emf"), "/Hide"});
  close(held);
  EXPECT_EQ(r.status, 0) << r.err;
  expectOutputs({"a.emf"});
  EXPECT_EQ(filesIn(tree.at("tmp")), (std::set<std::string>{"rvx-live99", "rvx-young1", "rvx-other-1", "rvx-Zz9999"}));
  EXPECT_EQ(tree.read("tmp/rvx-live99/held"), "held");
}

// A temporary beside an output is gone after each termination signal: the handlers remove it
// before the process ends by the signal.
TEST(TempBeside, RemovedOnTerminationSignals) {
  TempTree t;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    pid_t pid = fork();
    if (pid == 0) {
      SysInstallCleanupHandlers();
      std::string temp;
      int fd = SysCreateTempBeside((t.path() + "/out.png").c_str(), &temp);
      if (fd < 0 || write(fd, "partial", 7) != 7) _exit(2);
      raise(sig);
      _exit(3);  // not reached: the signal ends the process
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << sig;
    EXPECT_EQ(countTemps(t.path()), 0) << sig;
  }
}

// A run ended by a signal while it works on a drawing leaves nothing behind: neither its private
// temporary folder nor anything in the output folder. The drawing (blocks fanned out over
// seven levels) keeps the run busy for seconds before the work bound stops it; the signal comes
// once the run has said that it converts the drawing.
TEST_F(HostileFiles, ARunEndedBySignalLeavesNoTemporaries) {
  setting("OutputLayout", 0);
  tree.file("in/a.dxf", readFile(fixture("block-fanout-1e7-inserts.dxf")));
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    RunOptions options;
    options.timeLimit = 300;
    options.signalOn = "Converting a.dxf";
    options.signal = sig;
    options.signalDelayMs = 300;
    RunResult r = RunProgram(std::string(RVX_BIN_DIR) + "/rvx",
                             {"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.tif")}, env(), options);
    EXPECT_NE(r.out.find("Converting a.dxf"), std::string::npos) << sig << r.out;
    EXPECT_EQ(r.signal, sig) << "status " << r.status;
    EXPECT_EQ(filesIn(tree.at("tmp")), std::set<std::string>{}) << sig;
    expectOutputs({});
  }
}

// A run ended by a signal while an image is being written beside its output (the tests' build
// of the program sends the signal from the worker once the temporary exists, and holds it
// there) leaves neither the temporary nor its private folder: the run removes its folder, and
// its worker, told as the run ends, the file it was writing.
TEST_F(HostileFiles, ARunSignalledWhileWritingLeavesNoTemporaries) {
  setting("OutputLayout", 0);
  tree.file("in/a.dxf", readFile(convertFixture("model_only.dxf")));
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::string pidFile = tree.at("worker.pid");
    unlink(pidFile.c_str());
    auto e = env();
    e["RVX_TEMP_FAULT"] = "signal:" + std::to_string(sig);
    e["RVX_WORKER_PIDFILE"] = pidFile;
    RunOptions options;
    options.timeLimit = 120;
    RunResult r = RunProgram(std::string(RVX_BIN_DIR) + "/rvx_worker_faults",
                             {"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.tif")}, e, options);
    EXPECT_EQ(r.signal, sig) << "status " << r.status << r.err;
    std::string text = readFile(pidFile);
    ASSERT_FALSE(text.empty()) << "no temporary was made";
    pid_t worker = (pid_t)std::stol(text);
    ASSERT_GT(worker, 1);
    // Waits for the worker to have ended (or to be a zombie of init) before looking.
    const bool gone = WaitProcessGone(worker, 60);
    if (!gone) kill(worker, SIGKILL);
    ASSERT_TRUE(gone) << "the worker outlived its run";
    EXPECT_EQ(filesIn(tree.at("tmp")), std::set<std::string>{});
    expectOutputs({});
  }
}

// The temporaries are short, exclusive and moved into place in one step; a committed one is no
// longer removed by the handlers or seen by another run's cleanup.
TEST(TempBeside, ShortExclusiveNamesCommittedByRename) {
  TempTree t;
  std::string target = t.path() + "/" + std::string(251, 'n') + ".png";  // a 255-byte name
  std::string temp;
  int fd = SysCreateTempBeside(target.c_str(), &temp);
  ASSERT_GE(fd, 0) << strerror(errno);
  std::string name = temp.substr(temp.rfind('/') + 1);
  EXPECT_EQ(name.size(), 15u) << name;
  EXPECT_TRUE(SysIsTempBesideName(name.c_str())) << name;
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(write(fd, "image", 5), 5);
  close(fd);
  // A live temporary is not stale.
  EXPECT_EQ(SysRemoveStaleTempsBeside(t.path().c_str()), 0);
  ASSERT_EQ(SysCommitTempBeside(temp, target.c_str()), 1);
  EXPECT_EQ(readFile(target), "image");
  EXPECT_EQ(countTemps(t.path()), 0);
  struct Name {
    const char* name;
    int ours;
  } names[] = {{".rvx-AbC123.tmp", 1}, {".rvx-AbC12.tmp", 0}, {".rvx-AbC1234.tmp", 0},
               {".rvx-AbC-23.tmp", 0}, {"rvx-AbC123.tmp", 0}, {".rvx-AbC123.bmp", 0}};
  for (const Name& n : names) EXPECT_EQ(SysIsTempBesideName(n.name), n.ours) << n.name;
}

}  // namespace
