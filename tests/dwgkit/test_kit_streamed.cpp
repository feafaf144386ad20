// Entities left in their file while the rest of a drawing is read, audited and written, and read
// again as they are written: the copy is the one a read of the whole drawing gives, with the same
// repairs counted, whatever the entities need (owners, layers, extents); entities that need more
// are read in whole; a file whose entities changed in between gives an error, not another copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dwg/dxf_writer.h"
#include "platform/dwg/tags.h"
#include "platform/dwgkit/kit_convert.h"
#include "platform/dwgkit/kit_drawing.h"
#include "tests/support/dxf_text_writer.h"
#include "tests/support/xorshift.h"

using rvx::dwgkit::KDrawing;

namespace {

std::string hex(uint64_t h) {
  char b[20];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(h));
  return b;
}

// A release-2018 drawing: a header without extents, a layer table holding "0" and "WALLS", the
// block records of the two spaces (handles 1F and 20), then the entities the case gives.
std::string drawing(const std::string& entities, const std::string& after = "") {
  std::string d;
  dxfSection(d, "HEADER");
  dxfPut(d, 9, "$ACADVER");
  dxfPut(d, 1, "AC1032");
  dxfPut(d, 9, "$DWGCODEPAGE");
  dxfPut(d, 3, "ANSI_1252");
  dxfPut(d, 0, "ENDSEC");
  dxfSection(d, "TABLES");
  dxfPut(d, 0, "TABLE");
  dxfPut(d, 2, "LAYER");
  dxfPut(d, 5, "2");
  dxfPut(d, 330, "0");
  dxfPut(d, 100, "AcDbSymbolTable");
  dxfPut(d, 70, "2");
  for (const char* name : {"0", "WALLS"}) {
    dxfPut(d, 0, "LAYER");
    dxfPut(d, 5, name[0] == '0' ? "10" : "11");
    dxfPut(d, 330, "2");
    dxfPut(d, 100, "AcDbSymbolTableRecord");
    dxfPut(d, 100, "AcDbLayerTableRecord");
    dxfPut(d, 2, name);
    dxfPut(d, 70, "0");
    dxfPut(d, 62, "7");
    dxfPut(d, 6, "Continuous");
  }
  dxfPut(d, 0, "ENDTAB");
  dxfSpaceBlockRecords(d);
  dxfPut(d, 0, "ENDSEC");
  dxfSection(d, "ENTITIES");
  d += entities;
  d += after.empty() ? "0\nENDSEC\n" : after;
  dxfPut(d, 0, "EOF");
  return d;
}

struct Line {
  uint64_t handle;
  uint64_t owner;
  std::string layer;
  bool paper;
  double x0, y0, x1, y1;
};

std::string lineRecord(const Line& l) {
  std::string d;
  dxfPut(d, 0, "LINE");
  dxfPut(d, 5, hex(l.handle));
  dxfPut(d, 330, hex(l.owner));
  dxfPut(d, 100, "AcDbEntity");
  if (l.paper) dxfPut(d, 67, "1");
  dxfPut(d, 8, l.layer);
  dxfPut(d, 100, "AcDbLine");
  dxfPut(d, 10, std::to_string(l.x0));
  dxfPut(d, 20, std::to_string(l.y0));
  dxfPut(d, 30, "0.0");
  dxfPut(d, 11, std::to_string(l.x1));
  dxfPut(d, 21, std::to_string(l.y1));
  dxfPut(d, 31, "0.0");
  return d;
}

// Lines in model space (owner 1F), a few in paper space, some on layers the table lacks and
// some naming an owner that is not their space's record.
std::vector<Line> lines(size_t n) {
  std::vector<Line> out;
  for (size_t k = 0; k < n; ++k) {
    Line l;
    l.handle = 0x100 + k;
    l.paper = k % 7 == 3;
    l.owner = k % 11 == 5 ? 0x55 : l.paper ? 0x20 : 0x1F;
    l.layer = k % 5 == 1 ? "WALLS" : k % 13 == 2 ? "NEW" + std::to_string(k % 3) : k % 17 == 4 ? "walls" : "0";
    l.x0 = double(k % 91) * 1.5 - 20;
    l.y0 = double(k % 37) * 2.25;
    l.x1 = double(k % 53) * -0.75;
    l.y1 = double(k % 29) * 3.5 - 7;
    out.push_back(l);
  }
  return out;
}

std::string records(const std::vector<Line>& ls) {
  std::string d;
  for (const Line& l : ls) d += lineRecord(l);
  return d;
}

struct Copy {
  std::string text;
  rvx::dwgkit::KitReport report;
  bool streamed = false;
};

// The copy of the image through the whole path of a conversion; its entities left in the image
// (read again from `again`, the same bytes unless a case changes them) when reopen is on.
Copy convert(const std::string& image, bool reopen, const std::string* again = nullptr) {
  Copy c;
  const auto* data = reinterpret_cast<const uint8_t*>(image.data());
  if (!again) again = &image;
  rvx::dwgkit::KReopen open;
  if (reopen)
    open = [again](const rvx::dwg::TagResume& at) {
      return rvx::dwg::openDxfSourceAt(again->data(), again->size(), at);
    };
  std::unique_ptr<KDrawing> d = rvx::dwgkit::readDrawingImage(data, image.size(), nullptr, nullptr, {}, {}, open);
  if (!d) return c;
  c.streamed = d->streamed != nullptr;
  rvx::dwg::DxfTextWriter w(
      [&](const char* p, size_t n) {
        c.text.append(p, n);
        return true;
      },
      16);
  rvx::dwgkit::rewriteAsR2000(*d, w, 1252, &c.report);
  return c;
}

void expectSameRepairs(const rvx::dwgkit::KitAuditInfo& a, const rvx::dwgkit::KitAuditInfo& b, const char* name) {
  EXPECT_EQ(a.errorsFound, b.errorsFound) << name;
  EXPECT_EQ(a.errorsFixed, b.errorsFixed) << name;
  EXPECT_EQ(a.contentChanged, b.contentChanged) << name;
  EXPECT_EQ(a.handlesRenumbered, b.handlesRenumbered) << name;
  EXPECT_EQ(a.pointersCleared, b.pointersCleared) << name;
  EXPECT_EQ(a.recordsRestored, b.recordsRestored) << name;
  EXPECT_EQ(a.entitiesDropped, b.entitiesDropped) << name;
  EXPECT_EQ(a.extentsComputed, b.extentsComputed) << name;
}

// The value of group `code` of a header variable in a DXF text copy; NaN when it has none.
double headerValue(const std::string& text, const std::string& var, int code) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  for (size_t k = 1; k + 1 < lines.size(); k += 2) {
    if (std::stoi(lines[k - 1]) != 9 || lines[k] != var) continue;
    for (size_t j = k + 1; j + 1 < lines.size(); j += 2) {
      int c = std::stoi(lines[j]);
      if (c == 9 || c == 0) break;
      if (c == code) return std::stod(lines[j + 1]);
    }
  }
  return NAN;
}

}  // namespace

TEST(KitStreamedEntities, TheCopyIsTheOneOfTheWholeDrawing) {
  const std::vector<Line> many = lines(5000);
  std::string text;
  dxfPut(text, 0, "TEXT");
  dxfPut(text, 5, "2000");
  dxfPut(text, 330, "1F");
  dxfPut(text, 100, "AcDbEntity");
  dxfPut(text, 8, "0");
  dxfPut(text, 100, "AcDbText");
  dxfPut(text, 10, "1.0");
  dxfPut(text, 20, "2.0");
  dxfPut(text, 30, "0.0");
  dxfPut(text, 40, "2.5");
  dxfPut(text, 1, "label");
  std::vector<Line> sharing = lines(40);
  sharing[17].handle = 0x11;  // the handle of the layer WALLS
  std::vector<Line> twice = lines(40);
  twice[30].handle = twice[3].handle;
  std::string lwpolyline;
  dxfPut(lwpolyline, 0, "LWPOLYLINE");
  dxfPut(lwpolyline, 5, "3000");
  dxfPut(lwpolyline, 330, "1F");
  dxfPut(lwpolyline, 100, "AcDbEntity");
  dxfPut(lwpolyline, 8, "OTHER");
  dxfPut(lwpolyline, 100, "AcDbPolyline");
  dxfPut(lwpolyline, 90, "3");
  dxfPut(lwpolyline, 70, "1");
  for (int k = 0; k < 3; ++k) {
    dxfPut(lwpolyline, 10, std::to_string(100 + 10 * k));
    dxfPut(lwpolyline, 20, std::to_string(-50 + 5 * k));
    dxfPut(lwpolyline, 42, k == 1 ? "0.5" : "0.0");
  }
  dxfPut(lwpolyline, 1001, "ACAD");
  dxfPut(lwpolyline, 1000, "kept");
  const std::vector<Line> few = lines(300);
  // Cut inside the last line's points.
  const std::string full = drawing(records(lines(60)));
  const std::string cut = full.substr(0, full.rfind("\n21\n") + 4);

  struct Case {
    const char* name;
    std::string image;
    bool leftInFile;
  };
  const Case table[] = {
      {"lines: owners to set, layers to add, both spaces", drawing(records(many)), true},
      {"lines and a light polyline with extended data", drawing(records(few) + lwpolyline), true},
      {"a text among the lines (its style is checked)", drawing(records(few) + text + records(lines(3))), false},
      {"a text after the lines", drawing(records(few) + text), false},
      {"an entity's handle is a layer's", drawing(records(sharing)), false},
      {"two entities with one handle", drawing(records(twice)), false},
      {"a second ENTITIES section",
       drawing(records(lines(20)), "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
                                       lineRecord({0x900, 0x1F, "0", false, 1, 2, 3, 4}) + "0\nENDSEC\n"),
       false},
      {"the section never ends", drawing(records(lines(30)), "0\nSECTION\n2\nOBJECTS\n0\nENDSEC\n"), false},
      {"the file ends inside an entity", cut, false},
  };
  for (const Case& c : table) {
    Copy whole = convert(c.image, false);
    Copy left = convert(c.image, true);
    ASSERT_FALSE(whole.text.empty()) << c.name;
    EXPECT_FALSE(whole.streamed) << c.name;
    EXPECT_EQ(left.streamed, c.leftInFile) << c.name;
    // Compared whole, and shown where they part (the copies are too long to be printed).
    size_t part = 0;
    while (part < left.text.size() && part < whole.text.size() && left.text[part] == whole.text[part]) ++part;
    EXPECT_TRUE(left.text == whole.text) << c.name << ": they part at byte " << part << ": \""
                                         << left.text.substr(part > 40 ? part - 40 : 0, 80) << "\" against \""
                                         << whole.text.substr(part > 40 ? part - 40 : 0, 80) << "\"";
    expectSameRepairs(left.report.audit, whole.report.audit, c.name);
    EXPECT_EQ(left.report.downgrade.stringsConverted, whole.report.downgrade.stringsConverted) << c.name;
  }
}

// The extents the header gets from lines left in the file are the box of their points, computed
// here from the lines made.
TEST(KitStreamedEntities, ExtentsAreTheBoxOfTheLinesLeftInTheFile) {
  const std::vector<Line> ls = lines(2000);
  Copy left = convert(drawing(records(ls)), true);
  ASSERT_TRUE(left.streamed);
  double lo[2][2] = {{HUGE_VAL, HUGE_VAL}, {HUGE_VAL, HUGE_VAL}};
  double hi[2][2] = {{-HUGE_VAL, -HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL}};
  for (const Line& l : ls) {
    int s = l.paper ? 1 : 0;
    // The fixture writes six decimals, as std::to_string does.
    for (double x : {std::stod(std::to_string(l.x0)), std::stod(std::to_string(l.x1))}) {
      lo[s][0] = std::min(lo[s][0], x);
      hi[s][0] = std::max(hi[s][0], x);
    }
    for (double y : {std::stod(std::to_string(l.y0)), std::stod(std::to_string(l.y1))}) {
      lo[s][1] = std::min(lo[s][1], y);
      hi[s][1] = std::max(hi[s][1], y);
    }
  }
  EXPECT_EQ(headerValue(left.text, "$EXTMIN", 10), lo[0][0]);
  EXPECT_EQ(headerValue(left.text, "$EXTMIN", 20), lo[0][1]);
  EXPECT_EQ(headerValue(left.text, "$EXTMAX", 10), hi[0][0]);
  EXPECT_EQ(headerValue(left.text, "$EXTMAX", 20), hi[0][1]);
  EXPECT_EQ(headerValue(left.text, "$PEXTMIN", 10), lo[1][0]);
  EXPECT_EQ(headerValue(left.text, "$PEXTMAX", 20), hi[1][1]);
}

// Drawings mended at random in their groups and values (owners, handles, layers, groups of
// applications, section marks, cuts): whether their entities stay in the file or not, the copy
// and the repairs are those of the whole drawing, or both reads fail alike.
TEST(KitStreamedEntities, DamagedDrawingsGiveTheCopyOfTheWholeDrawing) {
  std::string base = drawing(records(lines(120)));
  std::vector<std::string> rows;
  for (size_t at = 0; at < base.size();) {
    size_t nl = base.find('\n', at);
    rows.push_back(base.substr(at, nl - at));
    at = nl + 1;
  }
  const char* const codes[] = {"0",   "5",   "6",   "7",    "8",    "67", "100", "102",
                               "330", "340", "360", "1001", "1000", "2",  "999"};
  const char* const values[] = {"0",       "1",      "1F",    "20",    "55",
                                "11",      "10A",    "LINE",  "TEXT",  "ENDSEC",
                                "SECTION", "EOF",    "WALLS", "new",   "{ACAD_REACTORS",
                                "}",       "x\xE9",  "-1",    "1e300", "ENTITIES",
                                "CIRCLE",  "INSERT", "ACAD"};
  XorShift64 rng(0x5EED);
  size_t streamed = 0, kept = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> r = rows;
    const int changes = 1 + int(rng() % 4);
    for (int k = 0; k < changes; ++k) {
      size_t at = size_t(rng() % r.size());
      if (at % 2 == 0)
        r[at] = codes[rng() % (sizeof codes / sizeof *codes)];
      else
        r[at] = values[rng() % (sizeof values / sizeof *values)];
    }
    std::string image;
    for (const std::string& row : r) image += row + "\n";
    if (rng() % 8 == 0) image.resize(size_t(rng() % image.size()));
    std::string whole, left;
    rvx::dwgkit::KitReport a, b;
    bool wholeFailed = false, leftFailed = false, leftInFile = false;
    try {
      Copy c = convert(image, false);
      whole = c.text;
      a = c.report;
    } catch (const std::exception&) {
      wholeFailed = true;
    }
    try {
      Copy c = convert(image, true);
      left = c.text;
      b = c.report;
      leftInFile = c.streamed;
    } catch (const std::exception&) {
      leftFailed = true;
    }
    const std::string name = "round " + std::to_string(round);
    EXPECT_EQ(leftFailed, wholeFailed) << name;
    EXPECT_TRUE(left == whole) << name;
    expectSameRepairs(b.audit, a.audit, name.c_str());
    (leftInFile ? streamed : kept) += 1;
  }
  // Both kinds of drawings were met.
  EXPECT_GT(streamed, 20u);
  EXPECT_GT(kept, 20u);
}

// Entities that are not, when read again, those read the first time stop the copy with an error.
TEST(KitStreamedEntities, EntitiesChangedInTheFileStopTheCopy) {
  const std::vector<Line> ls = lines(3000);
  std::string image = drawing(records(ls));
  std::vector<Line> moved = ls;
  moved[2500].x0 += 1;
  std::string changed = drawing(records(moved));
  EXPECT_THROW(convert(image, true, &changed), std::exception);
  std::string cut = drawing(records(std::vector<Line>(ls.begin(), ls.begin() + 2000)));
  EXPECT_THROW(convert(image, true, &cut), std::exception);
}
