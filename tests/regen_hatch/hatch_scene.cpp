/*
 * Packs hatch boundaries and pattern families into memory blobs, places them in a model-space
 * drawing built in code, and turns the recorded device output back into polygons and segments. A
 * BoundaryWriter appends to one open stream: a polyline call, or a beginEdges to endEdges bracket,
 * adds one loop, and finish hands over the blob with the loop count that the hatch record needs.
 * The scene fixes its view when constructed, so entities are added next, then draw is called, and
 * toDevice is meaningful only after that.
 */
#include "tests/regen_hatch/hatch_scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"

BoundaryWriter::BoundaryWriter() : blob_(blobCreate(4096)), s_(blobOpenWrite(blob_)) {}

// After finish both pointers are null, so only a writer abandoned before finish closes its stream
// and frees its blob here.
BoundaryWriter::~BoundaryWriter() {
  if (s_) blobCloseWrite(s_);
  if (blob_) blobDestroy(blob_);
}

// A square without bulges goes out as flags, shorts 0 and 1, count 4, eight doubles and a closing
// zero. When bulges is not empty it needs an entry for every vertex, since it is indexed by
// vertex.
void BoundaryWriter::polyline(const std::vector<double>& xy, const std::vector<double>& bulges, bool closed,
                              int32_t flags) {
  blobWriteInt(s_, flags);
  blobWriteShort(s_, bulges.empty() ? 0 : 1);
  blobWriteShort(s_, closed ? 1 : 0);
  int32_t n = int32_t(xy.size() / 2);
  blobWriteInt(s_, n);
  for (int32_t i = 0; i < n; ++i) {
    blobWriteDouble(s_, xy[2 * i]);
    blobWriteDouble(s_, xy[2 * i + 1]);
    if (!bulges.empty()) blobWriteDouble(s_, bulges[i]);
  }
  blobWriteInt(s_, 0);
  ++loops_;
}

// The edge count goes out before the edges and is not checked against them, so the caller must
// write exactly that many. The loop is counted only in endEdges.
void BoundaryWriter::beginEdges(int32_t edgeCount, int32_t flags) {
  blobWriteInt(s_, flags);
  blobWriteInt(s_, edgeCount);
}

void BoundaryWriter::line(double x0, double y0, double x1, double y1) {
  blobWriteByte(s_, 1);
  for (double v : {x0, y0, x1, y1}) blobWriteDouble(s_, v);
}

// Angles are in radians and are stored as given, even for clockwise arcs: 0 to pi/2 with ccw false
// is read as running from (1, 0) to (0, -1).
void BoundaryWriter::arc(double cx, double cy, double r, double start, double end, bool ccw) {
  blobWriteByte(s_, 2);
  for (double v : {cx, cy, r, start, end}) blobWriteDouble(s_, v);
  blobWriteShort(s_, ccw ? 1 : 0);
}

void BoundaryWriter::ellipse(double cx, double cy, double mx, double my, double ratio, double start, double end,
                             bool ccw) {
  blobWriteByte(s_, 3);
  for (double v : {cx, cy, mx, my, ratio, start, end}) blobWriteDouble(s_, v);
  blobWriteShort(s_, ccw ? 1 : 0);
}

// Knots and control points carry separate counts with no consistency check, which lets a test
// write a degree 40 spline without knots. Weights, when given, need one entry per point.
void BoundaryWriter::spline(int32_t degree, const std::vector<double>& knots, const std::vector<double>& xy,
                            const std::vector<double>& weights) {
  blobWriteByte(s_, 4);
  blobWriteInt(s_, degree);
  blobWriteShort(s_, weights.empty() ? 0 : 1);
  blobWriteShort(s_, 0);
  blobWriteInt(s_, int32_t(knots.size()));
  blobWriteInt(s_, int32_t(xy.size() / 2));
  for (double k : knots) blobWriteDouble(s_, k);
  for (size_t i = 0; i < xy.size() / 2; ++i) {
    blobWriteDouble(s_, xy[2 * i]);
    blobWriteDouble(s_, xy[2 * i + 1]);
    if (!weights.empty()) blobWriteDouble(s_, weights[i]);
  }
}

void BoundaryWriter::endEdges() {
  blobWriteInt(s_, 0);
  ++loops_;
}

// Ownership of the blob passes to the caller. The stream is closed first and cannot be written
// again, so finish is the writer's last call.
MemBlob* BoundaryWriter::finish(uint16_t* loops) {
  blobCloseWrite(s_);
  s_ = nullptr;
  MemBlob* b = blob_;
  blob_ = nullptr;
  *loops = loops_;
  return b;
}

// The blob does not hold the number of families, so the caller passes it to addHatch separately. A
// family of continuous lines has dash count 0.
MemBlob* writePattern(const std::vector<PatternFamily>& families) {
  MemBlob* b = blobCreate(4096);
  BlobStream* s = blobOpenWrite(b);
  for (const PatternFamily& f : families) {
    for (double v : {f.angle, f.base[0], f.base[1], f.offset[0], f.offset[1]}) blobWriteDouble(s, v);
    blobWriteShort(s, int16_t(f.dashes.size()));
    for (double d : f.dashes) blobWriteDouble(s, d);
  }
  blobCloseWrite(s);
  return b;
}

HatchScene::HatchScene(double cx, double cy, double height, int32_t w, int32_t h) : w_(w), h_(h) {
  DrawingDb* db = b_.db();
  db->classKinds[DB_CLASS_HATCH] = kHatchKind;
  // With FILLMODE 0 areas come out as outlines, leaving no polygons to measure.
  b_.vars().FILLMODE = 1;
  const double centre[2] = {cx, cy};
  b_.addVport("*ACTIVE", 0, centre, height, double(w) / h);
  // Pixels per drawing unit: height 20 on 1000 pixels gives 50, so an area of 100 square units
  // covers 250000 square pixels.
  scale_ = h / height;
}

void HatchScene::addHatch(MemBlob* boundary, uint16_t loops, int16_t solid, int16_t style, MemBlob* pattern,
                          uint16_t families, double elevation) {
  b_.addEntity(kHatchKind, [&](EntityHeader&, EntityRecord& r) {
    r.hatch.solidFill = solid;
    r.hatch.style = style;
    r.hatch.boundary = boundary;
    r.hatch.loopCount = loops;
    r.hatch.patternLines = pattern;
    r.hatch.patternLineCount = families;
    r.hatch.elevation = elevation;
  });
}

void HatchScene::addSpline(const EntSpline& spline) {
  b_.addEntity(ENT_SPLINE, [&](EntityHeader&, EntityRecord& r) { r.spline = spline; });
}

std::vector<std::string> HatchScene::draw() {
  ModelRecording r = recordModel(b_.db(), {.rect = {0, 0, w_, h_}, .fitted = false});
  // A failed draw returns its failure text as the only line, which callers can recognise by
  // looking at the first element.
  if (!r.ok) return {r.failure};
  return r.lines;
}

void HatchScene::toDevice(double x, double y, double out[2]) {
  const double p[3] = {x, y, 0};
  engWorldToDevice(b_.db(), p, out);
}

// Shoelace sum over the closed outline; the absolute value makes the winding direction irrelevant.
// For corners (0,0) (10,0) (10,10) (0,10) the terms add to 200, giving 100.
double DevPolygon::area() const {
  double a = 0;
  size_t n = xy.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    size_t j = (i + 1) % n;
    a += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
  }
  return std::fabs(a) / 2;
}

std::vector<DevPolygon> polygonsOf(const std::vector<std::string>& lines) {
  std::vector<DevPolygon> out;
  for (const RecordedFill& f : readRecording(lines).fills) {
    // Multi fills are left out of the result; other fills have their rings joined into one vertex
    // list.
    if (f.multi) continue;
    DevPolygon p;
    for (const auto& ring : f.rings)
      for (const DevPoint& q : ring) p.xy.push_back(q.x), p.xy.push_back(q.y);
    out.push_back(p);
  }
  return out;
}

std::vector<std::vector<double>> segmentsOf(const std::vector<std::string>& lines) {
  std::vector<std::vector<double>> out;
  for (const RecordedSegment& s : readRecording(lines).segments)
    out.push_back({double(s.x0), double(s.y0), double(s.x1), double(s.y1)});
  return out;
}
