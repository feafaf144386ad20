// The set-up of the page benchmarks: the converter with a settings store of its own in a
// temporary folder, drawings made there by their generator commands, and the run prepared as a
// PNG run's default page. One drawing is loaded at a time; a bench names the one it walks.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/canvas.h"
#include "app/command_line.h"
#include "app/driver.h"
#include "app/load.h"
#include "app/settings.h"

namespace page_bench {

namespace fs = std::filesystem;

// A drawing to make: `command` is run with the drawing's path appended; `entities` is what it
// draws, for the rate counters.
struct Job {
  std::string name;
  std::string command;
  int entities = 0;
};

struct Drawing {
  fs::path file;
  int entities = 0;
};

class PageBench {
 public:
  // `folder` starts the temporary folder's name. With `needEvery`, one drawing that cannot be
  // made leaves the whole set-up unusable; otherwise only that drawing is missing.
  PageBench(const char* folder, const std::vector<Job>& jobs, bool needEvery) {
    root = fs::temp_directory_path() / (std::string(folder) + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("RVX_REGISTRY", (root / "registry.ini").c_str(), 1);
    for (const Job& j : jobs) {
      fs::path out = root / (j.name + ".dxf");
      std::string cmd = j.command + " '" + out.string() + "'";
      if (system(cmd.c_str()) != 0 || !fs::exists(out)) {
        if (needEvery) return;
        continue;
      }
      drawings[j.name] = Drawing{out, j.entities};
    }
    ConvertSettings* s = GetSettings();
    if (!s) return;
    s->Load();
    PrepareConvertRun(OUTPUT_PNG, &run);
    ok = run.width > 0;
  }
  ~PageBench() {
    CloseDrawing();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  PageBench(const PageBench&) = delete;
  PageBench& operator=(const PageBench&) = delete;

  // Loads the drawing unless it is the one loaded; false when it cannot be.
  bool use(const std::string& name) {
    if (!ok || !drawings.count(name)) return false;
    if (loaded != name) {
      LoadDrawing(drawings[name].file.c_str());
      loaded = g_drawing ? name : "";
    }
    return g_drawing != nullptr;
  }

  // Makes `name` current and names it in the report; false, with the bench skipped, when it
  // could not be made or loaded.
  bool useDrawing(benchmark::State& state, const std::string& name) {
    if (!use(name)) {
      state.SkipWithError("the drawing could not be made or loaded");
      return false;
    }
    state.SetLabel(name);
    return true;
  }

  // The page of the selected layout, drawn as the run draws it.
  int page(RenderedImage* out) {
    return RenderToImage(out, run.width, run.height, run.page.margin, run.page.colorMode,
                         (COLORREF)run.page.background);
  }

  // Draws one page of the selected layout: the first draw after a selection fits the view,
  // which a bench of the drawing alone keeps out of its timing.
  void fitOnce() {
    RenderedImage first;
    page(&first);
  }

  fs::path root;
  ConvertRun run;
  std::map<std::string, Drawing> drawings;
  std::string loaded;
  bool ok = false;
};

}  // namespace page_bench
