// Running out of memory during a load: every allocation the load makes, engine heap or C++
// containers, is made to fail in turn. The load then fails with an error code and frees what it
// took (the sanitizer build checks for leaks), or it gets through and gives the full drawing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include <unistd.h>

#include "engine/core/db_check.h"
#include "engine/core/db_dump.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/core/reader.h"
#include "tests/support/dwg_writer.h"
#include "tests/support/engine_session.h"
#include "tests/support/first_difference.h"

namespace {

// Countdown of operator new calls that may succeed; -1 means no limit.
long gNewBudget = -1;

void* countedNew(std::size_t n) {
  if (gNewBudget == 0) throw std::bad_alloc();
  if (gNewBudget > 0) --gNewBudget;
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return countedNew(n); }
void* operator new[](std::size_t n) { return countedNew(n); }
// The no-throw forms too (temporary buffers of the standard algorithms use them): a refused
// allocation gives null.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return countedNew(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

fs::path fixture(const char* name) { return fs::path(RVX_SOURCE_DIR) / "tests/dxf_reader/fixtures" / name; }

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { session_.startHandlesAtOne(); }
  void TearDown() override { gNewBudget = -1; }

  // The dump of a load with no limit, and the load under each limit of `limit` in turn
  // (0, step, 2 step ... until a load gets through). Returns the number of failed loads.
  int sweep(const char* file, bool engineHeap, int step) { return sweepPath(fixture(file).string(), engineHeap, step); }
  int sweepPath(const std::string& path, bool engineHeap, int step) {
    const char* file = path.c_str();
    DrawingDb* full = dbLoadDrawing(path.c_str(), 1, 1);
    EXPECT_NE(full, nullptr);
    if (!full) return 0;
    std::string want = dbDumpText(full);
    dbClose(full);
    int failures = 0;
    for (int n = 0;; n += step) {
      SCOPED_TRACE(std::string(file) + " limit " + std::to_string(n));
      gEngine->errorCode = 0;
      if (engineHeap)
        hostTestFailAllocAfter(n);
      else
        gNewBudget = n;
      DrawingDb* db = dbLoadDrawing(path.c_str(), 1, 1);
      hostTestFailAllocAfter(-1);
      gNewBudget = -1;
      if (!db) {
        // A failed load says why: memory, or (for the engine heap) a record service's code.
        EXPECT_NE(gEngine->errorCode, 0);
        if (!engineHeap) {
          EXPECT_EQ(gEngine->errorCode, 2);
        }
        ++failures;
        if (n > 2000000) {
          ADD_FAILURE() << "no limit lets the load through";
          break;
        }
        continue;
      }
      // A load that gets through has lost nothing.
      std::string got = dbDumpText(db);
      EXPECT_EQ(firstDifference(got, want), "");
      std::vector<std::string> problems;
      dbCheckDrawing(db, &problems);
      EXPECT_EQ(problems, std::vector<std::string>{});
      dbClose(db);
      break;
    }
    return failures;
  }

 private:
  EngineSession session_;
};

TEST_F(MemoryTest, EngineHeapExhaustedAtEveryPointFailsCleanly) {
  for (const char* f : {"r2000_all.dxf", "r2000_all_bin.dxf", "r12_entities_only.dxf"})
    EXPECT_GT(sweep(f, true, 1), 10) << f;
}

TEST_F(MemoryTest, ContainerAllocationFailureAtEveryPointFailsCleanly) {
  for (const char* f : {"r2000_all.dxf", "r12_paper.dxf"}) EXPECT_GT(sweep(f, false, 1), 10) << f;
}

// A DWG keeps its decoded tags for the second pass over its entities: memory running out in the
// decoder, in the first pass or in the second frees them with the rest.
TEST_F(MemoryTest, DwgLoadsOutOfMemoryAtEveryPointFailCleanly) {
  const fs::path path = fs::temp_directory_path() / ("rvx_memory_lines_" + std::to_string(::getpid()) + ".dwg");
  {
    const std::string bytes = lineDrawing(12).build();
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  EXPECT_GT(sweepPath(path.string(), true, 1), 10);
  EXPECT_GT(sweepPath(path.string(), false, 1), 10);
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace
