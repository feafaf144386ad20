// A model-space drawing with HATCH and SPLINE entities built in code, drawn into a recorder; and
// writers for the boundary and pattern streams the reader leaves in a HATCH record.
#pragma once
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/entity.h"
#include "tests/support/drawing_builder.h"

constexpr int16_t kHatchKind = 502;

// Writes a boundary stream loop by loop.
class BoundaryWriter {
 public:
  BoundaryWriter();
  ~BoundaryWriter();
  // A polyline loop: points {x, y} and, when bulges is given, one bulge per vertex.
  void polyline(const std::vector<double>& xy, const std::vector<double>& bulges = {}, bool closed = true,
                int32_t flags = 2);
  // Edge loops: begin, then edges, then end.
  void beginEdges(int32_t edgeCount, int32_t flags = 0);
  void line(double x0, double y0, double x1, double y1);
  void arc(double cx, double cy, double r, double start, double end, bool ccw);
  void ellipse(double cx, double cy, double mx, double my, double ratio, double start, double end, bool ccw);
  void spline(int32_t degree, const std::vector<double>& knots, const std::vector<double>& xy,
              const std::vector<double>& weights = {});
  void endEdges();
  // Raw bytes for damaged streams.
  void rawInt(int32_t v) { blobWriteInt(s_, v); }
  void rawDouble(double v) { blobWriteDouble(s_, v); }
  MemBlob* finish(uint16_t* loops);

 private:
  MemBlob* blob_;
  BlobStream* s_;
  uint16_t loops_ = 0;
};

struct PatternFamily {
  double angle;  // radians
  double base[2];
  double offset[2];
  std::vector<double> dashes;
};
MemBlob* writePattern(const std::vector<PatternFamily>& families);

class HatchScene {
 public:
  // The view: centre and height in drawing units on a device of w x h pixels.
  HatchScene(double cx, double cy, double height, int32_t w = 1000, int32_t h = 1000);

  DrawingDb* db() const { return b_.db(); }
  // Adds a HATCH; the blobs become the drawing's.
  void addHatch(MemBlob* boundary, uint16_t loops, int16_t solid, int16_t style, MemBlob* pattern = nullptr,
                uint16_t families = 0, double elevation = 0.0);
  // Adds a HATCH whose boundary is what `w` wrote.
  void addHatch(BoundaryWriter& w, int16_t solid, int16_t style, MemBlob* pattern = nullptr, uint16_t families = 0) {
    uint16_t loops;
    MemBlob* boundary = w.finish(&loops);
    addHatch(boundary, loops, solid, style, pattern, families);
  }
  void addSpline(const EntSpline& spline);
  // Draws model space into a recorder and returns its lines.
  std::vector<std::string> draw();
  // Device coordinates of a drawing point in the last draw's view.
  void toDevice(double x, double y, double out[2]);
  double scale() const { return scale_; }

 private:
  TestEngine engine_;
  DrawingBuilder b_;
  int32_t w_, h_;
  double scale_;
};

// Parsed device output.
struct DevPolygon {
  std::vector<double> xy;
  double area() const;
};
std::vector<DevPolygon> polygonsOf(const std::vector<std::string>& lines);
// Every line-to as a segment from the pen position {x0, y0, x1, y1}.
std::vector<std::vector<double>> segmentsOf(const std::vector<std::string>& lines);
