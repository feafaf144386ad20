#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fw/fw_string.h"
#include "platform/win/instance.h"
#include "platform/win/locale.h"
#include "platform/win/sysfiles.h"
#include "tests/support/temp_tree.h"

namespace {

void setLocale(const char* all, const char* lang) {
  if (all)
    setenv("LC_ALL", all, 1);
  else
    unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LC_CTYPE");
  if (lang)
    setenv("LANG", lang, 1);
  else
    unsetenv("LANG");
  LocaleReset();
}

}  // namespace

TEST(PlatformLocale, LanguageAndCodePage) {
  struct Case {
    const char* all;
    const char* lang;
    int language, codePage;
  } cases[] = {{nullptr, "zh_CN.GBK", 4, 936},
               {"zh_TW.UTF-8", "en_US", 4, 950},
               {nullptr, "en_US.UTF-8", 9, 1252},
               {"", "de_DE", 9, 1252},
               {nullptr, nullptr, 9, 1252}};
  for (const Case& c : cases) {
    setLocale(c.all, c.lang);
    EXPECT_EQ(LocaleSystemLanguage(), c.language);
    EXPECT_EQ(LocaleAnsiCodePage(), c.codePage);
  }
  // A double-byte code page: a trail byte equal to '\\' is not a separator.
  setLocale("zh_CN.GBK", nullptr);
  CFwString s(
      "\x81\x5c"
      "a\\b");
  EXPECT_EQ(s.FindChar('\\'), 3);
  EXPECT_EQ(s.ReverseFind('\\'), 3);
  // UTF-8: every byte of a sequence is above 0x7F, and a blank after it is trimmed.
  setLocale("zh_CN.UTF-8", nullptr);
  CFwString u("\xe4\xb8\xad/ ");
  u.TrimRight();
  EXPECT_EQ(u.GetLength(), 4);
  EXPECT_EQ(u.FindChar('/'), 3);
  setLocale(nullptr, "C");
  EXPECT_EQ(LocaleCompareNoCase("ABC\xc9", "abc\xe9"), 0);  // the 1252 letters fold too
  unsetenv("LANG");
  LocaleReset();
}

TEST(PlatformFiles, CaseInsensitiveLookup) {
  TempTree t;
  t.file("Fonts/TXT.SHX");
  EXPECT_EQ(SysFindCaseInsensitive(t.at("fonts/txt.shx").c_str()), t.at("Fonts/TXT.SHX"));
  EXPECT_EQ(SysFindCaseInsensitive((t.path() + "\\FONTS\\txt.Shx").c_str()), t.at("Fonts/TXT.SHX"));
  EXPECT_EQ(SysFindCaseInsensitive(t.at("Fonts/TXT.SHX").c_str()), t.at("Fonts/TXT.SHX"));
  EXPECT_EQ(SysFindCaseInsensitive(t.at("fonts/none.shx").c_str()), "");
  EXPECT_NE(SysModuleFolder().find('/'), std::string::npos);
}

TEST(PlatformFiles, OpenerGetsThePathAsOneArgument) {
  TempTree t;
  // A stand-in opener that records its arguments, one per line.
  t.file("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$RVX_TEST_LOG\"; done\n");
  chmod(t.at("bin/xdg-open").c_str(), 0755);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", t.at("bin").c_str(), 1);
  setenv("RVX_TEST_LOG", t.at("log").c_str(), 1);
  const char* tricky = "/out dir/$(touch pwned); rm -rf x `y` 'z'";
  EXPECT_TRUE(SysOpenDocument(tricky));
  EXPECT_TRUE(SysOpenDocument("-help"));
  EXPECT_FALSE(SysOpenDocument(""));
  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("RVX_TEST_LOG");
  EXPECT_EQ(t.read("log"), std::string(tricky) + "\n./-help\n");
}

TEST(PlatformFiles, TemporaryFolderIsRemovedOnASignal) {
  TempTree t;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    setenv("TMPDIR", t.path().c_str(), 1);
    SysInstallCleanupHandlers();
    std::string folder = SysTempFolder();
    int fd = SysCreateExclusive((folder + "partial.bmp").c_str());
    if (fd >= 0) (void)!write(fd, "BM", 2);
    (void)!write(fds[1], "r", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  int before = 0;
  for (auto& e : std::filesystem::directory_iterator(t.path())) before += e.is_directory();
  EXPECT_EQ(before, 1);
  kill(child, SIGTERM);
  int st;
  waitpid(child, &st, 0);
  EXPECT_TRUE(WIFSIGNALED(st));
  int after = 0;
  for (auto& e : std::filesystem::directory_iterator(t.path())) after += 1 + 0 * e.is_directory();
  EXPECT_EQ(after, 0);
}

// A separate opener of the lock file, as another process would be.
static int tryLock(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0) return -1;
  int ok = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return ok;
}

TEST(PlatformInstance, OneHolderAtATime) {
  TempTree t;
  setenv("XDG_RUNTIME_DIR", t.path().c_str(), 1);
  std::string path = InstanceLockPath("RvxTestLock");
  EXPECT_EQ(path, t.at("RvxTestLock.lock"));
  ASSERT_EQ(InstanceAcquire("RvxTestLock"), 1);
  EXPECT_EQ(tryLock(path), 0);
  InstanceRelease();
  EXPECT_EQ(tryLock(path), 1);
  unsetenv("XDG_RUNTIME_DIR");
  // Without the runtime folder the lock lives in a private folder of the user.
  setenv("TMPDIR", t.path().c_str(), 1);
  std::string own = "rvx-" + std::to_string(getuid());
  EXPECT_EQ(InstanceLockPath("X"), t.at(own + "/X.lock"));
  ASSERT_EQ(InstanceAcquire("X"), 1);
  struct stat st;
  ASSERT_EQ(lstat(t.at(own).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  InstanceRelease();
  unsetenv("TMPDIR");
}

// A lock folder that others may write into, or a link or FIFO at the lock's name, is refused
// rather than used or waited on.
TEST(PlatformInstance, PlantedLockPlacesAreRefused) {
  TempTree t;
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", t.path().c_str(), 1);
  std::string own = t.at("rvx-" + std::to_string(getuid()));
  ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
  chmod(own.c_str(), 0777);
  EXPECT_EQ(InstanceAcquire("X"), -1);
  ASSERT_EQ(chmod(own.c_str(), 0700), 0);
  t.file("victim", "keep");
  ASSERT_EQ(symlink(t.at("victim").c_str(), (own + "/X.lock").c_str()), 0);
  EXPECT_EQ(InstanceAcquire("X"), -1);
  EXPECT_EQ(t.read("victim"), "keep");
  ASSERT_EQ(mkfifo((own + "/Y.lock").c_str(), 0600), 0);
  EXPECT_EQ(InstanceAcquire("Y"), -1);  // returns at once: the FIFO is not opened for waiting
  unsetenv("TMPDIR");
}
