// TABLES section: the nine symbol tables, with the records every drawing must hold and the
// order rules (layer "0" first; Continuous first, ByBlock and ByLayer last).
#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/engine_state.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/reader/reader_internal.h"
#include "engine/text/text_style.h"
#include "engine/core/tables.h"
#include "engine/core/error_codes.h"

namespace rvx::reader {
namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

struct Common {
  uint64_t handle = 0;
  DbHandle owner{}, xdict{};
  MemBlob* xdata = nullptr;
  MemBlob* reactors = nullptr;
  int32_t reactorCount = 0;
};

// Reads the groups every record has; true when the tag at k was one of them (k advanced).
bool common(Reader& r, size_t& k, size_t e, Common& c, int handleCode) {
  const RTag& t = r.tags[k];
  if (t.code == handleCode) {
    c.handle = r.asHandle(t);
  } else if (t.code == 330) {
    c.owner = readerRef(r, r.asHandle(t));
  } else if (t.code == 102 && r.str(t).size() && r.str(t)[0] == '{') {
    readerApplication102(r, k, e, &c.reactors, &c.reactorCount, &c.xdict);
    return true;
  } else if (t.code >= 1000) {
    if (c.xdata) blobDestroy(c.xdata);
    c.xdata = readerXdata(r, k, e);
    return true;
  } else {
    return false;
  }
  ++k;
  return true;
}

void p2(Reader& r, size_t& k, size_t e, double* p) {
  p[0] = r.asDouble(r.tags[k]);
  int base = r.tags[k].code;
  if (k + 1 < e && r.tags[k + 1].code == base + 10) p[1] = r.asDouble(r.tags[++k]);
}
void p3(Reader& r, size_t& k, size_t e, double* p) {
  p2(r, k, e, p);
  int base = r.tags[k].code - 10;
  if (k + 1 < e && r.tags[k + 1].code == base + 20) p[2] = r.asDouble(r.tags[++k]);
}

template <class T>
void applyCommon(Reader& r, T& rec, Common& c) {
  rec.handle = readerRecordHandle(r, c.handle);
  rec.owner = c.owner;
  rec.xdict = c.xdict;
  rec.xdata = c.xdata;
  rec.reactors = c.reactors;
  rec.reactorCount = c.reactorCount;
}

template <class T>
void freeBlobs(T& rec) {
  if (rec.xdata) blobDestroy(rec.xdata);
  if (rec.reactors) blobDestroy(rec.reactors);
  rec.xdata = rec.reactors = nullptr;
}

// Records of one table in the file: tag ranges.
std::vector<Rec> tableRecords(Reader& r, const char* table, const char* record, uint64_t* control) {
  std::vector<Rec> out;
  const Range& sec = r.sections[SEC_TABLES];
  if (!sec.present) return out;
  for (size_t i = r.nextRecord(sec.begin, sec.end); i < sec.end;) {
    size_t e = r.nextRecord(i + 1, sec.end);
    if (r.str(r.tags[i]) == "TABLE" && i + 1 < e && r.tags[i + 1].code == 2 && r.str(r.tags[i + 1]) == table) {
      for (size_t k = i + 2; k < e; ++k)
        if (r.tags[k].code == 5 && control) *control = r.asHandle(r.tags[k]);
      size_t j = e;
      while (j < sec.end && r.str(r.tags[j]) != "ENDTAB" && r.str(r.tags[j]) != "TABLE") {
        size_t n = r.nextRecord(j + 1, sec.end);
        if (r.str(r.tags[j]) == record) out.push_back({j, n});
        j = n;
      }
      e = j;
    }
    i = e;
  }
  return out;
}

std::string nameOf(Reader& r, Rec rec) {
  for (size_t k = rec.begin + 1; k < rec.end; ++k)
    if (r.tags[k].code == 2) return r.text(r.tags[k]);
  return std::string();
}

void setControl(DbHandle* slot, uint64_t v) {
  if (v) *slot = toHandle(v);
}

bool addAppIds(Reader& r) {
  uint64_t control = 0;
  for (Rec rec : tableRecords(r, "APPID", "APPID", &control)) {
    AppIdRecord& a = r.work->addAppIdsA;
    tblInitAppId(&a);
    Common c;
    for (size_t k = rec.begin + 1; k < rec.end;) {
      if (common(r, k, rec.end, c, 5)) continue;
      const RTag& t = r.tags[k];
      if (t.code == 2 && !a.name[0])
        copyField(a.name, 512, r.str(t));
      else if (t.code == 70)
        a.flags = uint8_t(r.asInt(t));
      ++k;
    }
    std::string u = upperName(a.name);
    if (!a.name[0] || r.appIds.count(u)) {
      freeBlobs(c);
      continue;
    }
    applyCommon(r, a, c);
    if (!tblAppendRecord(r.db, r.db->appIds, &a.handle, &a, sizeof a)) {
      freeBlobs(a);
      continue;
    }
    r.appIds[u] = a.handle;
  }
  setControl(&r.db->appIdControl, control);
  return true;
}

bool fillLinetype(Reader& r, Rec rec, LinetypeRecord& l, Common& c) {
  tblInitLinetype(&l);
  int el = -1;
  size_t textUsed = 0;
  for (size_t k = rec.begin + 1; k < rec.end;) {
    if (common(r, k, rec.end, c, 5)) continue;
    const RTag& t = r.tags[k];
    double d = r.asDouble(t);
    switch (t.code) {
      case 2:
        if (!l.name[0]) copyField(l.name, 512, r.str(t));
        break;
      case 3:
        copyField(l.description, 512, r.str(t));
        break;
      case 72:
        l.alignment = uint8_t(r.asInt(t));
        break;
      case 70:
        l.flags = uint8_t(r.asInt(t));
        break;
      case 40:
        l.patternLength = d;
        break;
      case 49:
        ++el;
        if (el < LTYPE_MAX_ELEMENTS) {
          std::memset(&l.elements[el], 0, sizeof l.elements[el]);
          l.elements[el].length = d;
          l.elements[el].scale = 1.0;
          l.dashCount = int16_t(el + 1);
        }
        break;
      default:
        if (el < 0 || el >= LTYPE_MAX_ELEMENTS) break;
        LinetypeElement& x = l.elements[el];
        switch (t.code) {
          case 74:
            x.flags = int16_t(r.asInt(t));
            break;
          case 75:
            x.shapeNumber = int16_t(r.asInt(t));
            break;
          case 340:
            x.style = readerRef(r, r.asHandle(t));
            break;
          case 46:
            x.scale = d;
            break;
          case 50:
            x.rotation = d * kDeg;
            break;
          case 44:
            x.xOffset = d;
            break;
          case 45:
            x.yOffset = d;
            break;
          case 9: {
            auto s = r.str(t);
            if (textUsed + s.size() + 1 <= sizeof l.textArea) {
              x.textOffset = int16_t(textUsed);
              std::memcpy(l.textArea + textUsed, s.data(), s.size());
              l.textArea[textUsed + s.size()] = 0;
              textUsed += s.size() + 1;
            }
            break;
          }
        }
    }
    ++k;
  }
  return true;
}

bool addLinetypes(Reader& r) {
  uint64_t control = 0;
  std::vector<Rec> recs = tableRecords(r, "LTYPE", "LTYPE", &control);
  LinetypeRecord& l = r.work->addLinetypesL;
  // Continuous first: the file's own record when it has one.
  auto add = [&](LinetypeRecord& rec, Common& c) {
    std::string u = upperName(rec.name);
    if (r.linetypes.count(u)) {
      freeBlobs(c);
      return true;
    }
    applyCommon(r, rec, c);
    if (!tblAddLinetype(r.db, &rec)) {
      freeBlobs(rec);
      return gEngine->errorCode == ENG_ERR_DUPLICATE_HANDLE;
    }
    r.linetypes[u] = rec.handle;
    if (u != "BYBLOCK" && u != "BYLAYER") r.linetypeOrder.push_back(u);
    if (u == "BYBLOCK") r.db->byBlockLinetype = rec.handle;
    if (u == "BYLAYER") r.db->byLayerLinetype = rec.handle;
    return true;
  };
  bool haveContinuous = false;
  for (Rec rec : recs)
    if (upperName(nameOf(r, rec)) == "CONTINUOUS" && !haveContinuous) {
      Common c;
      fillLinetype(r, rec, l, c);
      if (!add(l, c)) return false;
      haveContinuous = true;
    }
  if (!haveContinuous) {
    tblInitLinetype(&l);
    copyField(l.name, 512, "Continuous");
    copyField(l.description, 512, "Solid line");
    l.alignment = 'A';
    Common c;
    if (!add(l, c)) return false;
  }
  // ByBlock and ByLayer end the table in that order, wherever the file puts them.
  auto byName = [&](const std::string& u) { return u == "BYBLOCK" || u == "BYLAYER"; };
  for (Rec rec : recs) {
    if (byName(upperName(nameOf(r, rec)))) continue;
    Common c;
    fillLinetype(r, rec, l, c);
    if (!l.name[0]) {
      freeBlobs(c);
      continue;
    }
    if (!add(l, c)) return false;
  }
  for (const char* n : {"ByBlock", "ByLayer"}) {
    for (Rec rec : recs) {
      if (upperName(nameOf(r, rec)) != upperName(n) || r.linetypes.count(upperName(n))) continue;
      Common c;
      fillLinetype(r, rec, l, c);
      if (!add(l, c)) return false;
    }
    if (r.linetypes.count(upperName(n))) continue;
    tblInitLinetype(&l);
    copyField(l.name, 512, n);
    l.alignment = 'A';
    Common c;
    if (!add(l, c)) return false;
  }
  setControl(&r.db->linetypeControl, control);
  return true;
}

bool addLayers(Reader& r) {
  uint64_t control = 0;
  std::vector<Rec> recs = tableRecords(r, "LAYER", "LAYER", &control);
  LayerRecord& l = r.work->addLayersL;
  auto fill = [&](Rec rec, Common& c) {
    tblInitLayer(r.db, &l);
    l.linetype = readerLinetype(r, "CONTINUOUS");
    for (size_t k = rec.begin + 1; k < rec.end;) {
      if (common(r, k, rec.end, c, 5)) continue;
      const RTag& t = r.tags[k];
      switch (t.code) {
        case 2:
          if (!l.name[0]) copyField(l.name, 512, r.str(t));
          break;
        case 62:
          l.colour = int16_t(r.asInt(t));
          break;
        case 420:
          l.trueColour = LAYER_TRUE_COLOUR_SET | (uint32_t(r.asInt(t)) & 0xFFFFFF);
          break;
        case 70:
          l.flags = uint8_t(r.asInt(t));
          break;
        case 6:
          l.linetype = readerLinetype(r, r.str(t));
          break;
        case 290:
          l.plotFlag = int16_t(r.asInt(t));
          break;
        case 370:
          l.lineweight = int16_t(r.asInt(t));
          break;
        case 390:
          l.plotStyle = readerRef(r, r.asHandle(t));
          break;
      }
      ++k;
    }
    // ByLayer/ByBlock are no linetypes of a layer.
    if (dbHandleCompare(l.linetype, r.db->byLayerLinetype) == 0 ||
        dbHandleCompare(l.linetype, r.db->byBlockLinetype) == 0)
      l.linetype = readerLinetype(r, "CONTINUOUS");
  };
  auto add = [&](Common& c) {
    std::string u = upperName(l.name);
    if (!l.name[0] || r.layers.count(u)) {
      freeBlobs(c);
      return true;
    }
    applyCommon(r, l, c);
    if (!tblAddLayer(r.db, &l)) {
      freeBlobs(l);
      return gEngine->errorCode == ENG_ERR_DUPLICATE_HANDLE;
    }
    r.layers[u] = l.handle;
    return true;
  };
  bool haveZero = false;
  for (Rec rec : recs)
    if (nameOf(r, rec) == "0" && !haveZero) {
      Common c;
      fill(rec, c);
      if (!add(c)) return false;
      haveZero = true;
    }
  if (!haveZero) {
    tblInitLayer(r.db, &l);
    copyField(l.name, 512, "0");
    l.colour = 7;
    l.linetype = readerLinetype(r, "CONTINUOUS");
    Common c;
    if (!add(c)) return false;
  }
  for (Rec rec : recs) {
    Common c;
    fill(rec, c);
    if (!add(c)) return false;
  }
  setControl(&r.db->layerControl, control);
  return true;
}

bool addStyles(Reader& r) {
  uint64_t control = 0;
  StyleRecord& s = r.work->addStylesS;
  for (Rec rec : tableRecords(r, "STYLE", "STYLE", &control)) {
    tblInitStyle(&s);
    Common c;
    for (size_t k = rec.begin + 1; k < rec.end;) {
      if (common(r, k, rec.end, c, 5)) continue;
      const RTag& t = r.tags[k];
      double d = r.asDouble(t);
      switch (t.code) {
        case 2:
          if (!s.name[0]) copyField(s.name, 512, r.str(t));
          break;
        case 70:
          s.flags = uint8_t(r.asInt(t));
          break;
        case 40:
          s.height = d;
          break;
        case 41:
          s.widthFactor = d;
          break;
        case 50:
          s.oblique = d * kDeg;
          break;
        case 71:
          s.generation = uint8_t(r.asInt(t));
          break;
        case 42:
          s.lastHeight = d;
          break;
        case 3:
          copyField(s.fontFile, 512, r.str(t));
          break;
        case 4:
          copyField(s.bigFont, 512, r.str(t));
          break;
      }
      ++k;
    }
    std::string u = upperName(s.name);
    if (s.name[0] && r.styles.count(u)) {
      freeBlobs(c);
      continue;
    }
    applyCommon(r, s, c);
    if (!tblAppendRecord(r.db, r.db->styles, &s.handle, &s, sizeof s)) {
      freeBlobs(s);
      continue;
    }
    if (s.name[0]) r.styles[u] = s.handle;
  }
  if (!r.styles.count("STANDARD")) {
    tblInitStyle(&s);
    copyField(s.name, 512, "Standard");
    copyField(s.fontFile, 512, "txt");
    s.handle = readerNewHandle(r);
    if (!tblAppendRecord(r.db, r.db->styles, &s.handle, &s, sizeof s)) return false;
    r.styles["STANDARD"] = s.handle;
  }
  setControl(&r.db->styleControl, control);
  return true;
}

bool addViews(Reader& r) {
  uint64_t control = 0;
  ViewTableRecord& v = r.work->addViewsV;
  for (Rec rec : tableRecords(r, "VIEW", "VIEW", &control)) {
    tblInitView(&v);
    Common c;
    for (size_t k = rec.begin + 1; k < rec.end;) {
      if (common(r, k, rec.end, c, 5)) continue;
      const RTag& t = r.tags[k];
      double d = r.asDouble(t);
      switch (t.code) {
        case 2:
          if (!v.name[0]) copyField(v.name, 512, r.str(t));
          break;
        case 70:
          v.flags = uint8_t(r.asInt(t));
          break;
        case 40:
          v.height = d;
          break;
        case 10:
          p2(r, k, rec.end, v.center);
          break;
        case 41:
          v.width = d;
          break;
        case 11:
          p3(r, k, rec.end, v.direction);
          break;
        case 12:
          p3(r, k, rec.end, v.target);
          break;
        case 42:
          v.lens = d;
          break;
        case 43:
          v.frontClip = d;
          break;
        case 44:
          v.backClip = d;
          break;
        case 50:
          v.twist = d * kDeg;
          break;
        case 71:
          v.viewMode = int16_t(r.asInt(t));
          break;
        case 281:
          v.renderMode = int16_t(r.asInt(t));
          break;
        case 72:
          v.ucsFlag = int16_t(r.asInt(t));
          break;
        case 110:
          p3(r, k, rec.end, v.ucsOrigin);
          break;
        case 111:
          p3(r, k, rec.end, v.ucsXAxis);
          break;
        case 112:
          p3(r, k, rec.end, v.ucsYAxis);
          break;
        case 79:
          v.orthoType = int16_t(r.asInt(t));
          break;
        case 146:
          v.elevation = d;
          break;
        case 345:
          v.ucs345 = readerRef(r, r.asHandle(t));
          break;
        case 346:
          v.ucs346 = readerRef(r, r.asHandle(t));
          break;
      }
      ++k;
    }
    applyCommon(r, v, c);
    if (!tblAppendRecord(r.db, r.db->views, &v.handle, &v, sizeof v)) freeBlobs(v);
  }
  setControl(&r.db->viewControl, control);
  return true;
}

bool addUcs(Reader& r) {
  uint64_t control = 0;
  UcsRecord& u = r.work->addUcsU;
  for (Rec rec : tableRecords(r, "UCS", "UCS", &control)) {
    tblInitUcs(&u);
    Common c;
    for (size_t k = rec.begin + 1; k < rec.end;) {
      if (common(r, k, rec.end, c, 5)) continue;
      const RTag& t = r.tags[k];
      switch (t.code) {
        case 2:
          if (!u.name[0]) copyField(u.name, 512, r.str(t));
          break;
        case 70:
          u.flags = uint8_t(r.asInt(t));
          break;
        case 10:
          p3(r, k, rec.end, u.origin);
          break;
        case 11:
          p3(r, k, rec.end, u.xAxis);
          break;
        case 12:
          p3(r, k, rec.end, u.yAxis);
          break;
        case 79:
          u.orthoType = int16_t(r.asInt(t));
          break;
        case 71:
          u.ortho71 = int16_t(r.asInt(t));
          break;
        case 13:
          p3(r, k, rec.end, u.orthoOrigin);
          break;
        case 146:
          u.elevation = r.asDouble(t);
          break;
        case 346:
          u.baseUcs = readerRef(r, r.asHandle(t));
          break;
      }
      ++k;
    }
    applyCommon(r, u, c);
    if (!tblAppendRecord(r.db, r.db->ucs, &u.handle, &u, sizeof u)) {
      freeBlobs(u);
      continue;
    }
    if (u.name[0]) r.ucs.emplace(upperName(u.name), u.handle);
  }
  setControl(&r.db->ucsControl, control);
  return true;
}

bool addVports(Reader& r) {
  uint64_t control = 0;
  VportRecord& v = r.work->addVportsV;
  bool active = false;
  for (Rec rec : tableRecords(r, "VPORT", "VPORT", &control)) {
    tblInitVport(&v);
    Common c;
    for (size_t k = rec.begin + 1; k < rec.end;) {
      if (common(r, k, rec.end, c, 5)) continue;
      const RTag& t = r.tags[k];
      double d = r.asDouble(t);
      int16_t i = int16_t(r.asInt(t));
      switch (t.code) {
        case 2:
          if (!v.name[0]) copyField(v.name, 512, r.str(t));
          break;
        case 70:
          v.flags = uint8_t(i);
          break;
        case 10:
          p2(r, k, rec.end, v.lowerLeft);
          break;
        case 11:
          p2(r, k, rec.end, v.upperRight);
          break;
        case 12:
          p2(r, k, rec.end, v.viewCenter);
          break;
        case 13:
          p2(r, k, rec.end, v.snapBase);
          break;
        case 14:
          p2(r, k, rec.end, v.snapSpacing);
          break;
        case 15:
          p2(r, k, rec.end, v.gridSpacing);
          break;
        case 16:
          p3(r, k, rec.end, v.direction);
          break;
        case 17:
          p3(r, k, rec.end, v.target);
          break;
        case 40:
          v.height = d;
          break;
        case 41:
          v.aspect = d;
          break;
        case 42:
          v.lens = d;
          break;
        case 43:
          v.frontClip = d;
          break;
        case 44:
          v.backClip = d;
          break;
        case 50:
          v.snapAngle = d * kDeg;
          break;
        case 51:
          v.twist = d * kDeg;
          break;
        case 71:
          v.viewMode = i;
          break;
        case 72:
          v.circleSides = i;
          break;
        case 73:
          v.fastZoom = i;
          break;
        case 74:
          v.ucsIcon = i;
          break;
        case 75:
          v.snapOn = i;
          break;
        case 76:
          v.gridOn = i;
          break;
        case 77:
          v.snapStyle = i;
          break;
        case 78:
          v.snapIsoPair = i;
          break;
        case 281:
          v.renderMode = i;
          break;
        case 65:
          v.ucsFlag = i;
          break;
        case 110:
          p3(r, k, rec.end, v.ucsOrigin);
          break;
        case 111:
          p3(r, k, rec.end, v.ucsXAxis);
          break;
        case 112:
          p3(r, k, rec.end, v.ucsYAxis);
          break;
        case 79:
          v.orthoType = i;
          break;
        case 146:
          v.elevation = d;
          break;
        case 345:
          v.ucs345 = readerRef(r, r.asHandle(t));
          break;
        case 346:
          v.ucs346 = readerRef(r, r.asHandle(t));
          break;
      }
      ++k;
    }
    applyCommon(r, v, c);
    if (!tblAppendRecord(r.db, r.db->vports, &v.handle, &v, sizeof v)) {
      freeBlobs(v);
      continue;
    }
    if (upperName(v.name) == "*ACTIVE") active = true;
  }
  if (!active) {
    tblInitVport(&v);
    copyField(v.name, 512, "*ACTIVE");
    v.handle = readerNewHandle(r);
    if (!tblAppendRecord(r.db, r.db->vports, &v.handle, &v, sizeof v)) return false;
  }
  setControl(&r.db->vportControl, control);
  return true;
}

void dimBlockName(Reader& r, DimBlockRef& ref, std::string_view s) {
  copyField(ref.name, sizeof ref.name, s);
  (void)r;
}

bool addDimStyles(Reader& r) {
  uint64_t control = 0;
  DimStyleRecord& s = r.work->addDimStylesS;
  for (Rec rec : tableRecords(r, "DIMSTYLE", "DIMSTYLE", &control)) {
    tblInitDimStyle(r.db, &s);
    Common c;
    for (size_t k = rec.begin + 1; k < rec.end;) {
      if (common(r, k, rec.end, c, 105)) continue;
      const RTag& t = r.tags[k];
      double d = r.asDouble(t);
      int16_t i = int16_t(r.asInt(t));
      uint8_t b = uint8_t(i);
      switch (t.code) {
        case 2:
          if (!s.name[0]) copyField(s.name, 512, r.str(t));
          break;
        case 70:
          s.flags = b;
          break;
        case 3:
          copyField(s.DIMPOST, sizeof s.DIMPOST, r.str(t));
          break;
        case 4:
          copyField(s.DIMAPOST, sizeof s.DIMAPOST, r.str(t));
          break;
        case 5:
          dimBlockName(r, s.DIMBLK, r.str(t));
          break;
        case 6:
          dimBlockName(r, s.DIMBLK1, r.str(t));
          break;
        case 7:
          dimBlockName(r, s.DIMBLK2, r.str(t));
          break;
        case 40:
          s.DIMSCALE = d;
          break;
        case 41:
          s.DIMASZ = d;
          break;
        case 42:
          s.DIMEXO = d;
          break;
        case 43:
          s.DIMDLI = d;
          break;
        case 44:
          s.DIMEXE = d;
          break;
        case 45:
          s.DIMRND = d;
          break;
        case 46:
          s.DIMDLE = d;
          break;
        case 47:
          s.DIMTP = d;
          break;
        case 48:
          s.DIMTM = d;
          break;
        case 140:
          s.DIMTXT = d;
          break;
        case 141:
          s.DIMCEN = d;
          break;
        case 142:
          s.DIMTSZ = d;
          break;
        case 143:
          s.DIMALTF = d;
          break;
        case 144:
          s.DIMLFAC = d;
          break;
        case 145:
          s.DIMTVP = d;
          break;
        case 146:
          s.DIMTFAC = d;
          break;
        case 147:
          s.DIMGAP = d;
          break;
        case 148:
          s.DIMALTRND = d;
          break;
        case 71:
          s.DIMTOL = b;
          break;
        case 72:
          s.DIMLIM = b;
          break;
        case 73:
          s.DIMTIH = b;
          break;
        case 74:
          s.DIMTOH = b;
          break;
        case 75:
          s.DIMSE1 = b;
          break;
        case 76:
          s.DIMSE2 = b;
          break;
        case 77:
          s.DIMTAD = b;
          break;
        case 78:
          s.DIMZIN = b;
          break;
        case 79:
          s.DIMAZIN = i;
          break;
        case 170:
          s.DIMALT = b;
          break;
        case 171:
          s.DIMALTD = b;
          break;
        case 172:
          s.DIMTOFL = b;
          break;
        case 173:
          s.DIMSAH = b;
          break;
        case 174:
          s.DIMTIX = b;
          break;
        case 175:
          s.DIMSOXD = b;
          break;
        case 176:
          s.DIMCLRD = i;
          break;
        case 177:
          s.DIMCLRE = i;
          break;
        case 178:
          s.DIMCLRT = i;
          break;
        case 179:
          s.DIMADEC = i;
          break;
        case 270:
          s.DIMUNIT = i;
          break;
        case 271:
          s.DIMDEC = i;
          break;
        case 272:
          s.DIMTDEC = i;
          break;
        case 273:
          s.DIMALTU = i;
          break;
        case 274:
          s.DIMALTTD = i;
          break;
        case 275:
          s.DIMAUNIT = i;
          break;
        case 276:
          s.DIMFRAC = i;
          break;
        case 277:
          s.DIMUNIT = i;
          break;
        case 278:
          s.DIMDSEP = i;
          break;
        case 279:
          s.DIMTMOVE = i;
          break;
        case 280:
          s.DIMJUST = b;
          break;
        case 281:
          s.DIMSD1 = b;
          break;
        case 282:
          s.DIMSD2 = b;
          break;
        case 283:
          s.DIMTOLJ = b;
          break;
        case 284:
          s.DIMTZIN = b;
          break;
        case 285:
          s.DIMALTZ = b;
          break;
        case 286:
          s.DIMALTTZ = b;
          break;
        case 287:
        case 289:
          s.DIMFIT = b;
          break;
        case 288:
          s.DIMUPT = b;
          break;
        case 340:
          s.DIMTXSTY = readerRef(r, r.asHandle(t));
          break;
        case 341:
          s.DIMLDRBLK = readerRef(r, r.asHandle(t));
          break;
        case 342:
          s.DIMBLK.handle = readerRef(r, r.asHandle(t));
          break;
        case 343:
          s.DIMBLK1.handle = readerRef(r, r.asHandle(t));
          break;
        case 344:
          s.DIMBLK2.handle = readerRef(r, r.asHandle(t));
          break;
        case 371:
          s.DIMLWD = i;
          break;
        case 372:
          s.DIMLWE = i;
          break;
      }
      ++k;
    }
    std::string u = upperName(s.name);
    if (!s.name[0] || r.dimStyles.count(u)) {
      freeBlobs(c);
      continue;
    }
    applyCommon(r, s, c);
    if (!tblAppendRecord(r.db, r.db->dimStyles, &s.handle, &s, sizeof s)) {
      freeBlobs(s);
      continue;
    }
    r.dimStyles[u] = s.handle;
  }
  if (!r.dimStyles.count("STANDARD")) {
    tblInitDimStyle(r.db, &s);
    tblDimStyleFromHeader(r.db, &s);
    copyField(s.name, 512, "Standard");
    s.handle = readerNewHandle(r);
    if (!tblAppendRecord(r.db, r.db->dimStyles, &s.handle, &s, sizeof s)) return false;
    r.dimStyles["STANDARD"] = s.handle;
  }
  setControl(&r.db->dimStyleControl, control);
  return true;
}

}  // namespace

DbHandle readerAppId(Reader& r, std::string_view name) {
  std::string u = upperName(name);
  auto it = r.appIds.find(u);
  if (it != r.appIds.end()) return it->second;
  AppIdRecord& a = r.work->readerAppIdA;
  tblInitAppId(&a);
  copyField(a.name, 512, name);
  a.handle = readerNewHandle(r);
  if (!tblAppendRecord(r.db, r.db->appIds, &a.handle, &a, sizeof a)) return DbHandle{};
  r.appIds[u] = a.handle;
  return a.handle;
}

DbHandle readerLinetype(Reader& r, std::string_view name) {
  // Entities mostly name one linetype in runs, as they do layers; a name once mapped keeps its
  // linetype, while a name not found yet may be found later and is not remembered.
  if (r.lastLinetypeKnown && name == r.lastLinetypeName) return r.lastLinetypeHandle;
  std::string u = upperName(name);
  auto it = r.linetypes.find(u);
  if (it == r.linetypes.end()) return r.db->byLayerLinetype;
  r.lastLinetypeKnown = true;
  r.lastLinetypeName.assign(name);
  r.lastLinetypeHandle = it->second;
  return it->second;
}

DbHandle readerLayer(Reader& r, std::string_view name) {
  // Entities mostly come in runs on one layer: the name of the last one found needs no lookup
  // (a name, once mapped, keeps its layer).
  if (r.lastLayerKnown && name == r.lastLayerName) return r.lastLayerHandle;
  std::string u = name.empty() ? std::string("0") : upperName(name);
  auto it = r.layers.find(u);
  if (it != r.layers.end()) {
    r.lastLayerKnown = true;
    r.lastLayerName.assign(name);
    r.lastLayerHandle = it->second;
    return it->second;
  }
  // Layer "0" leads the table even when another layer is met first.
  if (u != "0" && !r.layers.count("0") && dbHandleIsNull(readerLayer(r, "0"))) return DbHandle{};
  LayerRecord& l = r.work->readerLayerL;
  tblInitLayer(r.db, &l);
  copyField(l.name, 512, name.empty() ? std::string_view("0") : name);
  l.colour = 7;
  l.linetype = readerLinetype(r, "CONTINUOUS");
  l.handle = readerNewHandle(r);
  if (!tblAddLayer(r.db, &l)) return r.layers.count("0") ? r.layers["0"] : DbHandle{};
  r.layers[u] = l.handle;
  return l.handle;
}

DbHandle readerStyle(Reader& r, std::string_view name) {
  auto it = r.styles.find(upperName(name));
  return it != r.styles.end() ? it->second : DbHandle{};
}

DbHandle readerDimStyle(Reader& r, std::string_view name) {
  auto it = r.dimStyles.find(upperName(name));
  return it != r.dimStyles.end() ? it->second : DbHandle{};
}

DbHandle readerBlock(Reader& r, std::string_view name) {
  auto it = r.blocks.find(upperName(name));
  return it != r.blocks.end() ? it->second : DbHandle{};
}

bool readerTables(Reader& r) {
  if (r.sections[SEC_TABLES].present && !r.tick(r.sections[SEC_TABLES].begin)) return false;
  // ACAD before the file's applications would reorder nothing: it is merged by name.
  if (!addAppIds(r)) return false;
  if (dbHandleIsNull(readerAppId(r, "ACAD"))) return false;
  return addLinetypes(r) && addLayers(r) && addStyles(r) && addViews(r) && addUcs(r) && addVports(r) && addDimStyles(r);
}

ShapeRef readerShape(Reader& r, std::string_view name) {
  std::string key(name);
  auto it = r.shapes.find(key);
  if (it != r.shapes.end()) return it->second;
  ShapeRef ref;
  if (!shxFindShapeInDrawing(r.db, key.c_str(), &ref.style, &ref.number)) ref = ShapeRef{};
  // A name nobody resolves stays unresolved: each one is looked up once.
  if (r.shapes.size() < 4096) r.shapes.emplace(std::move(key), ref);
  return ref;
}

}  // namespace rvx::reader
