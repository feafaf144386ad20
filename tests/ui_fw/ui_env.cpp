/*
 * Starts the tests' Qt application a single time without a display, and works through its event
 * queue whenever a test asks for it.
 */
#include "tests/ui_fw/ui_env.h"

#include <QApplication>
#include <QEvent>
#include <cstdlib>

#include "fw/fw_module.h"
#include "ui/fw/fw_window.h"

void UiTestStart() {
  static bool started = false;
  if (started) return;
  started = true;
  // Qt picks its platform when the application object is constructed, so this must come before
  // FwEnsureApplication.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  g_module.Init(nullptr);
  FwEnsureApplication();
}

void UiPump(int rounds) {
  for (int i = 0; i < rounds; i++) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents can leave deleteLater objects waiting, so their deletion is forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
