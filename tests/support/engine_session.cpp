/*
 * Engine code works on the global gEngine, so a session points it at its own state before starting
 * a device and puts the saved pointer back last. Sessions can nest if they end in reverse order.
 * The corpus functions need no session.
 */
#include "tests/support/engine_session.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "engine/core/device.h"
#include "engine/core/host.h"

EngineSession::EngineSession(Start start) : saved_(gEngine), state_(std::make_unique<EngineState>()) {
  gEngine = state_.get();
  if (start == Start::Bare) return;
  device_ = startDeviceAsApplication();
  curveAdaptFactor = 0.0;
  // Without a started device there is no recorder, even in a Recording session.
  if (start == Start::Recording && device_) {
    recorder_ = std::make_unique<RecordingDevice>();
    recorder_->install();
  }
}

EngineSession::~EngineSession() {
  hostTestFailAllocAfter(-1);
  // Undone in reverse: the recorder leaves while the device still runs, and the device stops while
  // gEngine still points at this session's state.
  if (recorder_) recorder_->uninstall();
  if (device_) engStopDevice();
  gEngine = saved_;
}

bool startDeviceAsApplication(bool rawLineweights) {
  const bool started = engStartDevice() == 1;
  regenSetDisplayListMode(0);
  for (int i = 0; i < 256; ++i) engColorMap[i] = int16_t(i);
  if (rawLineweights) {
    engSetRawLineweightMode(1);
    engSetLineweightScale(100.0);
  }
  return started;
}

std::filesystem::path corpusRoot() { return std::filesystem::path(RVX_CORPUS_DIR); }

std::vector<std::filesystem::path> corpusFiles(const char* sub, bool recursive) {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  if (corpusRoot().empty()) return out;
  const fs::path dir = corpusRoot() / sub;
  // With an error code, a missing folder yields an empty list instead of an exception.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  auto take = [&](const fs::directory_entry& e) {
    if (e.is_regular_file(ec)) out.push_back(e.path());
  };
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) take(e);
  } else {
    for (const auto& e : fs::directory_iterator(dir, ec)) take(e);
  }
  // Directory iteration has no set order; sorting makes runs repeatable.
  std::sort(out.begin(), out.end());
  return out;
}
