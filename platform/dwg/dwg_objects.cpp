// DWG R13-R2000: the field order of every object type, turned into the tags a DXF of the same
// drawing carries.
#include <cmath>
#include <cstring>

#include "platform/dwg/dwg_decoder.h"
#include "platform/dwg/dwg_out.h"

namespace rvx::dwg {

// Called here with a five-bit index cut from the layer flags, so the argument lies between 0 and
// 31.
int lineweightFromIndex(unsigned idx);

namespace {

struct V3 {
  double v[3] = {0, 0, 0};
  double operator[](int k) const { return v[k]; }
};

// Entity types by fixed number; class-based kinds map onto the same numbers.
int fixedTypeForClass(const std::string& dxf) {
  // Names are compared exactly, case included. The -1 at the end makes decodeSpecific keep the
  // object's own type number. Every number given here is above 71, so a class-based object can't
  // be taken for a control object or a table record.
  if (dxf == "LWPOLYLINE") return 77;
  if (dxf == "HATCH") return 78;
  if (dxf == "XRECORD") return 79;
  if (dxf == "ACDBPLACEHOLDER") return 80;
  if (dxf == "LAYOUT") return 82;
  return -1;
}

// The view that VIEW and VPORT records both store first: size, centre, target, direction,
// twist, lens, clip distances, mode bits (perspective, front clip, back clip, front clip not
// at the eye, from bit 3 down), render mode, and from R2007 a lighting block that is skipped.
struct ViewFields {
  double h = 0, w = 0, cx = 0, cy = 0;
  double target[3] = {}, dir[3] = {};
  double twist = 0, lens = 0, front = 0, back = 0;
  int mode = 0, render = 0;
};

// The fields sit back to back in a bit stream, so each must be read in this order, wanted or not.
// One wrong width would shift all that follows. The colour reader is passed in as a callable
// because this free function has no decoder to call; it runs only from R2007 on.
template <class SkipColour>
ViewFields readViewFields(BitReader& d, bool r2000, bool r2007, SkipColour skipColour) {
  ViewFields v;
  v.h = d.BD();
  v.w = d.BD();
  v.cx = d.RD();
  v.cy = d.RD();
  for (double& x : v.target) x = d.BD();
  for (double& x : v.dir) x = d.BD();
  v.twist = d.BD();
  v.lens = d.BD();
  v.front = d.BD();
  v.back = d.BD();
  // The first bit read becomes bit 3 and the last bit 0, so the sequence 1, 0, 0, 1 gives 8 + 1 =
  // 9. VIEW writes this value as it is, while VPORT rearranges it.
  for (int bit = 3; bit >= 0; --bit) v.mode |= int(d.B()) << bit;
  v.render = r2000 ? d.RC() : 0;
  if (r2007) {  // lighting: default lights, their type, brightness, contrast, ambient colour
    d.B();
    d.RC();
    d.BD();
    d.BD();
    skipColour();
  }
  return v;
}

}  // namespace

// Settles the type number first, then picks a reader: control objects, table records, page setups
// and layouts, entities, and last all other objects. False means that a count in the data can't be
// right; tags may already have been written to o by then.
bool DwgDecoder::decodeSpecific(ObjCtx& c, DwgObject& obj, TagOut& o, const DwgClass* cls) {
  int t = c.type;
  std::string_view dxfName;
  if (cls) {
    int f = fixedTypeForClass(cls->dxf);
    if (f > 0) t = f;
    dxfName = cls->dxf;
  }
  // Even numbers are tables and the odd number after each is its record type: 50 is the LAYER
  // table, 51 a layer. Even numbers with a null entry in the name list, such as 54, still have
  // their handles read but get Role::Skip and no tags.
  if (t >= 48 && t <= 70 && (t % 2 == 0 || t == 70)) {
    // Control objects.
    static const char* const names[] = {"BLOCK_RECORD", nullptr, "LAYER",    nullptr, "STYLE", nullptr,
                                        nullptr,        nullptr, "LTYPE",    nullptr, nullptr, nullptr,
                                        "VIEW",         nullptr, "UCS",      nullptr, "VPORT", nullptr,
                                        "APPID",        nullptr, "DIMSTYLE", nullptr, nullptr};
    const char* name = t == 70 ? nullptr : names[t - 48];
    int32_t n = c.d.BL();
    // A handle takes at least one byte, so a count larger than the bytes left in the handle stream
    // is corrupt. Checking before the loop keeps a bad count from running it up to two billion
    // times.
    if (n < 0 || uint64_t(n) > c.hs.remaining() / 8) return false;
    int extraHandles = 0;
    if (t == 68 && ver_ >= DwgVer::R2000) extraHandles = c.d.RC();
    obj.role = name ? Role::Control : Role::Skip;
    // The object's children are the half-open range listBegin to listEnd in the shared handle
    // pool. Nothing else may be pushed to the pool between these two assignments, or it would
    // count as a child.
    obj.listBegin = uint32_t(hpool_.size());
    for (int32_t k = 0; k < n; ++k) {
      uint64_t h = c.ref();
      // Null handles are read to keep the stream in step but not stored, so the range can be
      // shorter than n. Tag 70 below still gives n as stored.
      if (h) hpool_.push_back(h);
    }
    obj.listEnd = uint32_t(hpool_.size());
    // The block and linetype tables have two more handles after their list. They can be read only
    // once the whole list has been consumed.
    if (t == 48) {
      part(obj).extra = c.ref();
      part(obj).extra2 = c.ref();
    } else if (t == 56) {
      part(obj).extra = c.ref();
      part(obj).extra2 = c.ref();
    }
    for (int k = 0; k < extraHandles; ++k) c.ref();
    if (!name) return true;
    o.s(0, "TABLE");
    o.s(2, name);
    o.h(5, c.handle);
    o.h(330, 0);
    o.s(100, "AcDbSymbolTable");
    o.i16(70, n);
    return true;
  }
  // 55 and 59 must stay excluded: tableRecord looks up its names by number, and those two slots
  // hold null pointers. 71 is let through and skipped there.
  if (t >= 49 && t <= 71 && t % 2 == 1 && t != 55 && t != 59) return tableRecord(c, obj, o, t);
  // PLOTSETTINGS has no number in fixedTypeForClass, so it is recognised by its class name. It
  // shares the reader with LAYOUT, whose record starts with the same fields.
  if (!c.entity && (t == 82 || dxfName == "PLOTSETTINGS")) return plotObject(c, obj, o, t == 82);
  if (c.entity) return entity(c, obj, o, t, dxfName);
  return object(c, obj, o, t, dxfName);
}

// Page setups and layouts. The handle stream holds, in order: the plot view (2004 on), the visual
// style (2010 on), then the layout's block record, its last active viewport, the base and named
// UCS and its viewports (2004 on).
bool DwgDecoder::plotObject(ObjCtx& c, DwgObject& obj, TagOut& o, bool layout) {
  BitReader& d = c.d;
  const bool r2004 = ver_ >= DwgVer::R2004, r2007 = ver_ >= DwgVer::R2007;
  obj.role = Role::Object;
  std::string page, printer, paper, view, sheet;
  d.T(page);
  d.T(printer);
  int flags = d.BS();
  // Reads inside braces run strictly from left to right, which is what makes this form usable on a
  // stream. The same calls as arguments of a function would have no fixed order.
  double m[4] = {d.BD(), d.BD(), d.BD(), d.BD()};
  double pw = d.BD(), ph = d.BD();
  d.T(paper);
  double ox = d.BD(), oy = d.BD();
  int units = d.BS(), rot = d.BS(), ptype = d.BS();
  double w0x = d.BD(), w0y = d.BD(), w1x = d.BD(), w1y = d.BD();
  // The plot view is stored as a name before R2004 and as a handle from then on. Just one of view
  // and viewHandle can therefore be filled, and tag 6 is written from whichever it is.
  if (!r2004) d.T(view);
  double num = d.BD(), den = d.BD();
  d.T(sheet);
  int stdScale = d.BS();
  double factor = d.BD();
  double iox = d.BD(), ioy = d.BD();
  if (r2004) {
    d.BS();  // shade plot mode, resolution level, custom DPI
    d.BS();
    d.BS();
  }
  // Handles come from a stream of their own, so their order matters only among themselves. These
  // two must be taken before the layout handles further down.
  uint64_t viewHandle = r2004 ? c.ref() : 0;
  if (r2007) c.ref();  // visual style
  emitObjectHead(c, o, layout ? "LAYOUT" : "PLOTSETTINGS");
  o.s(100, "AcDbPlotSettings");
  o.s(1, page);
  o.s(2, printer);
  o.s(4, paper);
  if (viewHandle)
    o.name(6, viewHandle);
  else
    o.s(6, view);
  o.d(40, m[0]);
  o.d(41, m[1]);
  o.d(42, m[2]);
  o.d(43, m[3]);
  o.d(44, pw);
  o.d(45, ph);
  o.d(46, ox);
  o.d(47, oy);
  o.d(48, w0x);
  o.d(49, w0y);
  o.d(140, w1x);
  o.d(141, w1y);
  o.d(142, num);
  o.d(143, den);
  o.i16(70, flags);
  o.i16(72, units);
  o.i16(73, rot);
  o.i16(74, ptype);
  o.s(7, sheet);
  o.i16(75, stdScale);
  o.d(147, factor);
  o.d(148, iox);
  o.d(149, ioy);
  // A plain page setup ends here. A layout goes on reading from the same position, so all plot
  // fields above must have been consumed, including those that are not written out.
  if (!layout) return true;
  std::string name;
  d.T(name);
  int tab = d.BS(), lflags = d.BS();
  double a[3] = {d.BD(), d.BD(), d.BD()};
  double l0x = d.RD(), l0y = d.RD(), l1x = d.RD(), l1y = d.RD();
  double b3[3] = {d.BD(), d.BD(), d.BD()};
  double ux[3] = {d.BD(), d.BD(), d.BD()}, uy[3] = {d.BD(), d.BD(), d.BD()};
  double elev = d.BD();
  int ortho = d.BS();
  double e0[3] = {d.BD(), d.BD(), d.BD()}, e1[3] = {d.BD(), d.BD(), d.BD()};
  int32_t viewports = r2004 ? d.BL() : 0;
  uint64_t block = c.ref(), vp = c.ref(), base = c.ref(), named = c.ref();
  // The count comes from the data stream but is checked against the handle stream, where the
  // viewport handles lie. The handles are then read and dropped. On failure the plot settings tags
  // are already in o.
  if (viewports < 0 || uint64_t(viewports) > c.hs.remaining() / 8) return false;
  for (int32_t k = 0; k < viewports; ++k) c.ref();
  // Tags follow the DXF order, not the order of reading: the UCS origin in a was read before the
  // limits but is written after the elevation.
  o.s(100, "AcDbLayout");
  o.s(1, name);
  o.i16(70, lflags);
  o.i16(71, tab);
  o.pt2(10, l0x, l0y);
  o.pt2(11, l1x, l1y);
  o.pt(12, b3);
  o.pt(14, e0);
  o.pt(15, e1);
  o.d(146, elev);
  o.pt(13, a);
  o.pt(16, ux);
  o.pt(17, uy);
  o.i16(76, ortho);
  o.h(330, block);
  if (vp) o.h(331, vp);
  if (base) o.h(346, base);
  if (named) o.h(345, named);
  return true;
}

// Reads the part common to all table records (name, xref state, xref handle), stores the name,
// writes the head tags and then decodes the rest by type. Each case has to take its handles in
// stored order, since c.ref() just returns the next one.
bool DwgDecoder::tableRecord(ObjCtx& c, DwgObject& obj, TagOut& o, int t) {
  BitReader& d = c.d;
  const bool r2000 = ver_ >= DwgVer::R2000, r2004 = ver_ >= DwgVer::R2004;
  std::string name;
  d.T(name);
  bool referenced = false, xdep = false;
  if (ver_ >= DwgVer::R2007) {
    // Only the external reference index (plus one) is left; bit 0x100 taken as "dependent".
    xdep = (d.BS() & 0x100) != 0;
  } else {
    referenced = d.B();
    d.BS();  // external reference index
    xdep = d.B();
  }
  c.ref();  // xref block
  // DXF writers leave out the "referenced" bit; a flagged *ACTIVE viewport would not be found.
  int common = xdep ? 16 : 0;
  (void)referenced;
  // This exit comes before the name is pooled and before any tag is written, so a skipped record
  // leaves no trace in either.
  if (t == 71) {  // viewport entity header: not a DXF table
    obj.role = Role::Skip;
    return true;
  }
  obj.role = Role::Record;
  // The name is kept as offset and length, not as a pointer, because the pool grows and may move.
  // The offset has to be taken before the append.
  obj.nameOff = uint32_t(pool.size());
  obj.nameLen = uint32_t(name.size());
  pool += name;
  static const char* const recName[] = {"BLOCK_RECORD", "LAYER", "STYLE", nullptr, "LTYPE",   nullptr,
                                        "VIEW",         "UCS",   "VPORT", "APPID", "DIMSTYLE"};
  static const char* const subclass[] = {"AcDbBlockTableRecord",     "AcDbLayerTableRecord",
                                         "AcDbTextStyleTableRecord", nullptr,
                                         "AcDbLinetypeTableRecord",  nullptr,
                                         "AcDbViewTableRecord",      "AcDbUCSTableRecord",
                                         "AcDbViewportTableRecord",  "AcDbRegAppTableRecord",
                                         "AcDbDimStyleTableRecord"};
  // Record numbers are odd and start at 49, so halving the distance gives the slot: 51 gives 1
  // (LAYER) and 69 gives 10 (DIMSTYLE). Both name arrays must keep this same order.
  int ri = (t - 49) / 2;
  emitObjectHead(c, o, recName[ri]);
  o.s(100, "AcDbSymbolTableRecord");
  o.fixed(100, subclass[ri]);
  // Block names may still change (anonymous blocks are numbered once all are known).
  if (t == 49)
    o.name(2, c.handle, name);
  else
    o.s(2, name);
  switch (t) {
    case 49: {  // BLOCK_HEADER
      bool anon = d.B(), hasAtt = d.B(), isXref = d.B(), overlay = d.B();
      bool loaded = r2000 ? d.B() : false;
      int32_t owned = 0;
      // Only blocks that are neither xref nor overlay store the count. For the others owned stays
      // 0 and the handle loop below does nothing.
      if (r2004 && !isXref && !overlay) {
        owned = d.BL();
        if (owned < 0 || uint64_t(owned) > c.hs.remaining() / 8) return false;
      }
      double base[3] = {d.BD(), d.BD(), d.BD()};
      std::string path, desc;
      d.T(path);
      int inserts = 0;
      if (r2000) {
        // The number of inserts is stored as a run of non-zero bytes closed by a zero: 1, 1, 0
        // means two. Each stands for one handle to be read past later. The error test and the cap
        // end the loop if the closing zero never comes.
        for (int guard = 0; guard < 1 << 20; ++guard) {
          uint8_t b = d.RC();
          if (!b || d.error()) break;
          ++inserts;
        }
        d.T(desc);
        // Length in bytes of preview data that is skipped. Read as unsigned, a negative length
        // turns into a huge one that canRead refuses, and the 64-bit product can't overflow.
        // Positions count in bits, hence the factor 8.
        uint32_t pv = uint32_t(d.BL());
        if (!d.canRead(uint64_t(pv) * 8)) return false;
        d.setPos(d.pos() + uint64_t(pv) * 8);
      }
      if (ver_ >= DwgVer::R2007) {
        d.BS();  // insert units, explodable, scaling
        d.B();
        d.RC();
      }
      part(obj).blockEnt = c.ref();
      // From R2004 every owned entity has its own handle. Before that a block names just its first
      // and last entity, and an xref or overlay has neither. Taking the wrong branch would misread
      // the ENDBLK, insert and layout handles after it.
      if (r2004) {
        obj.listBegin = uint32_t(hpool_.size());
        for (int32_t k = 0; k < owned; ++k) hpool_.push_back(c.ref());
        obj.listEnd = uint32_t(hpool_.size());
      } else if (!isXref && !overlay) {
        part(obj).first = c.ref();
        part(obj).last = c.ref();
      }
      part(obj).endblkEnt = c.ref();
      for (int k = 0; k < inserts; ++k) c.ref();
      uint64_t layout = r2000 ? c.ref() : 0;
      part(obj).xref = isXref || overlay;
      if (layout) o.h(340, layout);
      // What the BLOCK entity carries from this record.
      part(obj).auxBegin = uint32_t(o.size());
      // An anonymous block with attributes gives 1 + 2 = 3, or 19 if it also depends on an xref.
      // The layout handle was written before auxBegin, so it stays outside the range kept for the
      // BLOCK entity.
      int flags = (anon ? 1 : 0) | (hasAtt ? 2 : 0) | (isXref ? 4 : 0) | (overlay ? 8 : 0) | (loaded ? 32 : 0) | common;
      o.i16(70, flags);
      o.pt(10, base);
      o.name(3, c.handle, name);
      o.s(1, path);
      if (!desc.empty()) o.s(4, desc);
      part(obj).auxEnd = uint32_t(o.size());
      return true;
    }
    case 51: {  // LAYER
      int flags = 0;
      bool off = false;
      int lw = -3;
      bool plot = true;
      if (!r2000) {
        bool frozen = d.B();
        off = d.B();
        bool frozenNew = d.B();
        bool locked = d.B();
        flags = (frozen ? 1 : 0) | (frozenNew ? 2 : 0) | (locked ? 4 : 0);
      } else {
        int f = d.BS();
        // From R2000 one number packs all states. With 0x79, bit 0 (frozen) and bit 3 (locked)
        // give flags 1 + 4 = 5, bit 1 is clear so the layer is on, bit 4 lets it plot, and bits 5
        // to 9 give lineweight index 3.
        flags = (f & 1 ? 1 : 0) | (f & 4 ? 2 : 0) | (f & 8 ? 4 : 0);
        off = f & 2;
        plot = f & 16;
        lw = lineweightFromIndex(unsigned((f & 0x3E0) >> 5));
      }
      int64_t trueColor = -1;
      int color = cmc(d, &trueColor);
      uint64_t ps = r2000 ? c.ref() : 0;
      if (ver_ >= DwgVer::R2007) c.ref();  // material
      uint64_t lt = c.ref();
      // DXF shows a layer that is off by a negative colour number, so 7 becomes -7. The test for a
      // positive number keeps a negative one from being flipped back to "on".
      if (off && color > 0) color = -color;
      o.i16(70, flags | common);
      o.i16(62, color);
      // The RGB beside the number, for a layer of a valid number.
      if (trueColor >= 0 && color != 0 && color > -256 && color < 256) o.i32(420, trueColor);
      o.name(6, lt, "CONTINUOUS");
      if (r2000) {
        if (!plot) o.b(290, false);
        o.i16(370, lw);
        o.h(390, ps);
      }
      return true;
    }
    case 53: {  // STYLE
      bool shape = d.B(), vertical = d.B();
      double h = d.BD(), w = d.BD(), obl = d.BD();
      int gen = d.RC();
      double last = d.BD();
      std::string font, big;
      d.T(font);
      d.T(big);
      o.i16(70, (shape ? 1 : 0) | (vertical ? 4 : 0) | common);
      o.d(40, h);
      o.d(41, w);
      // Angles go through deg() instead of d(), since DWG stores radians and DXF expects degrees.
      o.deg(50, obl);
      o.i16(71, gen);
      o.d(42, last);
      o.s(3, font);
      o.s(4, big);
      return true;
    }
    case 57: {  // LTYPE
      std::string desc;
      d.T(desc);
      double total = d.BD();
      int align = d.RC();
      // The dash count is a single byte, so at most 255 entries are allocated and no further check
      // is needed.
      int n = d.RC();
      struct Dash {
        double len, x, y, scale, rot;
        int shape, flags;
      };
      std::vector<Dash> dashes(static_cast<size_t>(n));
      for (Dash& e : dashes) {
        e.len = d.BD();
        e.shape = d.BS();
        e.x = d.RD();
        e.y = d.RD();
        e.scale = d.BD();
        e.rot = d.BD();
        e.flags = d.BS();
      }
      // The text area of the dashes that show text (every release read here stores it).
      // From 2007 on the area is there only when a dash shows text, and holds UTF-16.
      const bool wide = ver_ >= DwgVer::R2007;
      bool anyText = false;
      for (const Dash& e : dashes) anyText |= (e.flags & 2) != 0;
      // Zero-filled, so that where no text area is read every offset finds an empty string.
      uint8_t text[512] = {};
      if (!wide)
        d.bytes(text, 256);
      else if (anyText)
        d.bytes(text, 512);
      o.i16(70, common);
      o.s(3, desc);
      // 65 is the letter A, the alignment code DXF uses; a stored zero is replaced by it.
      o.i16(72, align ? align : 65);
      o.i16(73, n);
      o.d(40, total);
      // The style handles are read in this second pass, one per dash. The handle is taken even for
      // a plain dash, or the next dash would get the wrong style.
      for (const Dash& e : dashes) {
        uint64_t style = c.ref();
        o.d(49, e.len);
        o.i16(74, e.flags);
        if (e.flags & 6) {
          // For a text dash (bit 2) the shape field is an offset into the text area, not a shape
          // number, so tag 75 is written as 0.
          o.i16(75, (e.flags & 2) ? 0 : e.shape);
          o.h(340, style);
          o.d(46, e.scale);
          o.deg(50, e.rot);
          o.d(44, e.x);
          o.d(45, e.y);
          if (e.flags & 2) {
            // The cast turns a negative offset into a large one, -1 into 65535, which both range
            // checks below reject. Such a dash gets no tag 9.
            size_t at = size_t(uint16_t(e.shape));
            if (wide && at < 511) {
              std::string u8;
              // Characters are pairs of bytes, low byte first: 0x41, 0x00 is the letter A. The
              // loop ends at a zero pair, or before a pair that would run past the 512 bytes.
              for (size_t k = at; k + 1 < 512 && (text[k] | text[k + 1]); k += 2)
                BitReader::appendUtf8(u8, uint32_t(text[k] | text[k + 1] << 8));
              o.s(9, u8);
            } else if (!wide && at < 256) {
              size_t end = at;
              while (end < 256 && text[end]) ++end;
              o.s(9, std::string_view(reinterpret_cast<const char*>(text + at), end - at));
            }
          }
        }
      }
      return true;
    }
    case 61: {  // VIEW
      const bool r2007 = ver_ >= DwgVer::R2007;
      const ViewFields v = readViewFields(d, r2000, r2007, [&] { cmc(d); });
      bool pspace = d.B();
      o.i16(70, (pspace ? 1 : 0) | common);
      o.d(40, v.h);
      o.pt2(10, v.cx, v.cy);
      o.d(41, v.w);
      o.pt(11, v.dir);
      o.pt(12, v.target);
      o.d(42, v.lens);
      o.d(43, v.front);
      o.d(44, v.back);
      o.deg(50, v.twist);
      o.i16(71, v.mode);
      if (r2000) {
        o.i16(281, v.render);
        bool ucs = d.B();
        o.i16(72, ucs);
        double org[3] = {}, x[3] = {}, y[3] = {}, elev = 0;
        int ortho = 0;
        if (ucs) {
          // Inside these loops v is the coordinate being filled and hides the view fields of the
          // same name.
          for (double& v : org) v = d.BD();
          for (double& v : x) v = d.BD();
          for (double& v : y) v = d.BD();
          elev = d.BD();
          ortho = d.BS();
        }
        if (r2007) {
          // These are unused but come before the UCS handles in the stream. Without these reads,
          // base and named below would receive the background and visual style.
          d.B();                                // camera plottable
          for (int k = 0; k < 3; ++k) c.ref();  // background, visual style, sun
        }
        if (ucs) {
          o.pt(110, org);
          o.pt(111, x);
          o.pt(112, y);
          o.i16(79, ortho);
          o.d(146, elev);
          // VIEW stores the base UCS before the named one, while VPORT has them the other way
          // round. The two cases can't share this step as it stands.
          uint64_t base = c.ref(), named = c.ref();
          o.h(345, named);
          o.h(346, base);
        }
      }
      return true;
    }
    case 63: {  // UCS
      double org[3] = {d.BD(), d.BD(), d.BD()}, x[3] = {d.BD(), d.BD(), d.BD()}, y[3] = {d.BD(), d.BD(), d.BD()};
      o.i16(70, common);
      o.pt(10, org);
      o.pt(11, x);
      o.pt(12, y);
      if (r2000) {
        double elev = d.BD();
        int ortho = d.BS();
        int n = d.BS();
        o.i16(79, ortho);
        o.d(146, elev);
        // The count drives reads from the data stream, so a value outside 0 to 64 is refused
        // before the loop. Each entry becomes a pair of tags, 71 for the type and 13 for the
        // point.
        if (n < 0 || n > 64) return false;
        for (int k = 0; k < n; ++k) {
          int ty = d.BS();
          double p[3] = {d.BD(), d.BD(), d.BD()};
          o.i16(71, ty);
          o.pt(13, p);
        }
      }
      return true;
    }
    case 65: {  // VPORT
      const bool r2007 = ver_ >= DwgVer::R2007;
      const ViewFields v = readViewFields(d, r2000, r2007, [&] { cmc(d); });
      double llx = d.RD(), lly = d.RD(), urx = d.RD(), ury = d.RD();
      // UCS follow takes the value 8 in viewMode, so the stored bit 8 moves up to 16. A stored
      // mode of 9 with follow on gives 1 + 8 + 16 = 25.
      bool ucsFollow = d.B();
      int zoom = d.BS();
      bool fast = d.B();
      int icon = d.BB();
      bool grid = d.B();
      double gx = d.RD(), gy = d.RD();
      bool snap = d.B();
      bool snapStyle = d.B();
      int iso = d.BS();
      double snapRot = d.BD();
      double sbx = d.RD(), sby = d.RD(), ssx = d.RD(), ssy = d.RD();
      // View mode bits as DXF has them: perspective, front, back clip, UCS follow, front not at eye.
      int viewMode = (v.mode & 7) | (ucsFollow ? 8 : 0) | ((v.mode & 8) ? 16 : 0);
      o.i16(70, common);
      o.pt2(10, llx, lly);
      o.pt2(11, urx, ury);
      o.pt2(12, v.cx, v.cy);
      o.pt2(13, sbx, sby);
      o.pt2(14, ssx, ssy);
      o.pt2(15, gx, gy);
      o.pt(16, v.dir);
      o.pt(17, v.target);
      o.d(40, v.h);
      // Tag 41 is the width to height ratio, not the width; a height of zero gives 0 instead of a
      // division by zero.
      o.d(41, v.h != 0 ? v.w / v.h : 0);
      o.d(42, v.lens);
      o.d(43, v.front);
      o.d(44, v.back);
      o.deg(50, snapRot);
      o.deg(51, v.twist);
      o.i16(71, viewMode);
      o.i16(72, zoom);
      o.i16(73, fast);
      o.i16(74, icon);
      o.i16(75, snap);
      o.i16(76, grid);
      o.i16(77, snapStyle);
      o.i16(78, iso);
      if (r2000) {
        o.i16(281, v.render);
        bool atOrigin = d.B(), perVp = d.B();
        (void)atOrigin;
        double org[3] = {d.BD(), d.BD(), d.BD()}, x[3] = {d.BD(), d.BD(), d.BD()}, y[3] = {d.BD(), d.BD(), d.BD()};
        double elev = d.BD();
        int ortho = d.BS();
        o.i16(65, perVp);
        o.pt(110, org);
        o.pt(111, x);
        o.pt(112, y);
        o.i16(79, ortho);
        o.d(146, elev);
        if (r2007) {
          d.BS();  // grid flags, major grid lines
          d.BS();
          for (int k = 0; k < 3; ++k) c.ref();  // background, visual style, sun
        }
        uint64_t named = c.ref(), base = c.ref();
        if (named) o.h(345, named);
        if (base) o.h(346, base);
      }
      return true;
    }
    case 67:  // APPID
      o.i16(70, common);
      d.RC();
      return true;
    // R13 and R14 store the dimension variables in another order and with other widths than later
    // releases, so each has its own complete reader. Values are read in stored order into small
    // arrays, and parallel arrays of group codes say where each one goes.
    case 69: {  // DIMSTYLE
      o.i16(70, common);
      if (!r2000) {
        // Entry k is the group code for v[k], so v[6], the seventh bit read, is written as 170.
        // Changing the order of one array without the other would swap variables silently.
        const int b1[] = {71, 72, 73, 74, 75, 76, 170, 172, 173, 174, 175};
        int v[11];
        for (int& x : v) x = d.B();
        int altd = d.RC(), zin = d.RC();
        int sd1 = d.B(), sd2 = d.B();
        int tolj = d.RC(), just = d.RC(), fit = d.RC();
        int upt = d.B();
        int tzin = d.RC(), altz = d.RC(), alttz = d.RC(), tad = d.RC();
        int bs[6];
        for (int& x : bs) x = d.BS();
        double dd[17];
        for (double& x : dd) x = d.BD();
        std::string post, apost, blk, blk1, blk2;
        d.T(post);
        d.T(apost);
        d.T(blk);
        d.T(blk1);
        d.T(blk2);
        int clr[3] = {cmc(d), cmc(d), cmc(d)};
        d.B();
        uint64_t txsty = c.ref();
        o.s(3, post);
        o.s(4, apost);
        o.s(5, blk);
        o.s(6, blk1);
        o.s(7, blk2);
        const int dcodes[17] = {40, 41, 42, 43, 44, 45, 46, 47, 48, 140, 141, 142, 143, 144, 145, 146, 147};
        for (int k = 0; k < 17; ++k) o.d(dcodes[k], dd[k]);
        for (int k = 0; k < 11; ++k) o.i16(b1[k], v[k]);
        o.i16(77, tad);
        o.i16(78, zin);
        o.i16(171, altd);
        o.i16(176, clr[0]);
        o.i16(177, clr[1]);
        o.i16(178, clr[2]);
        // Stored order and code order differ here: the second number read goes to 275 and the
        // third to 271.
        const int scodes[6] = {270, 275, 271, 272, 273, 274};
        for (int k = 0; k < 6; ++k) o.i16(scodes[k], bs[k]);
        o.i16(280, just);
        o.i16(281, sd1);
        o.i16(282, sd2);
        o.i16(283, tolj);
        o.i16(284, tzin);
        o.i16(285, altz);
        o.i16(286, alttz);
        o.i16(287, fit);
        o.i16(288, upt);
        o.h(340, txsty);
        return true;
      }
      std::string post, apost;
      d.T(post);
      d.T(apost);
      double d1[9];
      for (double& x : d1) x = d.BD();
      // The variables of later releases are read past in the order the header holds them.
      const bool r2007 = ver_ >= DwgVer::R2007, r2010 = ver_ >= DwgVer::R2010;
      // None of these values is written, but their widths must match the release exactly, or every
      // variable after them is read from the wrong bit.
      if (r2007) {
        d.BD();  // DIMFXL
        d.BD();  // DIMJOGANG
        d.BS();  // DIMTFILL
        cmc(d);  // DIMTFILLCLR
      }
      int b6[6];
      for (int& x : b6) x = d.B();
      int tad = d.BS(), zin = d.BS(), azin = d.BS();
      if (r2007) d.BS();  // DIMARCSYM
      double d2[9];
      for (double& x : d2) x = d.BD();
      int alt = d.B();
      int altd = d.BS();
      int b4[4];
      for (int& x : b4) x = d.B();
      int clr[3] = {cmc(d), cmc(d), cmc(d)};
      int s11[11];
      for (int& x : s11) x = d.BS();
      int sd1 = d.B(), sd2 = d.B();
      int s4[4];
      for (int& x : s4) x = d.BS();
      int upt = d.B();
      int atfit = d.BS();
      if (r2007) d.B();  // DIMFXLON
      if (r2010) {
        std::string skip;
        d.B();      // DIMTXTDIRECTION
        d.BD();     // DIMALTMZF
        d.T(skip);  // DIMALTMZS
        d.BD();     // DIMMZF
        d.T(skip);  // DIMMZS
      }
      int lwd = d.BS(), lwe = d.BS();
      d.B();
      // All five handles are read before any is written. The text style tag is always written,
      // even when null, while the leader block and the three arrow blocks appear only when set.
      uint64_t txsty = c.ref(), ldr = c.ref(), blk = c.ref(), blk1 = c.ref(), blk2 = c.ref();
      if (r2007)
        for (int k = 0; k < 3; ++k) c.ref();  // DIMLTYPE, DIMLTEX1, DIMLTEX2
      o.s(3, post);
      o.s(4, apost);
      const int c1[9] = {40, 41, 42, 43, 44, 45, 46, 47, 48};
      for (int k = 0; k < 9; ++k) o.d(c1[k], d1[k]);
      const int c2[9] = {140, 141, 142, 143, 144, 145, 146, 147, 148};
      for (int k = 0; k < 9; ++k) o.d(c2[k], d2[k]);
      const int cb6[6] = {71, 72, 73, 74, 75, 76};
      for (int k = 0; k < 6; ++k) o.i16(cb6[k], b6[k]);
      o.i16(77, tad);
      o.i16(78, zin);
      o.i16(79, azin);
      o.i16(170, alt);
      o.i16(171, altd);
      const int cb4[4] = {172, 173, 174, 175};
      for (int k = 0; k < 4; ++k) o.i16(cb4[k], b4[k]);
      o.i16(176, clr[0]);
      o.i16(177, clr[1]);
      o.i16(178, clr[2]);
      // The first number goes to 179 and the rest to 271 up to 280; 270 is not used in this
      // layout, though the older one above writes it.
      const int cs11[11] = {179, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280};
      for (int k = 0; k < 11; ++k) o.i16(cs11[k], s11[k]);
      o.i16(281, sd1);
      o.i16(282, sd2);
      const int cs4[4] = {283, 284, 285, 286};
      for (int k = 0; k < 4; ++k) o.i16(cs4[k], s4[k]);
      o.i16(288, upt);
      o.i16(289, atfit);
      o.h(340, txsty);
      if (ldr) o.h(341, ldr);
      if (blk) o.h(342, blk);
      if (blk1) o.h(343, blk1);
      if (blk2) o.h(344, blk2);
      o.i16(371, lwd);
      o.i16(372, lwe);
      return true;
    }
    // Not reached with the numbers decodeSpecific passes on now, since each has its own case or,
    // like 71, has returned earlier. A new number also needs entries in both name arrays, which
    // are used before this switch.
    default:
      obj.role = Role::Skip;
      return true;
  }
}

}  // namespace rvx::dwg
