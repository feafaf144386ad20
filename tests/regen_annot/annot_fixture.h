// A model-space drawing with the view of the kind tests: centre (50, 50), height 100 on a
// 1000 x 800 device, so drawing (x, y) lands on device (8 x + 100, 8 y).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/drawing_builder.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"

// A line piece of a stream, from the pen before it.
using Segment = RecordedSegment;

class AnnotTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Appends one model-space entity of kind, filled in by fill after the defaults.
  DbHandle add(int16_t kind, const std::function<void(EntityHeader&, EntityRecord&)>& fill);
  // Draws model space into a recorder; the whole stream.
  std::string draw();
  // Only the move, line and polygon records of a stream.
  static std::string geometry(const std::string& stream);
  // The line pieces of a stream, each from the pen before it.
  static std::vector<Segment> segments(const std::string& stream);
  static int count(const std::string& stream, const char* prefix);

  DbHandle addDimStyle(const std::function<void(DimStyleRecord&)>& fill);
  DbHandle addMlineStyle(int16_t flags, int16_t fillColour, const std::vector<std::pair<int16_t, double>>& elements,
                         int16_t linetype = 32767);

  // started with the data file (built-in fonts) when a test needs text
  bool withFonts_ = false;
  std::unique_ptr<TestEngine> engine_;
  std::unique_ptr<StartedEngine> started_;
  std::unique_ptr<DrawingBuilder> b_;
};

// Stores a vertex blob: per vertex the point, direction, miter and per element its parameters
// (no area-fill parameters).
MemBlob* mlineVertices(const std::vector<std::vector<double>>& vertices,
                       const std::vector<std::vector<std::vector<double>>>& params);
