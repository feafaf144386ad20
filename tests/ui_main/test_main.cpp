// The settings store and temporary files of these tests live in a temporary folder of their
// own; the Qt platform is the offscreen one, so no display is needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  char dir[] = "/tmp/rvx-ui-main-test-XXXXXX";
  bool made = mkdtemp(dir) != nullptr;
  if (made) {
    setenv("RVX_REGISTRY", (std::string(dir) + "/registry.ini").c_str(), 1);
    setenv("TMPDIR", dir, 1);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (made) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return rc;
}
