// A fixture drawing loaded by the engine's reader and drawn into a recorder through a chosen
// view, with the device output read back as segments and polygons for checks against positions
// worked out by hand.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/drawing.h"
#include "tests/support/engine_session.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"

struct DevSegment {
  double x0, y0, x1, y1;
};

struct DevPoly {
  std::vector<double> xy;  // x, y pairs
  bool contains(double x, double y) const;
};

class FixtureDrawing {
 public:
  // Loads fixtures/<name> (or a full path when name starts with '/'); db() is null when it fails.
  // withFonts: the engine is started from the data file beside the program, so texts are drawn
  // with its built-in fonts.
  explicit FixtureDrawing(const std::string& name, bool withFonts = false);
  ~FixtureDrawing();
  FixtureDrawing(const FixtureDrawing&) = delete;
  FixtureDrawing& operator=(const FixtureDrawing&) = delete;

  DrawingDb* db() const { return db_; }
  // Draws model space onto a size x size device: the view looks along viewDir (towards the target,
  // from the viewer's side) at target, showing height drawing units. False when the draw failed.
  bool drawModel(const double target[3], double height, const double viewDir[3] = nullptr, int size = 1000);
  // Draws model space as drawModel does with the display list on: the first draw records (its
  // output in lines()), the second is served by the recording (its output in replayed()).
  bool drawModelRecordedAndReplayed(const double target[3], double height, int size = 1000);
  const std::vector<std::string>& replayed() const { return replayed_; }
  // Draws the layout whose LAYOUT object is named `name` as the application draws a sheet: the
  // sheet fitted to a size x size device. False when there is no such layout or the draw failed.
  bool drawLayout(const std::string& name, int size = 1000);
  // From now on, true colours sent to the device appear in the output as "rgb RRGGBB" lines
  // (hexadecimal), in their place among the other callbacks.
  void recordTrueColours();
  // A drawing point on the device of the last draw.
  void toDevice(double x, double y, double z, double out[2]) const;

  const std::vector<std::string>& lines() const { return lines_; }
  std::vector<DevSegment> segments() const;
  std::vector<DevPoly> polygons() const;
  // Whether a device point lies inside any polygon sent.
  bool covered(double x, double y) const;
  // covered() at the device position of a drawing point.
  bool coveredAt(double x, double y, double z = 0) const;

 private:
  std::unique_ptr<EngineSession> session_;
  // The started engine of withFonts.
  std::unique_ptr<StartedEngine> started_;
  RecordingDevice own_;
  RecordingDevice* recorder_ = nullptr;
  DrawingDb* db_ = nullptr;
  std::vector<std::string> lines_;
  std::vector<std::string> replayed_;
  bool trueColours_ = false;
  // The recorder's lines with the true colours sent meanwhile put in their places.
  std::vector<std::string> takeLines();
};

std::string regenFixture(const std::string& name);
