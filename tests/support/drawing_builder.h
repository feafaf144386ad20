// Builds small drawings in memory through the core services, the way the reader leaves them:
// space blocks last, layer "0", the device started with the conversion application's settings.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/tables.h"
#include "engine/regen/views.h"
#include "tests/support/engine_session.h"
#include "tests/support/handles.h"

// A started engine state and device for one test, with the application's device settings
// (display list off, identity colour map, raw lineweights, lineweight scale 100).
class TestEngine {
 public:
  enum class Loads {
    Strict,      // a load stops at the first damage, as the engine starts
    PastDamage,  // loads go on past damage and take what they can, as corpus drawings need
  };
  explicit TestEngine(Loads loads = Loads::Strict);
  ~TestEngine();

 private:
  EngineSession session_;
};

class DrawingBuilder {
 public:
  // version: index of the version word (7 = release 2000); tileMode 1 model, 0 paper space.
  explicit DrawingBuilder(int16_t version = 7, int16_t tileMode = 1);
  ~DrawingBuilder();

  DrawingDb* db() const { return db_; }
  HeaderVars& vars() const { return *db_->headerVars; }
  DbHandle next() { return testHandle(seed_++); }

  DbHandle layerZero() const { return layerZero_; }
  DbHandle addLayer(const char* name);
  DbHandle addVport(const char* name, uint8_t flags, const double centre[2], double height, double aspect,
                    const double direction[3] = nullptr, const double target[3] = nullptr);
  // The "*ACTIVE" viewport record: the model's view centred on (x, y), `height` drawing units
  // high, of width `aspect` times that.
  DbHandle addActiveView(double x, double y, double height, double aspect) {
    const double centre[2] = {x, y};
    return addVport("*ACTIVE", 0, centre, height, aspect);
  }
  void addAppId(const char* name, const DbHandle& handle);
  // A paper-space VIEWPORT; returns its handle. frozen: layers frozen in it (count n).
  DbHandle addViewport(int16_t id, const double centre[2], double width, double height, const double viewCentre[2],
                       double viewHeight, int32_t statusFlags = 32800, int16_t status = 1,
                       const DbHandle* frozen = nullptr, int n = 0);
  DbHandle addLine(DbList* list, const DbHandle& layer);
  // An entity of `kind` as the reader leaves one, with the engine's defaults on layer "0" and a
  // new handle; `fill` then sets what the test needs before it is appended to `list` (the model
  // space's entities when null). Returns its handle.
  using EntityFill = std::function<void(EntityHeader&, EntityRecord&)>;
  DbHandle addEntity(int16_t kind, const EntityFill& fill = {}, DbList* list = nullptr);
  // A model-space INSERT of `block` at (x, y), scale 1, one row and column; `more` sets the rest.
  DbHandle addInsert(const DbHandle& block, double x, double y, const EntityFill& more = {});
  // An external-reference block `name` (flags 4, with 8 an overlay) whose BLOCK names `path`.
  DbHandle addXrefBlock(const char* name, const std::string& path, uint8_t flags = 4);
  DbHandle addObject(int classSlot, int16_t kindNumber, const union ObjectRecord& record);
  // A dictionary object with the one entry {name, target}; returns its handle (null when it
  // could not be added).
  DbHandle addDictionary(const char* name, const DbHandle& target);
  // The model space's draw order: a sort table giving entities[i] the sort handle sortHandles[i],
  // named `name` in the space block's extension dictionary. False when a record could not be added.
  bool sortModelSpace(const std::vector<DbHandle>& entities, const std::vector<DbHandle>& sortHandles,
                      const char* name = "ACAD_SORTENTS");
  // An insert clip: a spatial filter with these boundary points (two: a rectangle) in block
  // coordinates, under "ACAD_FILTER" / "SPATIAL"; returns the extension dictionary to give the
  // INSERT.
  DbHandle addInsertClip(const std::vector<std::pair<double, double>>& points);

 private:
  void addSpaceBlock(const char* name, const DbHandle& handle, DbList* list);

  DrawingDb* db_;
  uint64_t seed_ = 0x100;
  DbHandle layerZero_{};
};

// A layout selected as the host selects one before it draws, for a device whose page and
// drawing area are both `rect`: the view it handed out and the selection's status.
struct SelectedLayout {
  ViewRecord view;
  DevRect rect;
  int16_t status;  // the engine's: 1 selected, 0 failed
};
// layout: the layout's block; null for the drawing's current one.
SelectedLayout selectLayout(DrawingDb* db, const DevRect& rect, const DbHandle* layout = nullptr);
