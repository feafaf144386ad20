/*
 * Builds small drawings in memory and turns them into text that tests can compare. SetUp starts
 * one of two engines and then a builder with an active viewport; the add functions append records
 * to the builder's drawing, and draw records model space as lines of text. The static helpers then
 * reduce that text to geometry, segments or counts.
 */
#include "tests/regen_annot/annot_fixture.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/tables.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"

void AnnotTest::SetUp() {
  // withFonts_ is read only here, so a test class must set it before this runs. If the start
  // fails, the assertion leaves SetUp with b_ still null, and the resets in TearDown cope with
  // that.
  if (withFonts_) {
    started_ = std::make_unique<StartedEngine>();
    ASSERT_TRUE(started_->start(nullptr)) << started_->error();
    curveAdaptFactor = 0.0;
  } else {
    engine_ = std::make_unique<TestEngine>();
  }
  engSetArcQuality(2);
  b_ = std::make_unique<DrawingBuilder>();
  const double c[2] = {50, 50};
  b_->addVport("*ACTIVE", 0, c, 100, 1.0);
}

void AnnotTest::TearDown() {
  // The drawing goes before the engine it was built under, the reverse of SetUp.
  b_.reset();
  started_.reset();
  engine_.reset();
}

// The records are static and reused by the next call, so fill must not keep references to them. It
// runs after the defaults, handle and layer are set and can override each of them.
DbHandle AnnotTest::add(int16_t kind, const std::function<void(EntityHeader&, EntityRecord&)>& fill) {
  static EntityHeader h;
  static EntityRecord r;
  h.kind = kind;
  dbInitEntityRecord(b_->db(), &h, &r);
  h.handle = b_->next();
  h.layer = b_->layerZero();
  fill(h, r);
  dbAppendEntity(b_->db(), b_->db()->modelSpaceEntities, &h, &r);
  return h.handle;
}

std::string AnnotTest::draw() {
  ModelRecording r = recordModel(b_->db(), {.rect = {0, 0, 1000, 800}, .fitted = false});
  // A failed recording yields its reason in place of the stream, so a comparison of the whole text
  // shows it.
  return r.ok ? r.text() : r.failure;
}

std::string AnnotTest::geometry(const std::string& s) {
  std::string out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("move ", 0) == 0 || l.rfind("line ", 0) == 0 || l.rfind("polygon", 0) == 0) out += l + "\n";
  return out;
}

std::vector<Segment> AnnotTest::segments(const std::string& s) { return readRecording(s).segments; }

int AnnotTest::count(const std::string& s, const char* prefix) {
  int n = 0;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) n += l.rfind(prefix, 0) == 0;
  return n;
}

// Each style is called "Standard" unless fill renames it.
DbHandle AnnotTest::addDimStyle(const std::function<void(DimStyleRecord&)>& fill) {
  DrawingDb* db = b_->db();
  static DimStyleRecord d;
  tblInitDimStyle(db, &d);
  std::strcpy(d.name, "Standard");
  d.handle = b_->next();
  fill(d);
  tblAppendRecord(db, db->dimStyles, &d.handle, &d, sizeof d);
  return d.handle;
}

DbHandle AnnotTest::addMlineStyle(int16_t flags, int16_t fillColour,
                                  const std::vector<std::pair<int16_t, double>>& elements, int16_t linetype) {
  static ObjectRecord o;
  // Clears what an earlier call left in the static record.
  std::memset(&o, 0, sizeof o);
  std::strcpy(o.mlineStyle.name, "Test");
  o.mlineStyle.flags = flags;
  o.mlineStyle.fillColour = fillColour;
  // The count is one byte, so at most 255 elements fit.
  o.mlineStyle.elementCount = uint8_t(elements.size());
  o.mlineStyle.elements = blobCreate(256);
  BlobStream* s = blobOpenWrite(o.mlineStyle.elements);
  for (const auto& [colour, offset] : elements) {
    blobWriteShort(s, colour);
    blobWriteShort(s, linetype);
    blobWriteInt(s, 0);
    blobWriteDouble(s, offset);
  }
  blobCloseWrite(s);
  ObjectHeader h{};
  h.handle = b_->next();
  h.kind = OBJ_MLINESTYLE;
  dbAddObject(b_->db(), &h, &o);
  return h.handle;
}

// params needs an entry for each vertex. Element parameters {0, 5} are written as the short 2, the
// doubles 0 and 5, then a short 0 for no fill parameters.
MemBlob* mlineVertices(const std::vector<std::vector<double>>& vertices,
                       const std::vector<std::vector<std::vector<double>>>& params) {
  MemBlob* b = blobCreate(1024);
  BlobStream* s = blobOpenWrite(b);
  for (size_t v = 0; v < vertices.size(); ++v) {
    for (double d : vertices[v]) blobWriteDouble(s, d);  // 9 doubles: vertex, direction, miter
    for (const auto& element : params[v]) {
      blobWriteShort(s, int16_t(element.size()));
      for (double d : element) blobWriteDouble(s, d);
      blobWriteShort(s, 0);
    }
  }
  blobCloseWrite(s);
  return b;
}
