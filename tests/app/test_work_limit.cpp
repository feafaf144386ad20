// The bound on the work of drawing one drawing: the run's floor and eight steps more per byte of
// the file, or the steps RVX_DRAWING_WORK_LIMIT gives when it is a positive whole number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/driver.h"

namespace {

// Sets RVX_DRAWING_WORK_LIMIT for one scope (null: unset) and puts the test's own value back.
class WorkLimitVariable {
 public:
  explicit WorkLimitVariable(const char* value) {
    if (const char* was = getenv(kName)) saved_ = was, had_ = true;
    if (value)
      setenv(kName, value, 1);
    else
      unsetenv(kName);
  }
  ~WorkLimitVariable() {
    if (had_)
      setenv(kName, saved_.c_str(), 1);
    else
      unsetenv(kName);
  }

 private:
  static constexpr const char* kName = "RVX_DRAWING_WORK_LIMIT";
  std::string saved_;
  bool had_ = false;
};

TEST(DrawingWorkLimit, FloorAndStepsPerByteUnlessTheVariableSetsAnother) {
  ConvertRun run;
  run.workLimit = 1000;
  struct Case {
    const char* variable;
    int64_t bytes;
    uint64_t limit;
  } cases[] = {
      {nullptr, 0, 1000},
      {nullptr, 250, 1000 + 8 * 250},
      {nullptr, -5, 1000},  // a size that could not be read adds nothing
      {"70", 250, 70},
      {"9000000000", 1, 9000000000ull},
      // Anything but a positive whole number leaves the usual bound.
      {"", 250, 3000},
      {"0", 250, 3000},
      {"-4", 250, 3000},
      {"12steps", 250, 3000},
      {"steps", 250, 3000},
      {"99999999999999999999999", 250, 3000},
  };
  for (const Case& c : cases) {
    WorkLimitVariable v(c.variable);
    EXPECT_EQ(DrawingWorkLimit(run, c.bytes), c.limit) << (c.variable ? c.variable : "(unset)") << " " << c.bytes;
  }
}

TEST(DrawingWorkLimit, AnUnboundedRunStaysUnbounded) {
  ConvertRun run;
  run.workLimit = 0;
  WorkLimitVariable v("70");
  EXPECT_EQ(DrawingWorkLimit(run, 100), 0u);
}

}  // namespace
