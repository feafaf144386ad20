// A DXF image whose bytes are let go as the kit's read passes them gives the very drawing a read
// of the whole image gives, long values and short ones: the read never looks back at what it
// said it had passed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dwg/dxf_writer.h"
#include "platform/dwgkit/kit_convert.h"
#include "platform/dwgkit/kit_drawing.h"
#include "tests/support/dxf_text_writer.h"
#include "tests/support/xorshift.h"

using rvx::dwgkit::KDrawing;

namespace {

// LINEs enough for many calls of the read's progress, with a long value (longer than the stretch
// the read passes between two calls) after every few thousand of them.
std::string lineDrawing(size_t lines, size_t longEvery, size_t longSize) {
  std::string d;
  dxfReleaseHeader(d, "AC1032");
  dxfSection(d, "ENTITIES");
  XorShift64 rng(7);
  for (size_t k = 0; k < lines; ++k) {
    dxfPut(d, 0, "LINE");
    dxfPut(d, 5, std::to_string(0x100 + k));
    dxfPut(d, 100, "AcDbEntity");
    dxfPut(d, 8, "L" + std::to_string(k % 13));
    dxfPut(d, 100, "AcDbLine");
    dxfPut(d, 10, std::to_string(double(rng() % 100000) / 8));
    dxfPut(d, 20, std::to_string(double(rng() % 100000) / 8));
    dxfPut(d, 30, "0.0");
    dxfPut(d, 11, std::to_string(double(rng() % 100000) / 8));
    dxfPut(d, 21, std::to_string(double(rng() % 100000) / 8));
    dxfPut(d, 31, "0.0");
    if (longEvery && k % longEvery == longEvery - 1) {
      dxfPut(d, 1001, "LONG");
      std::string v(longSize, 'a');
      for (size_t i = 0; i < v.size(); i += 97) v[i] = char('a' + (i / 97 + k) % 26);
      dxfPut(d, 1000, v);
    }
  }
  dxfPut(d, 0, "ENDSEC");
  dxfPut(d, 0, "EOF");
  return d;
}

std::string written(const KDrawing& d) {
  std::string out;
  rvx::dwg::DxfTextWriter w(
      [&](const char* p, size_t n) {
        out.append(p, n);
        return true;
      },
      16);
  rvx::dwgkit::writeDrawing(d, w);
  return out;
}

}  // namespace

TEST(KitReadPassed, ImageLetGoAsItIsPassedGivesTheSameDrawing) {
  struct Case {
    const char* name;
    size_t lines, longEvery, longSize;
  };
  const Case table[] = {
      {"short values only", 20000, 0, 0},
      {"values longer than a stretch between calls", 30000, 5000, 900000},
      {"a long value right after every call", 9000, 371, 200000},
  };
  for (const Case& c : table) {
    std::string image = lineDrawing(c.lines, c.longEvery, c.longSize);
    const auto* data = reinterpret_cast<const uint8_t*>(image.data());
    rvx::dwgkit::KReadResult wholeRes;
    std::unique_ptr<KDrawing> whole = rvx::dwgkit::readDrawingImage(data, image.size(), nullptr, &wholeRes);
    ASSERT_TRUE(whole) << c.name;
    ASSERT_TRUE(wholeRes.sawEof) << c.name;

    // The bytes passed are overwritten, as bytes given back to the system would read.
    std::string spent = image;
    auto* bytes = reinterpret_cast<uint8_t*>(spent.data());
    std::vector<size_t> calls;
    auto passed = [&](size_t upTo) {
      ASSERT_LE(upTo, spent.size());
      if (!calls.empty()) {
        EXPECT_GE(upTo, calls.back()) << c.name;
      }
      calls.push_back(upTo);
      std::memset(bytes, 0xEE, upTo);
    };
    rvx::dwgkit::KReadResult res;
    std::unique_ptr<KDrawing> let = rvx::dwgkit::readDrawingImage(bytes, spent.size(), nullptr, &res, {}, passed);
    ASSERT_TRUE(let) << c.name;
    EXPECT_TRUE(res.sawEof) << c.name;
    // The read did give bytes up, most of the image by its end.
    ASSERT_GE(calls.size(), 3u) << c.name;
    EXPECT_GT(calls.back(), image.size() / 2) << c.name;
    EXPECT_EQ(written(*let), written(*whole)) << c.name;
    EXPECT_NE(written(*whole).find("AcDbLine"), std::string::npos) << c.name;
  }
}
