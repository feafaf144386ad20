#include "tests/support/started_engine.h"

#include "engine/core/header_vars.h"
#include "engine/core/reader.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/recording_device.h"

StartedEngine::~StartedEngine() {
  for (DrawingDb* db : drawings_) {
    regenDestroyState(db);
    dbClose(db);
  }
  if (device_) engStopDevice();
  if (started_) engStop();
  if (saving_) gEngine = saved_;
}

bool StartedEngine::start(FontFinder finder, bool rawLineweights) {
  if (!saving_) {
    saved_ = gEngine;
    saving_ = true;
  }
  gEngine = nullptr;
  std::string data = std::string(RVX_BIN_DIR) + "/vexinit.dat";
  int16_t code = 0;
  if (engStart(data.c_str(), &code) != 1) {
    error_ = "the engine did not start from " + data + " (code " + std::to_string(code) + ")";
    return false;
  }
  started_ = true;
  if (engStartDevice() != 1) {
    error_ = "the device table did not start";
    return false;
  }
  device_ = true;
  regenSetDisplayListMode(0);
  for (int i = 0; i < 256; ++i) engColorMap[i] = int16_t(i);
  if (rawLineweights) {
    engSetRawLineweightMode(1);
    engSetLineweightScale(100.0);
  }
  gEngine->loadContinue = 1;
  gEngine->fontFileFinder = finder;
  return true;
}

DrawingDb* StartedEngine::load(const std::string& path) {
  DrawingDb* db = dbLoadDrawing(path.c_str(), 1, 1);
  if (db) drawings_.push_back(db);
  else error_ = "the load of " + path + " failed with error " + std::to_string(gEngine ? gEngine->errorCode : -1);
  return db;
}

bool fitModel(DrawingDb* db, const DevRect& rect) {
  db->headerVars->TILEMODE = 1;
  ViewRecord v;
  if (!regenSelectLayout(db, &v, &rect, &rect, nullptr)) return false;
  viewGetRecord(db, &v);  // the view fitted to the drawing, as the application draws
  viewSetForDraw(db, &v, &rect, &rect);
  regenInvalidateDisplayList(db);
  return true;
}

bool drawModelFitted(DrawingDb* db, const DevRect& rect) { return fitModel(db, rect) && regenDrawLayout(db) != 0; }

bool recordModelFitted(DrawingDb* db, const DevRect& rect, std::vector<std::string>* lines) {
  lines->clear();
  if (!fitModel(db, rect)) return false;
  RecordingDevice rec;
  rec.install();
  bool ok = regenDrawLayout(db) != 0;
  rec.uninstall();
  *lines = ok ? rec.lines() : std::vector<std::string>{};
  return ok;
}
