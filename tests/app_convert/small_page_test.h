// A test that converts drawings through the program onto a small page in pixels (400 x 300, the
// default margin) in a private tree, and reads the bitmaps back: the page geometry and colours its
// expectations are computed from.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/win/registry.h"
#include "tests/support/temp_tree.h"
#include "tests/support/page_ink.h"

constexpr int kPageWidth = 400, kPageHeight = 300, kMargin = 5;  // the margin is the default one
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

inline auto colour(uint32_t c) {
  return [c](uint32_t v) { return v == c; };
}

inline void expectBoxNear(const InkBox& ink, const ExpectedBox& want, double tolerance, const std::string& what) {
  ASSERT_FALSE(ink.empty()) << what << ": no ink";
  EXPECT_NEAR(ink.x0, want.x0, tolerance) << what;
  EXPECT_NEAR(ink.x1 + 1, want.x1, tolerance) << what;
  EXPECT_NEAR(ink.y0, want.y0, tolerance) << what;
  EXPECT_NEAR(ink.y1 + 1, want.y1, tolerance) << what;
}

class SmallPageTest : public ::testing::Test {
 protected:
  static constexpr const char* kSettingsKey = "software\\QuorvaneSoftware\\RastellePro\\Settings";

  void SetUp() override {
    tree.dir("out");
    setting("PaperSizeBy", 1);
    setting("PaperSizeUnits", 2);  // pixels
    setting("PaperSizeWidth", kPageWidth);
    setting("PaperSizeHeight", kPageHeight);
    setting("OutputLayout", 0);
  }
  void setting(const char* name, uint32_t value) {
    withStore([&] { RegSetDword(kSettingsKey, name, value); });
  }
  void settingText(const char* name, const char* text) {
    withStore([&] { RegSetString(kSettingsKey, name, text); });
  }
  template <class F>
  void withStore(F f) {
    std::string saved = getenv("RVX_REGISTRY") ? getenv("RVX_REGISTRY") : "";
    setenv("RVX_REGISTRY", tree.at("registry.ini").c_str(), 1);
    RegCreateKey(kSettingsKey);
    f();
    setenv("RVX_REGISTRY", saved.c_str(), 1);
  }
  // Runs the program on one drawing, writing out/<out>; `extra` adds to the run's environment.
  ProcessResult run(const std::string& path, const std::string& out,
                    const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = {
        {"RVX_REGISTRY", tree.at("registry.ini")}, {"XDG_RUNTIME_DIR", tree.path()}, {"TMPDIR", tree.path()}};
    for (const auto& [k, v] : extra) env[k] = v;
    return RunProgram(std::string(RVX_BIN_DIR) + "/rvx", {"/InFile", path, "/OutFile", tree.at("out/" + out)}, env);
  }
  // Converts a drawing into one bitmap, out/<out>, and reads it back.
  PageImage convertTo(const std::string& path, const std::string& out, ProcessResult* result = nullptr,
                      const std::map<std::string, std::string>& extra = {}) {
    ProcessResult r = run(path, out, extra);
    EXPECT_EQ(r.status, 0) << path << ": " << r.err;
    EXPECT_NE(r.out.find("Completed"), std::string::npos) << path << ": " << r.out;
    if (result) *result = r;
    PageImage image;
    EXPECT_TRUE(ReadBmp(tree.at("out/" + out), &image)) << path;
    return image;
  }

  TempTree tree;
};
