/*
 * Turns a drawing into indented text by walking its linked lists and copying or unpacking each
 * record before formatting it. dbDumpText builds one string in a fixed order: drawing line, header
 * variables, tables, blocks with their entities, objects, viewport list. The helpers append to
 * that string, and entity rows come from dbDumpEntityLine, which can also be called alone. A list
 * node is a DbListLink with the record bytes behind it, so the plain walks step over
 * DB_LIST_LINK_SIZE to reach the record and read the link for the next node. dbDumpToFile writes
 * the finished string to a stream.
 */
#include "engine/core/db_dump.h"

#include <cstdarg>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"

namespace {

// Formats into a fixed buffer and appends the result. One call adds at most 1199 characters;
// vsnprintf cuts what is longer and still terminates it, so long rows are better built from
// several calls.
void add(std::string& s, const char* fmt, ...) {
  char buf[1200];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  s += buf;
}

std::string H(const DbHandle& h) { return dbHandleText(h.b); }

// Formats the first n coordinates, with the comma put in front of every one but the first: {1,
// 2.5, 0} gives "(1,2.5,0)", and with n = 2 "(1,2)". The caller must pass at least n doubles.
std::string P(const double* p, int n = 3) {
  std::string s = "(";
  for (int i = 0; i < n; ++i) {
    char b[40];
    snprintf(b, sizeof b, i ? ",%.6g" : "%.6g", p[i]);
    s += b;
  }
  return s + ")";
}

// Stands in for binary data with its size, so the dump stays readable; a dash means there is no
// blob, which differs from one of 0 bytes.
std::string blobInfo(MemBlob* b) {
  if (!b) return "-";
  char buf[32];
  snprintf(buf, sizeof buf, "%d bytes", int(blobLength(b)));
  return buf;
}

// Calls dump with each record of a table's list in turn, copied out of its node.
template <class R, class F>
void eachRecord(DbList* list, F dump) {
  // R must be the type the list really stores, since its bytes are copied blindly from behind the
  // link. One buffer serves all nodes: dump may change it without touching the drawing, but must
  // not keep the pointer.
  R r;
  for (DbListLink* n = dbListFirst(list); n;) {
    hostMemCopy(&r, reinterpret_cast<uint8_t*>(n) + DB_LIST_LINK_SIZE, sizeof r);
    dump(&r);
    DbListLink l;
    hostMemCopy(&l, n, sizeof l);
    n = l.next;
  }
}

// Driven by headerVarTable: each entry gives a name, a type and a byte offset into HeaderVars, so
// a new variable of a known type needs no code here. Variables that are zero, empty or null are
// left out, which means a missing row reads as "not set or zero".
void dumpHeader(std::string& s, DrawingDb* db) {
  const HeaderVars* hv = db->headerVars;
  if (!hv) {
    s += "HEADER none\n";
    return;
  }
  s += "HEADER\n";
  int count = 0;
  const HeaderVarInfo* table = headerVarTable(&count);
  const auto* base = reinterpret_cast<const uint8_t*>(hv);
  for (int i = 0; i < count; ++i) {
    const HeaderVarInfo& v = table[i];
    const uint8_t* f = base + v.offset;
    switch (v.type) {
      case HeaderVarType::I16:
      case HeaderVarType::CODEPAGE: {
        int16_t x;
        // Values are copied out with memcpy because an offset into raw bytes promises no alignment
        // for the type read.
        std::memcpy(&x, f, 2);
        if (x) add(s, "  $%s = %d\n", v.name, x);
        break;
      }
      case HeaderVarType::BYTE:
        if (*f) add(s, "  $%s = %d\n", v.name, *f);
        break;
      case HeaderVarType::F64: {
        double x;
        std::memcpy(&x, f, 8);
        if (x != 0.0) add(s, "  $%s = %.6g\n", v.name, x);
        break;
      }
      case HeaderVarType::PT2:
      case HeaderVarType::PT3: {
        double p[3] = {0, 0, 0};
        // A 2D point fills only p[0] and p[1]; p[2] keeps its zero, so the same test for "all
        // zero" serves both types.
        int n = v.type == HeaderVarType::PT2 ? 2 : 3;
        std::memcpy(p, f, 8 * size_t(n));
        if (p[0] != 0.0 || p[1] != 0.0 || p[2] != 0.0) add(s, "  $%s = %s\n", v.name, P(p, n).c_str());
        break;
      }
      case HeaderVarType::HANDLE: {
        DbHandle h;
        std::memcpy(h.b, f, 8);
        if (!dbHandleIsNull(h)) add(s, "  $%s = %s\n", v.name, H(h).c_str());
        break;
      }
      case HeaderVarType::DATE: {
        // Two 32-bit integers, printed as they are on either side of a dot without padding: 12 and
        // 5 give 12.5. Either one being non-zero is enough to show the variable.
        int32_t d[2];
        std::memcpy(d, f, 8);
        if (d[0] || d[1]) add(s, "  $%s = %d.%d\n", v.name, d[0], d[1]);
        break;
      }
      case HeaderVarType::TEXT:
      case HeaderVarType::BLOCK:
      case HeaderVarType::NAME: {
        // The length is capped at 511, so text without a terminator within that reach still ends
        // there.
        std::string text(reinterpret_cast<const char*>(f), strnlen(reinterpret_cast<const char*>(f), 511));
        DbHandle h{};
        // BLOCK and NAME variables pair the text with a handle stored at a second offset; TEXT has
        // none, so handleOffset is not used for it. The row appears when either half is set, which
        // keeps a handle with an empty name visible.
        if (v.type != HeaderVarType::TEXT) std::memcpy(h.b, base + v.handleOffset, 8);
        if (!text.empty() || !dbHandleIsNull(h)) {
          add(s, "  $%s = \"%s\"", v.name, text.c_str());
          if (!dbHandleIsNull(h)) add(s, " -> %s", H(h).c_str());
          s += "\n";
        }
        break;
      }
    }
  }
}

// Prints one row per item until xdReadItem finds no more. The group code decides which member of
// the item's value union is valid, so each case may read only its own member. Null xdata adds
// nothing.
void dumpXdata(std::string& s, MemBlob* xdata, const char* indent) {
  if (!xdata) return;
  BlobStream* st = blobOpenRead(xdata);
  if (!st) return;
  XdataItem item;
  XdataItem* it = &item;
  while (xdReadItem(st, it)) {
    add(s, "%sxdata %d ", indent, it->code);
    switch (it->code) {
      case 1000:
        add(s, "\"%s\"", it->v.text);
        break;
      case 1001:
      // Codes 1001, 1003 and 1005 all carry a handle in this database, so the row shows the handle
      // and not a name.
      case 1003:
      case 1005:
        s += H(it->v.handle);
        break;
      case 1002:
        add(s, "%c", it->v.control);
        break;
      case 1004:
        add(s, "%d bytes", it->length);
        break;
      case 1070:
        add(s, "%d", it->v.i16);
        break;
      case 1071:
        add(s, "%d", it->v.i32);
        break;
      default:
        // Codes 1010 to 1013 hold points; whatever the cases above did not take prints as a real.
        if (it->code >= 1010 && it->code <= 1013)
          s += P(it->v.point);
        else
          add(s, "%.6g", it->v.real);
        break;
    }
    s += "\n";
  }
  blobClose(st);
}

// Writes each table as a count line followed by its rows in list order. Rows refer to other
// records by handle, not by name, so a reference can be looked up elsewhere in the dump even when
// names repeat.
void dumpTables(std::string& s, DrawingDb* db) {
  add(s, "LAYER %d\n", tblCountLayers(db));
  eachRecord<LayerRecord>(db->layers, [&](LayerRecord* r) {
    add(s, "  %s \"%s\" colour=%d flags=%d ltype=%s lw=%d plot=%d pstyle=%s\n", H(r->handle).c_str(), r->name,
        r->colour, r->flags, H(r->linetype).c_str(), r->lineweight, r->plotFlag, H(r->plotStyle).c_str());
    dumpXdata(s, r->xdata, "    ");
  });
  add(s, "LTYPE %d\n", tblCountLinetypes(db));
  eachRecord<LinetypeRecord>(db->linetypes, [&](LinetypeRecord* r) {
    add(s, "  %s \"%s\" dashes=%d length=%.6g flags=%d\n", H(r->handle).c_str(), r->name, r->dashCount,
        r->patternLength, r->flags);
    // The row above shows the stored count as it is, while this loop also stops at
    // LTYPE_MAX_ELEMENTS, so a larger count does not read past the elements.
    for (int i = 0; i < r->dashCount && i < LTYPE_MAX_ELEMENTS; ++i)
      add(s, "    dash %.6g flags=%d\n", r->elements[i].length, r->elements[i].flags);
  });
  add(s, "STYLE %d\n", tblCountStyles(db));
  eachRecord<StyleRecord>(db->styles, [&](StyleRecord* r) {
    add(s, "  %s \"%s\" font=\"%s\" bigfont=\"%s\" height=%.6g width=%.6g flags=%d\n", H(r->handle).c_str(), r->name,
        r->fontFile, r->bigFont, r->height, r->widthFactor, r->flags);
    dumpXdata(s, r->xdata, "    ");
  });
  add(s, "VIEW %d\n", dbListCount(db->views));
  eachRecord<ViewTableRecord>(db->views, [&](ViewTableRecord* r) {
    add(s, "  %s \"%s\" centre=%s height=%.6g width=%.6g\n", H(r->handle).c_str(), r->name, P(r->center, 2).c_str(),
        r->height, r->width);
  });
  add(s, "VPORT %d\n", tblCountVports(db));
  eachRecord<VportRecord>(db->vports, [&](VportRecord* r) {
    add(s, "  %s \"%s\" flags=%d centre=%s height=%.6g aspect=%.6g\n", H(r->handle).c_str(), r->name, r->flags,
        P(r->viewCenter, 2).c_str(), r->height, r->aspect);
  });
  add(s, "UCS %d\n", dbListCount(db->ucs));
  eachRecord<UcsRecord>(db->ucs, [&](UcsRecord* r) {
    add(s, "  %s \"%s\" origin=%s\n", H(r->handle).c_str(), r->name, P(r->origin).c_str());
  });
  add(s, "APPID %d\n", tblCountAppIds(db));
  eachRecord<AppIdRecord>(db->appIds, [&](AppIdRecord* r) { add(s, "  %s \"%s\"\n", H(r->handle).c_str(), r->name); });
  add(s, "DIMSTYLE %d\n", tblCountDimStyles(db));
  eachRecord<DimStyleRecord>(db->dimStyles, [&](DimStyleRecord* r) {
    add(s, "  %s \"%s\" DIMSCALE=%.6g DIMASZ=%.6g DIMTXT=%.6g DIMGAP=%.6g DIMTXSTY=%s\n", H(r->handle).c_str(), r->name,
        r->DIMSCALE, r->DIMASZ, r->DIMTXT, r->DIMGAP, H(r->DIMTXSTY).c_str());
  });
  add(s, "CLASS %d\n", dbListCount(db->classes));
  eachRecord<ClassRecord>(db->classes, [&](ClassRecord* r) {
    // Ends the name before %s reads it. The write goes to eachRecord's copy, so the drawing keeps
    // its bytes.
    r->dxfName[sizeof r->dxfName - 1] = 0;
    add(s, "  %d \"%s\" proxy=%04x entity=%d\n", r->number, r->dxfName, r->proxyFlags, r->isEntity);
  });
}

// Three kinds have fixed numbers. The others are looked up in classKinds, which belongs to this
// drawing, so the same number can name different classes in two drawings. A slot holding 0 is
// skipped, or kind 0 would match it. A kind found nowhere prints with its number, as in CLASS600.
std::string objectKindName(DrawingDb* db, int16_t kind) {
  if (kind == OBJ_DICTIONARY) return "DICTIONARY";
  if (kind == OBJ_GROUP) return "GROUP";
  if (kind == OBJ_MLINESTYLE) return "MLINESTYLE";
  for (int i = 0; i < DB_CLASS_KIND_COUNT; ++i)
    if (db->classKinds[i] && db->classKinds[i] == uint16_t(kind)) return dbClassSlotName(i);
  return "CLASS" + std::to_string(kind);
}

// Each node holds an ObjectHeader and then a record whose size depends on the kind, so the header
// must be copied first. Header, record and dictionary entry are buffers reused for all objects.
void dumpObjects(std::string& s, DrawingDb* db) {
  add(s, "OBJECTS %d\n", dbListCount(db->objects));
  ObjectHeader header;
  ObjectRecord record;
  DictEntry entry;
  ObjectHeader* h = &header;
  ObjectRecord* r = &record;
  DictEntry* e = &entry;
  for (DbListLink* n = dbListFirst(db->objects); n;) {
    uint8_t* p = reinterpret_cast<uint8_t*>(n) + DB_LIST_LINK_SIZE;
    hostMemCopy(h, p, sizeof *h);
    // Only the bytes of this kind are copied next, so without the clearing the rest would still
    // hold data of the object before.
    std::memset(r, 0, sizeof *r);
    hostMemCopy(r, p + sizeof *h, dbObjectRecordSize(db, h->kind));
    add(s, "  %s %s owner=%s", H(h->handle).c_str(), objectKindName(db, h->kind).c_str(), H(h->owner).c_str());
    switch (dbObjectClass(db, h->kind)) {
      case OBJC_DICTIONARY:
      case OBJC_DICTWDFLT: {
        add(s, " entries=%d\n", r->dictionary.count);
        // Entries are read one by one from a stream. The loop ends at the stored count or at the
        // first failed read, whichever comes first, so a count that is too high does no harm here.
        BlobStream* st = r->dictionary.entries ? blobOpenRead(r->dictionary.entries) : nullptr;
        for (int32_t i = 0; st && i < r->dictionary.count && xdReadDictEntry(st, e); ++i)
          add(s, "    \"%s\" -> %s\n", e->name, H(e->handle).c_str());
        if (st) blobClose(st);
        break;
      }
      case OBJC_DICTIONARYVAR:
        add(s, " value=\"%s\"\n", r->dictionaryVar.value);
        break;
      case OBJC_LAYOUT:
        add(s, " name=\"%s\" block=%s\n", r->layout.name, H(r->layout.blockRecord).c_str());
        break;
      case OBJC_MLINESTYLE:
        add(s, " name=\"%s\" elements=%d\n", r->mlineStyle.name, r->mlineStyle.elementCount);
        break;
      case OBJC_GROUP:
        add(s, " members=%d\n", r->group.count);
        break;
      case OBJC_XRECORD:
        add(s, " data=%s\n", blobInfo(r->xrecord.data).c_str());
        break;
      case OBJC_SPATIAL_FILTER:
        add(s, " points=%d\n", r->spatialFilter.pointCount);
        break;
      default:
        // The cases above end the row themselves; kinds without details need the line break added
        // here.
        s += "\n";
        break;
    }
    DbListLink l;
    hostMemCopy(&l, n, sizeof l);
    n = l.next;
  }
}

void dumpEntities(std::string& s, DrawingDb* db, DbList* list) {
  // Zeroed once: an entity unpacks only the record bytes it stores.
  EntityHeader header{};
  EntityRecord record{};
  EntityHeader* h = &header;
  EntityRecord* r = &record;
  for (DbListLink* n = dbListFirst(list); n;) {
    DbListLink* next = nullptr;
    // The unpack also delivers the next node, so after a failure there is nowhere to go on from: a
    // marker row is written and the rest of this list is left out.
    if (!dbUnpackEntity(n, h, r, nullptr, &next)) {
      s += "    <unreadable entity>\n";
      break;
    }
    s += "    " + dbDumpEntityLine(db, h, r) + "\n";
    dumpXdata(s, h->xdata, "      ");
    n = next;
  }
}

}  // namespace

// Joins the eight bytes with the most significant first and prints them without leading zeros:
// bytes ending in 01 2F give "12F", a null handle gives "0". The longest result is 16 digits,
// which fits the buffer.
std::string dbHandleText(const uint8_t* b) {
  char buf[20];
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
  snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

const char* dbEntityKindName(const DrawingDb* db, int16_t kind) {
  // Indexed directly by kind, so the order must follow the kind numbers: 1 is LINE, 19 POLYLINE,
  // 35 BODY. Numbers without a name hold "?" to keep the later ones in place.
  static const char* const names[36] = {
      "?",     "LINE",     "POINT",  "CIRCLE",    "SHAPE",  "ELLIPSE",   "SPLINE",   "TEXT",    "ARC",
      "TRACE", "REGION",   "SOLID",  "BLOCK",     "ENDBLK", "INSERT",    "ATTDEF",   "ATTRIB",  "SEQEND",
      "?",     "POLYLINE", "VERTEX", "3DLINE",    "3DFACE", "DIMENSION", "VIEWPORT", "3DSOLID", "RAY",
      "XLINE", "MTEXT",    "LEADER", "TOLERANCE", "MLINE",  "?",         "?",        "?",       "BODY"};
  if (kind > 0 && kind < 36) return names[kind];
  // Class kinds are numbered per drawing, so they can be named only with db; a null db gives "?".
  // A class kind that matches no slot is reported as PROXY.
  if (db && kind >= ENT_FIRST_CLASS_KIND) {
    for (int i = 0; i < DB_CLASS_KIND_COUNT; ++i)
      if (db->classKinds[i] && db->classKinds[i] == uint16_t(kind)) return dbClassSlotName(i);
    return "PROXY";
  }
  return "?";
}

// Starts with the fields every entity has, adds optional ones, then the data of its kind. Kinds
// without a case, such as SEQEND, end after the common part. The record must belong to the
// header's kind, as h->kind selects the union-like member to read, and db must not be null for
// class kinds.
std::string dbDumpEntityLine(DrawingDb* db, const EntityHeader* h, const EntityRecord* r) {
  std::string s;
  add(s, "%s %s layer=%s ltype=%s colour=%d lw=%d flags=%02x", dbEntityKindName(db, h->kind), H(h->handle).c_str(),
      H(h->layer).c_str(), H(h->linetype).c_str(), h->colour, h->lineweight, h->flags);
  // Optional fields show when they differ from their default, which is 0 for thickness and 1 for
  // ltscale; the extrusion depends on its flag instead of its value.
  if (h->thickness != 0.0) add(s, " thickness=%.6g", h->thickness);
  if (h->flags & ENT_FLAG_EXTRUSION) add(s, " extrusion=%s", P(h->extrusion).c_str());
  if (h->ltscale != 1.0) add(s, " ltscale=%.6g", h->ltscale);
  if (!dbHandleIsNull(h->xdict)) add(s, " xdict=%s", H(h->xdict).c_str());
  if (!dbHandleIsNull(h->plotStyle)) add(s, " pstyle=%s", H(h->plotStyle).c_str());
  if (h->reactorCount) add(s, " reactors=%d", h->reactorCount);
  switch (h->kind) {
    // These four kinds share the line member: two points, printed the same way.
    case ENT_LINE:
    case ENT_3DLINE:
    case ENT_RAY:
    case ENT_XLINE:
      s += " " + P(r->line.p10) + " " + P(r->line.p11);
      break;
    case ENT_POINT:
      s += " " + P(r->point.p10);
      break;
    case ENT_CIRCLE:
      add(s, " %s r=%.6g", P(r->circle.center).c_str(), r->circle.radius);
      break;
    case ENT_ARC:
      add(s, " %s r=%.6g %.6g..%.6g", P(r->arc.center).c_str(), r->arc.radius, r->arc.startAngle, r->arc.endAngle);
      break;
    case ENT_ELLIPSE:
      add(s, " %s axis=%s ratio=%.6g", P(r->ellipse.center).c_str(), P(r->ellipse.majorAxis).c_str(), r->ellipse.ratio);
      break;
    case ENT_SHAPE:
      add(s, " %s shape=%d size=%.6g", P(r->shape.p10).c_str(), r->shape.shapeNumber, r->shape.size);
      break;
    case ENT_SPLINE:
      add(s, " degree=%d knots=%d controls=%d data=%s", r->spline.degree, r->spline.knotCount, r->spline.controlCount,
          blobInfo(r->spline.data).c_str());
      break;
    case ENT_TEXT:
      add(s, " %s h=%.6g style=%s \"%s\"", P(r->text.p10).c_str(), r->text.place.height, H(r->text.place.style).c_str(),
          r->text.text);
      break;
    case ENT_TRACE:
    case ENT_SOLID:
      for (const auto& c : r->quad.corner) s += " " + P(c);
      break;
    case ENT_3DFACE:
      for (const auto& c : r->face.corner) s += " " + P(c);
      add(s, " edges=%d", r->face.invisibleEdges);
      break;
    case ENT_REGION:
    case ENT_3DSOLID:
    case ENT_BODY:
      // Only the size of the solid's data is shown, not its text.
      add(s, " sat=%s", blobInfo(r->solid.sat).c_str());
      break;
    case ENT_BLOCK:
      add(s, " \"%s\" base=%s", r->block.name, P(r->block.base).c_str());
      break;
    case ENT_INSERT:
      add(s, " block=%s %s scale=%s rot=%.6g", H(r->insert.block).c_str(), P(r->insert.p10).c_str(),
          P(r->insert.scale).c_str(), r->insert.rotation);
      break;
    case ENT_ATTDEF:
      add(s, " prompt=\"%s\" tag=\"%s\" value=\"%s\"", r->attdef.prompt, r->attdef.tag, r->attdef.value);
      break;
    case ENT_ATTRIB:
      add(s, " tag=\"%s\" value=\"%s\"", r->attrib.tag, r->attrib.value);
      break;
    case ENT_POLYLINE:
      add(s, " flags=%d", r->polyline.flags);
      break;
    case ENT_VERTEX:
      add(s, " %s flags=%d bulge=%.6g", P(r->vertex.p10).c_str(), r->vertex.flags, r->vertex.bulge);
      break;
    case ENT_DIMENSION:
      add(s, " type=%d block=%s style=%s \"%s\"", r->dimension.type, H(r->dimension.block).c_str(),
          H(r->dimension.dimStyle).c_str(), r->dimension.text);
      break;
    case ENT_VIEWPORT:
      add(s, " id=%d %s %.6gx%.6g", r->viewport.id, P(r->viewport.center).c_str(), r->viewport.width,
          r->viewport.height);
      break;
    case ENT_MTEXT:
      add(s, " %s h=%.6g \"%s\"", P(r->mtext.p10).c_str(), r->mtext.height, r->mtext.text);
      break;
    case ENT_LEADER:
      add(s, " vertices=%d", r->leader.vertexCount);
      break;
    case ENT_TOLERANCE:
      add(s, " %s \"%s\"", P(r->tolerance.p10).c_str(), r->tolerance.text);
      break;
    case ENT_MLINE:
      add(s, " vertices=%d style=%s", r->mline.vertexCount, H(r->mline.style).c_str());
      break;
    default:
      if (h->kind >= ENT_FIRST_CLASS_KIND) {
        // Class kinds are values taken from the drawing, not constants, so they cannot be case
        // labels. Both sides are compared as unsigned 16-bit numbers.
        uint16_t k = uint16_t(h->kind);
        if (k == db->classKinds[DB_CLASS_LWPOLYLINE])
          add(s, " vertices=%d flags=%04x", r->lwpolyline.vertexCount, r->lwpolyline.flags);
        else if (k == db->classKinds[DB_CLASS_HATCH])
          add(s, " \"%s\" solid=%d loops=%u", r->hatch.patternName, r->hatch.solidFill, unsigned(r->hatch.loopCount));
      }
      break;
  }
  return s;
}

// A null drawing gives an empty string. The drawing itself is not changed: records are edited only
// as local copies.
std::string dbDumpText(DrawingDb* db) {
  std::string s;
  if (!db) return s;
  add(s, "DRAWING \"%s\" kind=%d version=%d\n", db->fileName, db->fileKind, db->versionCode);
  add(s, "SPECIAL model=%s paper=%s byblock=%s bylayer=%s seed=%s\n", H(db->modelSpaceBlock).c_str(),
      H(db->paperSpaceBlock).c_str(), H(db->byBlockLinetype).c_str(), H(db->byLayerLinetype).c_str(),
      H(db->handleSeed).c_str());
  dumpHeader(s, db);
  dumpTables(s, db);
  add(s, "BLOCKS %d\n", dbCountBlocks(db));
  BlockHeader block;
  BlockHeader* b = &block;
  for (DbListLink* n = dbListFirst(db->blockHeaders); n;) {
    hostMemCopy(b, reinterpret_cast<uint8_t*>(n) + DB_LIST_LINK_SIZE, sizeof *b);
    b->name[sizeof b->name - 1] = 0;
    // An entity count of -1 means the block has no list at all, while 0 means its list is empty.
    add(s, "  %s \"%s\" flags=%d layout=%s entities=%d", H(b->handle).c_str(), b->name, b->flags, H(b->layout).c_str(),
        b->entities ? dbListCount(b->entities) : -1);
    if (b->inserts) {
      s += " inserts=";
      // The blob is a run of handles read until the stream ends, joined with commas, as in
      // "inserts=2A,2F".
      BlobStream* st = blobOpenRead(b->inserts);
      DbHandle ih;
      bool first = true;
      while (st && blobReadHandle(st, &ih)) {
        s += (first ? "" : ",") + H(ih);
        first = false;
      }
      if (st) blobClose(st);
    }
    s += "\n";
    dumpEntities(s, db, b->entities);
    DbListLink l;
    hostMemCopy(&l, n, sizeof l);
    n = l.next;
  }
  // Space lists that no block header holds yet still show.
  bool modelShown = false, paperShown = false;
  // A second walk over the blocks that only compares list pointers. A space whose list some block
  // holds was printed with that block and must not appear twice.
  for (DbListLink* n = dbListFirst(db->blockHeaders); n;) {
    hostMemCopy(b, reinterpret_cast<uint8_t*>(n) + DB_LIST_LINK_SIZE, sizeof *b);
    modelShown |= b->entities == db->modelSpaceEntities;
    paperShown |= b->entities == db->paperSpaceEntities;
    DbListLink l;
    hostMemCopy(&l, n, sizeof l);
    n = l.next;
  }
  // Two conditions: no block showed the list, and there is one to show.
  if (!modelShown && db->modelSpaceEntities) {
    add(s, "MODELSPACE %d\n", dbListCount(db->modelSpaceEntities));
    dumpEntities(s, db, db->modelSpaceEntities);
  }
  if (!paperShown && db->paperSpaceEntities) {
    add(s, "PAPERSPACE %d\n", dbListCount(db->paperSpaceEntities));
    dumpEntities(s, db, db->paperSpaceEntities);
  }
  dumpObjects(s, db);
  add(s, "VPENTITIES %d\n", dbListCount(db->vpEntHeaders));
  for (DbListLink* n = dbListFirst(db->vpEntHeaders); n;) {
    VpEntRecord v;
    hostMemCopy(&v, reinterpret_cast<uint8_t*>(n) + DB_LIST_LINK_SIZE, sizeof v);
    add(s, "  viewport=%s header=%s\n", H(v.viewport).c_str(), H(v.header).c_str());
    DbListLink l;
    hostMemCopy(&l, n, sizeof l);
    n = l.next;
  }
  return s;
}

// Builds the whole text in memory before writing it. The stream stays the caller's: it is neither
// flushed nor closed here, so 1 means the stream took all bytes.
int16_t dbDumpToFile(DrawingDb* db, FILE* out) {
  if (!db || !out) return 0;
  std::string s = dbDumpText(db);
  return fwrite(s.data(), 1, s.size(), out) == s.size() ? 1 : 0;
}
