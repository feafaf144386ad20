/*
 * Turns device callbacks into text lines and parses such lines back into pen moves, strokes and
 * fills. The callbacks are static, so they reach the recorder through live_, which install() sets
 * and uninstall() clears; with none live they record nothing. readRecording() runs a small state
 * machine over the lines, carrying pen position, colours and entity from one record to the next.
 */
#include "tests/support/recording_device.h"

#include <cstdio>
#include <sstream>

#include "engine/core/entity.h"
#include "engine/regen/device_protocol.h"

RecordingDevice* RecordingDevice::live_ = nullptr;

namespace {
std::string point(const DevPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
}  // namespace

// Needs a started device table. A second install() takes the callbacks over, and the earlier
// recorder receives nothing more.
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
  // The engine's relay sits in the front slot and the recorder behind it, so polygons are recorded
  // as the relay passes them on.
  d->polygon = &regenPolygonThunk;
  d->hostPolygon = &RecordingDevice::polygon;
  d->polyPolygon = &regenPolyPolygonThunk;
  d->hostPolyPolygon = &RecordingDevice::polyPolygon;
}

void RecordingDevice::recordEntities() { gDevice->entityResolved = &RecordingDevice::entityResolved; }

// Colour slots go back to the identity function and the other recorder slots to null; the two
// polygon relays stay. Lines recorded so far remain readable.
void RecordingDevice::uninstall() {
  if (live_ == this) live_ = nullptr;
  if (DeviceCallbacks* d = gDevice) {
    // This slot is optional, so it is cleared only if recordEntities() filled it.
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
    // The points of all rings lie in one run; at carries on from ring to ring.
    for (uint16_t i = 0; i < counts[k]; ++i) s += " " + point(points[at++]);
  }
  live_->add(s);
}

int RecordingDevice::entityResolved(void* header, void*, int16_t, void*, const PlotStyle*, void*) {
  if (!live_) return 1;
  std::string s;
  char b[4];
  for (uint8_t v : static_cast<EntityHeader*>(header)->handle.b) {
    // Leading zero bytes are dropped and later bytes keep two digits: 00 01 0A becomes 10A, and an
    // all-zero handle becomes 0.
    if (s.empty() && v == 0) continue;
    std::snprintf(b, sizeof b, s.empty() ? "%X" : "%02X", v);
    s += b;
  }
  live_->add("entity " + (s.empty() ? std::string("0") : s));
  return 1;
}

RecordedStream readRecording(const std::vector<std::string>& lines, int colour) {
  RecordedStream out;
  int32_t px = 0, py = 0;
  long rgb = -1;
  int entity = -1;
  // at counts every line, also those that match no branch, so it indexes lines directly.
  for (size_t at = 0; at < lines.size(); ++at) {
    const std::string& l = lines[at];
    int a = 0, b = 0;
    unsigned hex = 0;
    if (std::sscanf(l.c_str(), "colour %d", &a) == 1) {
      colour = a;
      // A new colour ends the true colour until another rgb line comes.
      rgb = -1;
    } else if (std::sscanf(l.c_str(), "rgb %x", &hex) == 1) {
      rgb = long(hex);
    } else if (std::sscanf(l.c_str(), "move %d %d", &a, &b) == 2) {
      out.pen.push_back({a, b, false, colour});
      px = a, py = b;
    } else if (std::sscanf(l.c_str(), "line %d %d", &a, &b) == 2) {
      out.pen.push_back({a, b, true, colour});
      out.segments.push_back({px, py, a, b, colour, rgb, at, entity});
      px = a, py = b;
    } else if (l.rfind("entity ", 0) == 0) {
      out.entities.push_back(l.substr(7));
      entity = int(out.entities.size()) - 1;
    } else if (l.rfind("polygon ", 0) == 0 || l.rfind("polypolygon ", 0) == 0) {
      // Starts with one empty ring to fill. The fifth letter tells the kinds apart: p in
      // polypolygon, g in polygon.
      RecordedFill fill{{{}}, colour, at, l[4] == 'p'};
      std::istringstream in(l.substr(l.find(' ') + 1));
      if (fill.multi) in >> a;  // its ring count
      for (std::string tok; in >> tok;) {
        if (tok == "|") {
          // The first bar finds the starting ring still empty and reuses it, so 2 | 0,0 4,0 | 1,1
          // gives two rings, and rings without points vanish.
          if (!fill.rings.back().empty()) fill.rings.emplace_back();
        } else if (std::sscanf(tok.c_str(), "%d,%d", &a, &b) == 2) {
          fill.rings.back().push_back({a, b});
        }
      }
      if (fill.rings.back().empty()) fill.rings.pop_back();
      if (!fill.rings.empty()) px = fill.rings[0][0].x, py = fill.rings[0][0].y;
      out.fills.push_back(std::move(fill));
    }
  }
  return out;
}

RecordedStream readRecording(const std::string& text, int colour) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return readRecording(lines, colour);
}
