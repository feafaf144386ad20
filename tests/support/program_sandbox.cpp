/*
 * Runs built programs in an environment whose settings store and temporary folders lie in a
 * private tree. Settings are written by the registry functions in this process, with RVX_REGISTRY
 * switched to the sandbox's store for one call and then put back. The program gets the same path
 * from env, so a setting has to be made before the run that needs it.
 */
#include "tests/support/program_sandbox.h"

#include <cstdlib>

#include "platform/win/registry.h"

namespace {

constexpr const char* kSettingsKey = "software\\QuorvaneSoftware\\RastellePro\\Settings";

// Runs `fn` with the registry functions pointed at `store`; the test's own store is put back.
template <class Fn>
void withStore(const std::string& store, Fn fn) {
  // Copied at once, because the setenv below can invalidate the pointer getenv returned.
  const char* was = getenv("RVX_REGISTRY");
  std::string saved = was ? was : "";
  setenv("RVX_REGISTRY", store.c_str(), 1);
  RegCreateKey(kSettingsKey);
  fn();
  // Unset and empty are kept apart: was tells whether there is a variable to restore.
  if (was)
    setenv("RVX_REGISTRY", saved.c_str(), 1);
  else
    unsetenv("RVX_REGISTRY");
}

}  // namespace

// The tree is declared before env, so it exists when its paths are used here.
ProgramSandbox::ProgramSandbox()
    : env{{"RVX_REGISTRY", tree.at("registry.ini")}, {"XDG_RUNTIME_DIR", tree.path()}, {"TMPDIR", tree.path()}} {}

void ProgramSandbox::setting(const char* name, uint32_t value) const {
  withStore(env.at("RVX_REGISTRY"), [&] { RegSetDword(kSettingsKey, name, value); });
}

void ProgramSandbox::settingText(const char* name, const char* text) const {
  withStore(env.at("RVX_REGISTRY"), [&] { RegSetString(kSettingsKey, name, text); });
}

ProcessResult ProgramSandbox::run(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra,
                                  const RunOptions& options) const {
  return runProgram("rvx", args, extra, options);
}

ProcessResult ProgramSandbox::runProgram(const std::string& program, const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& extra,
                                         const RunOptions& options) const {
  std::map<std::string, std::string> all = env;
  for (auto& [k, v] : extra) all[k] = v;
  return RunProgram(std::string(RVX_BIN_DIR) + "/" + program, args, all, options);
}
