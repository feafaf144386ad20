#include "tests/support/recording_device.h"

#include <cstdio>

#include "engine/core/entity.h"
#include "engine/regen/device_protocol.h"

RecordingDevice* RecordingDevice::live_ = nullptr;

namespace {
std::string point(const DevPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
}  // namespace

void RecordingDevice::install() {
  live_ = this;
  DeviceCallbacks* d = gDevice;
  d->moveTo = &RecordingDevice::moveTo;
  d->lineTo = &RecordingDevice::lineTo;
  d->setColor = &RecordingDevice::setColor;
  d->hostSetColor = &RecordingDevice::setColor;
  d->setLineweight = &RecordingDevice::setLineweight;
  d->hostSetLineweight = &RecordingDevice::setLineweight;
  d->progress = &RecordingDevice::progress;
  d->polygon = &regenPolygonThunk;
  d->hostPolygon = &RecordingDevice::polygon;
  d->polyPolygon = &regenPolyPolygonThunk;
  d->hostPolyPolygon = &RecordingDevice::polyPolygon;
}

void RecordingDevice::recordEntities() { gDevice->entityResolved = &RecordingDevice::entityResolved; }

void RecordingDevice::uninstall() {
  if (live_ == this) live_ = nullptr;
  if (DeviceCallbacks* d = gDevice) {
    if (d->entityResolved == &RecordingDevice::entityResolved) d->entityResolved = nullptr;
    d->moveTo = nullptr;
    d->lineTo = nullptr;
    d->setColor = &engIdentityColor;
    d->hostSetColor = &engIdentityColor;
    d->setLineweight = nullptr;
    d->hostSetLineweight = nullptr;
    d->progress = nullptr;
    d->hostPolygon = nullptr;
    d->hostPolyPolygon = nullptr;
  }
}

std::string RecordingDevice::text() const {
  std::string s;
  for (const auto& l : lines_) {
    if (!s.empty()) s += '\n';
    s += l;
  }
  return s;
}

void RecordingDevice::moveTo(int32_t x, int32_t y, void*) {
  if (live_) live_->add("move " + std::to_string(x) + " " + std::to_string(y));
}

void RecordingDevice::lineTo(int32_t x, int32_t y, void*) {
  if (live_) live_->add("line " + std::to_string(x) + " " + std::to_string(y));
}

int16_t RecordingDevice::setColor(int16_t color, void*) {
  if (live_) live_->add("colour " + std::to_string(color));
  return color;
}

void RecordingDevice::setLineweight(int32_t width, void*) {
  if (live_) live_->add("lineweight " + std::to_string(width));
}

void RecordingDevice::progress(int32_t percent, void*) {
  if (live_) live_->add("progress " + std::to_string(percent));
}

void RecordingDevice::polygon(const DevIndexRange* range, const DevPoint* points, void*) {
  if (!live_) return;
  std::string s = "polygon";
  for (int i = range->first; i <= range->last; ++i) s += " " + point(points[i]);
  live_->add(s);
}

void RecordingDevice::polyPolygon(const DevPoint* points, const uint16_t* counts, int32_t n, void*) {
  if (!live_) return;
  std::string s = "polypolygon " + std::to_string(n);
  int32_t at = 0;
  for (int32_t k = 0; k < n; ++k) {
    s += " |";
    for (uint16_t i = 0; i < counts[k]; ++i) s += " " + point(points[at++]);
  }
  live_->add(s);
}

int RecordingDevice::entityResolved(void* header, void*, int16_t, void*, const PlotStyle*, void*) {
  if (!live_) return 1;
  std::string s;
  char b[4];
  for (uint8_t v : static_cast<EntityHeader*>(header)->handle.b) {
    if (s.empty() && v == 0) continue;
    std::snprintf(b, sizeof b, s.empty() ? "%X" : "%02X", v);
    s += b;
  }
  live_->add("entity " + (s.empty() ? std::string("0") : s));
  return 1;
}
