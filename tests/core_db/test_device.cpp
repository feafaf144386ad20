/*
 * Tests the record of drawing callbacks and options behind gDevice: what a start fills in, how
 * setters change it, and what is left after a stop or a failed start. Setters and getters reach
 * the record through that global, so the tests start the device before they change options. A
 * start also allocates work areas and resets several curve and regeneration globals, which are
 * checked along with the record. The fixture stops the device after each test.
 */
#include "engine/core/device.h"

#include <functional>

#include "engine/regen/display_list.h"
#include "engine/regen/solid_bridge.h"
#include "engine/text/truetype.h"
#include "engine_fixture.h"

namespace {

// Stops the device even when a test ended early or has already stopped it, since a second stop
// does nothing. This has to come before the engine session ends, because the stop also clears
// fields of gEngine.
class DeviceTest : public EngineTest {
 protected:
  void TearDown() override {
    engStopDevice();
    EngineTest::TearDown();
  }
};

// These callbacks serve mainly for their addresses, which the tests compare. colorA also adds 1,
// so that a call through it can be told from the identity default.
void moveA(int32_t, int32_t, void*) {}
int16_t colorA(int16_t c, void*) { return int16_t(c + 1); }
void rasterA(const uint8_t*, int32_t, void*) {}
void pictureA(PictureAreaRecord*, void*) {}
void imageDrawA(RasterImageCache*, void*) {}
void lineweightA(int32_t, void*) {}
void polygonA(const DevIndexRange*, const DevPoint*, void*) {}
void polyPolygonA(const DevPoint*, const uint16_t*, int32_t, void*) {}

TEST_F(DeviceTest, StartsWithItsDefaults) {
  // Each global first gets a value other than its default, so the checks at the end prove that the
  // start resets it.
  curveAdaptFactor = 0.0;
  regenYieldInterval = 7;
  regenContinue = 0;
  curveSegmentLimit = 9;
  viewZoomFactor = 3.0;
  regenLineSwitch = 0;
  ASSERT_EQ(engStartDevice(), 1);
  ASSERT_NE(gDevice, nullptr);
  const DeviceCallbacks& d = *gDevice;

  EXPECT_EQ(d.displayListMode, 1);
  EXPECT_EQ(d.dispatcherFlag, 0);
  EXPECT_EQ(d.defaultLineweight, 25);
  EXPECT_EQ(d.lineweightScale, -1.0);
  EXPECT_EQ(d.plotUnitScale, 1.0);
  EXPECT_EQ(d.textRealign, 0);
  EXPECT_EQ(d.rawLineweights, 0);
  EXPECT_EQ(d.proxySolids, 0);
  EXPECT_EQ(d.clipBoundaryQuality, 10);
  EXPECT_EQ(d.arcQuality, 10);
  EXPECT_EQ(d.mtextOption, 0);
  EXPECT_EQ(d.clipBuffer.data, nullptr);
  EXPECT_EQ(d.pointBuffer.capacity, 0u);
  EXPECT_EQ(d.displayListBuffer.data, nullptr);

  // Color starts with the identity function in both slots, so it can be called before a host sets
  // one. The drawing slots checked below start as null.
  EXPECT_EQ(d.setColor, &engIdentityColor);
  EXPECT_EQ(d.hostSetColor, &engIdentityColor);
  EXPECT_EQ(d.supportFileFinder, &engDefaultFileFinder);
  EXPECT_EQ(d.xrefFileFinder, &engDefaultFileFinder);
  EXPECT_EQ(d.solidRenderer, &regenDrawSatSolid);
  EXPECT_EQ(d.moveTo, nullptr);
  EXPECT_EQ(d.polygon, nullptr);
  EXPECT_EQ(d.hostPolygon, nullptr);
  EXPECT_EQ(d.setLineweight, nullptr);
  EXPECT_EQ(d.glyphOutline, nullptr);
  EXPECT_EQ(d.setColor(42, nullptr), 42);

  EXPECT_NE(d.cellPairTable, nullptr);
  EXPECT_NE(d.tableRecordBuffer, nullptr);
  EXPECT_NE(d.auxRecordBuffer, nullptr);
  EXPECT_NE(regenWorkArea, nullptr);
  EXPECT_NE(regenDashState, nullptr);
  EXPECT_NE(gEngine->currentHeader, nullptr);
  EXPECT_NE(gEngine->currentRecord, nullptr);
  // The start also registers the TrueType glyph routine with the engine. The field has a general
  // routine type, hence the cast.
  EXPECT_EQ(gEngine->glyphRoutine, reinterpret_cast<EngRoutine>(&textDrawTrueTypeGlyph));

  EXPECT_EQ(engColorMap[0], 0);
  EXPECT_EQ(engColorMap[7], 7);
  // The samples stand on both sides of the change: 16 still maps to itself, while 17 and 255 map
  // to 15.
  EXPECT_EQ(engColorMap[16], 16);
  EXPECT_EQ(engColorMap[17], 15);
  EXPECT_EQ(engColorMap[255], 15);

  EXPECT_EQ(curveAdaptFactor, 2.0);
  EXPECT_EQ(regenYieldInterval, 100);
  EXPECT_EQ(regenContinue, 1);
  EXPECT_EQ(curveSegmentLimit, 0);
  EXPECT_EQ(viewZoomFactor, 1.0);
  EXPECT_EQ(regenLineSwitch, 1);
  EXPECT_EQ(engGetCurrentDrawing(), nullptr);
}

// Each setter writes a live slot and a slot that keeps the host's function. For polygon and
// polyPolygon the live slot gets a regen thunk instead, so the host's function is found only in
// the kept one.
TEST_F(DeviceTest, PairSettersWriteBothSlots) {
  ASSERT_EQ(engStartDevice(), 1);
  DeviceCallbacks& d = *gDevice;
  // The checks are functions because the slots have different types and must be read again after
  // the setter has run.
  struct Case {
    const char* name;
    std::function<void()> set;
    std::function<bool()> live, kept;
  };
  const Case cases[] = {
      {"moveTo", [] { engSetMoveToCallback(moveA); }, [&] { return d.moveTo == moveA; },
       [&] { return d.hostMoveTo == moveA; }},
      {"lineTo", [] { engSetLineToCallback(moveA); }, [&] { return d.lineTo == moveA; },
       [&] { return d.hostLineTo == moveA; }},
      {"color", [] { engSetColorCallback(colorA); }, [&] { return d.setColor == colorA; },
       [&] { return d.hostSetColor == colorA; }},
      {"raster", [] { engSetRasterStreamCallback(rasterA); }, [&] { return d.rasterStream == rasterA; },
       [&] { return d.hostRasterStream == rasterA; }},
      {"picture", [] { engSetPictureAreaCallback(pictureA); }, [&] { return d.pictureArea == pictureA; },
       [&] { return d.hostPictureArea == pictureA; }},
      {"image", [] { engSetImageDrawCallback(imageDrawA); }, [&] { return d.imageDraw == imageDrawA; },
       [&] { return d.hostImageDraw == imageDrawA; }},
      {"lineweight", [] { engSetLineweightCallback(lineweightA); }, [&] { return d.setLineweight == lineweightA; },
       [&] { return d.hostSetLineweight == lineweightA; }},
      {"polygon", [] { engSetPolygonCallback(polygonA); }, [&] { return d.polygon == &regenPolygonThunk; },
       [&] { return d.hostPolygon == polygonA; }},
      {"polyPolygon", [] { engSetPolyPolygonCallback(polyPolygonA); },
       [&] { return d.polyPolygon == &regenPolyPolygonThunk; }, [&] { return d.hostPolyPolygon == polyPolygonA; }},
  };
  for (const Case& c : cases) {
    // Neither slot may hold the callback yet. This also shows that earlier rows left these slots
    // alone: moveTo and lineTo share moveA, so a setter writing the wrong pair would be caught
    // here.
    EXPECT_FALSE(c.live() || c.kept()) << c.name;
    c.set();
    EXPECT_TRUE(c.live()) << c.name;
    EXPECT_TRUE(c.kept()) << c.name;
  }
  // The result 6 instead of 5 shows that the live slot now calls colorA.
  EXPECT_EQ(d.setColor(5, nullptr), 6);
}

TEST_F(DeviceTest, QualitiesAreClamped) {
  ASSERT_EQ(engStartDevice(), 1);
  // Both qualities stop at 50, but the lower bound is 1 for clip boundaries and 0 for arcs, so an
  // input of 0 gives 1 and 0.
  const struct {
    int32_t in, clip, arc;
  } cases[] = {{0, 1, 0}, {51, 50, 50}, {-5, 1, 0}, {100, 50, 50}, {1, 1, 1}, {50, 50, 50}, {17, 17, 17}};
  for (const auto& c : cases) {
    engSetClipBoundaryQuality(c.in);
    engSetArcQuality(c.in);
    EXPECT_EQ(engGetClipBoundaryQuality(), c.clip) << c.in;
    EXPECT_EQ(engGetArcQuality(), c.arc) << c.in;
  }
}

TEST_F(DeviceTest, PlainSettersStoreTheirValues) {
  ASSERT_EQ(engStartDevice(), 1);
  // The values differ from the defaults checked above, such as 35 against 25, so a setter that
  // stored nothing would fail. The text style mode ends up in textRealign.
  engSetDefaultLineweight(35);
  engSetLineweightScale(100.0);
  engSetPlotUnitScale(2.5);
  engSetTextStyleMode(1);
  engSetRawLineweightMode(1);
  engSetEntityHookFlag(1);
  engSetMtextOption(3);
  regenSetDisplayListMode(0);
  EXPECT_EQ(gDevice->defaultLineweight, 35);
  EXPECT_EQ(gDevice->lineweightScale, 100.0);
  EXPECT_EQ(gDevice->plotUnitScale, 2.5);
  EXPECT_EQ(gDevice->textRealign, 1);
  EXPECT_EQ(gDevice->rawLineweights, 1);
  EXPECT_EQ(engGetEntityHookFlag(), 1);
  EXPECT_EQ(gDevice->mtextOption, 3);
  EXPECT_EQ(gDevice->displayListMode, 0);
}

TEST_F(DeviceTest, StopFreesEverything) {
  ASSERT_EQ(engStartDevice(), 1);
  // A start leaves these buffers empty, so they are given memory by hand for the stop to release.
  gDevice->clipBuffer.data = hostMalloc(1024);
  gDevice->clipBuffer.capacity = 1024;
  gDevice->displayListBuffer.data = hostMalloc(2048);
  gDevice->displayListBuffer.capacity = 2048;
  engStopDevice();
  EXPECT_EQ(gDevice, nullptr);
  EXPECT_EQ(regenWorkArea, nullptr);
  EXPECT_EQ(regenDashState, nullptr);
  EXPECT_EQ(gEngine->currentHeader, nullptr);
  EXPECT_EQ(gEngine->currentRecord, nullptr);
  engStopDevice();      // a second stop is harmless
  engSetArcQuality(5);  // setters without a device do nothing
  // Without a device the getter returns 0, neither the 5 just passed nor the default of 10.
  EXPECT_EQ(engGetArcQuality(), 0);
}

TEST_F(DeviceTest, FailedStartKeepsNothing) {
  // Fails each of the first eight allocations in turn. With okBefore = 3, three succeed and the
  // fourth fails, and the start has to undo what it had already set up.
  for (int okBefore = 0; okBefore < 8; ++okBefore) {
    // The 77 must survive: a failed start reports through its return value and leaves the error
    // code alone.
    gEngine->errorCode = 77;
    hostTestFailAllocAfter(okBefore);
    EXPECT_EQ(engStartDevice(), 0) << okBefore;
    // Ends the failures before the next round, and before the final start, which has to succeed.
    hostTestFailAllocAfter(-1);
    EXPECT_EQ(gDevice, nullptr) << okBefore;
    EXPECT_EQ(regenWorkArea, nullptr) << okBefore;
    EXPECT_EQ(gEngine->currentHeader, nullptr) << okBefore;
    EXPECT_EQ(gEngine->errorCode, 77) << okBefore;
  }
  ASSERT_EQ(engStartDevice(), 1);
}

}  // namespace
