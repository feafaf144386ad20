/*
 * Builds a small drawing with known geometry and draws one of its layouts into text. The
 * constructor goes from what is referred to towards what refers to it: block B comes before its
 * inserts, and the layout objects come last and are linked both ways with their blocks.
 * drawLayout() selects a layout, sets the view, drops the display list and records the drawing.
 * When selecting or drawing fails, it returns a short failure text in place of the lines.
 */
#include "tests/support/road_fixture.h"

#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/recording_device.h"

namespace {

constexpr int16_t kLwPolylineKind = 500;
constexpr int16_t kLayoutKind = 501;

}  // namespace

template <class Fill>
DbHandle RoadFixture::add(DbList* list, int16_t kind, Fill fill, bool paper) {
  return b.addEntity(
      kind,
      [&](EntityHeader& h, EntityRecord& r) {
        // Set before fill runs, so a fill has to add to h.flags, not assign it.
        if (paper) h.flags |= ENT_FLAG_PAPER;
        fill(h, r);
      },
      list);
}

static void setLayout(DrawingBuilder& b, const DbHandle& block, const char* name, int16_t flags, DbHandle* out) {
  ObjectRecord r;
  // The cleared record also supplies the terminator that strncpy leaves out for a long name.
  std::memset(&r, 0, sizeof r);
  std::strncpy(r.layout.name, name, sizeof r.layout.name - 1);
  r.layout.plot.flags = flags;
  r.layout.plot.paperUnits = 1;
  r.layout.blockRecord = block;
  *out = b.addObject(DB_CLASS_LAYOUT, kLayoutKind, r);
  // The link back: the block's header is read, given the layout's handle and stored again, so its
  // other fields are kept.
  BlockHeader h;
  dbSeekBlock(b.db(), &block, &h);
  h.layout = *out;
  dbReplaceBlock(b.db(), &h);
}

RoadFixture::RoadFixture(bool viewportsFirst) {
  DrawingDb* db = b.db();
  // Ties the class to the kind number that the polyline below is added with.
  db->classKinds[DB_CLASS_LWPOLYLINE] = kLwPolylineKind;
  b.addActiveView(50, 50, 100, 1.0);

  // Block "B": a 5-unit line along x from its base point (1, 0).
  BlockHeader bh;
  tblInitBlock(&bh);
  std::strcpy(bh.name, "B");
  bh.handle = b.next();
  dbAddBlock(db, &bh);
  blockB = bh.handle;
  DbList* bl = bh.entities;
  add(bl, ENT_BLOCK, [&](EntityHeader&, EntityRecord& r) {
    r.block.base[0] = 1;
    std::strcpy(r.block.name, "B");
  });
  add(bl, ENT_LINE, [](EntityHeader&, EntityRecord& r) {
    r.line.p10[0] = 1;
    r.line.p11[0] = 6;
  });
  add(bl, ENT_ENDBLK, [](EntityHeader&, EntityRecord&) {});

  DbList* ms = db->modelSpaceEntities;
  add(ms, ENT_LINE, [](EntityHeader& h, EntityRecord& r) {
    h.colour = 1;
    r.line.p10[0] = 10, r.line.p10[1] = 10;
    r.line.p11[0] = 90, r.line.p11[1] = 10;
  });
  add(ms, ENT_LINE, [](EntityHeader& h, EntityRecord& r) {  // runs out of every view to the left
    h.colour = 4;
    r.line.p10[0] = -100, r.line.p10[1] = 50;
    r.line.p11[0] = 50, r.line.p11[1] = 50;
  });
  add(ms, ENT_CIRCLE, [](EntityHeader&, EntityRecord& r) {
    r.circle.center[0] = 50, r.circle.center[1] = 50;
    r.circle.radius = 20;
  });
  add(ms, ENT_ARC, [](EntityHeader& h, EntityRecord& r) {
    h.colour = 3;
    r.arc.center[0] = 50, r.arc.center[1] = 50;
    r.arc.radius = 30;
    r.arc.startAngle = 350 * M_PI / 180;  // ends at 10 degrees: through 0
    r.arc.endAngle = 10 * M_PI / 180;
  });
  add(ms, kLwPolylineKind, [&](EntityHeader&, EntityRecord& r) {
    EntLwPolyline& pl = r.lwpolyline;
    pl.vertexCount = 3;
    pl.flags = 0x200 | 0x10;  // closed, with bulges
    pl.vertices = blobCreate(256);
    BlobStream* s = blobOpenWrite(pl.vertices);
    // A bulge is the tangent of a quarter of the arc's angle, so 1 makes a half circle from (40,
    // 70) to (40, 90), radius 10, reaching x = 50.
    const double v[3][3] = {{20, 70, 0}, {40, 70, 1}, {40, 90, 0}};  // x, y, bulge
    for (const auto& p : v) {
      blobWritePoint2(s, p);
      blobWriteDouble(s, p[2]);
    }
    blobCloseWrite(s);
  });
  // The block's line, 5 long from its base point, is doubled and turned 90 degrees: it runs from
  // (70, 70) to (70, 80).
  add(ms, ENT_INSERT, [&](EntityHeader& h, EntityRecord& r) {
    h.colour = 5;
    r.insert.block = blockB;
    r.insert.p10[0] = 70, r.insert.p10[1] = 70;
    r.insert.scale[0] = r.insert.scale[1] = r.insert.scale[2] = 2;
    r.insert.rotation = M_PI / 2;
    r.insert.rows = r.insert.columns = 1;
  });
  // The copies start at x 80 and 88 and y 20 and 25, each 5 long.
  add(ms, ENT_INSERT, [&](EntityHeader&, EntityRecord& r) {  // MINSERT 2 x 2
    r.insert.block = blockB;
    r.insert.p10[0] = 80, r.insert.p10[1] = 20;
    r.insert.scale[0] = r.insert.scale[1] = r.insert.scale[2] = 1;
    r.insert.rows = r.insert.columns = 2;
    r.insert.rowSpacing = 5;
    r.insert.columnSpacing = 8;
  });

  // Layout1: the sheet 11 x 8.5, a 4 x 4 viewport at (5.5, 4.25) onto the model, a paper line.
  const double sheetCentre[2] = {5.5, 4.25};
  b.vars().PEXTMIN = {0, 0, 0};
  b.vars().PEXTMAX = {11, 8.5, 0};
  b.addViewport(1, sheetCentre, 11, 8.5, sheetCentre, 8.5);
  const double viewCentre[2] = {50, 50};
  // 4 sheet units for 100 model units give a scale of 0.04: model (10, 10) lands at (3.5 + 0.4,
  // 2.25 + 0.4), so at (3.9, 2.65) on the sheet.
  b.addViewport(2, sheetCentre, 4, 4, viewCentre, 100);
  add(
      db->paperSpaceEntities, ENT_LINE,
      [](EntityHeader& h, EntityRecord& r) {
        h.colour = 2;
        r.line.p10[0] = 1, r.line.p10[1] = 1;
        r.line.p11[0] = 10, r.line.p11[1] = 1;
      },
      true);

  setLayout(b, db->modelSpaceBlock, "Model", 0, &layoutModel);
  setLayout(b, db->paperSpaceBlock, "Layout1", viewportsFirst ? 0x200 | 0x80 | 0x20 : 0x80 | 0x20, &layoutPaper);
}

std::string drawLayout(DrawingDb* db, const DbHandle* layoutBlock, int tileMode) {
  db->headerVars->TILEMODE = int16_t(tileMode);
  SelectedLayout s = selectLayout(db, {0, 0, 1000, 800}, layoutBlock);
  if (!s.status) return "select failed";
  viewSetForDraw(db, &s.view, &s.rect, &s.rect);
  regenInvalidateDisplayList(db);
  RecordingDevice rec;
  rec.install();
  int16_t ok = regenDrawLayout(db);
  // rec is local, so it leaves the device table before the function returns, after a failed draw
  // too.
  rec.uninstall();
  return ok ? rec.text() : "draw failed";
}
