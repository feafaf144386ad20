// One offscreen QApplication for the tests of this folder, with the settings store in a
// private temporary folder.
#pragma once
#include <QApplication>

// Makes the application on the first call (offscreen platform, private XDG_CONFIG_HOME).
QApplication* TestApp();
// The private settings folder of this run.
const char* TestConfigDir();
// Removes the settings store so the next load sees the defaults.
void ClearTestSettings();
