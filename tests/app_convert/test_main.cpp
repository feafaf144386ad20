// The settings store of these tests lives in a temporary folder of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  char dir[] = "/tmp/rvx-convert-test-XXXXXX";
  if (mkdtemp(dir)) {
    setenv("RVX_REGISTRY", (std::string(dir) + "/registry.ini").c_str(), 1);
    setenv("TMPDIR", dir, 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::string cmd = std::string(dir);
  if (cmd.rfind("/tmp/rvx-convert-test-", 0) == 0) {
    std::string rm = "rm -rf -- '" + cmd + "'";
    if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir);
  }
  return rc;
}
