// A model-space state with hand-set viewport matrices, a recorder on the device and the helpers
// the linetype tests share.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/entity.h"
#include "engine/core/tables.h"
#include "engine/regen/matrix.h"
#include "engine/regen/regen_state.h"
#include "tests/support/drawing_builder.h"
#include "tests/support/recording_device.h"

// One pen-down stroke of the recorded stream; expected ones give its points alone.
using Stroke = RecordedSegment;

class LinetypeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  RegenState* st() { return b_.db()->regenState; }
  DrawingDb* db() { return b_.db(); }
  // Viewport v maps x, y to (scale x + dx, scale y + dy).
  void setViewport(int v, double scale, double dx, double dy);
  // A linetype record with the given element lengths (pattern length their magnitudes' sum).
  LinetypeRecord* linetype(std::initializer_list<double> elements);
  void line(double ax, double ay, double bx, double by, int32_t serial, double total = 0.0, const void* wide = nullptr);
  // The recorded moves and lines as strokes; dots are strokes of no length.
  std::vector<Stroke> strokes() const;
  std::vector<std::string> polygons() const;

  TestEngine engine_;
  DrawingBuilder b_;
  EntityHeader header_{};
  EntityHeader* savedHeader_ = nullptr;
  RecordingDevice rec_;
  Mat4 viewports_[4];
  Mat4 identity_;
  LinetypeRecord lt_{};
};
