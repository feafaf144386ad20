/*
 * Sets up a one-view drawing whose current entity header, viewport matrices and linetype record
 * belong to the fixture, then draws single lines through regenDrawLine and reads back what the
 * recorder captured. A test may call setViewport and linetype first, since line passes their
 * stored results on. Until linetype supplies an element, line passes a null linetype.
 */
#include "tests/regen_linetypes/lt_fixture.h"

#include <cstring>
#include <sstream>

#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/core/header_vars.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/line.h"
#include "engine/regen/views.h"

void LinetypeTest::SetUp() {
  b_.addActiveView(0, 0, 100, 1.0);
  auto [v, rect, selected] = selectLayout(b_.db(), {0, 0, 1000, 1000});
  ASSERT_EQ(selected, 1);
  for (int i = 0; i < REGEN_MAX_VIEWPORTS; ++i) {
    double* r = st()->viewports[i].clipRect;
    r[0] = -10000, r[1] = -10000, r[2] = 10000, r[3] = 10000;
  }
  savedHeader_ = gEngine->currentHeader;
  gEngine->currentHeader = &header_;
  header_.kind = ENT_LINE;
  header_.ltscale = 1.0;
  b_.vars().LTSCALE = 1.0;
  b_.vars().FILLMODE = 1;
  st()->firstLinetypeHandle = testHandle(0x40);
  st()->dashAdjust = 1;
  st()->lineSerial = 0;
  regenResetDeviceMemory(b_.db());
  matSetIdentity(identity_);
  // All four viewports start alike: drawing point (3, 2) maps to (30, 70).
  for (int i = 0; i < 4; ++i) setViewport(i, 10, 0, 50);
  rec_.install();
}

void LinetypeTest::TearDown() {
  rec_.uninstall();
  // The engine must not keep pointing at header_, which dies with the fixture.
  gEngine->currentHeader = savedHeader_;
}

void LinetypeTest::setViewport(int v, double scale, double dx, double dy) {
  matSetIdentity(viewports_[v]);
  viewports_[v][0][0] = viewports_[v][1][1] = viewports_[v][2][2] = scale;
  // Translation sits in row 3, the scale on the diagonal.
  viewports_[v][3][0] = dx;
  viewports_[v][3][1] = dy;
  st()->viewports[v].linetypeScale = scale;
}

// Each call overwrites the one shared record, so earlier returned pointers see the new pattern.
// Elements {2, -1, 0} give dashCount 3 and patternLength 3.
LinetypeRecord* LinetypeTest::linetype(std::initializer_list<double> elements) {
  std::memset(static_cast<void*>(&lt_), 0, sizeof lt_);
  lt_.handle = testHandle(0x50);
  lt_.patternLength = 0;
  for (double e : elements) {
    lt_.elements[lt_.dashCount++].length = e;
    lt_.patternLength += e < 0 ? -e : e;
  }
  return &lt_;
}

void LinetypeTest::line(double ax, double ay, double bx, double by, int32_t serial, double total, const void* wide) {
  double a[3] = {ax, ay, 0}, b[3] = {bx, by, 0};
  regenDrawLine(db(), a, b, identity_, viewports_, lt_.dashCount ? &lt_ : nullptr, nullptr, wide, serial, total);
}

std::vector<Stroke> LinetypeTest::strokes() const { return rec_.stream().segments; }

std::vector<std::string> LinetypeTest::polygons() const {
  std::vector<std::string> out;
  for (const std::string& l : rec_.lines())
    if (l.rfind("polygon", 0) == 0) out.push_back(l);
  return out;
}
