// Starting the drawing engine once per process: the data file, the readers, the device.
#pragma once
#include <string>

#include "platform/win/wintypes.h"

extern int g_engineStarted;
extern COLORREF g_background;

// 1 when the engine runs (started now or before), 0 when it cannot be started. A missing
// data file is reported once per process on standard error.
int StartDrawingEngine();
void InstallDeviceCallbacks();
// 1 when a start failed because no data file could be opened.
int EngineDataFileMissing();
// The data-file candidates in the order they are tried.
void EngineDataFileCandidates(std::string out[5]);
