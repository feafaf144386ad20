/*
 * Hands out new handles from the drawing's seed and puts entity, table and object records into
 * their default state by clearing them and then setting the fields whose default is not zero. For
 * entities and objects the caller sets the kind in the header first, since it picks the layout and
 * the values. Default references are looked up in the drawing as it stands at the call, so a
 * lookup in a table that is still empty leaves the null handle. A dimension style can also be
 * overlaid with the drawing's header variables.
 */
#include "engine/core/handles_defaults.h"

#include <cstring>

#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"

double gReaderElevation = 0.0;

namespace {

constexpr double TWO_PI = 6.283185307179586;

void set3(double* p, double x, double y, double z) {
  p[0] = x;
  p[1] = y;
  p[2] = z;
}

// The handle of the first record of a table (zero when empty); records begin with the owner,
// so the handle is read at its offset.
DbHandle firstHandle(DbList* list, size_t handleOffset) {
  DbHandle h{};
  DbListLink* node = dbListFirst(list);
  // The record lies directly behind its list link, so the link size is added before the offset of
  // the handle within the record.
  if (node) hostMemCopy(h.b, reinterpret_cast<uint8_t*>(node) + DB_LIST_LINK_SIZE + handleOffset, 8);
  return h;
}

// Walks the object list from its start, because it mixes objects of different kinds, and stops at
// the first multiline style. The object header and the link are copied out of each node before
// use. Without such a style the result is the null handle.
DbHandle firstMlineStyle(DrawingDb* db) {
  DbHandle h{};
  for (DbListLink* node = dbListFirst(db->objects); node;) {
    ObjectHeader oh;
    hostMemCopy(&oh, reinterpret_cast<uint8_t*>(node) + DB_LIST_LINK_SIZE, sizeof oh);
    if (oh.kind == OBJ_MLINESTYLE) return oh.handle;
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    node = link.next;
  }
  return h;
}

}  // namespace

int16_t dbNextHandle(DrawingDb* db, DbHandle* handle) {
  // A seed of eight FF bytes marks the end and is itself never handed out. The test comes before
  // the copy and the increment, so the seed cannot wrap round to handles already in use.
  bool exhausted = true;
  for (uint8_t b : db->handleSeed.b)
    if (b != 0xFF) exhausted = false;
  if (exhausted) {
    std::memset(handle->b, 0, 8);
    return 0;
  }
  *handle = db->handleSeed;
  dbHandleIncrement(db->handleSeed);
  return 1;
}

// The seed is held twice, in the drawing and in its header variables, and both are set here. The
// header variables may be absent. dbNextHandle advances only the drawing's own copy.
void dbSetHandleSeed(DrawingDb* db, const DbHandle* handle) {
  db->handleSeed = *handle;
  if (db->headerVars) db->headerVars->HANDSEED = *handle;
}

// Shared by TEXT, ATTDEF and ATTRIB, which embed the same placement block. Height and width factor
// must not stay zero, and the style is the first one in the style table.
void dbInitTextFields(DrawingDb* db, TextPlacement* f) {
  std::memset(f, 0, sizeof *f);
  f->height = 1.0;
  f->widthFactor = 1.0;
  f->style = firstHandle(db->styles, offsetof(StyleRecord, handle));
}

void dbInitViewportRecord(EntViewport* v) {
  std::memset(v, 0, sizeof *v);
  v->field1 = 1;
  v->field2 = -1;
  set3(v->ucsXAxis, 1, 0, 0);
  set3(v->ucsYAxis, 0, 1, 0);
  v->snapSpacing[0] = v->snapSpacing[1] = 0.5;
  v->gridSpacing[0] = v->gridSpacing[1] = 0.5;
  v->lens = 50.0;
  v->circleSides = 100;
  v->statusFlags = 32800;
  v->ucsIcon = 1;
}

namespace {

// The one is widened to 64 bits before the shift, so kinds above 31 get a bit of their own. The
// kind must lie in 0 to 63.
constexpr uint64_t kindBit(int16_t kind) { return uint64_t(1) << kind; }
// The kinds of fixed layout below the class kinds.
constexpr uint64_t kFixedLayoutKinds = kindBit(ENT_LINE) | kindBit(ENT_3DLINE) | kindBit(ENT_RAY) | kindBit(ENT_XLINE) |
                                       kindBit(ENT_POINT) | kindBit(ENT_CIRCLE) | kindBit(ENT_ARC) |
                                       kindBit(ENT_ELLIPSE) | kindBit(ENT_TRACE) | kindBit(ENT_SOLID) |
                                       kindBit(ENT_INSERT) | kindBit(ENT_POLYLINE) | kindBit(ENT_VERTEX) |
                                       kindBit(ENT_3DFACE) | kindBit(ENT_ENDBLK) | kindBit(ENT_SEQEND);

// The bytes of the record that an entity of a kind of fixed layout uses (what it stores), and of
// a text the part before its characters and the first of them; the whole record for every other
// kind.
size_t ownBytes(const DrawingDb* db, int16_t kind) {
  // The range test must come first, since shifting a 64-bit value by a negative count or by 64 and
  // more is undefined, and class kinds are not limited to that range.
  if (kind > 0 && kind < 64 && (kFixedLayoutKinds >> kind & 1)) return size_t(dbEntityFixedSize(db, kind));
  // A text is stored up to its terminator: past the first byte of the text nothing counts.
  if (kind == ENT_TEXT || kind == ENT_MTEXT) return size_t(dbEntityFixedSize(db, kind)) + 1;
  // Class kinds are numbered per drawing, so they are compared with the drawing's own table at run
  // time. Only these two have a size of their own here; other classes fall through to the whole
  // record.
  if (kind >= ENT_FIRST_CLASS_KIND) {
    auto k = static_cast<uint16_t>(kind);
    if (k == db->classKinds[DB_CLASS_LWPOLYLINE]) return sizeof(EntLwPolyline);
    if (k == db->classKinds[DB_CLASS_HATCH]) return sizeof(EntHatch);
  }
  return sizeof(EntityRecord);
}

void initEntity(DrawingDb* db, EntityHeader* h, EntityRecord* r, bool whole);

}  // namespace

void dbInitEntityRecord(DrawingDb* db, EntityHeader* h, EntityRecord* r) { initEntity(db, h, r, true); }

void dbInitEntityFields(DrawingDb* db, EntityHeader* h, EntityRecord* r) { initEntity(db, h, r, false); }

namespace {

// Reads nothing from the header but the kind, and overwrites all the rest. The record may be null
// when only the header is wanted. With whole false, just the bytes given by ownBytes are cleared,
// and what lies beyond them keeps its old content.
void initEntity(DrawingDb* db, EntityHeader* h, EntityRecord* r, bool whole) {
  // Saved across the memset, which would otherwise wipe the one value the caller supplied.
  int16_t kind = h->kind;
  std::memset(h, 0, sizeof *h);
  h->kind = kind;
  h->colour = 256;
  set3(h->extrusion, 0, 0, 1);
  h->ltscale = 1.0;
  h->lineweight = -1;
  h->layer = firstHandle(db->layers, offsetof(LayerRecord, handle));
  h->linetype = db->byLayerLinetype;
  // Done before the null test, so a call for the header alone resets the elevation too.
  gReaderElevation = 0.0;
  if (!r) return;

  // The cases below set only values that differ from zero and rely on this clearing. When a field
  // is added to a kind of fixed layout, it must lie within the size ownBytes reports, or it is
  // left uncleared for dbInitEntityFields.
  std::memset(r, 0, whole ? sizeof *r : ownBytes(db, kind));
  switch (kind) {
    case ENT_CIRCLE:
      r->circle.radius = 1.0;
      break;
    case ENT_ARC:
      r->arc.radius = 1.0;
      // The start angle stays at zero from the clearing, so the default arc is a full turn. The
      // ellipse below works the same way.
      r->arc.endAngle = TWO_PI;
      break;
    case ENT_SHAPE:
      r->shape.size = 1.0;
      r->shape.widthFactor = 1.0;
      break;
    case ENT_ELLIPSE:
      r->ellipse.ratio = 1.0;
      r->ellipse.endParam = TWO_PI;
      break;
    case ENT_SPLINE:
      r->spline.degree = 3;
      r->spline.knotTolerance = r->spline.controlTolerance = r->spline.fitTolerance = 1e-6;
      break;
    case ENT_TEXT:
      dbInitTextFields(db, &r->text.place);
      break;
    case ENT_TRACE:
    case ENT_SOLID:
      // Corner 0 stays at the origin, which gives a unit square. The corners do not run round its
      // outline: 0 and 1 form the left side, 2 and 3 the right one.
      set3(r->quad.corner[1], 0, 1, 0);
      set3(r->quad.corner[2], 1, 0, 0);
      set3(r->quad.corner[3], 1, 1, 0);
      break;
    case ENT_INSERT:
      // A zero scale would flatten the inserted block to a point, and a zero row or column count
      // would mean no copies.
      set3(r->insert.scale, 1, 1, 1);
      r->insert.rows = r->insert.columns = 1;
      break;
    case ENT_ATTDEF:
      dbInitTextFields(db, &r->attdef.place);
      break;
    case ENT_ATTRIB:
      dbInitTextFields(db, &r->attrib.place);
      break;
    case ENT_DIMENSION:
      r->dimension.attachment = 5;
      r->dimension.lineSpacingStyle = 1;
      r->dimension.lineSpacingFactor = 1.0;
      break;
    case ENT_VIEWPORT:
      dbInitViewportRecord(&r->viewport);
      break;
    case ENT_RAY:
    case ENT_XLINE:
      // Rays and xlines use the line layout, but need a vector that is not zero here. A plain line
      // has no case and keeps zeros.
      set3(r->line.p11, 1, 0, 0);
      break;
    case ENT_MTEXT:
      set3(r->mtext.xAxis, 1, 0, 0);
      r->mtext.attachment = 1;
      r->mtext.direction = 1;
      r->mtext.style = firstHandle(db->styles, offsetof(StyleRecord, handle));
      r->mtext.lineSpacingStyle = 1;
      r->mtext.lineSpacingFactor = 1.0;
      break;
    case ENT_LEADER:
      r->leader.arrowhead = 1;
      r->leader.hookDirection = 1;
      r->leader.colour = 256;
      set3(r->leader.horizDirection, 1, 0, 0);
      r->leader.dimStyle = firstHandle(db->dimStyles, offsetof(DimStyleRecord, handle));
      break;
    case ENT_TOLERANCE:
      set3(r->tolerance.direction, 1, 0, 0);
      r->tolerance.dimStyle = firstHandle(db->dimStyles, offsetof(DimStyleRecord, handle));
      break;
    case ENT_MLINE:
      r->mline.scale = 1.0;
      r->mline.style = firstMlineStyle(db);
      break;
    default: {
      // Class kinds cannot be case labels because their numbers come from the drawing, hence the
      // chain of comparisons. Built-in kinds without a case above leave here with a cleared
      // record.
      if (kind < ENT_FIRST_CLASS_KIND) break;
      auto k = static_cast<uint16_t>(kind);
      const uint16_t* c = db->classKinds;
      if (k == c[DB_CLASS_OLE2FRAME]) {
        r->ole.flag = 1;
      } else if (k == c[DB_CLASS_HATCH]) {
        r->hatch.solidFill = 1;
      } else if (k == c[DB_CLASS_IMAGE] || k == c[DB_CLASS_WIPEOUT]) {
        r->image.size[0] = r->image.size[1] = 1.0;
      } else if (k == c[DB_CLASS_RTEXT]) {
        r->rtext.height = 0.2;
      } else if (k == c[DB_CLASS_ARCALIGNEDTEXT]) {
        r->arcText.widthFactor = 1.0;
        r->arcText.charSpacing = 1.0;
        r->arcText.height = 0.2;
        r->arcText.colour = 256;
        r->arcText.flags = 1;
      }
      break;
    }
  }
}

}  // namespace

void tblInitLayer(DrawingDb* db, LayerRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->field16 = -1;
  r->colour = 7;
  r->linetype = firstHandle(db->linetypes, offsetof(LinetypeRecord, handle));
  r->linetypeDb = db;
  r->secondDb = db;
  r->plotFlag = 1;
  r->lineweight = -3;
  // The plot style is the entry named exactly "Normal", in this case, in the plot style
  // dictionary. If the dictionary does not open or has no such entry, the handle stays null from
  // the clearing.
  DictIterator it{};
  it.db = db;
  if (xdDictOpen("ACAD_PLOTSTYLENAME", &it) > 0) {
    do {
      if (std::strcmp(xdDictIterName(&it), "Normal") == 0) {
        r->plotStyle = *xdDictIterHandle(&it);
        break;
      }
    } while (xdDictIterNext(&it));
  }
  // Reached on each path, whether the dictionary failed to open, the entry was found or the
  // entries ran out.
  xdDictIterClose(&it);
}

void tblInitLinetype(LinetypeRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->field16 = -1;
  r->alignment = 'A';
  r->flags = 64;
}

void tblInitStyle(StyleRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->field16 = -1;
  r->widthFactor = 1.0;
}

void tblInitView(ViewTableRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->field16 = -1;
  r->height = 1.0;
  r->width = 1.0;
  set3(r->direction, 0, 0, 1);
  r->lens = 50.0;
  set3(r->ucsXAxis, 1, 0, 0);
  set3(r->ucsYAxis, 0, 1, 0);
}

void tblInitVport(VportRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->field16 = -1;
  r->upperRight[0] = r->upperRight[1] = 1.0;
  // With aspect taken as width over height, the view is 18.04 high and 18.04 * 0.688564 = 12.42
  // wide. Half of each is 9.02 and 6.21, so this centre puts the lower left corner of the view at
  // about the origin.
  r->viewCenter[0] = 6.21;
  r->viewCenter[1] = 9.02;
  r->height = 18.04;
  r->aspect = 0.688564;
  r->snapSpacing[0] = r->snapSpacing[1] = 1.0;
  set3(r->direction, 0, 0, 1);
  r->lens = 50.0;
  r->circleSides = 100;
  r->fastZoom = 1;
  r->ucsIcon = 1;
  set3(r->ucsXAxis, 1, 0, 0);
  set3(r->ucsYAxis, 0, 1, 0);
}

void tblInitUcs(UcsRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->field16 = -1;
  set3(r->xAxis, 1, 0, 0);
  set3(r->yAxis, 0, 1, 0);
}

void tblInitAppId(AppIdRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->field16 = -1;
}

// Variables not set here stay zero, and the arrow block handles stay null. These values also
// remain in force when tblDimStyleFromHeader finds no header variables.
void tblInitDimStyle(DrawingDb* db, DimStyleRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->field16 = -1;
  r->DIMSCALE = 1.0;
  r->DIMASZ = 0.18;
  r->DIMEXO = 0.0625;
  r->DIMDLI = 0.38;
  r->DIMEXE = 0.18;
  r->DIMTXT = 0.18;
  r->DIMCEN = 0.09;
  r->DIMGAP = 0.09;
  r->DIMALTF = 25.4;
  r->DIMLFAC = 1.0;
  r->DIMTFAC = 1.0;
  r->DIMTIH = 1;
  r->DIMTOH = 1;
  r->DIMALTD = 2;
  r->DIMUNIT = 2;
  r->DIMDEC = 4;
  r->DIMTDEC = 4;
  r->DIMALTU = 2;
  r->DIMALTTD = 2;
  r->DIMDSEP = 46;
  r->DIMTOLJ = 1;
  r->DIMFIT = 3;
  r->DIMLWD = -2;
  r->DIMLWE = -2;
  r->DIMTXSTY = firstHandle(db->styles, offsetof(StyleRecord, handle));
}

void tblInitBlock(BlockHeader* r) {
  std::memset(r, 0, sizeof *r);
  r->secondFlag = -1;
}

// Starts from the plain defaults, so a field that is not copied below still has a defined value.
// It answers 1 with or without header variables.
int16_t tblDimStyleFromHeader(DrawingDb* db, DimStyleRecord* r) {
  tblInitDimStyle(db, r);
  const HeaderVars* hv = db->headerVars;
  if (!hv) return 1;
// Works only for variables with the same name in both structures. The cast converts to the type of
// the record's field where the two differ.
#define COPY(N) r->N = static_cast<decltype(r->N)>(hv->N)
  COPY(DIMALT);
  COPY(DIMALTD);
  COPY(DIMALTF);
  COPY(DIMASZ);
  COPY(DIMCEN);
  COPY(DIMCLRD);
  COPY(DIMCLRE);
  COPY(DIMCLRT);
  COPY(DIMDLE);
  COPY(DIMDLI);
  COPY(DIMEXE);
  COPY(DIMEXO);
  COPY(DIMGAP);
  COPY(DIMLFAC);
  COPY(DIMLIM);
  COPY(DIMRND);
  COPY(DIMSAH);
  COPY(DIMSCALE);
  COPY(DIMSE1);
  COPY(DIMSE2);
  COPY(DIMTFAC);
  COPY(DIMTIH);
  COPY(DIMTM);
  COPY(DIMTOH);
  COPY(DIMTOFL);
  COPY(DIMTOL);
  COPY(DIMTP);
  COPY(DIMTSZ);
  COPY(DIMTXT);
  COPY(DIMTVP);
  COPY(DIMSOXD);
  COPY(DIMTAD);
  COPY(DIMTIX);
  COPY(DIMZIN);
  COPY(DIMALTTD);
  COPY(DIMALTTZ);
  COPY(DIMALTU);
  COPY(DIMALTZ);
  COPY(DIMAUNIT);
  COPY(DIMDEC);
  COPY(DIMJUST);
  COPY(DIMSD1);
  COPY(DIMSD2);
  COPY(DIMTDEC);
  COPY(DIMTOLJ);
  COPY(DIMTZIN);
  COPY(DIMUPT);
#undef COPY
  // These two are held in the header under other names, so COPY cannot be used for them.
  r->DIMFIT = hv->DIMATFIT;
  r->DIMUNIT = hv->DIMLUNIT;
  // Copies as many bytes as the record's field holds, then forces the last one to zero so that a
  // text filling the field still ends.
  std::memcpy(r->DIMAPOST, hv->DIMAPOST, sizeof r->DIMAPOST);
  r->DIMAPOST[sizeof r->DIMAPOST - 1] = 0;
  std::memcpy(r->DIMPOST, hv->DIMPOST, sizeof r->DIMPOST);
  r->DIMPOST[sizeof r->DIMPOST - 1] = 0;
  // Blocks and the text style are taken over by handle, not by name. The last of these replaces
  // the first style that tblInitDimStyle chose.
  r->DIMBLK.handle = hv->DIMBLK_handle;
  r->DIMBLK1.handle = hv->DIMBLK1_handle;
  r->DIMBLK2.handle = hv->DIMBLK2_handle;
  r->DIMTXSTY = hv->DIMTXSTY_handle;
  return 1;
}

// The header is reset for every kind, but for the classes in the first switch the record is not
// touched, so its content is up to the caller.
int16_t dbInitObjectRecord(DrawingDb* db, ObjectHeader* h, ObjectRecord* r) {
  int16_t kind = h->kind;
  std::memset(h, 0, sizeof *h);
  h->kind = kind;
  ObjectClass cls = dbObjectClass(db, kind);
  switch (cls) {
    case OBJC_IMAGEDEF:
    case OBJC_IMAGEDEF_REACTOR:
    case OBJC_RASTERVARIABLES:
    case OBJC_SPATIAL_FILTER:
    case OBJC_PLACEHOLDER:
      return 1;  // left as the caller passed them
    default:
      break;
  }
  // Clears the size of this kind only, so bytes of the union beyond it keep their content.
  std::memset(r, 0, dbObjectRecordSize(db, kind));
  // Shared by plot settings that stand alone and those embedded in a layout. All three scale
  // values start at one, giving a scale of 1:1.
  auto initPlot = [](ObjPlotSettings& p) {
    std::memset(&p, 0, sizeof p);
    p.scaleNumerator = 1.0;
    p.scaleDenominator = 1.0;
    p.scaleFactor = 1.0;
  };
  switch (cls) {
    case OBJC_GROUP:
      r->group.selectable = 1;
      break;
    case OBJC_MLINESTYLE:
      r->mlineStyle.fillColour = 256;
      r->mlineStyle.startAngle = r->mlineStyle.endAngle = 1.5707963267948966;
      r->mlineStyle.elementCount = 2;
      break;
    case OBJC_LAYOUT:
      initPlot(r->layout.plot);
      break;
    case OBJC_PLOTSETTINGS:
      initPlot(r->plotSettings);
      break;
    case OBJC_WIPEOUTVARIABLES:
      r->small.frame = 1;
      break;
    default:
      break;
  }
  return 1;
}
