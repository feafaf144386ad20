// An engine started from the build's data file, as the application starts it, for tests that
// load a drawing and draw it: the device table with display lists off, an identity colour map and
// (unless asked otherwise) raw lineweights at scale 100; loads that go on past damage; fonts
// found by the test's finder. The engine the test found is put back at the end, and the drawings
// it loaded through load() are closed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/regen/views.h"

class StartedEngine {
 public:
  using FontFinder = int (*)(char* name, char* pathOut, void* user);
  StartedEngine() = default;
  ~StartedEngine();
  StartedEngine(const StartedEngine&) = delete;
  StartedEngine& operator=(const StartedEngine&) = delete;

  // Starts the engine and its device table; false when either did not start (error() says why).
  bool start(FontFinder finder, bool rawLineweights = true);
  const std::string& error() const { return error_; }

  // Loads a drawing file (null when the load fails; error() then gives the engine's code).
  DrawingDb* load(const std::string& path);

 private:
  EngineState* saved_ = nullptr;
  bool saving_ = false, started_ = false, device_ = false;
  std::vector<DrawingDb*> drawings_;
  std::string error_;
};

// A font finder for drawings whose fonts ship beside them: a name is answered with its last
// component, lower-cased, in the folder last given to setFontFolder(), or with the name itself
// when that folder has no such file.
void setFontFolder(const std::string& dir);
int fontFolderFinder(char* name, char* pathOut, void* user);

// Selects the model space of a drawing for the device rectangle with the view fitted to the
// drawing as the application fits it, ready to draw. False when the model cannot be selected.
bool fitModel(DrawingDb* db, const DevRect& rect);
// Fits and draws the model through whatever callbacks the device table holds; false when the
// model could not be selected or drawn.
bool drawModelFitted(DrawingDb* db, const DevRect& rect);

// How a test draws the model space of a drawing into a RecordingDevice.
struct ModelDraw {
  DevRect rect{0, 0, 1000, 800};
  bool fitted = true;         // the view fitted to the drawing, as the application draws; else its stored view
  bool current = false;       // the drawing is the device's current one while it draws (face requests read it)
  bool measureFirst = false;  // drawn once unrecorded before, as the program measures a layout before it
                              // draws it (fonts met in the first pass are found again in the second)
  bool entities = false;      // "entity <handle>" before each entity's strokes
  // Called once the model is selected and before its view is set (for state the draw reads).
  std::function<void(DrawingDb*)> selected{};
};

// What the recorder saw; on failure ok is false, failure says which step failed ("select failed"
// or "draw failed") and lines is empty.
struct ModelRecording {
  bool ok = false;
  std::string failure;
  std::vector<std::string> lines;
  std::string text() const;  // the lines joined with '\n', or the failure
};
ModelRecording recordModel(DrawingDb* db, const ModelDraw& how);

// The same, recorded: the lines of a RecordingDevice installed for the draw. False (and no
// lines) when the model could not be selected or drawn.
bool recordModelFitted(DrawingDb* db, const DevRect& rect, std::vector<std::string>* lines);
