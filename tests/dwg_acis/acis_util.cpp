/*
 * Walks a drawing's tag stream and gathers the ACIS data of one entity, or the handles of a kind
 * of entity, and cuts SAT text into tokens. The readers load the whole file first and hand its
 * bytes to a tag source; a tag of code 0 opens each new entity or record and resets what was known
 * of the last. Only satOfEntity takes DWG as well as text DXF. splitSat needs no drawing and works
 * on the text satOfEntity returns.
 */
#include "tests/dwg_acis/acis_util.h"

#include <fstream>
#include <sstream>

#include "platform/dwg/readers.h"
#include "platform/dwg/tags.h"

using namespace rvx::dwg;

// A file that cannot be opened yields an empty string, not an error.
std::string acisReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string acisCorpus() { return RVX_CORPUS_DIR; }

// The handle tag has to come before the model's lines, because text is gathered only once the
// handle has matched. The first tag of code 0 after that entity ends the walk.
std::string satOfEntity(const std::string& path, uint64_t handle) {
  std::string bytes = acisReadFile(path);
  TagError err = TagError::None;
  std::unique_ptr<TagSource> src;
  bool dwg = bytes.size() > 6 && bytes.compare(0, 2, "AC") == 0;
  if (dwg)
    src = makeDwgSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &err);
  else
    src = makeTextDxfSource(bytes.data(), bytes.size());
  if (!src) return "";
  std::string kind, sat;
  bool mine = false;
  Tag t;
  while (src->next(t)) {
    if (t.code == 0) {
      if (mine) break;
      kind.assign(t.text());
      continue;
    }
    if (kind != "3DSOLID" && kind != "REGION" && kind != "BODY") continue;
    if (t.code == 5) {
      uint64_t h = 0;
      mine = parseHexHandle(t.str, t.len, &h) && h == handle;
    } else if (mine && (t.code == 1 || t.code == 3)) {
      std::string line(t.text());
      if (!dwg) {  // DXF escapes the caret as "^ "
        // "a^ b" becomes "a^b". This must precede satDecode, which would otherwise take the added
        // blank for a character of the encoded text.
        std::string u;
        for (size_t k = 0; k < line.size(); ++k) {
          u.push_back(line[k]);
          if (line[k] == '^' && k + 1 < line.size() && line[k + 1] == ' ') ++k;
        }
        line.swap(u);
      }
      satDecode(line.data(), line.size());
      sat += line;
      sat.push_back('\n');
    }
  }
  return sat;
}

std::vector<uint64_t> entityHandles(const std::string& path, const std::string& kind) {
  std::vector<uint64_t> out;
  std::string bytes = acisReadFile(path);
  std::unique_ptr<TagSource> src = makeTextDxfSource(bytes.data(), bytes.size());
  if (!src) return out;
  bool afterSection = false, inEntities = false, wanted = false;
  Tag t;
  while (src->next(t)) {
    if (t.code == 0) {
      afterSection = t.text() == "SECTION";
      if (t.text() == "ENDSEC") inEntities = false;
      wanted = inEntities && t.text() == kind;
      continue;
    }
    // A section's name is the tag right after "0 SECTION"; afterSection is dropped after one tag,
    // so a later code 2 cannot change the section.
    if (afterSection && t.code == 2) inEntities = t.text() == "ENTITIES";
    afterSection = false;
    uint64_t h = 0;
    if (wanted && t.code == 5 && parseHexHandle(t.str, t.len, &h)) {
      out.push_back(h);
      // One handle per entity: a further code 5 in the same entity is passed over.
      wanted = false;
    }
  }
  return out;
}

std::string dataStoreModelOf(const std::string& path, uint64_t handle) {
  std::string bytes = acisReadFile(path);
  std::unique_ptr<TagSource> src = makeTextDxfSource(bytes.data(), bytes.size());
  if (!src) return "";
  // Records "0 ACDSRECORD" of the section, each a list of properties "2 <name>" and values:
  // "AcDbDs::ID" the owner's handle (320), "ASM_Data" the byte count (94) and the bytes (310).
  bool inSection = false, afterSection = false, record = false;
  std::string property, model;
  uint64_t owner = 0;
  Tag t;
  // Asked at the next code 0, before the fields are cleared, and once more after the loop for a
  // record that ends the stream.
  auto done = [&] { return record && owner == handle && !model.empty(); };
  while (src->next(t)) {
    if (t.code == 0) {
      if (done()) return model;
      afterSection = t.text() == "SECTION";
      if (t.text() == "ENDSEC") inSection = false;
      record = inSection && t.text() == "ACDSRECORD";
      property.clear();
      model.clear();
      owner = 0;
      continue;
    }
    if (afterSection && t.code == 2) inSection = t.text() == "ACDSDATA";
    afterSection = false;
    // A property name holds until the next code 2, so all 310 chunks that follow "ASM_Data" are
    // joined in file order.
    if (!record) continue;
    if (t.code == 2)
      property.assign(t.text());
    else if (property == "AcDbDs::ID" && t.code == 320)
      owner = t.h;
    else if (property == "ASM_Data" && t.code == 310)
      model.append(t.str, t.len);
  }
  return done() ? model : "";
}

// The header is read by lines, the rest by tokens, so a record may run over several lines. "point
// $-1 1 2.5 -3 #" becomes one record of five tokens. Counted strings are split at their blanks
// like everything else.
SatRecords splitSat(const std::string& sat) {
  SatRecords r;
  std::istringstream in(sat);
  std::string line;
  for (int k = 0; k < 3 && std::getline(in, line); ++k) {
    std::istringstream ls(line);
    for (std::string t; ls >> t;) r.header.push_back(t);
  }
  std::vector<std::string> cur;
  for (std::string t; in >> t;) {
    if (t == "#") {
      r.records.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(t);
    }
  }
  if (!cur.empty()) r.records.push_back(cur);  // the end marker
  return r;
}
