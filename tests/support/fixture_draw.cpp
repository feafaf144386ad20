/*
 * Loads a fixture drawing into a running engine, draws it into a recorder and gives the recorded
 * callbacks back as text, segments and polygons. The constructor brings the engine up before it
 * loads, and the draw methods return false when that left no drawing or recorder. Each draw
 * selects a layout, sets a view, draws, then moves the recorder's text into lines_ through
 * takeLines(); segments(), polygons() and covered() parse that text afresh on each call. True
 * colours travel beside the recorder through file-wide variables, so one FixtureDrawing at a time
 * can record them.
 */
#include "tests/support/fixture_draw.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/core/header_vars.h"
#include "engine/core/reader.h"
#include "engine/core/tables.h"
#include "engine/core/blocks.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/display_list.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"

namespace {

// The true colours sent during a draw, each with the number of recorder lines before it.
const RecordingDevice* gTrueRecorder = nullptr;
std::vector<std::pair<size_t, uint32_t>> gTrueSent;

// The line count stored with a colour is its place in the output: 0 puts it before the first line,
// 3 after the third.
void trueColourSink(uint32_t rgb, void*) {
  if (gTrueRecorder) gTrueSent.emplace_back(gTrueRecorder->lines().size(), rgb);
}

}  // namespace

std::string regenFixture(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return std::string(REGEN_FIXES_FIXTURES) + "/" + name;
}

bool DevPoly::contains(double x, double y) const {
  size_t n = xy.size() / 2;
  bool in = false;
  // Even-odd rule: each edge that crosses the height y to the right of x flips the answer, and
  // starting j at the last point closes the ring. For the square (0,0) (10,0) (10,10) (0,10) and
  // the point (4,5), the edge at x = 10 flips it and the one at x = 0 does not: inside.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
    // The first test is false for a horizontal edge, so yj - yi is not zero when the division
    // runs.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

FixtureDrawing::FixtureDrawing(const std::string& name, bool withFonts) {
  if (withFonts) {
    started_ = std::make_unique<StartedEngine>();
    if (!started_->start(nullptr, false)) return;
    own_.install();
    recorder_ = &own_;
  } else {
    session_ = std::make_unique<EngineSession>(EngineSession::Start::Recording);
    recorder_ = session_->recorder();
  }
  gEngine->loadContinue = 1;
  gEngine->permissiveLoad = 1;
  db_ = dbLoadDrawing(regenFixture(name).c_str(), 1, 1);
}

FixtureDrawing::~FixtureDrawing() {
  if (trueColours_) {
    // The sink comes off first, as it writes by way of a recorder that is about to go.
    regenSetTrueColorSink(nullptr);
    gTrueRecorder = nullptr;
  }
  if (db_) {
    // A destructor's body runs before the members are destroyed, so the drawing is closed while
    // the engine objects still exist.
    regenDestroyState(db_);
    dbClose(db_);
  }
  if (started_) own_.uninstall();
}

bool FixtureDrawing::drawModel(const double target[3], double height, const double viewDir[3], int size) {
  if (!db_ || !recorder_) return false;
  recorder_->clear();
  db_->headerVars->TILEMODE = 1;
  ViewRecord v;
  const DevRect rect{0, 0, size, size};
  if (!regenSelectLayout(db_, &v, &rect, &rect, nullptr)) return false;
  viewGetRecord(db_, &v);
  double d[4] = {0, 0, 1, 0};
  if (viewDir) d[0] = viewDir[0], d[1] = viewDir[1], d[2] = viewDir[2];
  std::memcpy(v.viewDir, d, sizeof d);
  v.target[0] = target[0], v.target[1] = target[1], v.target[2] = target[2], v.target[3] = 1;
  viewUpVector(v.viewDir, 0.0, v.up);
  v.height = height;
  v.width = height;
  viewSetForDraw(db_, &v, &rect, &rect);
  regenInvalidateDisplayList(db_);
  bool ok = regenDrawLayout(db_) != 0;
  lines_ = takeLines();
  return ok;
}

void FixtureDrawing::recordTrueColours() {
  trueColours_ = true;
  gTrueRecorder = recorder_;
  regenSetTrueColorSink(&trueColourSink);
}

std::vector<std::string> FixtureDrawing::takeLines() {
  std::vector<std::string> out;
  const std::vector<std::string>& in = recorder_->lines();
  size_t next = 0;
  // Runs one step past the last line so that colours sent after it are kept. With lines A, B and
  // one colour stored at 1, the result is A, rgb, B.
  for (size_t i = 0; i <= in.size(); ++i) {
    for (; next < gTrueSent.size() && gTrueSent[next].first == i; ++next) {
      char text[16];
      std::snprintf(text, sizeof text, "rgb %06X", gTrueSent[next].second & 0xFFFFFF);
      out.push_back(text);
    }
    if (i < in.size()) out.push_back(in[i]);
  }
  gTrueSent.clear();
  recorder_->clear();
  return out;
}

bool FixtureDrawing::drawModelRecordedAndReplayed(const double target[3], double height, int size) {
  if (!db_ || !recorder_) return false;
  recorder_->clear();
  gTrueSent.clear();
  regenSetDisplayListMode(1);
  db_->headerVars->TILEMODE = 1;
  ViewRecord v;
  const DevRect rect{0, 0, size, size};
  bool ok = regenSelectLayout(db_, &v, &rect, &rect, nullptr) != 0;
  if (ok) {
    viewGetRecord(db_, &v);
    v.target[0] = target[0], v.target[1] = target[1], v.target[2] = target[2], v.target[3] = 1;
    v.height = v.width = height;
    // The replay reaches the host through its own move and line slots.
    gDevice->hostMoveTo = gDevice->moveTo;
    gDevice->hostLineTo = gDevice->lineTo;
    // viewSetForDraw must give 1 here and 0 for the repeated view below; other results make the
    // method return false.
    ok = viewSetForDraw(db_, &v, &rect, &rect) == 1 && regenDrawLayout(db_) != 0;
    lines_ = takeLines();
    // The same view again: served by the recording.
    ok = ok && db_->regenState->displayListValid && viewSetForDraw(db_, &v, &rect, &rect) == 0 &&
         regenDrawLayout(db_) != 0;
    replayed_ = takeLines();
    regenUseHostDevice(db_);
    gDevice->hostMoveTo = nullptr;
    gDevice->hostLineTo = nullptr;
  }
  // Reached on failure too, so the display list mode does not carry over into later draws.
  regenSetDisplayListMode(0);
  return ok;
}

bool FixtureDrawing::drawLayout(const std::string& name, int size) {
  if (!db_ || !recorder_) return false;
  recorder_->clear();
  gTrueSent.clear();
  // The block of the named layout.
  DbHandle block{};
  bool found = false;
  const uint16_t layoutKind = dbClassTypeLayout(db_);
  ObjectHeader oh;
  auto rec = std::make_unique<ObjectRecord>();
  dbRewindObjects(db_);
  while (!found && layoutKind != 0 && dbNextObject(db_, &oh, rec.get()))
    if (uint16_t(oh.kind) == layoutKind && name == rec->layout.name) {
      block = rec->layout.blockRecord;
      found = true;
    }
  if (!found) return false;
  db_->headerVars->TILEMODE = 0;
  ViewRecord v;
  const DevRect rect{0, 0, size, size};
  if (!regenSelectLayout(db_, &v, &rect, nullptr, &block)) return false;
  regenFitToDrawing(db_, &rect);
  // The record is read again after the fit so that v holds the fitted view. Output from selecting
  // and fitting is then dropped, which leaves the draw alone in lines_.
  viewGetRecord(db_, &v);
  recorder_->clear();
  gTrueSent.clear();
  viewSetForDraw(db_, &v, &rect, nullptr);
  regenInvalidateDisplayList(db_);
  bool ok = regenDrawLayout(db_) != 0;
  lines_ = takeLines();
  return ok;
}

void FixtureDrawing::toDevice(double x, double y, double z, double out[2]) const {
  const double p[3] = {x, y, z};
  engWorldToDevice(db_, p, out);
}

std::vector<DevSegment> FixtureDrawing::segments() const {
  std::vector<DevSegment> out;
  for (const RecordedSegment& s : readRecording(lines_).segments)
    out.push_back({double(s.x0), double(s.y0), double(s.x1), double(s.y1)});
  return out;
}

std::vector<DevPoly> FixtureDrawing::polygons() const {
  std::vector<DevPoly> out;
  for (const RecordedFill& f : readRecording(lines_).fills) {
    // Each ring becomes a polygon of its own, so a point inside an inner ring still counts as
    // covered by the outer one.
    for (const auto& ring : f.rings) {
      DevPoly p;
      for (const DevPoint& q : ring) p.xy.push_back(q.x), p.xy.push_back(q.y);
      out.push_back(std::move(p));
    }
  }
  return out;
}

bool FixtureDrawing::covered(double x, double y) const {
  for (const DevPoly& p : polygons())
    if (p.contains(x, y)) return true;
  return false;
}

bool FixtureDrawing::coveredAt(double x, double y, double z) const {
  double d[2];
  toDevice(x, y, z, d);
  return covered(d[0], d[1]);
}
