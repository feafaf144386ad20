/*
 * Checks which calls reach the drawing device and what the engine remembers between them. A
 * recording device turns each call into a line of text that is compared as a whole, so an extra,
 * absent or reordered call fails the test. The remembered values live in gDevice and the regen
 * state, which exist once a layout is selected.
 */
#include <gtest/gtest.h>

#include "engine/core/device.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/regen_state.h"
#include "tests/support/drawing_builder.h"
#include "tests/support/recording_device.h"

namespace {

class DeviceProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    b_ = std::make_unique<DrawingBuilder>();
    const double c[2] = {0, 0};
    b_->addVport("*ACTIVE", 0, c, 10, 1.0);
    auto [v, rect, selected] = selectLayout(db(), {0, 0, 100, 100});
    ASSERT_EQ(selected, 1);
    // Installed after the layout is selected, so the text holds only calls made by the test
    // itself.
    rec_.install();
  }
  void TearDown() override { rec_.uninstall(); }
  DrawingDb* db() { return b_->db(); }

  TestEngine engine_;
  std::unique_ptr<DrawingBuilder> b_;
  RecordingDevice rec_;
};

TEST_F(DeviceProtocol, ColourAndLineweightOnlyWhenTheyChange) {
  regenSetLineweight(db(), 25);
  regenSetColor(db(), 3);
  regenSetLineweight(db(), 25);
  regenSetColor(db(), 3);
  regenSetLineweight(db(), 50);
  regenSetColor(db(), 5);
  regenSetColor(db(), -1);  // forgets: the same colour goes out again
  regenSetColor(db(), 5);
  // Eight calls leave five lines: the repeated 25 and 3 are dropped, and the colour -1 sends
  // nothing itself.
  EXPECT_EQ(rec_.text(),
            "lineweight 25\n"
            "colour 3\n"
            "lineweight 50\n"
            "colour 5\n"
            "colour 5");
}

TEST_F(DeviceProtocol, ANewDrawSendsColourAndLineweightAgain) {
  regenSetLineweight(db(), 35);
  regenSetColor(db(), 2);
  regenResetDeviceMemory(db());
  EXPECT_EQ(gDevice->penX, REGEN_PEN_UNSET);
  EXPECT_EQ(gDevice->penY, REGEN_PEN_UNSET);
  regenSetLineweight(db(), 35);
  regenSetColor(db(), 2);
  EXPECT_EQ(rec_.text(),
            "lineweight 35\n"
            "colour 2\n"
            "lineweight 35\n"
            "colour 2");
}

TEST_F(DeviceProtocol, RawLineweightIsSignExtended) {
  // Widening a 16-bit -3 without its sign would send 65533.
  regenSetLineweight(db(), -3);
  EXPECT_EQ(rec_.text(), "lineweight -3");
}

TEST_F(DeviceProtocol, PolygonRelaysKeepTheWholeFirstPoint) {
  // 40000 does not fit a signed 16-bit number and 70000 fits no 16-bit number at all, so a
  // shortened pen position would show.
  const DevPoint pts[4] = {{1, 2}, {40000, 70000}, {40010, 70000}, {40010, 70010}};
  // Both ends are included: 1 to 3 sends three points, and the pen takes pts[1], not pts[0].
  const DevIndexRange range{1, 3};
  gDevice->polygon(&range, pts, db()->userValue);
  EXPECT_EQ(gDevice->penX, 40000);
  EXPECT_EQ(gDevice->penY, 70000);

  const DevPoint many[5] = {{-50000, 33000}, {0, 0}, {1, 0}, {5, 5}, {6, 5}};
  const uint16_t counts[2] = {3, 2};
  gDevice->polyPolygon(many, counts, 2, db()->userValue);
  EXPECT_EQ(gDevice->penX, -50000);
  EXPECT_EQ(gDevice->penY, 33000);
  EXPECT_EQ(rec_.text(),
            "polygon 40000,70000 40010,70000 40010,70010\n"
            "polypolygon 2 | -50000,33000 0,0 1,0 | 5,5 6,5");
}

int gYields = 0;
void countYield(void*) { ++gYields; }

TEST_F(DeviceProtocol, YieldEveryHundredPrimitives) {
  gYields = 0;
  gDevice->yield = &countYield;
  regenResetDeviceMemory(db());
  for (int i = 0; i < 250; ++i) regenCountPrimitive(db());
  // The yields come at 100 and 200, and the count restarts each time, which leaves 50 of the 250.
  EXPECT_EQ(gYields, 2);
  EXPECT_EQ(db()->regenState->primitiveCount, 50);
  gDevice->yield = nullptr;
}

}  // namespace
