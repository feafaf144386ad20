#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <string>

#include "platform/win/registry.h"
#include "tests/support/temp_tree.h"

namespace {

// Points the store at a fresh file for one test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("RVX_REGISTRY", tree.at("cfg/registry.ini").c_str(), 1); }
  void TearDown() override { unsetenv("RVX_REGISTRY"); }
  TempTree tree;
};

std::string queryString(const char* key, const char* name) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (RegQueryValue(key, name, &type, &data) != REG_OK || type != REG_SZ || data.empty()) return "<none>";
  return std::string(data.begin(), data.end() - 1);
}

}  // namespace

TEST_F(RegistryTest, KeysAndValuesRoundTrip) {
  EXPECT_EQ(RegOpenKeyReadOnly("software\\Q"), REG_NOT_FOUND);
  ASSERT_EQ(RegCreateKey("software\\Q\\P\\Settings"), REG_OK);
  EXPECT_EQ(RegOpenKeyReadOnly("SOFTWARE\\q\\p"), REG_OK);  // names ignore letter case
  ASSERT_EQ(RegSetDword("software\\Q\\P\\Settings", "Count", 0xFFFFFF), REG_OK);
  ASSERT_EQ(RegSetString("software\\Q\\P\\Settings", "Folder", "D:\\Images|/x=y%20\n2"), REG_OK);
  ASSERT_EQ(RegSetString("software\\Q\\P\\Settings", "Empty", ""), REG_OK);

  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(RegQueryValue("software\\q\\p\\settings", "count", &type, &data), REG_OK);
  EXPECT_EQ(type, REG_DWORD);
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24, 0xFFFFFF);
  EXPECT_EQ(queryString("software\\Q\\P\\Settings", "Folder"), "D:\\Images|/x=y%20\n2");
  EXPECT_EQ(queryString("software\\Q\\P\\Settings", "Empty"), "");
  EXPECT_EQ(RegQueryValue("software\\Q\\P\\Settings", "Missing", &type, &data), REG_NOT_FOUND);

  std::vector<std::string> names;
  ASSERT_EQ(RegEnumSubKeys("software\\Q", &names), REG_OK);
  EXPECT_EQ(names, std::vector<std::string>({"P"}));
  ASSERT_EQ(RegEnumValues("software\\Q\\P\\Settings", &names), REG_OK);
  EXPECT_EQ(names, std::vector<std::string>({"Count", "Folder", "Empty"}));

  // The file is readable text.
  std::string text = tree.read("cfg/registry.ini");
  EXPECT_NE(text.find("[software\\Q\\P\\Settings]"), std::string::npos);
  EXPECT_NE(text.find("Count=dword:00ffffff"), std::string::npos);

  EXPECT_EQ(RegDeleteValue("software\\Q\\P\\Settings", "Folder"), REG_OK);
  EXPECT_EQ(queryString("software\\Q\\P\\Settings", "Folder"), "<none>");
  EXPECT_EQ(RegDeleteKey("software\\Q\\P"), REG_OK);
  EXPECT_EQ(RegOpenKeyReadOnly("software\\Q\\P\\Settings"), REG_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyReadOnly("software\\Q"), REG_OK);
}

TEST_F(RegistryTest, DamagedLinesAreSkipped) {
  tree.file("cfg/registry.ini",
            "[a\\b]\nGood=dword:00000010\nBad=dword:zz\nNoEquals\nStr=sz:ok\nHex=hex(4):01,00,00,00\n"
            "Broken=hex(3):0\n[unclosed\nLost=sz:no\n\x01\xff garbage\n");
  uint32_t type;
  std::vector<uint8_t> data;
  EXPECT_EQ(RegQueryValue("a\\b", "Good", &type, &data), REG_OK);
  EXPECT_EQ(data[0], 0x10);
  EXPECT_EQ(RegQueryValue("a\\b", "Bad", &type, &data), REG_NOT_FOUND);
  EXPECT_EQ(RegQueryValue("a\\b", "Broken", &type, &data), REG_NOT_FOUND);
  EXPECT_EQ(RegQueryValue("a\\b", "Hex", &type, &data), REG_OK);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(queryString("a\\b", "Str"), "ok");
  // Over-deep keys are skipped; a store far larger than settings need is refused.
  std::string deep = "[";
  for (int i = 0; i < 40; i++) deep += "k\\";
  tree.file("cfg/registry.ini", deep + "]\nv=dword:00000001\n[a\\b]\nGood=dword:00000010\nStr=sz:ok\n");
  EXPECT_EQ(RegQueryValue("a\\b", "Good", &type, &data), REG_OK);
  std::vector<std::string> roots;
  ASSERT_EQ(RegEnumSubKeys("", &roots), REG_OK);
  EXPECT_EQ(roots, std::vector<std::string>({"a"}));
  tree.file("cfg/registry.ini", "[a\\b]\nGood=dword:00000010\n" + std::string(2u << 20, ';'));
  EXPECT_EQ(RegQueryValue("a\\b", "Good", &type, &data), REG_ACCESS_DENIED);
  tree.file("cfg/registry.ini", "[a\\b]\nStr=sz:ok\n");
  // A write keeps what could be read.
  ASSERT_EQ(RegSetDword("a\\b", "New", 1), REG_OK);
  EXPECT_EQ(queryString("a\\b", "Str"), "ok");
}

TEST_F(RegistryTest, StoreThatCannotBeWrittenIsAccessDenied) {
  // A store below a plain file can be neither created nor written, whoever runs the test.
  tree.file("plain", "not a folder");
  setenv("RVX_REGISTRY", tree.at("plain/registry.ini").c_str(), 1);
  EXPECT_EQ(RegCreateKey("SOFTWARE\\QuorvaneSoftware"), REG_ACCESS_DENIED);
  EXPECT_EQ(RegSetDword("SOFTWARE\\QuorvaneSoftware", "x", 1), REG_ACCESS_DENIED);

  if (geteuid() != 0) {
    // A read-only folder: the key exists but cannot be written.
    setenv("RVX_REGISTRY", tree.at("ro/registry.ini").c_str(), 1);
    ASSERT_EQ(RegCreateKey("SOFTWARE\\QuorvaneSoftware"), REG_OK);
    chmod(tree.at("ro").c_str(), 0500);
    chmod(tree.at("ro/registry.ini").c_str(), 0400);
    EXPECT_EQ(RegCreateKey("SOFTWARE\\QuorvaneSoftware"), REG_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyReadOnly("SOFTWARE\\QuorvaneSoftware"), REG_OK);
  }
}

TEST_F(RegistryTest, ReaderNeverSeesAHalfWrittenStore) {
  // Large values make each write take many system calls.
  const std::string a(200000, 'a'), b(200000, 'b');
  ASSERT_EQ(RegSetString("k", "v", a.c_str()), REG_OK);
  ASSERT_EQ(RegSetString("k", "w", a.c_str()), REG_OK);
  pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < 60; i++) {
      const std::string& s = (i % 2) ? a : b;
      if (RegSetString("k", "v", s.c_str()) != REG_OK) _exit(1);
    }
    _exit(0);
  }
  int checked = 0, bad = 0;
  for (;;) {
    int st;
    bool done = waitpid(child, &st, WNOHANG) == child;
    // Read the raw file without the lock, as a crash-surviving reader would.
    std::string text = tree.read("cfg/registry.ini");
    size_t w = text.find("\nw=sz:");
    size_t v = text.find("\nv=sz:");
    bool ok = w != std::string::npos && v != std::string::npos && text.compare(w + 6, a.size(), a) == 0 &&
              text.size() > w + 6 + a.size() && text[w + 6 + a.size()] == '\n';
    if (ok) {
      std::string val = text.substr(v + 6, a.size());
      ok = val == a || val == b;
    }
    bad += ok ? 0 : 1;
    checked++;
    if (done) {
      ASSERT_TRUE(WIFEXITED(st));
      EXPECT_EQ(WEXITSTATUS(st), 0);
      break;
    }
  }
  EXPECT_GT(checked, 1);
  EXPECT_EQ(bad, 0);
  // No temporary files are left beside the store.
  int others = 0;
  for (auto& e : std::filesystem::directory_iterator(tree.at("cfg")))
    others += e.path().filename() != "registry.ini" && e.path().filename() != "registry.ini.lock";
  EXPECT_EQ(others, 0);
}

// Runs without HOME (cron, env -i) or with it empty still find the user's store: in the home the
// password database gives the user.
TEST(RegistryStorePath, HomeUnsetOrEmptyIsThePasswordDatabasesHome) {
  struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  ASSERT_EQ(pw->pw_dir[0], '/');
  std::string expected = std::string(pw->pw_dir) + "/.config/QuorvaneSoftware/registry.ini";
  struct Saved {
    const char* name;
    bool had;
    std::string value;
  } saved[] = {{"HOME", false, ""}, {"XDG_CONFIG_HOME", false, ""}, {"RVX_REGISTRY", false, ""}};
  for (Saved& s : saved)
    if (const char* v = getenv(s.name)) s.had = true, s.value = v;
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("RVX_REGISTRY");
  unsetenv("HOME");
  EXPECT_EQ(RegStorePath(), expected) << "HOME unset";
  setenv("HOME", "", 1);
  EXPECT_EQ(RegStorePath(), expected) << "HOME empty";
  setenv("HOME", "/elsewhere", 1);
  EXPECT_EQ(RegStorePath(), "/elsewhere/.config/QuorvaneSoftware/registry.ini");
  for (const Saved& s : saved) {
    if (s.had)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
  }
}

// The store is read once and what was read serves every later question; a write keeps the copy
// current without reading back, and a file another process replaced or edited is read again.
TEST_F(RegistryTest, StoreIsReadOnceUntilAnotherProcessChangesIt) {
  ASSERT_EQ(RegSetString("software\\Q\\P", "Folder", "one"), REG_OK);
  const unsigned before = RegStoreReadCount();
  for (int i = 0; i < 50; i++) ASSERT_EQ(queryString("software\\Q\\P", "Folder"), "one");
  std::vector<std::string> names;
  ASSERT_EQ(RegEnumValues("software\\Q\\P", &names), REG_OK);
  EXPECT_EQ(RegOpenKeyReadOnly("software\\Q"), REG_OK);
  ASSERT_EQ(RegSetDword("software\\Q\\P", "Count", 7), REG_OK);
  EXPECT_EQ(queryString("software\\Q\\P", "Folder"), "one");
  EXPECT_EQ(RegStoreReadCount(), before) << "read again although only this process changed it";
  // Our own write still went to the file.
  EXPECT_NE(tree.read("cfg/registry.ini").find("Count=dword:00000007"), std::string::npos);

  // Another process writes through the store (a new file renamed into place).
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(RegSetString("software\\Q\\P", "Folder", "two") == REG_OK ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(queryString("software\\Q\\P", "Folder"), "two");
  EXPECT_EQ(RegStoreReadCount(), before + 1);
  // An edit in place that changes the size is seen too.
  std::string text = tree.read("cfg/registry.ini");
  size_t at = text.find("Folder=sz:two");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 13, "Folder=sz:three");
  tree.file("cfg/registry.ini", text);
  EXPECT_EQ(queryString("software\\Q\\P", "Folder"), "three");
  // A write merges with what another process left, not with the stale copy.
  ASSERT_EQ(RegSetDword("software\\Q\\P", "Count", 8), REG_OK);
  EXPECT_NE(tree.read("cfg/registry.ini").find("Folder=sz:three"), std::string::npos);
  // A store removed behind our back reads as empty again.
  std::filesystem::remove(tree.at("cfg/registry.ini"));
  EXPECT_EQ(queryString("software\\Q\\P", "Folder"), "<none>");
}
