// Registers and finds 1 000 000 handles in one drawing's index.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"

namespace {

DbHandle makeHandle(uint64_t v) {
  DbHandle h;
  for (int i = 7; i >= 0; --i, v >>= 8) h.b[i] = uint8_t(v);
  return h;
}

// Handles as a loader meets them: ascending, or scattered over the whole range.
std::vector<DbHandle> handles(size_t n, bool scattered) {
  std::vector<DbHandle> out(n);
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = scattered ? (uint64_t(i) + 1) * 0x9E3779B97F4A7C15ull : uint64_t(i) + 1;
    out[i] = makeHandle(v);
  }
  return out;
}

void registerAndFind(benchmark::State& state, bool scattered) {
  EngineState engine{};
  gEngine = &engine;
  const auto keys = handles(1000000, scattered);
  for (auto _ : state) {
    DrawingDb* db = dbCreate();
    for (const DbHandle& h : keys)
      if (dbIndexInsert(db, &h, const_cast<DbHandle*>(&h)) != 1) state.SkipWithError("insert failed");
    size_t found = 0;
    for (const DbHandle& h : keys) found += dbIndexFind(db, &h, db->indexRoot) == &h;
    if (found != keys.size()) state.SkipWithError("find failed");
    state.PauseTiming();
    dbIndexFree(db, db->indexRoot);
    dbClose(db);
    state.ResumeTiming();
  }
  gEngine = nullptr;
}

void BM_RegisterAndFindAscending(benchmark::State& state) { registerAndFind(state, false); }
void BM_RegisterAndFindScattered(benchmark::State& state) { registerAndFind(state, true); }

// As a DXF load registers its entities: a few records made from the handle seed come first
// (handles above all of the file's), then the file's records in ascending order below them,
// each looked up once before it is registered.
void BM_RegisterBelowSeedHandles(benchmark::State& state) {
  EngineState engine{};
  gEngine = &engine;
  const auto keys = handles(1000000, false);
  std::vector<DbHandle> seeded;
  for (uint64_t i = 0; i < 12; ++i) seeded.push_back(makeHandle(2000000 + i));
  for (auto _ : state) {
    DrawingDb* db = dbCreate();
    for (const DbHandle& h : seeded)
      if (dbIndexInsert(db, &h, const_cast<DbHandle*>(&h)) != 1) state.SkipWithError("insert failed");
    for (const DbHandle& h : keys) {
      if (dbIndexFind(db, &h, db->indexRoot)) state.SkipWithError("found before it was registered");
      if (dbIndexInsert(db, &h, const_cast<DbHandle*>(&h)) != 1) state.SkipWithError("insert failed");
    }
    state.PauseTiming();
    dbIndexFree(db, db->indexRoot);
    dbClose(db);
    state.ResumeTiming();
  }
  gEngine = nullptr;
}

BENCHMARK(BM_RegisterAndFindAscending)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterAndFindScattered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterBelowSeedHandles)->Unit(benchmark::kMillisecond);

}  // namespace
