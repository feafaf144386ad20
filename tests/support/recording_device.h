// A device that writes one text line per callback, so a test can compare what regeneration
// sent with a short stream checked by hand.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/device.h"

// A recorded stream read back, typed, for tests that check where the ink goes rather than the
// stream's text. Colours are those in force at each record: the last "colour" line (and the last
// "rgb RRGGBB" line after it, which a fixture's true-colour recording adds).
struct RecordedPen {
  int32_t x, y;
  bool down;  // a "line" to the point; false for a "move"
  int colour;
};
// A pen-down stroke from where the pen stood to the point of a "line" record. A test's expected
// strokes give the points alone.
struct RecordedSegment {
  int32_t x0, y0, x1, y1;
  int colour = -1;
  long rgb = -1;    // the true colour in force, -1 when none
  size_t at = 0;    // the record's place in the stream
  int entity = -1;  // the entity drawing it: its place in RecordedStream::entities, -1 before any
};
// A filled area: the one ring of a "polygon" or the rings of a "polypolygon".
struct RecordedFill {
  std::vector<std::vector<DevPoint>> rings;
  int colour;
  size_t at;
  bool multi;  // from a "polypolygon"
};
struct RecordedStream {
  std::vector<RecordedPen> pen;
  std::vector<RecordedSegment> segments;
  std::vector<RecordedFill> fills;
  std::vector<std::string> entities;  // the handles of the "entity" records, in stream order
};
// Reads recorded lines back. `colour` is the colour in force before any "colour" line. A fill
// leaves the device's pen at its first point, as the device does.
RecordedStream readRecording(const std::vector<std::string>& lines, int colour = -1);
RecordedStream readRecording(const std::string& text, int colour = -1);

class RecordingDevice {
 public:
  // Installs the recorder in the started device table (slots 0, 1, 5, 6, 33 and the host polygon
  // slots 23 and 24 behind the engine relays of slots 2 and 3). Only one recorder is live.
  void install();
  // Also records, before each entity's strokes, "entity <handle>" (the handle in hexadecimal)
  // when the entity has been resolved for drawing (slot 15). Call after install().
  void recordEntities();
  // Takes the recorder's callbacks out of the device table again.
  void uninstall();

  const std::vector<std::string>& lines() const { return lines_; }
  std::string text() const;  // the lines joined with '\n'
  void clear() { lines_.clear(); }
  RecordedStream stream() const { return readRecording(lines_); }

 private:
  static void moveTo(int32_t x, int32_t y, void* user);
  static void lineTo(int32_t x, int32_t y, void* user);
  static int16_t setColor(int16_t color, void* user);
  static void setLineweight(int32_t width, void* user);
  static void progress(int32_t percent, void* user);
  static void polygon(const DevIndexRange* range, const DevPoint* points, void* user);
  static void polyPolygon(const DevPoint* points, const uint16_t* counts, int32_t n, void* user);
  static int entityResolved(void* header, void* record, int16_t color, void* linetypeWork, const PlotStyle* style,
                            void* user);
  void add(std::string line) { lines_.push_back(std::move(line)); }

  std::vector<std::string> lines_;
  static RecordingDevice* live_;
};
