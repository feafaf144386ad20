// The tests' own environment: CTest gives every test each variable of the list the build names,
// not only the first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TestEnvironment, EveryVariableArrives) {
  const char* source = getenv("RVX_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "not run by CTest: no environment was given";
  EXPECT_EQ(std::string(source), RVX_SOURCE_DIR);
  const char* bin = getenv("RVX_BIN_DIR");
  ASSERT_NE(bin, nullptr) << "only the first variable of the list arrived";
  EXPECT_EQ(std::string(bin), RVX_BIN_DIR);
}

}  // namespace
