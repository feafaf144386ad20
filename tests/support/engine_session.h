// One engine for one test: a fresh engine state in gEngine for the session's life, optionally
// with the device table started as the conversion application starts it, and a recorder in it.
// The state the test found is put back (and injected allocation failures are switched off) at
// the end. Also the shared corpus of real drawings, listed for tests that walk it.
#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/engine_state.h"
#include "tests/support/recording_device.h"

class EngineSession {
 public:
  enum class Start {
    Bare,       // the state only: enough for the database and the reader
    Device,     // and the device table with the application's settings (display list off,
                // identity colour map, raw lineweights, lineweight scale 100, adaptive curves)
    Recording,  // and a RecordingDevice installed in it
  };
  explicit EngineSession(Start start = Start::Bare);
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  EngineState& state() { return *state_; }
  // The recorder of a Recording session (null otherwise).
  RecordingDevice* recorder() { return recorder_.get(); }
  // Handles that a load makes start at 1, as the application's engine start leaves them.
  void startHandlesAtOne() { state_->firstHandle.b[7] = 1; }

 private:
  EngineState* saved_;
  std::unique_ptr<EngineState> state_;
  bool device_ = false;
  std::unique_ptr<RecordingDevice> recorder_;
};

// Starts the device table of the current engine and sets it up as the conversion application
// draws: display lists off, an identity colour map and, when asked, raw lineweights at scale 100.
// The settings are made even when the table did not start; false then.
bool startDeviceAsApplication(bool rawLineweights = true);

// The shared corpus folder ("" when none was found at configure time).
std::filesystem::path corpusRoot();
// The regular files below corpusRoot()/sub, sorted by path; below its subfolders too when
// recursive. Empty when there is no corpus or no such folder.
std::vector<std::filesystem::path> corpusFiles(const char* sub, bool recursive = false);
