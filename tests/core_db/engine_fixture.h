// A bare engine state for the database tests: the records under test need only the error
// fields and the hooks, not a data file.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/engine_state.h"
#include "engine/core/host.h"

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gEngine;
    state_ = std::make_unique<EngineState>();
    gEngine = state_.get();
  }
  void TearDown() override {
    hostTestFailAllocAfter(-1);
    gEngine = saved_;
  }

 private:
  EngineState* saved_ = nullptr;
  std::unique_ptr<EngineState> state_;
};

inline DbHandle makeHandle(uint64_t v) {
  DbHandle h;
  for (int i = 7; i >= 0; --i, v >>= 8) h.b[i] = uint8_t(v);
  return h;
}
