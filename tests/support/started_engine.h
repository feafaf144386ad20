// An engine started from the build's data file, as the application starts it, for tests that
// load a drawing and draw it: the device table with display lists off, an identity colour map and
// (unless asked otherwise) raw lineweights at scale 100; loads that go on past damage; fonts
// found by the test's finder. The engine the test found is put back at the end, and the drawings
// it loaded through load() are closed.
#pragma once
#include <cstdint>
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

// Selects the model space of a drawing for the device rectangle with the view fitted to the
// drawing as the application fits it, ready to draw. False when the model cannot be selected.
bool fitModel(DrawingDb* db, const DevRect& rect);
// Fits and draws the model through whatever callbacks the device table holds; false when the
// model could not be selected or drawn.
bool drawModelFitted(DrawingDb* db, const DevRect& rect);

// The same, recorded: the lines of a RecordingDevice installed for the draw. False (and no
// lines) when the model could not be selected or drawn.
bool recordModelFitted(DrawingDb* db, const DevRect& rect, std::vector<std::string>* lines);
