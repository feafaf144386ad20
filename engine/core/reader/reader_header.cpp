// HEADER section: variables by DXF name into HeaderVars, with the defaults of absent ones.
#include <cmath>
#include <cstring>

#include "engine/core/codepage.h"
#include "engine/core/header_vars.h"
#include "engine/core/reader/reader_internal.h"
#include "engine/core/tables.h"

namespace rvx::reader {
namespace {

// Header variables are reached by byte offset, so the caller must read or write exactly the width
// that info->type implies.
char* field(HeaderVars* v, const HeaderVarInfo* info) { return reinterpret_cast<char*>(v) + info->offset; }

// Limits a value to the 16-bit range instead of letting it wrap: 40000 becomes 32767.
int16_t clamp16(int64_t x) { return int16_t(x > 32767 ? 32767 : x < -32768 ? -32768 : x); }

// Stores a default according to the variable's type: scalars use a, 2D points a and b, 3D points
// all three. Unknown names and types that are not numeric are ignored without a report.
void setNumber(HeaderVars* v, const char* name, double a, double b = 0, double c = 0) {
  const HeaderVarInfo* info = headerVarFind(name);
  if (!info) return;
  char* f = field(v, info);
  switch (info->type) {
    case HeaderVarType::I16: {
      // There is no clamping here, so values in the defaults table must fit in 16 bits.
      int16_t x = int16_t(a);
      std::memcpy(f, &x, 2);
      break;
    }
    case HeaderVarType::BYTE:
      *reinterpret_cast<uint8_t*>(f) = uint8_t(int(a));
      break;
    case HeaderVarType::F64:
      std::memcpy(f, &a, 8);
      break;
    case HeaderVarType::PT2: {
      HvPoint2 p{a, b};
      std::memcpy(f, &p, sizeof p);
      break;
    }
    case HeaderVarType::PT3: {
      HvPoint3 p{a, b, c};
      std::memcpy(f, &p, sizeof p);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void readerHeaderDefaults(HeaderVars* v) {
  struct D {
    const char* n;
    double a, b, c;
  };
  // Unused columns are 0. The extents start inverted, with the minimum at 1e20 and the maximum at
  // -1e20, so the first point compared with them replaces both corners.
  static const D defaults[] = {
      {"EXTMIN", 1e20, 1e20, 1e20},
      {"EXTMAX", -1e20, -1e20, -1e20},
      {"PEXTMIN", 1e20, 1e20, 1e20},
      {"PEXTMAX", -1e20, -1e20, -1e20},
      {"LTSCALE", 1, 0, 0},
      {"CELTSCALE", 1, 0, 0},
      {"FILLMODE", 1, 0, 0},
      {"PDSIZE", 0, 0, 0},
      {"ATTMODE", 1, 0, 0},
      {"TILEMODE", 1, 0, 0},
      {"PSLTSCALE", 1, 0, 0},
      {"LUNITS", 2, 0, 0},
      {"LUPREC", 4, 0, 0},
      {"AUPREC", 0, 0, 0},
      {"CECOLOR", 256, 0, 0},
      {"CELWEIGHT", -1, 0, 0},
      {"TEXTSIZE", 0.2, 0, 0},
      {"DIMSCALE", 1, 0, 0},
      {"DIMASZ", 0.18, 0, 0},
      {"DIMEXO", 0.0625, 0, 0},
      {"DIMDLI", 0.38, 0, 0},
      {"DIMEXE", 0.18, 0, 0},
      {"DIMTXT", 0.18, 0, 0},
      {"DIMCEN", 0.09, 0, 0},
      {"DIMLFAC", 1, 0, 0},
      {"DIMTFAC", 1, 0, 0},
      {"DIMGAP", 0.09, 0, 0},
      {"DIMALTF", 25.4, 0, 0},
      {"DIMALTD", 2, 0, 0},
      {"DIMTOH", 1, 0, 0},
      {"DIMTIH", 1, 0, 0},
      {"DIMATFIT", 3, 0, 0},
      {"DIMDEC", 4, 0, 0},
      {"DIMTDEC", 4, 0, 0},
      {"DIMLUNIT", 2, 0, 0},
      {"DIMDSEP", '.', 0, 0},
      {"DIMLWD", -2, 0, 0},
      {"DIMLWE", -2, 0, 0},
      {"DIMASO", 1, 0, 0},
      {"LIMMAX", 12, 9, 0},
      {"PLIMMAX", 12, 9, 0},
      {"VIEWSIZE", 9, 0, 0},
      {"VIEWDIR", 0, 0, 1},
      {"UCSXDIR", 1, 0, 0},
      {"UCSYDIR", 0, 1, 0},
      {"PUCSXDIR", 1, 0, 0},
      {"PUCSYDIR", 0, 1, 0},
      {"SPLINESEGS", 8, 0, 0},
      {"SURFTAB1", 6, 0, 0},
      {"SURFTAB2", 6, 0, 0},
      {"SURFU", 6, 0, 0},
      {"SURFV", 6, 0, 0},
      {"MAXACTVP", 64, 0, 0},
      {"CMLSCALE", 1, 0, 0},
      {"PSVPSCALE", 0, 0, 0},
      {"GRIDUNIT", 0.5, 0.5, 0},
      {"SNAPUNIT", 0.5, 0.5, 0},
      {"AXISUNIT", 0, 0, 0},
      {"PLINEGEN", 0, 0, 0},
      {"REGENMODE", 1, 0, 0},
      {"VISRETAIN", 1, 0, 0},
      {"WORLDVIEW", 1, 0, 0},
      {"PROXYGRAPHICS", 1, 0, 0},
      {"HANDLING", 1, 0, 0},
      {"FASTZOOM", 1, 0, 0},
      {"ATTREQ", 1, 0, 0},
      {"ATTDIA", 0, 0, 0},
  };
  for (const D& d : defaults) setNumber(v, d.n, d.a, d.b, d.c);
  // The code page is set apart from the table because setNumber has no case for that type and the
  // number has to be looked up by name.
  const HeaderVarInfo* info = headerVarFind("DWGCODEPAGE");
  if (info) {
    int16_t cp = 0;
    cpFromName("ANSI_1252", &cp);
    std::memcpy(field(v, info), &cp, 2);
  }
}

// Defaults go in first and the section then overwrites what it contains, so absent variables keep
// theirs. Without a HEADER section the version is set to AC1009, the R11/R12 format.
bool readerHeader(Reader& r) {
  HeaderVars* v = r.db->headerVars;
  readerHeaderDefaults(v);
  const Range& sec = r.sections[SEC_HEADER];
  if (!sec.present) {
    headerVarSetText(v, headerVarFind("ACADVER"), "AC1009");
    return true;
  }
  size_t i = sec.begin;
  while (i < sec.end) {
    if (r.tags[i].code != 9) {
      ++i;
      continue;
    }
    std::string name = r.text(r.tags[i]);
    // j stops at the next code 9 or code 0, or at the section end. For $EXTMIN at index 0 with
    // codes 10, 20 and 30 after it, j becomes 4 and the values are tags 1 to 3. A variable without
    // values has j equal to i + 1.
    size_t j = i + 1;
    while (j < sec.end && r.tags[j].code != 9 && r.tags[j].code != 0) ++j;
    const HeaderVarInfo* info = headerVarFind(name.c_str());
    if (name == "$HANDLING" && j > i + 1) r.hasHandles = r.asInt(r.tags[i + 1]) != 0;
    // The seed is also kept in the reader, where readerFixups compares it with the highest handle.
    if (name == "$HANDSEED" && j > i + 1) r.handSeed = r.asHandle(r.tags[i + 1]);
    if (info && j > i + 1) {
      const RTag& t = r.tags[i + 1];
      char* f = field(v, info);
      switch (info->type) {
        case HeaderVarType::I16: {
          int16_t x = clamp16(r.asInt(t));
          std::memcpy(f, &x, 2);
          break;
        }
        case HeaderVarType::BYTE:
          *reinterpret_cast<uint8_t*>(f) = uint8_t(r.asInt(t));
          break;
        case HeaderVarType::F64: {
          double d = r.asDouble(t);
          std::memcpy(f, &d, 8);
          break;
        }
        case HeaderVarType::PT2:
        case HeaderVarType::PT3: {
          double p[3] = {0, 0, 0};
          for (size_t k = i + 1; k < j; ++k) {
            int c = r.tags[k].code;
            // The group code picks the axis, so the order of tags does not matter: code 20 gives
            // 20 / 10 - 1 = 1, the y value. Missing axes stay 0.
            if (c >= 10 && c <= 30 && c % 10 == 0) p[c / 10 - 1] = r.asDouble(r.tags[k]);
          }
          std::memcpy(f, p, info->type == HeaderVarType::PT2 ? 16 : 24);
          break;
        }
        case HeaderVarType::HANDLE: {
          DbHandle h = toHandle(r.asHandle(t));
          std::memcpy(f, &h, 8);
          break;
        }
        case HeaderVarType::DATE: {
          double d = r.asDouble(t);
          HvDate date{0, 0};
          // The whole part is the day and the fraction becomes milliseconds: 2451545.5 gives day
          // 2451545 and 43200000. The upper limit keeps the day within 32 bits; values outside the
          // range are stored as 0 and 0.
          if (d > 0 && d < 1e8) {
            date.day = int32_t(d);
            date.milliseconds = int32_t(std::lround((d - date.day) * 86400000.0));
          }
          std::memcpy(f, &date, sizeof date);
          break;
        }
        case HeaderVarType::CODEPAGE: {
          int16_t cp = 0;
          std::string s = r.text(t);
          // The value is tried as a code page name first. Only a tag that is not a string falls
          // back to its number.
          if (!cpFromName(s.c_str(), &cp) && rvx::dwg::TagType(t.type) != rvx::dwg::TagType::String)
            cp = clamp16(r.asInt(t));
          std::memcpy(f, &cp, 2);
          break;
        }
        case HeaderVarType::TEXT:
        case HeaderVarType::BLOCK:
        case HeaderVarType::NAME: {
          std::string s = r.text(t);
          headerVarSetText(v, info, s.c_str());
          break;
        }
      }
    }
    // j is at least i + 1, so the loop always advances, and the values of unknown variables are
    // skipped as well.
    i = j;
  }
  return true;
}

}  // namespace rvx::reader
