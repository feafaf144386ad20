// DWG R13, R14 and 2000: file header, section locators, header variables, classes, the object
// map, and the assembly of the decoded objects into a DXF-ordered tag stream.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <unordered_set>

#include "platform/dwg/dwg_colors.h"
#include "platform/dwg/aci_rgb.h"
#include "platform/dwg/dwg_decoder.h"
#include "platform/dwg/dwg_out.h"
#include "platform/dwg/readers.h"

namespace rvx::dwg {

namespace {

const uint8_t kHeaderEnd[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
const uint8_t kVarsStart[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const uint8_t kClassesStart[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                   0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

uint32_t rl(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t rs(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

const char* codePageName(unsigned n) {
  static const char* const names[] = {
      "ANSI_1252", "ASCII",     "ISO8859-1", "ISO8859-2", "ISO8859-3", "ISO8859-4", "ISO8859-5", "ISO8859-6",
      "ISO8859-7", "ISO8859-8", "ISO8859-9", "DOS437",    "DOS850",    "DOS852",    "DOS855",    "DOS857",
      "DOS860",    "DOS861",    "DOS863",    "DOS864",    "DOS865",    "DOS869",    "DOS932",    "MACINTOSH",
      "BIG5",      "KSC5601",   "JOHAB",     "DOS866",    "ANSI_1250", "ANSI_1251", "ANSI_1252", "GB2312",
      "ANSI_1253", "ANSI_1254", "ANSI_1255", "ANSI_1256", "ANSI_1257", "ANSI_874",  "ANSI_932",  "ANSI_936",
      "ANSI_949",  "ANSI_950",  "ANSI_1361", "UTF16",     "ANSI_1258"};
  return n < sizeof names / sizeof names[0] ? names[n] : "ANSI_1252";
}

}  // namespace

int lineweightFromIndex(unsigned idx) {
  static const int16_t w[24] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
  if (idx < 24) return w[idx];
  if (idx == 29) return -1;
  if (idx == 30) return -2;
  return -3;
}

bool gDwgCheckObjectCrc = true;

uint32_t DwgDecoder::searchSlot(uint64_t handle) const {
  auto it =
      std::lower_bound(objs_.begin(), objs_.end(), handle, [](const DwgObject& o, uint64_t h) { return o.handle < h; });
  return it != objs_.end() && it->handle == handle ? uint32_t(it - objs_.begin()) : kNoSlot;
}

void DwgDecoder::buildIndex() {
  slots_.clear();
  sparse_ = false;
  slotBase_ = objs_.empty() ? 0 : objs_.front().handle;
  if (objs_.empty()) return;
  // Objects arrive in ascending handle order (the map is sorted and each object's own handle
  // is checked against it). A table of four slots an object at most; beyond that, a search.
  uint64_t span = objs_.back().handle - slotBase_;
  if (span >= 4 * uint64_t(objs_.size()) + 4096) {
    sparse_ = true;
    return;
  }
  slots_.assign(size_t(span) + 1, kNoSlot);
  for (uint32_t k = 0; k < objs_.size(); ++k) slots_[size_t(objs_[k].handle - slotBase_)] = k;
}

// Each owner's entities as one run of ownedList_, in ascending order (counted, then placed).
void DwgDecoder::groupByOwner() {
  ownedRange_.clear();
  ownedList_.clear();
  uint64_t lastOwner = 0;
  std::pair<uint32_t, uint32_t>* last = nullptr;
  uint32_t n = 0;
  for (const DwgObject& o : objs_) {
    if (o.role != Role::Entity) continue;
    if (!last || o.owner != lastOwner) {
      last = &ownedRange_.try_emplace(o.owner, 0u, 0u).first->second;
      lastOwner = o.owner;
    }
    ++last->second;  // a count for now
    ++n;
  }
  uint32_t at = 0;
  for (auto& [owner, range] : ownedRange_) {
    range.first = at;
    at += range.second;
    range.second = range.first;  // the fill point; the run's end once filled
  }
  ownedList_.resize(n);
  last = nullptr;
  for (uint32_t k = 0; k < objs_.size(); ++k) {
    const DwgObject& o = objs_[k];
    if (o.role != Role::Entity) continue;
    if (!last || o.owner != lastOwner) {
      last = &ownedRange_.find(o.owner)->second;
      lastOwner = o.owner;
    }
    ownedList_[last->second++] = k;
  }
}

std::string_view DwgDecoder::nameOf(uint64_t handle) {
  DwgObject* o = find(handle);
  if (!o || o->role != Role::Record) return {};
  return poolStr(o->nameOff, o->nameLen);
}

bool DwgDecoder::run() {
  if (!readFileHeader() || !readHeaderVars() || !readClasses() || !readObjectMap()) return false;
  readObjects();
  linkOwnedLists();
  findMissingRoots();
  numberAnonymousBlocks();
  emit();
  return true;
}

bool DwgDecoder::readFileHeader() {
  if (size_ < 0x19) return fail(TagError::Truncated, 0);
  std::memcpy(version_, data_, 6);
  if (std::memcmp(data_, "AC1012", 6) == 0)
    ver_ = DwgVer::R13;
  else if (std::memcmp(data_, "AC1013", 6) == 0 || std::memcmp(data_, "AC1014", 6) == 0)
    ver_ = DwgVer::R14;
  else if (std::memcmp(data_, "AC1015", 6) == 0)
    ver_ = DwgVer::R2000;
  else if (std::memcmp(data_, "AC1018", 6) == 0)
    ver_ = DwgVer::R2004;
  else if (std::memcmp(data_, "AC1021", 6) == 0)
    ver_ = DwgVer::R2007;
  else if (std::memcmp(data_, "AC1024", 6) == 0)
    ver_ = DwgVer::R2010;
  else if (std::memcmp(data_, "AC1027", 6) == 0)
    ver_ = DwgVer::R2013;
  else if (std::memcmp(data_, "AC1032", 6) == 0)
    ver_ = DwgVer::R2018;
  else
    return fail(TagError::UnsupportedVersion, 0);
  codepage_ = rs(data_ + 0x13);
  if (ver_ >= DwgVer::R2004) return readContainer2004();
  uint32_t n = rl(data_ + 0x15);
  if (n < 3 || n > 6) return fail(TagError::BadFileHeader, 0x15);
  size_t crcAt = 0x19 + 9 * size_t(n);
  if (size_ < crcAt + 2 + 16) return fail(TagError::Truncated, crcAt);
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* r = data_ + 0x19 + 9 * k;
    unsigned num = r[0];
    uint32_t addr = rl(r + 1), sz = rl(r + 5);
    if (num >= 6) continue;
    if (uint64_t(addr) + sz > size_) {
      warn(TagError::BadFileHeader, 0, 0x19 + 9 * k);
      continue;
    }
    loc_[num] = {true, addr, sz};
  }
  if (dwgCrc16(0xC0C1, data_, crcAt) != rs(data_ + crcAt)) warn(TagError::CrcMismatch, 0, crcAt);
  if (std::memcmp(data_ + crcAt + 2, kHeaderEnd, 16) != 0) warn(TagError::BadFileHeader, 0, crcAt + 2);
  if (!loc_[0].present || !loc_[1].present || !loc_[2].present) return fail(TagError::BadFileHeader, 0x15);
  return true;
}

namespace {

// Checks a sentinel-framed section and returns its data span.
bool sectionData(const uint8_t* file, size_t fileSize, uint32_t addr, const uint8_t* sentinel, const uint8_t** data,
                 uint32_t* size, bool* crcOk, bool* sentinelOk) {
  if (uint64_t(addr) + 16 + 4 > fileSize) return false;
  *sentinelOk = std::memcmp(file + addr, sentinel, 16) == 0;
  uint32_t s = rl(file + addr + 16);
  if (uint64_t(addr) + 20 + s + 2 > fileSize) return false;
  *data = file + addr + 20;
  *size = s;
  *crcOk = dwgCrc16(0xC0C1, file + addr + 16, size_t(s) + 4) == rs(file + addr + 20 + s);
  return true;
}

}  // namespace

bool DwgDecoder::readContainer2004() {
  TagError e = TagError::None;
  uint64_t pos = 0;
  bool ok = ver_ == DwgVer::R2007 ? readDwgContainer2007(data_, size_, tolerant_, &box_, &e, &pos)
                                  : readDwgContainer2004(data_, size_, tolerant_, &box_, &e, &pos);
  if (!ok) return fail(e, pos);
  for (uint32_t k = 0; k < box_.warnings; ++k) warn(TagError::CrcMismatch, 0, 0x80);
  skippedPages = box_.skippedPages;
  obj_ = box_.objects.data.data();
  objSize_ = box_.objects.data.size();
  return true;
}

const DwgDataStore* DwgDecoder::dataStore() {
  if (dataStoreRead_ == 0)
    dataStoreRead_ = dwgReadDataStore(&box_, data_, size_, &dataStore_) && dataStore_.present ? 1 : -1;
  return dataStoreRead_ > 0 ? &dataStore_ : nullptr;
}

namespace {

// The header or classes section: of the file up to 2000, of the container after.
struct SectionSpan {
  const uint8_t* file;
  size_t size;
  uint32_t addr;
};

}  // namespace

bool DwgDecoder::readHeaderVars() {
  const uint8_t* p;
  uint32_t n;
  bool crcOk, sentOk;
  const bool r2004 = ver_ >= DwgVer::R2004;
  SectionSpan sp = r2004 ? SectionSpan{box_.header.data.data(), box_.header.data.size(), 0}
                         : SectionSpan{data_, size_, loc_[0].addr};
  if (!sectionData(sp.file, sp.size, sp.addr, kVarsStart, &p, &n, &crcOk, &sentOk)) return skipHeader(sp.addr);
  if (!sentOk) warn(TagError::BadSection, 0, sp.addr);
  // 2007 brought the string stream and the variables of 2007; 2010 more variables.
  const bool r2007 = ver_ >= DwgVer::R2007, r2010 = ver_ >= DwgVer::R2010, r2013 = ver_ >= DwgVer::R2013;
  if (r2010 && (ver_ >= DwgVer::R2018 || data_[0x0B] > 3)) {
    // A second size word; the CRC then covers both and follows the data 4 bytes later.
    if (uint64_t(p - sp.file) + n + 4 + 2 > sp.size) return skipHeader(sp.addr);
    crcOk = dwgCrc16(0xC0C1, p - 4, size_t(n) + 8) == rs(p + 4 + n);
    p += 4;
  }
  if (!crcOk) warn(TagError::CrcMismatch, 0, sp.addr);

  BitReader r(p, n);
  // From 2007 on the section has the three streams of an object: the data (from which the
  // bit size that ends it and its strings is read first), the strings and the handles.
  BitReader strings, handles;
  uint64_t dataEnd = r.endBit();
  if (r2007) {
    uint32_t bits = r.RL();
    if (!r.stringStream(bits, strings)) return skipHeader(sp.addr);
    dataEnd = strings.pos();
    r.setTextSource(&strings);
    r.limit(dataEnd);
    handles = BitReader(p, n);
    handles.setPos(bits);
  }
  BitReader& hr = r2007 ? handles : r;
  size_t hdrMark = hdr_.size(), poolMark = pool.size();
  TagOut o(hdr_, pool);
  const bool r2000 = ver_ >= DwgVer::R2000, r1314 = !r2000;
  std::string str;
  auto var = [&](const char* name) { o.s(9, name); };
  auto B = [&](const char* name) {
    var(name);
    o.i16(70, r.B());
  };
  auto BS = [&](const char* name) {
    var(name);
    o.i16(70, r.BS());
  };
  auto RC = [&](const char* name) {
    var(name);
    o.i16(70, r.RC());
  };
  auto BD = [&](const char* name) {
    var(name);
    o.d(std::strcmp(name, "$ANGBASE") == 0 ? 50 : 40, r.BD());
  };
  auto P3 = [&](const char* name) {
    var(name);
    double x = r.BD(), y = r.BD(), z = r.BD();
    o.pt(10, x, y, z);
  };
  auto P2 = [&](const char* name) {
    var(name);
    double x = r.RD(), y = r.RD();
    o.pt2(10, x, y);
  };
  auto T = [&](const char* name, int code) {
    var(name);
    r.T(str);
    o.s(code, str);
  };
  auto Hname = [&](const char* name, int code) {
    var(name);
    o.name(code, hr.H().value);
  };
  auto Date = [&](const char* name) {
    var(name);
    double day = r.BL(), ms = r.BL();
    o.d(40, day + ms / 86400000.0);
  };
  auto CMC = [&](const char* name, int code = 62) {
    var(name);
    o.i16(code, cmc(r));
  };

  if (r2013) r.BLL();  // REQUIREDVERSIONS
  for (int k = 0; k < 4; ++k) r.BD();
  for (int k = 0; k < 4; ++k) r.T(str);
  r.BL();
  r.BL();
  if (r1314) r.BS();
  if (!r2004) r.H();
  B("$DIMASO");
  B("$DIMSHO");
  if (r1314) B("$DIMSAV");
  for (const char* v : {"$PLINEGEN", "$ORTHOMODE", "$REGENMODE", "$FILLMODE", "$QTEXTMODE", "$PSLTSCALE", "$LIMCHECK"})
    B(v);
  if (r1314) B("$BLIPMODE");
  if (r2004) r.B();
  for (const char* v : {"$USRTIMER", "$SKPOLY", "$ANGDIR", "$SPLFRAME"}) B(v);
  if (r1314) {
    B("$ATTREQ");
    B("$ATTDIA");
  }
  B("$MIRRTEXT");
  B("$WORLDVIEW");
  if (r1314) r.B();
  for (const char* v : {"$TILEMODE", "$PLIMCHECK", "$VISRETAIN"}) B(v);
  if (r1314) B("$DELOBJ");
  B("$DISPSILH");
  B("$PELLIPSE");
  BS("$PROXYGRAPHICS");
  if (r1314) BS("$DRAGMODE");
  for (const char* v : {"$TREEDEPTH", "$LUNITS", "$LUPREC", "$AUNITS", "$AUPREC"}) BS(v);
  if (r1314) BS("$OSMODE");
  BS("$ATTMODE");
  if (r1314) BS("$COORDS");
  BS("$PDMODE");
  if (r1314) BS("$PICKSTYLE");
  if (r2004) {
    r.BL();
    r.BL();
    r.BL();
  }
  for (const char* v : {"$USERI1", "$USERI2", "$USERI3", "$USERI4", "$USERI5", "$SPLINESEGS", "$SURFU", "$SURFV",
                        "$SURFTYPE", "$SURFTAB1", "$SURFTAB2", "$SPLINETYPE", "$SHADEDGE", "$SHADEDIF", "$UNITMODE",
                        "$MAXACTVP", "$ISOLINES", "$CMLJUST", "$TEXTQLTY"})
    BS(v);
  for (const char* v : {"$LTSCALE",  "$TEXTSIZE", "$TRACEWID", "$SKETCHINC", "$FILLETRAD", "$THICKNESS", "$ANGBASE",
                        "$PDSIZE",   "$PLINEWID", "$USERR1",   "$USERR2",    "$USERR3",    "$USERR4",    "$USERR5",
                        "$CHAMFERA", "$CHAMFERB", "$CHAMFERC", "$CHAMFERD",  "$FACETRES",  "$CMLSCALE",  "$CELTSCALE"})
    BD(v);
  T("$MENU", 1);
  Date("$TDCREATE");
  Date("$TDUPDATE");
  if (r2004) {
    r.BL();
    r.BL();
    r.BL();
  }
  Date("$TDINDWG");
  Date("$TDUSRTIMER");
  CMC("$CECOLOR");
  var("$HANDSEED");
  o.h(5, r.H().value);
  Hname("$CLAYER", 8);
  Hname("$TEXTSTYLE", 7);
  Hname("$CELTYPE", 6);
  if (r2007) hr.H();  // CMATERIAL
  Hname("$DIMSTYLE", 2);
  Hname("$CMLSTYLE", 2);
  if (r2000) BD("$PSVPSCALE");
  P3("$PINSBASE");
  P3("$PEXTMIN");
  P3("$PEXTMAX");
  P2("$PLIMMIN");
  P2("$PLIMMAX");
  BD("$PELEVATION");
  P3("$PUCSORG");
  P3("$PUCSXDIR");
  P3("$PUCSYDIR");
  Hname("$PUCSNAME", 2);
  if (r2000) {
    Hname("$PUCSORTHOREF", 2);
    BS("$PUCSORTHOVIEW");
    Hname("$PUCSBASE", 2);
    for (const char* v :
         {"$PUCSORGTOP", "$PUCSORGBOTTOM", "$PUCSORGLEFT", "$PUCSORGRIGHT", "$PUCSORGFRONT", "$PUCSORGBACK"})
      P3(v);
  }
  P3("$INSBASE");
  P3("$EXTMIN");
  P3("$EXTMAX");
  P2("$LIMMIN");
  P2("$LIMMAX");
  BD("$ELEVATION");
  P3("$UCSORG");
  P3("$UCSXDIR");
  P3("$UCSYDIR");
  Hname("$UCSNAME", 2);
  if (r2000) {
    Hname("$UCSORTHOREF", 2);
    BS("$UCSORTHOVIEW");
    Hname("$UCSBASE", 2);
    for (const char* v : {"$UCSORGTOP", "$UCSORGBOTTOM", "$UCSORGLEFT", "$UCSORGRIGHT", "$UCSORGFRONT", "$UCSORGBACK"})
      P3(v);
    T("$DIMPOST", 1);
    T("$DIMAPOST", 1);
  }
  if (r1314) {
    for (const char* v : {"$DIMTOL", "$DIMLIM", "$DIMTIH", "$DIMTOH", "$DIMSE1", "$DIMSE2", "$DIMALT", "$DIMTOFL",
                          "$DIMSAH", "$DIMTIX", "$DIMSOXD"})
      B(v);
    RC("$DIMALTD");
    RC("$DIMZIN");
    B("$DIMSD1");
    B("$DIMSD2");
    RC("$DIMTOLJ");
    RC("$DIMJUST");
    RC("$DIMFIT");
    B("$DIMUPT");
    for (const char* v : {"$DIMTZIN", "$DIMALTZ", "$DIMALTTZ", "$DIMTAD"}) RC(v);
    for (const char* v : {"$DIMUNIT", "$DIMAUNIT", "$DIMDEC", "$DIMTDEC", "$DIMALTU", "$DIMALTTD"}) BS(v);
    Hname("$DIMTXSTY", 7);
  }
  for (const char* v :
       {"$DIMSCALE", "$DIMASZ", "$DIMEXO", "$DIMDLI", "$DIMEXE", "$DIMRND", "$DIMDLE", "$DIMTP", "$DIMTM"})
    BD(v);
  if (r2007) {
    // Dimension variables a release-2000 drawing does not have.
    r.BD();  // DIMFXL
    r.BD();  // DIMJOGANG
    r.BS();  // DIMTFILL
    cmc(r);  // DIMTFILLCLR
  }
  if (r2000) {
    for (const char* v : {"$DIMTOL", "$DIMLIM", "$DIMTIH", "$DIMTOH", "$DIMSE1", "$DIMSE2"}) B(v);
    for (const char* v : {"$DIMTAD", "$DIMZIN", "$DIMAZIN"}) BS(v);
  }
  if (r2007) r.BS();  // DIMARCSYM
  for (const char* v : {"$DIMTXT", "$DIMCEN", "$DIMTSZ", "$DIMALTF", "$DIMLFAC", "$DIMTVP", "$DIMTFAC", "$DIMGAP"})
    BD(v);
  if (r1314) {
    for (const char* v : {"$DIMPOST", "$DIMAPOST", "$DIMBLK", "$DIMBLK1", "$DIMBLK2"}) T(v, 1);
  } else {
    BD("$DIMALTRND");
    B("$DIMALT");
    BS("$DIMALTD");
    for (const char* v : {"$DIMTOFL", "$DIMSAH", "$DIMTIX", "$DIMSOXD"}) B(v);
  }
  CMC("$DIMCLRD", 70);
  CMC("$DIMCLRE", 70);
  CMC("$DIMCLRT", 70);
  if (r2000) {
    for (const char* v : {"$DIMADEC", "$DIMDEC", "$DIMTDEC", "$DIMALTU", "$DIMALTTD", "$DIMAUNIT", "$DIMFRAC",
                          "$DIMLUNIT", "$DIMDSEP", "$DIMTMOVE", "$DIMJUST"})
      BS(v);
    B("$DIMSD1");
    B("$DIMSD2");
    for (const char* v : {"$DIMTOLJ", "$DIMTZIN", "$DIMALTZ", "$DIMALTTZ"}) BS(v);
    B("$DIMUPT");
    BS("$DIMATFIT");
    if (r2007) r.B();  // DIMFXLON
    if (r2010) {
      r.B();     // DIMTXTDIRECTION
      r.BD();    // DIMALTMZF
      r.T(str);  // DIMALTMZS
      r.BD();    // DIMMZF
      r.T(str);  // DIMMZS
    }
    Hname("$DIMTXSTY", 7);
    Hname("$DIMLDRBLK", 1);
    Hname("$DIMBLK", 1);
    Hname("$DIMBLK1", 1);
    Hname("$DIMBLK2", 1);
    if (r2007)
      for (int k = 0; k < 3; ++k) hr.H();  // DIMLTYPE, DIMLTEX1, DIMLTEX2
    BS("$DIMLWD");
    BS("$DIMLWE");
  }
  uint64_t ctl[9];
  for (uint64_t& c : ctl) c = hr.H().value;
  if (!r2004) hr.H();  // viewport entity header control
  hr.H();              // ACAD_GROUP
  hr.H();              // ACAD_MLINESTYLE
  uint64_t rootDict = hr.H().value;
  if (r2000) {
    r.BS();  // TSTACKALIGN
    r.BS();  // TSTACKSIZE
    T("$HYPERLINKBASE", 1);
    T("$STYLESHEET", 1);
    hr.H();
    hr.H();
    hr.H();
    if (r2004) {
      hr.H();
      hr.H();
    }                   // material and color dictionaries
    if (r2007) hr.H();  // visual style dictionary
    if (r2013) hr.H();
    uint32_t flags = uint32_t(r.BL());
    var("$CELWEIGHT");
    o.i16(370, lineweightFromIndex(flags & 0x1F));
    var("$ENDCAPS");
    o.i16(280, (flags & 0x60) >> 5);
    var("$JOINSTYLE");
    o.i16(280, (flags & 0x180) >> 7);
    var("$LWDISPLAY");
    o.b(290, !(flags & 0x200));
    var("$XEDIT");
    o.b(290, !(flags & 0x400));
    var("$EXTNAMES");
    o.b(290, flags & 0x800);
    var("$PSTYLEMODE");
    o.b(290, flags & 0x2000);
    var("$OLESTARTUP");
    o.b(290, flags & 0x4000);
    BS("$INSUNITS");
    int cepsn = r.BS();
    var("$CEPSNTYPE");
    o.i16(380, cepsn);
    if (cepsn == 3) {
      var("$CPSNID");
      o.h(390, hr.H().value);
    }
    T("$FINGERPRINTGUID", 2);
    T("$VERSIONGUID", 2);
    if (r2004) {
      auto RC280 = [&](const char* name, int code = 280) {
        var(name);
        o.i(code, r.RC());
      };
      for (const char* v : {"$SORTENTS", "$INDEXCTL", "$HIDETEXT"}) RC280(v);
      // From 2010 on 2 means "shown but not plotted": an image is a plot.
      var("$XCLIPFRAME");
      o.b(290, r.RC() == 1);
      RC280("$DIMASSOC");
      RC280("$HALOGAP");
      BS("$OBSCOLOR");
      BS("$INTERSECTIONCOLOR");
      RC280("$OBSLTYPE");
      RC280("$INTERSECTIONDISPLAY");
      T("$PROJECTNAME", 1);
    }
  }
  uint64_t psBlock = hr.H().value;
  uint64_t msBlock = hr.H().value;
  if (r2007) {
    // The variables of 2007 and later that a release-2000 drawing does not have; read so
    // that the data is known to end where its strings begin.
    r.B();
    r.BL();
    r.BL();
    for (int k = 0; k < 6; ++k) r.BD();
    r.RC();
    r.RC();
    for (int k = 0; k < 6; ++k) r.BD();
    r.BS();
    r.RC();
    for (int k = 0; k < 3; ++k) r.BD();
    r.BL();
    for (int k = 0; k < 4; ++k) r.RC();
    r.B();
    cmc(r);
    r.RC();
    r.BD();
  }
  // A section read out of step gives values that only look right: from 2010 on, the data must
  // end no later than its strings begin.
  if (r.error() || hr.error() || (r2007 && (strings.error() || r.pos() > dataEnd))) {
    hdr_.resize(hdrMark);
    pool.resize(poolMark);
    return skipHeader(sp.addr);
  }
  std::copy(ctl, ctl + 9, ctl_);
  rootDict_ = rootDict;
  psBlock_ = psBlock;
  msBlock_ = msBlock;
  return true;
}

// A header section that cannot be read: strict reading fails, a tolerant one goes on with the
// defaults and finds the tables and spaces among the objects.
bool DwgDecoder::skipHeader(uint64_t pos) {
  if (!tolerant_) return fail(TagError::BadSection, pos);
  ++skippedSections;
  return true;
}

bool DwgDecoder::readClasses() {
  const uint8_t* p;
  uint32_t n;
  bool crcOk, sentOk;
  const bool r2004 = ver_ >= DwgVer::R2004;
  SectionSpan sp = r2004 ? SectionSpan{box_.classes.data.data(), box_.classes.data.size(), 0}
                         : SectionSpan{data_, size_, loc_[1].addr};
  if (!sectionData(sp.file, sp.size, sp.addr, kClassesStart, &p, &n, &crcOk, &sentOk)) {
    if (!tolerant_) return fail(TagError::BadSection, sp.addr);
    ++skippedSections;
    return true;
  }
  if (!sentOk) warn(TagError::BadSection, 0, sp.addr);
  const bool wideSize = ver_ >= DwgVer::R2018 || (ver_ >= DwgVer::R2010 && data_[0x0B] > 3);
  if (wideSize) {
    // A second size word; the CRC then covers both and follows the data 4 bytes later.
    if (uint64_t(p - sp.file) + n + 4 + 2 > sp.size) {
      if (!tolerant_) return fail(TagError::BadSection, sp.addr);
      ++skippedSections;
      return true;
    }
    crcOk = dwgCrc16(0xC0C1, p - 4, size_t(n) + 8) == rs(p + 4 + n);
    p += 4;
  }
  if (!crcOk) warn(TagError::CrcMismatch, 0, sp.addr);
  BitReader r(p, n);
  BitReader strings;
  if (ver_ >= DwgVer::R2007) {
    // The bit size that locates the string stream.
    uint32_t bits = r.RL();
    if (!r.stringStream(bits, strings)) {
      if (!tolerant_) return fail(TagError::BadSection, sp.addr);
      ++skippedSections;
      return true;
    }
    r.setTextSource(&strings);
    r.limit(strings.pos());
  }
  int records = 1 << 16;
  if (r2004) {
    records = int(uint16_t(r.BS())) - 499;
    r.RC();
    r.RC();
    r.B();
  }
  while (r.remaining() >= 8 && !r.error() && records-- > 0) {
    DwgClass c;
    c.number = uint16_t(r.BS());
    c.proxyFlags = uint16_t(r.BS());
    r.T(c.app);
    r.T(c.cpp);
    r.T(c.dxf);
    c.zombie = r.B();
    c.itemId = uint16_t(r.BS());
    if (r2004) {
      r.BL();  // instance count
      r.BL();  // release and maintenance release of the class (BL: 2010 files hold values past 255)
      r.BL();
      r.BL();
      r.BL();
    }
    if (r.error()) break;
    if (c.number < 500) continue;
    classes_.push_back(std::move(c));
  }
  return true;
}

bool DwgDecoder::readObjectMap() {
  const uint8_t* base = data_;
  const uint8_t* p = data_ + loc_[2].addr;
  const uint8_t* end = p + loc_[2].size;
  if (ver_ >= DwgVer::R2004) {
    base = p = box_.handles.data.data();
    end = p + box_.handles.data.size();
  }
  while (p < end) {
    if (end - p < 2) {
      if (tolerant_) break;
      return fail(TagError::BadSection, uint64_t(p - base));
    }
    unsigned size = unsigned(p[0]) << 8 | p[1];  // big-endian
    if (size < 2 || size > 2040 || size_t(end - p) < size_t(size) + 2) {
      warn(TagError::BadSection, 0, uint64_t(p - base));
      break;
    }
    unsigned crc = unsigned(p[size]) << 8 | p[size + 1];
    if (dwgCrc16(0xC0C1, p, size) != crc) warn(TagError::CrcMismatch, 0, uint64_t(p - base));
    if (size == 2) break;
    const uint8_t* q = p + 2;
    const uint8_t* qe = p + size;
    uint64_t handle = 0;
    int64_t offset = 0;
    while (q < qe) {
      int64_t dh, doff;
      if (!readMCInline(q, qe, &dh, false) || !readMCInline(q, qe, &doff, true)) {
        warn(TagError::BadSection, 0, uint64_t(q - base));
        break;
      }
      handle += uint64_t(dh);
      offset += doff;
      if (offset >= 0 && uint64_t(offset) < objSize_) map_.push_back({handle, uint64_t(offset)});
    }
    p += size + 2;
  }
  if (map_.size() > objSize_) return fail(TagError::TooLarge, loc_[2].addr);
  // Sorted by handle; of duplicates the later entry wins. Maps are mostly written in strictly
  // ascending handle order already, which needs neither.
  if (std::adjacent_find(map_.begin(), map_.end(), [](const auto& a, const auto& b) { return a.first >= b.first; }) ==
      map_.end())
    return true;
  std::stable_sort(map_.begin(), map_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<uint64_t, uint64_t>> uniq;
  uniq.reserve(map_.size());
  for (auto& e : map_) {
    if (!uniq.empty() && uniq.back().first == e.first)
      uniq.back() = e;
    else
      uniq.push_back(e);
  }
  map_.swap(uniq);
  return true;
}

void DwgDecoder::readObjects() {
  // Sized once from the object count (objects give some seven tags each) instead of grown.
  objs_.reserve(map_.size());
  // Generous: pages of the reserve that are never written cost no memory. Map entries of one
  // offset are cheap to forge, so the reserve is held to the objects' own bytes as well.
  tags_.reserve(tags_.size() + std::min<uint64_t>(uint64_t(map_.size()) * 24, objSize_ + 64));
  pool.reserve(pool.size() + objSize_ / 4);
  for (auto& e : map_) decodeObject(e.first, e.second);
  std::vector<std::pair<uint64_t, uint64_t>>().swap(map_);
  buildIndex();
}

[[gnu::always_inline]] inline bool DwgDecoder::decodeEed(ObjCtx& c) {
  // Most objects have none: their first size is zero.
  int n = uint16_t(c.d.BS());
  if (c.d.error()) return false;
  return n == 0 || decodeEedBlocks(c, n);
}

bool DwgDecoder::decodeEedBlocks(ObjCtx& c, int n) {
  std::vector<OTag> tmp;
  TagOut e(tmp, pool);
  for (bool first = true;; first = false) {
    if (!first) {
      n = uint16_t(c.d.BS());
      if (c.d.error()) return false;
      if (n == 0) break;
    }
    uint64_t app = c.d.H().absolute(c.handle);
    if (!c.d.canRead(uint64_t(n) * 8)) return false;
    scratch_.resize(size_t(n));
    c.d.bytes(reinterpret_cast<uint8_t*>(&scratch_[0]), size_t(n));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(scratch_.data());
    size_t k = 0, m = size_t(n);
    e.name(1001, app, "ACAD");
    auto rd = [&](size_t at) {
      uint64_t v = 0;
      for (int j = 7; j >= 0; --j) v = (v << 8) | b[at + size_t(j)];
      double x;
      std::memcpy(&x, &v, 8);
      return x;
    };
    while (k < m) {
      unsigned code = b[k++];
      // The bytes an item needs after its code; strings and binary chunks also check the
      // length they carry. An unknown code or a short item damages the block.
      size_t need = 0;
      switch (code) {
        case 0:
          need = ver_ >= DwgVer::R2007 ? 2 : 3;
          break;
        case 2:
        case 4:
          need = 1;
          break;
        case 70:
          need = 2;
          break;
        case 71:
          need = 4;
          break;
        case 3:
        case 5:
        case 40:
        case 41:
        case 42:
          need = 8;
          break;
        case 10:
        case 11:
        case 12:
        case 13:
          need = 24;
          break;
        default:
          need = m + 1;
      }
      bool ok = m - k >= need;
      if (ok) {
        switch (code) {
          case 0:
            if (ver_ >= DwgVer::R2007) {  // RS count of UTF-16 units
              if ((m - k - 2) / 2 < rs(b + k)) {
                ok = false;
                break;
              }
              size_t units = rs(b + k);
              std::string u8;
              for (size_t j = 0; j < units; ++j) {
                uint32_t ch = rs(b + k + 2 + 2 * j);
                if (ch >= 0xD800 && ch < 0xDC00 && j + 1 < units) {
                  uint32_t lo = rs(b + k + 4 + 2 * j);
                  if (lo >= 0xDC00 && lo < 0xE000) {
                    ch = 0x10000 + ((ch - 0xD800) << 10) + (lo - 0xDC00);
                    ++j;
                  }
                }
                BitReader::appendUtf8(u8, ch);
              }
              e.s(1000, u8);
              k += 2 + 2 * units;
              break;
            }
            if (m - k - 3 < b[k]) {
              ok = false;
              break;
            }
            e.s(1000, std::string_view(reinterpret_cast<const char*>(b + k + 3), b[k]));
            k += 3 + size_t(b[k]);
            break;
          case 2:
            e.s(1002, b[k] ? "}" : "{");
            k += 1;
            break;
          case 3: {  // a layer handle, stored low byte first
            uint64_t v = 0;
            for (int j = 7; j >= 0; --j) v = (v << 8) | b[k + size_t(j)];
            e.name(1003, v, "0");
            k += 8;
            break;
          }
          case 5: {  // an entity handle, stored high byte first
            uint64_t v = 0;
            for (int j = 0; j < 8; ++j) v = (v << 8) | b[k + size_t(j)];
            e.h(1005, v);
            k += 8;
            break;
          }
          case 4:
            if (m - k - 1 < b[k]) {
              ok = false;
              break;
            }
            e.bin(1004, b + k + 1, b[k]);
            k += 1 + size_t(b[k]);
            break;
          case 10:
          case 11:
          case 12:
          case 13:
            e.pt(int(1000 + code), rd(k), rd(k + 8), rd(k + 16));
            k += 24;
            break;
          case 40:
          case 41:
          case 42:
            e.d(int(1000 + code), rd(k));
            k += 8;
            break;
          case 70:
            e.i16(1070, int16_t(rs(b + k)));
            k += 2;
            break;
          case 71:
            e.i32(1071, int32_t(rl(b + k)));
            k += 4;
            break;
        }
      }
      if (!ok) {
        // A damaged application block: keep what was read, skip the rest of it.
        warn(TagError::BadObject, c.handle, 0);
        break;
      }
    }
  }
  c.eed.swap(tmp);
  c.eedFixes = e.fixes();
  return true;
}

bool DwgDecoder::decodeCommon(ObjCtx& c) {
  BitReader& d = c.d;
  // Every object reads several handles here: in place rather than called.
  auto ref = [&c]() __attribute__((always_inline)) { return c.hs.H().absolute(c.handle); };
  const bool r2000 = ver_ >= DwgVer::R2000, r2004 = ver_ >= DwgVer::R2004;
  uint64_t bitsize = 0;
  bool noXdict = false;
  const bool r2010 = ver_ >= DwgVer::R2010, r2013 = ver_ >= DwgVer::R2013;
  // 2007 keeps the material flags (and their handle) before those of the plot style.
  const bool materialFirst = ver_ == DwgVer::R2007;
  unsigned materialFlags = 0;
  bool fullStyle = false, faceStyle = false, edgeStyle = false;
  if (c.entity) {
    if (d.B()) {
      uint64_t big = r2010 ? d.BLL() : d.RL();
      if (big > d.endBit() / 8) return false;
      uint32_t n = uint32_t(big);
      if (!d.canRead(uint64_t(n) * 8)) return false;
      c.graphics.resize(n);
      d.bytes(c.graphics.data(), n);
    }
    if (!r2000) bitsize = d.RL();
    c.mode = uint8_t(d.BB());
    c.numReactors = uint32_t(d.BL());
    if (!r2000) c.ltByLayerR14 = d.B();
    if (r2004) {
      noXdict = d.B();
      if (r2013) d.B();  // has data-store data
      c.nolinks = true;
      c.color = entityColor(c);
    } else {
      c.nolinks = d.B();
      c.color = d.BS();
    }
    c.ltscale = d.BD();
    if (r2000) {
      c.ltflags = d.BB();
      if (materialFirst) {
        materialFlags = d.BB();
        d.RC();  // shadow flags
      }
      c.psflags = d.BB();
    }
    if (r2010) {
      materialFlags = d.BB();
      d.RC();  // shadow flags
      fullStyle = d.B();
      faceStyle = d.B();
      edgeStyle = d.B();
    }
    c.invisible = d.BS();
    if (r2000) c.lweight = d.RC();
  } else {
    if (!r2000) bitsize = d.RL();
    c.numReactors = uint32_t(d.BL());
    if (r2004) noXdict = d.B();
    if (r2013) d.B();  // has data-store data
  }
  if (r2000) bitsize = c.hsStart;
  if (d.error() || bitsize > c.hs.endBit()) return false;
  if (c.numReactors > d.endBit() / 8) return false;
  c.hsStart = bitsize;
  c.hs.setPos(bitsize);
  d.limit(bitsize);
  // Common handles.
  if (!c.entity || c.mode == 0) c.owner = ref();
  for (uint32_t k = 0; k < c.numReactors; ++k) c.reactors.push_back(ref());
  if (!noXdict) c.xdict = ref();
  if (c.entity) {
    // The color book reference (its position is not settled; after the dictionary here).
    if (c.dbcolor) c.dbcolor = ref();
    if (!r2000) {
      c.layer = ref();
      if (!c.ltByLayerR14) c.ltype = ref();
    }
    if (!c.nolinks) {
      c.prev = ref();
      c.next = ref();
    } else if (r2004) {
      c.prev = c.next = 0;  // lists of owned handles instead
    } else {
      c.prev = c.handle - 1;
      c.next = c.handle + 1;
    }
    if (r2000) {
      c.layer = ref();
      if (c.ltflags == 3) c.ltype = ref();
      if (materialFirst && materialFlags == 3) ref();
      if (c.psflags == 3) c.plotstyle = ref();
    }
    if (!materialFirst && materialFlags == 3) ref();
    if (fullStyle) ref();
    if (faceStyle) ref();
    if (edgeStyle) ref();
    if (c.mode == 1)
      c.owner = psBlock_;
    else if (c.mode == 2)
      c.owner = msBlock_;
  }
  return !c.hs.error();
}

// A color of a table record, object or header: an index up to 2000, an index with a color
// method, RGB and names after. Returned as the index a release-2000 drawing can hold; a colour
// given only as RGB (later releases leave the index 0) gets the index nearest to it.
int DwgDecoder::cmc(BitReader& d, int64_t* trueColor) {
  if (trueColor) *trueColor = -1;
  int idx = d.BS();
  if (ver_ < DwgVer::R2004) return idx;
  uint32_t rgb = uint32_t(d.BL());
  if (trueColor && (rgb >> 24) == kColourRgb) *trueColor = int64_t(rgb & 0xFFFFFF);
  unsigned flags = d.RC();
  std::string s;
  if (flags & 1) d.T(s);
  if (flags & 2) d.T(s);
  return colourIndex(idx, rgb);
}

// The colour number of a colour method and RGB word, `idx` the number stored beside it.
int DwgDecoder::colourIndex(int idx, uint32_t methodRgb) {
  switch (methodRgb >> 24) {
    case kColourByLayer:
      return 256;
    case kColourByBlock:
      return 0;
    case kColourByIndex:
      return int(methodRgb & 0xFF);
    case kColourRgb:
      return idx > 0 && idx < 256 ? idx : dwgNearestAci(methodRgb & 0xFFFFFF);
    default:
      return idx;
  }
}

// The entity color of 2004 and later: index and flags in one BS, then the optional parts, the RGB
// word before the transparency.
int DwgDecoder::entityColor(ObjCtx& c) {
  BitReader& d = c.d;
  unsigned raw = uint16_t(d.BS());
  int idx = int(raw & 0x1FF);
  unsigned flags = raw >> 8;
  if (flags & 0x40) {
    c.dbcolor = 1;  // the handle is read with the common handles
  } else if (flags & 0x80) {
    // RGB, kept for group 420; the index stays what a release-2000 drawing shows.
    uint32_t rgb = uint32_t(d.BL());
    if ((rgb >> 24) == kColourRgb) c.trueColor = int64_t(rgb & 0xFFFFFF);
    idx = colourIndex(idx, rgb);
  }
  if (flags & 0x20) d.BL();  // transparency
  std::string s;
  if ((flags & 0x41) == 0x41) d.T(s);
  if ((flags & 0x42) == 0x42) d.T(s);
  return idx > 256 ? 256 : idx;
}

void DwgDecoder::emitEntityHead(ObjCtx& c, TagOut& o, const char* name) {
  o.fixed(0, name);
  emitEntityCommon(c, o);
}

void DwgDecoder::emitEntityCommon(ObjCtx& c, TagOut& o) {
  o.h(5, c.handle);
  if (!c.reactors.empty()) {
    o.s(102, "{ACAD_REACTORS");
    for (uint64_t r : c.reactors) o.h(330, r);
    o.s(102, "}");
  }
  if (c.xdict) {
    o.s(102, "{ACAD_XDICTIONARY");
    o.h(360, c.xdict);
    o.s(102, "}");
  }
  o.h(330, c.owner);
  o.fixed(100, "AcDbEntity");
  if (c.mode == 1 || (c.mode == 0 && c.owner == psBlock_ && psBlock_)) o.i16(67, 1);
  o.name(8, c.layer, "0");
  if (ver_ >= DwgVer::R2000) {
    if (c.ltflags == 1)
      o.s(6, "BYBLOCK");
    else if (c.ltflags == 2)
      o.s(6, "CONTINUOUS");
    else if (c.ltflags == 3)
      o.name(6, c.ltype, "BYLAYER");
  } else if (!c.ltByLayerR14) {
    o.name(6, c.ltype, "BYLAYER");
  }
  if (c.color != 256) o.i16(62, c.color);
  if (c.trueColor >= 0 && c.color > 0 && c.color < 256) o.i32(420, c.trueColor);
  // A colour kept in a colour object (one of a colour book): its RGB once every object is read.
  else if (c.dbcolor && c.color > 0 && c.color < 256)
    o.fix(420, TagType::Int32, FixDbColour, int64_t(c.dbcolor));
  if (ver_ >= DwgVer::R2000) {
    int lw = lineweightFromIndex(unsigned(c.lweight));
    if (lw != -1) o.i16(370, lw);
  }
  if (c.ltscale != 1.0) o.d(48, c.ltscale);
  if (c.invisible & 1) o.i16(60, 1);
  if (!c.graphics.empty()) {
    o.i32(92, int64_t(c.graphics.size()));
    o.chunks(310, c.graphics.data(), c.graphics.size());
  }
  if (c.psflags == 3) o.h(390, c.plotstyle);
}

void DwgDecoder::emitObjectHead(ObjCtx& c, TagOut& o, const char* name, bool withOwner) {
  o.fixed(0, name);
  o.h(c.type == 69 ? 105 : 5, c.handle);
  if (!c.reactors.empty()) {
    o.s(102, "{ACAD_REACTORS");
    for (uint64_t r : c.reactors) o.h(330, r);
    o.s(102, "}");
  }
  if (c.xdict) {
    o.s(102, "{ACAD_XDICTIONARY");
    o.h(360, c.xdict);
    o.s(102, "}");
  }
  if (withOwner) o.h(330, c.owner);
}

bool DwgDecoder::decodeObject(uint64_t handle, uint64_t offset) {
  const uint8_t* p = obj_ + offset;
  const uint8_t* end = obj_ + objSize_;
  uint32_t L;
  if (!readMS(p, end, &L)) {
    warn(TagError::BadObject, handle, offset);
    return false;
  }
  // From 2010 on the handle stream's size in bits follows (outside the object size).
  int64_t hbits = 0;
  if (ver_ >= DwgVer::R2010 && (!readMC(p, end, &hbits, false) || uint64_t(hbits) > uint64_t(L) * 8)) {
    warn(TagError::BadObject, handle, offset);
    return false;
  }
  size_t headLen = size_t(p - (obj_ + offset));
  if (uint64_t(size_t(end - p)) < uint64_t(L) + 2) {
    warn(TagError::Truncated, handle, offset);
    return false;
  }
  if (gDwgCheckObjectCrc && dwgCrc16(0xC0C1, obj_ + offset, headLen + L) != rs(p + L)) {
    warn(TagError::CrcMismatch, handle, offset);
    return false;
  }
  ObjCtx c;
  const size_t readable = size_t(end - p);  // the bit readers may load words past the object
  auto useStrings = [&]() {
    // Texts come from the string stream; without one every text is empty.
    if (!c.d.stringStream(c.hsStart, c.str)) c.str = BitReader();
    c.d.setTextSource(&c.str);
    if (c.str.endBit())
      c.d.limit(c.str.pos());
    else
      c.d.limit(c.hsStart);
  };
  if (ver_ >= DwgVer::R2010) {
    c.d = BitReader(p, L, readable);
    c.hs = c.d;
    c.hsStart = uint64_t(L) * 8 - uint64_t(hbits);
    switch (c.d.BB()) {
      case 0:
        c.type = c.d.RC();
        break;
      case 1:
        c.type = c.d.RC() + 0x1F0;
        break;
      default:
        c.type = c.d.RS();
        break;
    }
    useStrings();
  } else if (ver_ == DwgVer::R2007) {
    // The 2000 layout (type, then the bit size that ends the data), with a string stream.
    c.d = BitReader(p, L, readable);
    c.hs = BitReader(p, L, readable);
    c.type = uint16_t(c.d.BS());
    c.hsStart = c.d.RL();
    if (c.hsStart > uint64_t(L) * 8) {
      warn(TagError::BadObject, handle, offset);
      return false;
    }
    useStrings();
  } else {
    c.d = BitReader(p, L, readable);
    c.hs = c.d;
    c.type = uint16_t(c.d.BS());
    if (ver_ >= DwgVer::R2000) c.hsStart = c.d.RL();
  }
  HandleRef own = c.d.H();
  c.handle = own.value;
  if (c.d.error() || own.value != handle) {
    warn(TagError::BadObject, handle, offset);
    return false;
  }
  const DwgClass* cls = nullptr;
  if (c.type >= 500) {
    for (const DwgClass& k : classes_)
      if (k.number == c.type) {
        cls = &k;
        break;
      }
    if (!cls) {
      warn(TagError::BadObject, handle, offset);
      return false;
    }
  }
  int t = c.type;
  c.entity = (t >= 1 && t <= 8) || (t >= 10 && t <= 41) || (t >= 43 && t <= 47) || t == 74 || t == 77 || t == 78 ||
             t == 498 || (cls && cls->itemId == 0x1F2);
  if (!decodeEed(c) || !decodeCommon(c)) {
    warn(TagError::BadObject, handle, offset);
    return false;
  }
  DwgObject obj;
  obj.handle = handle;
  obj.type = t;
  obj.mode = c.mode;
  obj.owner = c.owner;
  obj.prev = c.prev;
  obj.next = c.next;
  TagOut o(tags_, pool, &recentTexts_);
  size_t mark = o.size(), poolMark = pool.size(), hmark = hpool_.size(), partMark = parts_.size();
  obj.tagBegin = uint32_t(mark);
  bool ok = decodeSpecific(c, obj, o, cls);
  if (!ok || c.d.error() || c.hs.error()) {
    o.truncate(mark);
    if (pool.size() > poolMark) {
      pool.resize(poolMark);
      recentTexts_.poolCut(poolMark);
    }
    hpool_.resize(hmark);
    parts_.resize(partMark);
    if (ok) warn(TagError::BadObject, handle, offset);
    return false;
  }
  if (obj.role == Role::Skip) {
    o.truncate(mark);
    if (pool.size() > poolMark) {
      pool.resize(poolMark);
      recentTexts_.poolCut(poolMark);
    }
    hpool_.resize(hmark);
    parts_.resize(partMark);
    return true;
  }
  for (const OTag& e : c.eed) tags_.push_back(e);
  obj.tagEnd = uint32_t(o.size());
  obj.fixes = o.fixes() + c.eedFixes;
  objs_.push_back(obj);
  return true;
}

// From 2004 on, blocks, inserts and polylines list what they own instead of chaining it; the
// emission walks chains, so the lists become chains here. Entries that were not read (passed
// over or damaged) are left out of the chain, so that what follows them is still reached.
void DwgDecoder::linkOwnedLists() {
  std::vector<uint64_t> kept;
  for (DwgObject& o : objs_) {
    if (o.listEnd <= o.listBegin || !(o.role == Role::Entity || (o.role == Role::Record && o.type == 49))) continue;
    kept.clear();
    for (uint32_t k = o.listBegin; k < o.listEnd; ++k)
      if (find(hpool_[k])) kept.push_back(hpool_[k]);
    if (kept.empty()) kept.push_back(hpool_[o.listBegin]);
    part(o).first = kept.front();
    part(o).last = kept.back();
    for (size_t k = 0; k + 1 < kept.size(); ++k)
      if (DwgObject* e = find(kept[k]); e && e->role == Role::Entity) e->next = kept[k + 1];
  }
}

// Tables, space blocks and the root dictionary the header names but that are not there (or a
// header that could not be read): found among the objects by their kind instead.
void DwgDecoder::findMissingRoots() {
  static const int controlType[9] = {48, 50, 52, 56, 60, 62, 64, 66, 68};
  for (int k = 0; k < 9; ++k) {
    DwgObject* c = find(ctl_[k]);
    if (c && c->role == Role::Control && c->type == controlType[k]) continue;
    for (const DwgObject& o : objs_)
      if (o.role == Role::Control && o.type == controlType[k]) {
        ctl_[k] = o.handle;
        break;
      }
  }
  auto upper = [](std::string_view s) {
    std::string u(s);
    for (char& ch : u) ch = char(std::toupper(uint8_t(ch)));
    return u;
  };
  auto isBlock = [&](uint64_t h, const char* name) {
    DwgObject* b = find(h);
    return b && b->type == 49 && b->role == Role::Record && upper(poolStr(b->nameOff, b->nameLen)) == name;
  };
  for (auto [slot, name] :
       {std::pair<uint64_t*, const char*>{&msBlock_, "*MODEL_SPACE"}, {&psBlock_, "*PAPER_SPACE"}}) {
    if (isBlock(*slot, name)) continue;
    for (const DwgObject& o : objs_)
      if (o.type == 49 && o.role == Role::Record && upper(poolStr(o.nameOff, o.nameLen)) == name) {
        *slot = o.handle;
        break;
      }
  }
  // Entities of the spaces name their owner by their mode alone.
  for (DwgObject& o : objs_) {
    if (o.role != Role::Entity) continue;
    if (o.mode == 1)
      o.owner = psBlock_;
    else if (o.mode == 2)
      o.owner = msBlock_;
  }
  DwgObject* root = find(rootDict_);
  if (!root || root->role != Role::Object || root->type != 42) {
    for (const DwgObject& o : objs_)
      if (o.type == 42 && o.role == Role::Object && o.owner == 0) {
        rootDict_ = o.handle;
        break;
      }
  }
}

// DWG stores anonymous block names without their numbers ("*D", "*U", further "*Paper_Space"
// layouts); a drawing needs them unique, as they are once loaded.
void DwgDecoder::numberAnonymousBlocks() {
  auto upper = [](std::string_view s) {
    std::string u(s);
    for (char& ch : u) ch = char(std::toupper(uint8_t(ch)));
    return u;
  };
  std::unordered_set<std::string> used;
  for (const DwgObject& b : objs_)
    if (b.type == 49 && b.role == Role::Record) used.insert(upper(poolStr(b.nameOff, b.nameLen)));
  std::unordered_map<std::string, int> counter;
  for (DwgObject& b : objs_) {
    if (b.type != 49 || b.role != Role::Record || b.handle == msBlock_ || b.handle == psBlock_) continue;
    std::string name(poolStr(b.nameOff, b.nameLen));
    std::string u = upper(name);
    bool anon =
        (u.size() == 2 && u[0] == '*' && std::isalpha(uint8_t(u[1]))) || u == "*PAPER_SPACE" || u == "*MODEL_SPACE";
    if (!anon) continue;
    int& n = counter.try_emplace(u, u == "*PAPER_SPACE" ? 0 : 1).first->second;
    std::string fresh;
    do fresh = name + std::to_string(n++);
    while (used.count(upper(fresh)));
    used.insert(upper(fresh));
    b.nameOff = uint32_t(pool.size());
    b.nameLen = uint32_t(fresh.size());
    pool += fresh;
  }
}

// ---- emission ----

[[gnu::always_inline]] inline void DwgDecoder::addRun(uint32_t begin, uint32_t end) {
  if (begin >= end) return;
  if (!runs.empty() && runs.back().second == begin)
    runs.back().second = end;
  else
    runs.emplace_back(begin, end);
}

[[gnu::always_inline]] inline void DwgDecoder::flushMadeUp() {
  uint32_t n = uint32_t(tags_.size());
  addRun(madeUpFrom_, n);
  madeUpFrom_ = n;
}

// Finishes the tags of [begin, end) where they stand and adds them to the stream. Each object's
// tags go out once, and finishing them twice gives the same tags.
void DwgDecoder::emitTags(uint32_t begin, uint32_t end, uint32_t fixes) {
  flushMadeUp();
  uint32_t dropped = 0;
  for (uint32_t k = begin; fixes && k < end; ++k) {
    OTag& t = tags_[k];
    if (t.fix == FixNone) continue;
    --fixes;
    if (t.fix == FixName) {
      DwgObject* r = find(TagOut::namedHandle(pool, t));
      if (r && r->nameLen) {
        t.off = r->nameOff;
        t.len = r->nameLen;
      }
    } else if (t.fix == FixDbColour || t.fix == FixDropped) {
      auto it = dbColours_.find(uint64_t(t.i));
      if (t.fix == FixDropped || it == dbColours_.end()) {
        t.fix = FixDropped;  // stays marked, so that finishing it again drops it again
        ++dropped;
        continue;
      }
      t.i = int64_t(it->second);
    } else if (t.fix == FixLtypeIndex) {
      std::string_view nm = t.i == 32767 ? "BYLAYER" : t.i == 32766 ? "BYBLOCK" : "";
      DwgObject* ctl = find(ctl_[3]);
      if (nm.empty() && ctl && t.i >= 0 && uint64_t(t.i) < ctl->listEnd - ctl->listBegin) {
        DwgObject* lt = find(hpool_[ctl->listBegin + size_t(t.i)]);
        if (lt && lt->role == Role::Record) {
          t.off = lt->nameOff;
          t.len = lt->nameLen;
        }
      } else {
        t.off = uint32_t(pool.size());
        t.len = uint32_t(nm.size());
        pool.append(nm);
      }
      if (t.len == 0) {
        t.off = uint32_t(pool.size());
        t.len = 7;
        pool.append("BYLAYER");
      }
    }
    t.fix = FixNone;
  }
  if (!dropped) {
    addRun(begin, end);
    return;
  }
  uint32_t from = begin;
  for (uint32_t k = begin; k < end; ++k)
    if (tags_[k].fix == FixDropped) {
      addRun(from, k);
      from = k + 1;
    }
  addRun(from, end);
}

void DwgDecoder::emitEntity(size_t idx) {
  const DwgObject& e = objs_[idx];
  emitTags(e.tagBegin, e.tagEnd, e.fixes);
}

void DwgDecoder::emitChain(uint64_t first, uint64_t last, uint64_t owner, std::vector<uint8_t>& done) {
  int viewportNo = 0;
  auto one = [&](uint32_t idx) {
    DwgObject& e = objs_[idx];
    done[idx] = 1;
    emitEntity(idx);
    if (e.isViewport) {
      ++viewportNo;
      for (uint32_t k = e.tagBegin; k < e.tagEnd; ++k) {
        OTag& t = tags_[k];
        if (t.code == 69 && t.type == TagType::Int16) t.i = viewportNo;
        if (t.code == 68 && t.type == TagType::Int16 && t.i != 0) t.i = viewportNo;
      }
    }
    // Attributes of an INSERT, vertices of a POLYLINE, then their SEQEND.
    const RecordPart& ep = partOf(e);
    if (ep.first || ep.seqend) {
      uint64_t h = ep.first;
      size_t guard = objs_.size();
      while (h && guard--) {
        uint32_t k = slotOf(h);
        if (k == kNoSlot || done[k]) break;
        DwgObject& s = objs_[k];
        if (s.role != Role::Entity || s.owner != e.handle) break;
        done[k] = 1;
        emitEntity(k);
        if (h == ep.last) break;
        h = s.next;
      }
      uint32_t k = slotOf(ep.seqend);
      if (k != kNoSlot && !done[k]) {
        done[k] = 1;
        emitEntity(k);
      } else {
        // The SEQEND is what closes the list for a reader; never leave it open.
        TagOut o(tags_, pool);
        o.s(0, "SEQEND");
        o.s(100, "AcDbEntity");
        o.s(8, "0");
      }
    }
  };
  uint64_t h = first;
  size_t guard = objs_.size();
  while (h && guard--) {
    uint32_t k = slotOf(h);
    if (k == kNoSlot || done[k]) break;
    DwgObject& e = objs_[k];
    if (e.role != Role::Entity || e.owner != owner) break;
    one(k);
    if (h == last) break;
    h = e.next;
  }
  // Entities of this owner that the chain missed (a broken link) keep their handle order.
  auto range = ownedRange_.find(owner);
  if (range == ownedRange_.end()) return;
  for (uint32_t r = range->second.first; r < range->second.second; ++r) {
    uint32_t k = ownedList_[r];
    const DwgObject& e = objs_[k];
    if (!done[k] && e.type != 4 && e.type != 5 && e.type != 2 && e.type != 6 && !(e.type >= 10 && e.type <= 14)) one(k);
  }
}

void DwgDecoder::emit() {
  // Every object tag goes out once, with the section frames and a few made-up records.
  // Made-up tags (frames, classes, missing BLOCK and ENDBLK entities) join the end of the tag list.
  tags_.reserve(tags_.size() + hdr_.size() + 16 * classes_.size() + 64);
  madeUpFrom_ = uint32_t(tags_.size());
  runs.reserve(2 * objs_.size() + 64);
  TagOut o(tags_, pool);
  o.s(0, "SECTION");
  o.s(2, "HEADER");
  o.s(9, "$ACADVER");
  o.s(1, std::string_view(version_, 6));
  o.s(9, "$ACADMAINTVER");
  o.i16(70, data_[0x0B]);
  o.s(9, "$DWGCODEPAGE");
  o.s(3, codePageName(codepage_));
  if (ver_ < DwgVer::R2000) {
    o.s(9, "$HANDLING");
    o.i16(70, 1);
  }
  // The template section holds the drawing's measurement system.
  const uint8_t* tp = data_ + loc_[4].addr;
  size_t tsize = loc_[4].present ? loc_[4].size : 0;
  if (ver_ >= DwgVer::R2004) {
    tp = box_.templ.data.data();
    tsize = box_.templ.data.size();
  }
  if (tsize >= 4) {
    // The description before it is UTF-16 from 2007 on: its count is of characters.
    size_t skip = size_t(rs(tp)) * (ver_ >= DwgVer::R2007 ? 2 : 1);
    if (skip + 4 <= tsize) {
      o.s(9, "$MEASUREMENT");
      o.i16(70, rs(tp + 2 + skip));
    }
  }
  // Header tags are finished like object tags (names of referenced records).
  {
    flushMadeUp();
    uint32_t base = uint32_t(tags_.size());
    tags_.insert(tags_.end(), hdr_.begin(), hdr_.end());
    madeUpFrom_ = uint32_t(tags_.size());
    emitTags(base, madeUpFrom_);
  }
  o.s(0, "ENDSEC");

  if (ver_ >= DwgVer::R2000 || !classes_.empty()) {
    o.s(0, "SECTION");
    o.s(2, "CLASSES");
    for (const DwgClass& c : classes_) {
      o.s(0, "CLASS");
      o.s(1, c.dxf);
      o.s(2, c.cpp);
      o.s(3, c.app);
      o.i32(90, c.proxyFlags);
      o.i16(280, c.zombie);
      o.i16(281, c.itemId == 0x1F2);
    }
    o.s(0, "ENDSEC");
  }

  std::vector<uint8_t> done(objs_.size(), 0);
  groupByOwner();
  // TABLES in DXF order.
  static const int order[9] = {6, 3, 1, 2, 4, 5, 7, 8, 0};
  o.s(0, "SECTION");
  o.s(2, "TABLES");
  for (int ti : order) {
    DwgObject* ctl = find(ctl_[ti]);
    if (!ctl || ctl->role != Role::Control) continue;
    emitTags(ctl->tagBegin, ctl->tagEnd);
    std::vector<uint64_t> entries;
    if (partOf(*ctl).extra) entries.push_back(partOf(*ctl).extra);
    if (partOf(*ctl).extra2) entries.push_back(partOf(*ctl).extra2);
    for (uint32_t k = ctl->listBegin; k < ctl->listEnd; ++k) entries.push_back(hpool_[k]);
    for (uint64_t h : entries) {
      uint32_t k = slotOf(h);
      if (k == kNoSlot || done[k] || objs_[k].role != Role::Record) continue;
      done[k] = 1;
      const DwgObject& rec = objs_[k];
      const RecordPart& rp = partOf(rec);
      if (rp.auxEnd > rp.auxBegin) {
        emitTags(rec.tagBegin, rp.auxBegin);
        emitTags(rp.auxEnd, rec.tagEnd);
      } else {
        emitTags(rec.tagBegin, rec.tagEnd);
      }
    }
    o.s(0, "ENDTAB");
  }
  o.s(0, "ENDSEC");

  // BLOCKS: every block record, model and paper space first.
  o.s(0, "SECTION");
  o.s(2, "BLOCKS");
  std::vector<uint64_t> blocks;
  if (DwgObject* bc = find(ctl_[0])) {
    blocks.push_back(msBlock_);
    blocks.push_back(psBlock_);
    for (uint32_t k = bc->listBegin; k < bc->listEnd; ++k) blocks.push_back(hpool_[k]);
  }
  std::vector<uint8_t> blockDone(objs_.size(), 0);
  for (uint64_t bh : blocks) {
    uint32_t slot = slotOf(bh);
    if (slot == kNoSlot || blockDone[slot]) continue;
    DwgObject& b = objs_[slot];
    if (b.role != Role::Record || b.type != 49) continue;
    blockDone[slot] = 1;
    const RecordPart& bp = partOf(b);
    uint32_t bi = slotOf(bp.blockEnt);
    if (bi != kNoSlot && objs_[bi].type == 4) {
      done[bi] = 1;
      emitTags(objs_[bi].tagBegin, objs_[bi].tagEnd);
    } else {
      o.s(0, "BLOCK");
      o.h(330, b.handle);
      o.s(100, "AcDbEntity");
      o.s(8, "0");
      o.s(100, "AcDbBlockBegin");
      o.s(2, poolStr(b.nameOff, b.nameLen));
    }
    // The block record's part of the BLOCK entity (flags, base point, paths).
    emitTags(bp.auxBegin, bp.auxEnd);
    if (bh != msBlock_ && bh != psBlock_ && !bp.xref) emitChain(bp.first, bp.last, b.handle, done);
    uint32_t ei = slotOf(bp.endblkEnt);
    if (ei != kNoSlot && objs_[ei].type == 5) {
      done[ei] = 1;
      emitTags(objs_[ei].tagBegin, objs_[ei].tagEnd);
    } else {
      o.s(0, "ENDBLK");
      o.h(330, b.handle);
      o.s(100, "AcDbEntity");
      o.s(8, "0");
      o.s(100, "AcDbBlockEnd");
    }
  }
  o.s(0, "ENDSEC");

  o.s(0, "SECTION");
  o.s(2, "ENTITIES");
  for (uint64_t sp : {msBlock_, psBlock_}) {
    DwgObject* b = find(sp);
    emitChain(b ? partOf(*b).first : 0, b ? partOf(*b).last : 0, sp, done);
  }
  o.s(0, "ENDSEC");

  o.s(0, "SECTION");
  o.s(2, "OBJECTS");
  if (DwgObject* root = find(rootDict_); root && root->role == Role::Object) {
    done[size_t(root - objs_.data())] = 1;
    emitTags(root->tagBegin, root->tagEnd);
  }
  for (uint32_t k = 0; k < objs_.size(); ++k)
    if (!done[k] && objs_[k].role == Role::Object) emitTags(objs_[k].tagBegin, objs_[k].tagEnd);
  o.s(0, "ENDSEC");
  o.s(0, "EOF");
  flushMadeUp();
}

std::unique_ptr<TagSource> makeDwgSourceEx(const uint8_t* data, size_t size, const DwgDecodeOptions& options,
                                           TagError* err) {
  if (isPreR13Dwg(data, size)) return makeDwgR12Source(data, size, err);
  DwgDecoder d(data, size, options.tolerant);
  bool ok = d.run();
  if (options.stats) {
    DwgDecodeStats& s = *options.stats;
    s = DwgDecodeStats{};
    s.skippedSections = d.skippedSections;
    s.skippedPages = d.skippedPages;
    // Warnings about objects carry their handle; the others are about the file's structure.
    for (const auto& w : d.warnings) {
      if (w.handle)
        ++s.skippedObjects;
      else
        ++s.failedChecks;
    }
  }
  if (!ok) {
    *err = d.err();
    return nullptr;
  }
  *err = TagError::None;
  return std::make_unique<BufferedTagSource>(d.tags(), std::move(d.runs), d.pool, d.warnings, size);
}

std::unique_ptr<TagSource> makeDwgSource(const uint8_t* data, size_t size, TagError* err) {
  return makeDwgSourceEx(data, size, DwgDecodeOptions{}, err);
}

}  // namespace rvx::dwg
