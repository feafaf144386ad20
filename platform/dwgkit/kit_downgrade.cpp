#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_set>

#include "platform/dwgkit/kit_proxy_text.h"
#include "platform/dwgkit/kit_repair.h"

namespace rvx::dwgkit {

namespace {

// Header variables of later releases that a release-2000 header does not have.
const std::unordered_set<std::string_view>& laterHeaderVars() {
  static const std::unordered_set<std::string_view> s = {
      "$3DDWFPREC",
      "$CAMERADISPLAY",
      "$CAMERAHEIGHT",
      "$CMATERIAL",
      "$CSHADOW",
      "$DGNFRAME",
      "$DIMALTMZF",
      "$DIMALTMZS",
      "$DIMARCSYM",
      "$DIMFXL",
      "$DIMFXLON",
      "$DIMJOGANG",
      "$DIMLTEX1",
      "$DIMLTEX2",
      "$DIMLTYPE",
      "$DIMMZF",
      "$DIMMZS",
      "$DIMTFILL",
      "$DIMTFILLCLR",
      "$DIMTXTDIRECTION",
      "$DWFFRAME",
      "$GEOLATLONFORMAT",
      "$HALOGAP",
      "$HIDETEXT",
      "$INTERFERECOLOR",
      "$INTERFEREOBJVS",
      "$INTERFEREVPVS",
      "$INTERSECTIONCOLOR",
      "$INTERSECTIONDISPLAY",
      "$LASTSAVEDBY",
      "$LATITUDE",
      "$LENSLENGTH",
      "$LIGHTGLYPHDISPLAY",
      "$LOFTANG1",
      "$LOFTANG2",
      "$LOFTMAG1",
      "$LOFTMAG2",
      "$LOFTNORMALS",
      "$LOFTPARAM",
      "$LONGITUDE",
      "$MLEADERSCALE",
      "$NORTHDIRECTION",
      "$OBSCOLOR",
      "$OBSLTYPE",
      "$PSOLHEIGHT",
      "$PSOLWIDTH",
      "$REALWORLDSCALE",
      "$REQUIREDVERSIONS",
      "$SHADOWPLANELOCATION",
      "$SHOWHIST",
      "$SOLIDHIST",
      "$STEPSIZE",
      "$STEPSPERSEC",
      "$TILEMODELIGHTSYNCH",
      "$TIMEZONE",
      "$ANNOTATIVE",
      "$DRAGVS",
      "$DIMTXTRULER",
      "$INTERFERE",
      "$CANNOSCALE",
      "$MSLTSCALE",
      "$LAYEREVAL",
      "$LAYERNOTIFY",
      "$DIMASSOC",
  };
  return s;
}

// Types release 2000 knows without a class record.
const std::unordered_set<std::string_view>& r2000Types() {
  static const std::unordered_set<std::string_view> s = {
      // entities
      "3DFACE",
      "3DSOLID",
      "ACAD_PROXY_ENTITY",
      "ARC",
      "ARCALIGNEDTEXT",
      "ATTDEF",
      "ATTRIB",
      "BODY",
      "CIRCLE",
      "DIMENSION",
      "ELLIPSE",
      "HATCH",
      "IMAGE",
      "INSERT",
      "LEADER",
      "LINE",
      "LWPOLYLINE",
      "MLINE",
      "MTEXT",
      "OLEFRAME",
      "OLE2FRAME",
      "POINT",
      "POLYLINE",
      "RAY",
      "REGION",
      "RTEXT",
      "SEQEND",
      "SHAPE",
      "SOLID",
      "SPLINE",
      "TEXT",
      "TOLERANCE",
      "TRACE",
      "VERTEX",
      "VIEWPORT",
      "WIPEOUT",
      "XLINE",
      "BLOCK",
      "ENDBLK",
      // objects
      "ACAD_PROXY_OBJECT",
      "ACDBDICTIONARYWDFLT",
      "ACDBPLACEHOLDER",
      "DICTIONARY",
      "DICTIONARYVAR",
      "DIMASSOC",
      "GROUP",
      "IDBUFFER",
      "IMAGEDEF",
      "IMAGEDEF_REACTOR",
      "LAYER_INDEX",
      "LAYER_FILTER",
      "LAYOUT",
      "MLINESTYLE",
      "OBJECT_PTR",
      "PLOTSETTINGS",
      "RASTERVARIABLES",
      "SORTENTSTABLE",
      "SPATIAL_FILTER",
      "SPATIAL_INDEX",
      "VBA_PROJECT",
      "WIPEOUTVARIABLES",
      "XRECORD",
  };
  return s;
}

bool isAscii(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size(), k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; k < n; ++k)
    if (static_cast<unsigned char>(p[k]) >= 0x80) return false;
  return true;
}

// Decodes one UTF-8 sequence at s[i]; 0 when it is not well formed.
size_t utf8Char(std::string_view s, size_t i, uint32_t* cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (c >= 0xF5) n = 0;
  if (!n || i + n > s.size()) return 0;
  uint32_t v = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = v << 6 | (d & 0x3F);
  }
  if ((n == 3 && (v < 0x800 || (v >= 0xD800 && v < 0xE000))) || (n == 4 && (v < 0x10000 || v > 0x10FFFF))) return 0;
  *cp = v;
  return n;
}

struct Iconv {
  explicit Iconv(const std::string& to) : cd(to.empty() ? (iconv_t)-1 : iconv_open(to.c_str(), "UTF-8")) {}
  ~Iconv() {
    if (cd != (iconv_t)-1) iconv_close(cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  iconv_t cd;
};

}  // namespace

std::string iconvNameOfCodePage(const std::string& name) {
  std::string n;
  for (char c : name) n += char(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (n.rfind("ANSI_", 0) == 0 && n.size() > 5) return "CP" + n.substr(5);
  if (n.rfind("DOS", 0) == 0 && n.size() > 3) return "CP" + n.substr(3);
  if (n.rfind("ISO8859-", 0) == 0) return "ISO-8859-" + n.substr(8);
  if (n == "BIG5") return "CP950";
  if (n == "KSC5601") return "CP949";
  if (n == "GB2312") return "CP936";
  if (n == "JOHAB") return "JOHAB";
  if (n == "MAC-ROMAN") return "MACINTOSH";
  if (n == "ASCII") return "ASCII";
  return "";
}

static std::string convertWith(iconv_t cd, std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    uint32_t cp = 0;
    size_t n = utf8Char(s, i, &cp);
    if (!n) {
      out += char(c);  // not UTF-8: already in some code page
      ++i;
      continue;
    }
    char buf[8];
    bool done = false;
    if (cd != (iconv_t)-1) {
      char* in = const_cast<char*>(s.data() + i);
      size_t inLeft = n, outLeft = sizeof buf;
      char* o = buf;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1) && inLeft == 0) {
        out.append(buf, sizeof buf - outLeft);
        done = true;
      }
    }
    if (!done) {
      char esc[16];
      std::snprintf(esc, sizeof esc, "\\U+%04X", cp > 0xFFFF ? 0xFFFDu : cp);
      out += esc;
    }
    i += n;
  }
  return out;
}

std::string utf8ToCodePage(const std::string& s, const std::string& iconvName) {
  if (isAscii(s)) return s;
  Iconv cv(iconvName);
  return convertWith(cv.cd, s);
}

namespace {

// An MTEXT's columns as the releases before 2018 keep them: "ACAD" extended data with the column
// type, automatic-height flag, count, flow direction, width, gutter and manual heights, and the
// defined height. The embedded object holds them as 71 type, 72 count, 44 width, 45 gutter,
// 73 automatic height, 74 reversed flow, 46 each manual height, and 41 the defined height.
std::vector<KTag> mtextColumnXdata(const std::vector<KTag>& embedded) {
  int64_t type = 0, count = 0, autoHeight = 0, reversed = 0;
  double width = 0, gutter = 0, defined = 0;
  std::vector<double> heights;
  for (const KTag& t : embedded) {
    switch (t.code) {
      case 71:
        type = t.whole();
        break;
      case 72:
        count = t.whole();
        break;
      case 73:
        autoHeight = t.whole();
        break;
      case 74:
        reversed = t.whole();
        break;
      case 44:
        width = t.realValue();
        break;
      case 45:
        gutter = t.realValue();
        break;
      case 41:
        defined = t.realValue();
        break;
      case 46:
        if (heights.size() < 64) heights.push_back(t.realValue());
        break;
      default:
        break;
    }
  }
  std::vector<KTag> x;
  if (type != 1 && type != 2) return x;
  auto pair16 = [&](int64_t key, int64_t v) {
    x.push_back(KTag::num(1070, key));
    x.push_back(KTag::num(1070, v));
  };
  auto pairReal = [&](int64_t key, double v) {
    x.push_back(KTag::num(1070, key));
    x.push_back(KTag::real(1040, v));
  };
  x.push_back(KTag::str(1000, "ACAD_MTEXT_COLUMN_INFO_BEGIN"));
  pair16(75, type);
  pair16(79, autoHeight ? 1 : 0);
  pair16(76, std::clamp<int64_t>(count, 0, 32767));
  pair16(78, reversed ? 1 : 0);
  pairReal(48, width);
  pairReal(49, gutter);
  if (type == 2 && !autoHeight && !heights.empty()) {
    pair16(50, int64_t(heights.size()));
    for (double h : heights) x.push_back(KTag::real(1040, h));
  }
  x.push_back(KTag::str(1000, "ACAD_MTEXT_COLUMN_INFO_END"));
  x.push_back(KTag::str(1000, "ACAD_MTEXT_DEFINED_HEIGHT_BEGIN"));
  pairReal(46, defined);
  x.push_back(KTag::str(1000, "ACAD_MTEXT_DEFINED_HEIGHT_END"));
  return x;
}

// Puts items into the entity's "ACAD" extended data: at the end of its group when it has one,
// else as a new group after the others.
void addAcadXdata(KTags& tags, const std::vector<KTag>& items) {
  if (items.empty()) return;
  size_t at = 0;
  while (at < tags.size() && !tags[at].is(1001, "ACAD")) ++at;
  if (at < tags.size()) {
    size_t end = at + 1;
    while (end < tags.size() && tags[end].code != 1001) ++end;
    tags.insert(tags.begin() + long(end), items.begin(), items.end());
    return;
  }
  tags.push_back(KTag::str(1001, "ACAD"));
  tags.insert(tags.end(), items.begin(), items.end());
}

// Release 2018 appends an "Embedded Object" subgroup (group 101) to MTEXT (its column data) and
// to multi-line ATTRIB and ATTDEF (the MTEXT they are drawn as). Release 2000 has no such
// subgroup: its points and sizes would be read as the entity's own. The subgroup goes; a visible
// multi-line attribute becomes an MTEXT of its own after its reference, in the reference's space,
// and keeps an empty value so that it is not drawn twice.
size_t unembedObjects(KDrawing& d) {
  uint64_t top = 0;
  for (const KSection& s : d.sections)
    for (const KRecord& r : s.records) top = std::max(top, r.handle());
  if (d.streamed) top = std::max(top, d.streamed->topHandle);
  size_t count = 0;
  for (const char* name : {"ENTITIES", "BLOCKS"}) {
    KSection* s = d.section(name);
    if (!s) continue;
    std::vector<KRecord>& recs = s->records;
    std::vector<std::pair<size_t, KRecord>> added;  // (insert after record, MTEXT)
    bool haveOwner = false;
    KTag owner;
    for (size_t i = 0; i < recs.size(); ++i) {
      KRecord& r = recs[i];
      if (r.type() == "INSERT") {
        const KTag* o = r.find(330);
        haveOwner = o != nullptr;
        if (o) owner = *o;
      }
      KTags& tags = r.tags;
      size_t at = 1;
      while (at < tags.size() && !tags[at].is(101, "Embedded Object")) ++at;
      if (at >= tags.size()) continue;
      size_t end = at + 1;
      while (end < tags.size() && tags[end].code < 1000) ++end;  // extended data stays
      std::vector<KTag> embedded(tags.begin() + long(at) + 1, tags.begin() + long(end));
      tags.erase(tags.begin() + long(at), tags.begin() + long(end));
      ++count;
      if (r.type() == "MTEXT") addAcadXdata(tags, mtextColumnXdata(embedded));
      if (r.type() != "ATTRIB") continue;
      const KTag* flags = r.find(70);
      if (flags && (flags->whole() & 1)) continue;
      bool hasText = false, hasStyle = false, hasDirection = false;
      for (const KTag& t : embedded) {
        hasText = hasText || t.code == 1 || t.code == 3;
        hasStyle = hasStyle || t.code == 7;
        hasDirection = hasDirection || t.code == 11 || t.code == 50;
      }
      if (!hasText) continue;
      KRecord m;
      m.tags.push_back(KTag::str(0, "MTEXT"));
      m.tags.push_back(KTag::hnd(5, ++top));
      // The entity's common data, up to its text subclass.
      for (size_t k = 1; k < tags.size() && !tags[k].is(100, "AcDbText"); ++k) {
        if (tags[k].code == 5 || tags[k].code == 102) continue;
        if (tags[k].code == 330) {
          if (haveOwner) m.tags.push_back(owner);
          continue;
        }
        m.tags.push_back(tags[k]);
      }
      m.tags.push_back(KTag::str(100, "AcDbMText"));
      m.tags.insert(m.tags.end(), embedded.begin(), embedded.end());
      if (!hasStyle)
        if (const KTag* st = r.find(7)) m.tags.push_back(*st);
      if (!hasDirection)
        if (const KTag* rot = r.find(50)) m.tags.push_back(*rot);
      if (const KTag* ext = r.find(210)) {
        m.tags.push_back(*ext);
        if (const KTag* y = r.find(220)) m.tags.push_back(*y);
        if (const KTag* z = r.find(230)) m.tags.push_back(*z);
      }
      if (KTag* value = r.find(1)) value->s.clear();
      size_t after = i;
      while (after < recs.size() && recs[after].type() != "SEQEND") ++after;
      if (after >= recs.size()) after = i;
      added.emplace_back(after, std::move(m));
    }
    for (auto it = added.rbegin(); it != added.rend(); ++it)
      recs.insert(recs.begin() + long(it->first) + 1, std::move(it->second));
  }
  return count;
}

// Class-based kinds that writers of later releases may store without their CLASS record (their
// releases know them), which release 2000 only reads as declared classes. The program draws the
// entities from their own groups when they carry no graphics, and the multileader from its
// style's, so they are declared here rather than dropped. The fields are those the releases that
// declare them write.
struct LaterClass {
  const char* dxfName;
  const char* cppName;
  const char* appName;
  int64_t proxyFlags;
  bool isEntity;
};
constexpr LaterClass kLaterClasses[] = {
    {"MULTILEADER", "AcDbMLeader", "ACDB_MLEADER_CLASS", 1025, true},
    {"MLEADERSTYLE", "AcDbMLeaderStyle", "ACDB_MLEADERSTYLE_CLASS", 4095, false},
    {"MPOLYGON", "AcDbMPolygon", "AcMPolygonObj15", 3071, true},
};

// Adds the CLASS records of the kinds above that the drawing uses without declaring them; how
// many were added.
size_t declareLaterClasses(KDrawing& d, std::set<std::string>& declared) {
  size_t added = 0;
  for (const LaterClass& c : kLaterClasses) {
    if (declared.count(c.dxfName)) continue;
    bool used = false;
    for (const char* name : {"ENTITIES", "BLOCKS", "OBJECTS"}) {
      const KSection* s = d.section(name);
      if (!s) continue;
      for (const KRecord& r : s->records)
        if (r.type() == c.dxfName) {
          used = true;
          break;
        }
      if (used) break;
    }
    if (!used) continue;
    KRecord r;
    r.tags.push_back(KTag::str(0, "CLASS"));
    r.tags.push_back(KTag::str(1, c.dxfName));
    r.tags.push_back(KTag::str(2, c.cppName));
    r.tags.push_back(KTag::str(3, c.appName));
    r.tags.push_back(KTag::num(90, c.proxyFlags));
    r.tags.push_back(KTag::num(280, 0));
    r.tags.push_back(KTag::num(281, c.isEntity ? 1 : 0));
    d.ensureSection("CLASSES").records.push_back(std::move(r));
    declared.insert(c.dxfName);
    ++added;
  }
  return added;
}

}  // namespace

DowngradeResult downgradeToR2000(KDrawing& d, int ansiCodePage) {
  DowngradeResult res;
  res.fromVersion = std::string(d.headerText("$ACADVER"));
  bool utf8 = res.fromVersion.size() == 6 && res.fromVersion.compare(0, 2, "AC") == 0 && res.fromVersion >= "AC1021";

  std::string cpName(d.headerText("$DWGCODEPAGE"));
  if (iconvNameOfCodePage(cpName).empty()) {
    cpName = "ANSI_" + std::to_string(ansiCodePage > 0 ? ansiCodePage : 1252);
    if (iconvNameOfCodePage(cpName).empty()) cpName = "ANSI_1252";
    d.setHeaderText("$DWGCODEPAGE", 3, cpName);
  }
  d.setHeaderText("$ACADVER", 1, "AC1015");

  if (KSection* h = d.section("HEADER")) {
    auto& recs = h->records;
    size_t before = recs.size();
    std::erase_if(recs, [](const KRecord& r) { return laterHeaderVars().count(r.type()) != 0; });
    res.headerVarsDropped = before - recs.size();
  }

  // Class-based types the drawing declares stay; other types release 2000 lacks go.
  std::set<std::string> declared;
  if (KSection* c = d.section("CLASSES"))
    for (const KRecord& r : c->records)
      if (r.type() == "CLASS") declared.insert(std::string(r.text(1)));
  res.classesDeclared = declareLaterClasses(d, declared);
  for (const char* name : {"ENTITIES", "OBJECTS", "BLOCKS"}) {
    KSection* s = d.section(name);
    if (!s) continue;
    size_t before = s->records.size();
    std::erase_if(s->records, [&](const KRecord& r) {
      std::string_view t = r.type();
      return !r2000Types().count(t) && !declared.count(std::string(t));
    });
    res.recordsDropped += before - s->records.size();
  }

  res.objectsUnembedded = unembedObjects(d);

  // Graphics texts of 2010 and later are UTF-16 records a release-2000 reader skips.
  for (const char* name : {"ENTITIES", "BLOCKS"})
    if (KSection* s = d.section(name))
      for (KRecord& r : s->records) rewriteProxyUnicodeTextOfRecord(r, cpName);

  SolidModelResult models = convertSolidModels(d);
  res.modelsConverted = models.converted;
  res.modelsDropped = models.dropped;

  if (utf8) {
    Iconv cv(iconvNameOfCodePage(cpName));
    for (KSection& s : d.sections)
      for (KRecord& r : s.records)
        for (KTag& t : r.tags)
          if (t.type == dwg::TagType::String && !isAscii(t.s)) {
            t.s = convertWith(cv.cd, t.s);
            ++res.stringsConverted;
          }
  }
  return res;
}

}  // namespace rvx::dwgkit
