// Entities one after another with the same or another linetype: each is drawn with its own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/drawing_builder.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"

namespace {

// A drawing of long horizontal lines one unit apart, well inside the extents it gives; layer D draws DASHED (a 1-unit
// pattern: dash 0.5, gap 0.5), layer C draws CONTINUOUS. Each entry names the line's linetype and layer.
struct Entry {
  const char* linetype;  // "" for none (BYLAYER)
  const char* layer;
  bool dashed;  // what the drawing rules make of it
};

std::string drawing(const std::vector<Entry>& entries) {
  std::string s =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$LTSCALE\n40\n1.0\n"
      "9\n$VIEWCTR\n10\n10.0\n20\n10.0\n9\n$VIEWSIZE\n40\n40.0\n"
      "9\n$EXTMIN\n10\n0.0\n20\n0.0\n30\n0.0\n9\n$EXTMAX\n10\n20.0\n20\n20.0\n30\n0.0\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n70\n2\n"
      "0\nLTYPE\n2\nCONTINUOUS\n70\n0\n3\nSolid\n72\n65\n73\n0\n40\n0.0\n"
      "0\nLTYPE\n2\nDASHED\n70\n0\n3\n__ __\n72\n65\n73\n2\n40\n1.0\n49\n0.5\n74\n0\n49\n-0.5\n74\n0\n"
      "0\nENDTAB\n0\nTABLE\n2\nLAYER\n70\n3\n"
      "0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n"
      "0\nLAYER\n2\nD\n70\n0\n62\n7\n6\nDASHED\n"
      "0\nLAYER\n2\nC\n70\n0\n62\n7\n6\nCONTINUOUS\n"
      "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  int y = 0;
  for (const Entry& e : entries) {
    s += "0\nLINE\n8\n";
    s += e.layer;
    s += "\n";
    if (*e.linetype) s += "6\n" + std::string(e.linetype) + "\n";
    s += "10\n0.0\n20\n" + std::to_string(y) + ".0\n11\n20.0\n21\n" + std::to_string(y) + ".0\n";
    y += 1;
  }
  return s + "0\nENDSEC\n0\nEOF\n";
}

// The number of pen-down strokes each entity draws, in drawing order.
std::vector<int> strokesPerEntity(DrawingDb* db) {
  ModelRecording r = recordModel(db, {.rect = {0, 0, 1000, 800}, .fitted = false, .entities = true});
  const RecordedStream s = readRecording(r.lines);
  std::vector<int> out(s.entities.size(), 0);
  for (const RecordedSegment& g : s.segments)
    if (g.entity >= 0) ++out[size_t(g.entity)];
  return out;
}

TEST(LinetypeRuns, EachEntityIsDrawnWithItsOwnLinetype) {
  TestEngine engine;
  // Runs of one linetype, then changes: by name, by layer, back again.
  const std::vector<Entry> entries = {
      {"DASHED", "0", true},      {"DASHED", "0", true}, {"", "D", true},  {"", "C", false},
      {"CONTINUOUS", "D", false}, {"DASHED", "C", true}, {"", "D", true},  {"BYLAYER", "C", false},
      {"", "C", false},           {"DASHED", "0", true}, {"", "0", false}, {"", "C", false},
  };
  const std::string text = drawing(entries);
  DrawingDb* db = dbLoadDrawingMemory(text.data(), text.size(), "runs.dxf");
  ASSERT_NE(db, nullptr) << gEngine->errorCode;
  std::vector<int> counts = strokesPerEntity(db);
  regenDestroyState(db);
  dbClose(db);

  ASSERT_EQ(counts.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE("entity " + std::to_string(i));
    // 20 units of a 1-unit pattern: about twenty dashes; a continuous line is one stroke.
    if (entries[i].dashed) {
      EXPECT_GE(counts[i], 15);
    } else {
      EXPECT_EQ(counts[i], 1);
    }
  }
}

}  // namespace
