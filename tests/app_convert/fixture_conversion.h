// A test that converts the fixtures of this folder through the program in a sandbox, one output
// a run (the drawing's current layout), and reads what it wrote: as bytes, or, for a Windows
// metafile, as drawn by libwmf (an independent reader of it).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/metafile_reader.h"
#include "tests/support/program_sandbox.h"

inline std::string fixture(const std::string& name) { return std::string(RVX_CONVERT_FIXTURES) + "/" + name; }

class FixtureConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.dir("out");
    sandbox.setting("OutputLayout", 0);
  }
  // Converts the fixture into out/<name>; the path written. What it said on standard error is
  // kept in lastErr.
  std::string convert(const std::string& drawing, const std::string& name) {
    std::string out = tree.at("out/" + name);
    ProcessResult r = sandbox.run({"/InFile", fixture(drawing), "/OutFile", out, "/Hide"});
    EXPECT_EQ(r.status, 0) << drawing << ": " << r.err;
    lastErr = r.err;
    return out;
  }
  // The fixture converted to a Windows metafile and drawn by libwmf into an 800 x 600 picture.
  mfread::Png drawnByLibwmf(const std::string& drawing) {
    std::string wmf = convert(drawing, "page.wmf");
    std::string png = tree.at("wmf.png");
    std::string cmd =
        "wmf2gd --maxwidth=800 --maxheight=600 --maxsize -t png -o '" + png + "' '" + wmf + "' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) {
      ADD_FAILURE() << "libwmf-bin (wmf2gd) must be installed";
      return {};
    }
    return mfread::readPng(png);
  }

  ProgramSandbox sandbox;
  const TempTree& tree = sandbox.tree;
  std::string lastErr;
};
