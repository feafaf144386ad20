// A bare engine state for the database tests: the records under test need only the error
// fields and the hooks, not a data file.
#pragma once
#include <gtest/gtest.h>

#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "tests/support/engine_session.h"
#include "tests/support/handles.h"

class EngineTest : public ::testing::Test {
 private:
  EngineSession session_;
};
