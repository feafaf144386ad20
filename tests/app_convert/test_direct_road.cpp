// A run of one drawing converts it in its own process, not in a worker: the limits a worker
// has must hold there too. A drawing past its time limit, or whose conversion crashes or
// aborts, ends the run with the note a lost worker gets, the status of a failed drawing, and
// nothing left beside the output; what the conversion wrote still follows the console line.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/convert.h"
#include "app/driver.h"
#include "app/folder_workers.h"
#include "platform/win/sysfiles.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_tree.h"

namespace {

// Under the address sanitizer the sanitizer owns the fault signals: it reports a bad access
// itself and ends the process, so the road's own handler for them is not reached there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerOwnsFaults = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerOwnsFaults = true;
#else
constexpr bool kSanitizerOwnsFaults = false;
#endif
#else
constexpr bool kSanitizerOwnsFaults = false;
#endif

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// The output the hooks write beside before they fail, as a conversion that fails while it
// writes its image would have.
std::string gOutput;

void tempThen(void (*fail)()) {
  std::string temp;
  int fd = SysCreateTempBeside(gOutput.c_str(), &temp);
  if (fd >= 0) {
    if (write(fd, "part of an image", 16) != 16) _exit(90);
    close(fd);
  }
  fail();
}

void crash(const char*) {
  tempThen([] {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  });
}
void aborts(const char*) {
  tempThen([] { abort(); });
}
void hangs(const char*) {
  tempThen([] {
    for (;;) pause();
  });
}
// A drawing that overflows its stack: the note needs a stack of its own.
int deeper(int n) {
  volatile char pad[4096];
  pad[0] = (char)n;
  return n < (1 << 30) ? deeper(n + 1) + pad[0] : 0;  // far past any stack
}
void overflows(const char*) {
  tempThen([] { deeper(0); });
}

void convertWithHook(const char* drawing, const char* output, WorkerDrawingHook hook) {
  ConvertRun run;
  PrepareConvertRun(OUTPUT_PNG, &run);
  FwConsole console = {1};
  ConvertDrawingInProcess(run, drawing, output, &console, 1, hook);
  _exit(0);  // not reached when the hook fails as it should
}

TEST(DirectRoad, AFailingDrawingEndsTheRunWithTheWorkersNoteAndNoTemporaries) {
  struct Case {
    const char* name;
    WorkerDrawingHook hook;
    const char* timeLimit;
    const char* note;
    bool faults;  // ends on a bad access, which a sanitizer build reports itself
  } cases[] = {
      {"crash", crash, "",
       "rvx: a\\.dxf: the conversion stopped on signal 11 \\(Segmentation fault\\); no image written", true},
      {"abort", aborts, "", "rvx: a\\.dxf: the conversion stopped on signal 6 \\(Aborted\\); no image written", false},
      {"stack overflow", overflows, "",
       "rvx: a\\.dxf: the conversion stopped on signal 11 \\(Segmentation fault\\); no image written", true},
      {"hang past a limit of 1 s", hangs, "1",
       "rvx: a\\.dxf: took longer than 1 seconds to convert; stopped, no image written", false},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.faults && kSanitizerOwnsFaults) continue;
    TempTree tree;
    tree.file("a.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n");
    tree.dir("out");
    gOutput = tree.at("out/a.png");
    setenv("RVX_REGISTRY", tree.at("registry.ini").c_str(), 1);
    setenv("RVX_DRAWING_TIME_LIMIT", c.timeLimit, 1);
    EXPECT_EXIT(convertWithHook(tree.at("a.dxf").c_str(), gOutput.c_str(), c.hook),
                testing::ExitedWithCode(RVX_EXIT_DRAWING_FAILED), c.note);
    unsetenv("RVX_DRAWING_TIME_LIMIT");
    unsetenv("RVX_REGISTRY");
    // The temporary the hook made beside the output went with the run; no image was written.
    EXPECT_EQ(filesIn(tree.at("out")), std::set<std::string>{});
  }
}

// The time limit through the program itself: a drawing of ten million lines (its work bound
// raised so that only the clock stops it) converted alone is stopped at one second, with the
// console line and the note of a worker that took too long, and leaves no file behind.
TEST(DirectRoad, ProgramStopsALoneDrawingAtItsTimeLimit) {
  TempTree tree;
  tree.file("in/a.dxf", readFile(std::string(RVX_SOURCE_DIR) + "/tests/hostile/fixtures/block-fanout-1e7-inserts.dxf"));
  tree.dir("out");
  tree.dir("tmp");
  std::map<std::string, std::string> env = {
      {"RVX_REGISTRY", tree.at("registry.ini")},
      {"XDG_RUNTIME_DIR", tree.at("tmp")},
      {"TMPDIR", tree.at("tmp")},
      {"RVX_DRAWING_TIME_LIMIT", "1"},
      {"RVX_DRAWING_WORK_LIMIT", "1000000000000"},
      {"RVX_DRAWING_MEMORY_LIMIT", ""},
  };
  RunOptions options;
  options.timeLimit = 120;
  ProcessResult r = RunProgram(std::string(RVX_BIN_DIR) + "/rvx",
                               {"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.png")}, env, options);
  ASSERT_NE(r.status, -2) << "the run did not end";
  EXPECT_EQ(r.status, RVX_EXIT_DRAWING_FAILED) << r.err;
  EXPECT_NE(r.out.find("Converting a.dxf ... Failed\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("rvx: a.dxf: took longer than 1 seconds to convert; stopped, no image written\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(filesIn(tree.at("out")), std::set<std::string>{});
  // Only the instance lock stays in the run's folder: no private folder, no temporaries.
  std::set<std::string> left = filesIn(tree.at("tmp"));
  left.erase("RastellePro.lock");
  EXPECT_EQ(left, std::set<std::string>{});
}

// What a drawing's conversion says comes after its console line, as a worker's notes do.
TEST(DirectRoad, NotesFollowTheConsoleLine) {
  TempTree tree;
  tree.file("in/a.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n");  // no end
  tree.dir("out");
  std::map<std::string, std::string> env = {
      {"RVX_REGISTRY", tree.at("registry.ini")}, {"XDG_RUNTIME_DIR", tree.path()}, {"TMPDIR", tree.path()}};
  // Both streams into one pipe, as a terminal shows them: the shell joins them.
  ProcessResult r = RunProgram("/bin/sh",
                               {"-c", "\"$0\" /InFile \"$1\" /OutFile \"$2\" 2>&1", std::string(RVX_BIN_DIR) + "/rvx",
                                tree.at("in/a.dxf"), tree.at("out/a.png")},
                               env);
  EXPECT_EQ(r.status, RVX_EXIT_DRAWING_FAILED) << r.out;
  const std::string line = "Converting a.dxf ... Failed\n";
  const size_t at = r.out.find(line);
  ASSERT_NE(at, std::string::npos) << r.out;
  const size_t note = r.out.find("the file is cut short");
  ASSERT_NE(note, std::string::npos) << r.out;
  EXPECT_GT(note, at + line.size() - 1) << r.out;
}

}  // namespace
