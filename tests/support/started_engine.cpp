/*
 * Brings up the engine and its device table for a test, loads drawings, and draws model space
 * either to the device or into a recorder. start() must succeed before load(), and the object owns
 * what both created until its destructor takes it down. The drawing helpers share one order:
 * select the layout, set the view, drop the display list, then draw.
 */
#include "tests/support/started_engine.h"

#include <cctype>
#include <cstdio>

#include "engine/core/host.h"
#include "engine/core/header_vars.h"
#include "engine/core/reader.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/engine_session.h"
#include "tests/support/recording_device.h"

// Teardown runs in reverse: drawings, device, engine, and last the global engine pointer that
// start() replaced. The flags show how far start() came, so a partial start is undone only that
// far.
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
  // Only the first call saves, so a repeated start() does not overwrite the original pointer.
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
  if (!startDeviceAsApplication(rawLineweights)) {
    error_ = "the device table did not start";
    return false;
  }
  device_ = true;
  gEngine->loadContinue = 1;
  gEngine->fontFileFinder = finder;
  return true;
}

DrawingDb* StartedEngine::load(const std::string& path) {
  DrawingDb* db = dbLoadDrawing(path.c_str(), 1, 1);
  if (db)
    drawings_.push_back(db);
  else
    error_ = "the load of " + path + " failed with error " + std::to_string(gEngine ? gEngine->errorCode : -1);
  return db;
}

namespace {
std::string gFontFolder;
}  // namespace

void setFontFolder(const std::string& dir) { gFontFolder = dir; }

// Looks for the bare file name, in lower case, in the font folder: C:\Fonts\ROMANS.SHX is tried as
// romans.shx. If that is not there, the name as given goes back, and the result is 1 either way.
// pathOut needs room for 512 bytes.
int fontFolderFinder(char* name, char* pathOut, void*) {
  const char* last = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') last = p + 1;
  std::string lower;
  for (const char* p = last; *p; ++p) lower += char(tolower((unsigned char)*p));
  std::string candidate = gFontFolder + "/" + lower;
  std::snprintf(pathOut, 512, "%.500s", hostAccess(candidate.c_str(), 0) == 0 ? candidate.c_str() : name);
  return 1;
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

std::string ModelRecording::text() const {
  if (!ok) return failure;
  std::string s;
  for (const auto& l : lines) {
    if (!s.empty()) s += '\n';
    s += l;
  }
  return s;
}

ModelRecording recordModel(DrawingDb* db, const ModelDraw& how) {
  ModelRecording out;
  db->headerVars->TILEMODE = 1;
  ViewRecord v;
  if (!regenSelectLayout(db, &v, &how.rect, &how.rect, nullptr)) {
    out.failure = "select failed";
    return out;
  }
  // Runs before the view is fetched, so what the hook changes can still affect the fit.
  if (how.selected) how.selected(db);
  if (how.fitted) viewGetRecord(db, &v);
  viewSetForDraw(db, &v, &how.rect, &how.rect);
  regenInvalidateDisplayList(db);
  RecordingDevice rec;
  rec.install();
  if (how.entities) rec.recordEntities();
  if (how.current) gDevice->currentDrawing = db;
  // The first pass counts only for what it leaves in the drawing's state: its lines are dropped
  // and the display list is invalidated, so the second pass draws anew.
  if (how.measureFirst) {
    regenDrawLayout(db);
    rec.clear();
    regenInvalidateDisplayList(db);
  }
  out.ok = regenDrawLayout(db) != 0;
  if (how.current) gDevice->currentDrawing = nullptr;
  rec.uninstall();
  if (out.ok)
    out.lines = rec.lines();
  else
    out.failure = "draw failed";
  return out;
}

// On failure lines becomes empty rather than keeping its old content.
bool recordModelFitted(DrawingDb* db, const DevRect& rect, std::vector<std::string>* lines) {
  ModelRecording r = recordModel(db, {.rect = rect});
  *lines = std::move(r.lines);
  return r.ok;
}
