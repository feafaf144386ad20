#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dwg/acis_binary.h"
#include "platform/dwg/tags.h"
#include "platform/dwgkit/kit_repair.h"

namespace rvx::dwgkit {

namespace {

constexpr size_t kLineLimit = 255;
// A stored model larger than this is no model a drawing holds (the bound keeps a damaged count
// from growing a buffer without end).
constexpr size_t kMaxStoredModel = size_t(1) << 28;  // longest group 1/3 string a release-2000 reader expects

bool isModelRecord(std::string_view t) { return t == "3DSOLID" || t == "REGION" || t == "BODY"; }

// Undoes the escapes of text DXF: "^ " is '^', "^@" to "^_" are the codes 0 to 31.
void uncaret(std::string_view in, std::string& out) {
  for (size_t k = 0; k < in.size(); ++k) {
    char c = in[k];
    if (c == '^' && k + 1 < in.size()) {
      char n = in[k + 1];
      if (n == ' ') {
        ++k;
      } else if (n >= '@' && n <= '_') {
        c = char(n - '@');
        ++k;
      }
    }
    out.push_back(c);
  }
}

void caret(std::string_view in, std::string& out) {
  for (char c : in) {
    if (c == '^') {
      out += "^ ";
    } else if (uint8_t(c) < 32) {
      out.push_back('^');
      out.push_back(char(c + '@'));
    } else {
      out.push_back(c);
    }
  }
}

// The version a model's text starts with; 0 when it does not start with a number.
long modelVersion(const std::string& sat) {
  size_t k = sat.find_first_not_of(" \t\r\n");
  if (k == std::string::npos || sat[k] < '0' || sat[k] > '9') return 0;
  return std::strtol(sat.c_str() + k, nullptr, 10);
}

// The ACDSDATA section of DXF 2013 and later: the text form of the drawing's data store, where
// solids, regions and bodies keep their models in binary form. Worked out from files that
// carry it (all tags below as they stand in the section):
//
//   70 2, 71 <n>                      the section's own version and a count, before any record
//   0 ACDSSCHEMA                      one per schema of the store, numbered from 0:
//     90 <schema index>, 1 <schema name> ("AcDb_Thumbnail_Schema", "AcDb3DSolid_ASM_Data",
//     "AcDbDs::TreatedAsObjectDataSchema" ...), then its properties as "2 <name>, 280 <type>,
//     91 <n>" and "101 ACDSRECORD" sub-records of attributes (95, 90, 2, 280, 291/282 ...)
//   0 ACDSRECORD                      one per stored item:
//     90 <schema index of the item>
//     then properties, each "2 <name>, 280 <value type>" and its value:
//       2 AcDbDs::ID, 280 10, 320 <handle>      the object the item belongs to
//       2 ASM_Data, 280 15, 94 <byte count>, 310 ... the binary model in chunks
//       2 Thumbnail_Data, 280 15, 94 <count>, 310 ... the drawing's preview picture (PNG)
//
// So a model is found by its property name, "ASM_Data", and belongs to the entity whose handle
// the record's AcDbDs::ID gives; its bytes are the "ACIS BinaryFile" / "ASM BinaryFile4" form
// the data store of DWG 2013 and later holds, cut to the byte count. A record that lacks one of
// the two, or whose chunks fall short of the count, holds no usable model.
std::unordered_map<uint64_t, std::string> dataStoreModels(KDrawing& d) {
  std::unordered_map<uint64_t, std::string> models;
  KSection* s = d.section("ACDSDATA");
  if (!s) return models;
  for (const KRecord& r : s->records) {
    if (r.type() != "ACDSRECORD") continue;
    uint64_t handle = 0;
    bool haveHandle = false, haveModel = false;
    std::string bytes;
    int64_t count = -1;
    std::string_view property;
    for (size_t k = 1; k < r.tags.size(); ++k) {
      const KTag& t = r.tags[k];
      if (t.code == 2 && t.type == dwg::TagType::String) {
        property = t.s;
      } else if (property == "AcDbDs::ID" && t.code == 320 && t.type == dwg::TagType::Handle) {
        handle = t.h();
        haveHandle = true;
      } else if (property == "ASM_Data" && t.code == 94) {
        count = t.whole();
        haveModel = true;
      } else if (property == "ASM_Data" && t.code == 310 && t.type == dwg::TagType::Binary) {
        if (bytes.size() < kMaxStoredModel) bytes += t.s;
      }
    }
    if (!haveHandle || !haveModel || count < 0 || bytes.size() < uint64_t(count)) continue;
    bytes.resize(size_t(count));
    models[handle] = std::move(bytes);
  }
  return models;
}

// Where a model's lines go in its record: after the subclass marker and its version (group 70).
size_t modelLinesAt(KRecord& r) {
  for (size_t k = 1; k < r.tags.size(); ++k) {
    if (!r.tags[k].is(100, "AcDbModelerGeometry")) continue;
    if (k + 1 < r.tags.size() && r.tags[k + 1].code == 70) return k + 2;
    // Release 2000 wants the version; 2013 and later leave it out.
    r.tags.insert(r.tags.begin() + std::ptrdiff_t(k + 1), KTag::num(70, 1));
    return k + 2;
  }
  return r.tags.size();
}

// Lines of a model (plain text of the layout the modeller reads) in the form the record keeps.
void modelLines(std::string text, bool raw, std::vector<KTag>& lines) {
  dwg::satDecode(text.data(), text.size());  // back into the stored form
  size_t k = 0;
  while (k < text.size()) {
    size_t e = text.find('\n', k);
    if (e == std::string::npos) e = text.size();
    size_t end = e > k && text[e - 1] == '\r' ? e - 1 : e;
    if (end > k) modelLineTags(std::string_view(text).substr(k, end - k), raw, lines);
    k = e + 1;
  }
}

}  // namespace

void modelLineTags(std::string_view line, bool raw, std::vector<KTag>& out) {
  std::vector<size_t> cuts = dwg::acisLineCuts(line, kLineLimit);
  cuts.push_back(line.size());
  size_t start = 0;
  for (size_t k = 0; k < cuts.size(); ++k) {
    std::string_view piece = line.substr(start, cuts[k] - start);
    KTag t = KTag::str(k == 0 ? 1 : 3, {});
    if (raw) {
      t.s.assign(piece);
    } else {
      std::string escaped;
      caret(piece, escaped);
      t.s = escaped;
    }
    out.push_back(std::move(t));
    start = cuts[k];
  }
}

SolidModelResult convertSolidModels(KDrawing& d) {
  SolidModelResult res;
  std::string sat, legacy;
  std::unordered_map<uint64_t, std::string> stored = dataStoreModels(d);
  for (const char* name : {"ENTITIES", "BLOCKS"}) {
    KSection* s = d.section(name);
    if (!s) continue;
    for (KRecord& r : s->records) {
      if (!isModelRecord(r.type())) continue;
      // A model the data store keeps for the entity, in binary form.
      auto it = stored.find(r.handle());
      if (it != stored.end()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(it->second.data());
        size_t used = 0;
        dwg::AcisError err = dwg::AcisError::None;
        std::vector<KTag> lines;
        if (dwg::acisBinaryToSat(bytes, it->second.size(), &sat, &used, &err) && sat.find('#') != std::string::npos) {
          std::erase_if(r.tags,
                        [](const KTag& t) { return (t.code == 1 || t.code == 3) && t.type == dwg::TagType::String; });
          modelLines(sat, d.rawStrings, lines);
          size_t at = modelLinesAt(r);
          r.tags.insert(r.tags.begin() + std::ptrdiff_t(at), std::make_move_iterator(lines.begin()),
                        std::make_move_iterator(lines.end()));
          ++res.converted;
        } else {
          ++res.dropped;
        }
        stored.erase(it);
        continue;
      }
      sat.clear();
      size_t at = 0;  // where the model's lines start
      bool any = false;
      for (size_t k = 1; k < r.tags.size(); ++k) {
        const KTag& t = r.tags[k];
        if ((t.code != 1 && t.code != 3) || t.type != dwg::TagType::String) continue;
        if (!any) at = k;
        if (t.code == 1 && any) sat.push_back('\n');
        if (d.rawStrings)
          sat += t.s;
        else
          uncaret(t.s, sat);
        any = true;
      }
      if (!any) continue;
      dwg::satDecode(sat.data(), sat.size());
      // Models of the layout the engine reads stay as they are.
      long version = modelVersion(sat);
      if (version > 0 && version < 700) continue;
      std::vector<KTag> lines;
      // A header without a single record is no model either.
      bool ok = version > 0 && dwg::acisSatTextToLegacy(sat, &legacy) && legacy.find('#') != std::string::npos;
      if (ok) modelLines(legacy, d.rawStrings, lines);
      // A model that cannot be converted is dropped: the entity stays, without it.
      std::erase_if(r.tags,
                    [](const KTag& t) { return (t.code == 1 || t.code == 3) && t.type == dwg::TagType::String; });
      at = std::min(at, r.tags.size());
      r.tags.insert(r.tags.begin() + std::ptrdiff_t(at), std::make_move_iterator(lines.begin()),
                    std::make_move_iterator(lines.end()));
      if (ok)
        ++res.converted;
      else
        ++res.dropped;
    }
  }
  // Release 2000 has no data store: its models now stand in their entities.
  std::erase_if(d.sections, [](const KSection& s) { return s.name == "ACDSDATA"; });
  return res;
}

}  // namespace rvx::dwgkit
