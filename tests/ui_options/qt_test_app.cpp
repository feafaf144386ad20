/*
 * Gives the tests one shared application and a throwaway settings folder. TestApp points the
 * environment at that folder and at the offscreen platform before the application is made.
 */
#include "tests/ui_options/qt_test_app.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "ui/fw/fw_window.h"

namespace {

std::string g_configDir;

// Defined after g_configDir, so it is destroyed first and the path is still there to read.
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    if (!g_configDir.empty()) std::filesystem::remove_all(g_configDir, ec);
  }
} g_cleanup;

}  // namespace

const char* TestConfigDir() {
  if (g_configDir.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rvx-ui-options-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    g_configDir = made ? made : "";
    setenv("XDG_CONFIG_HOME", g_configDir.c_str(), 1);
    unsetenv("RVX_REGISTRY");
  }
  return g_configDir.c_str();
}

void ClearTestSettings() {
  std::error_code ec;
  // A store that was never written is no error here.
  std::filesystem::remove_all(std::filesystem::path(TestConfigDir()) / "QuorvaneSoftware", ec);
}

QApplication* TestApp() {
  static QApplication* app = nullptr;
  if (!app) {
    TestConfigDir();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The framework makes the application object the dialogs run on.
    if (FwEnsureApplication()) app = qobject_cast<QApplication*>(QCoreApplication::instance());
  }
  return app;
}
