/*
 * Copies tag streams into owned values that tests can compare, print and slice once the source is
 * gone. The memory and file collectors open a source and pass it to one draining loop, and the
 * slicing helpers then work on the collected tags. The version lookup instead reads the stream
 * directly and stops early. Corpus lookups answer with empty results when the files are absent, so
 * a caller has to look at what is reported missing.
 */
#include "tests/support/tag_util.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <dirent.h>
#include <sys/stat.h>

using namespace rvx::dwg;

// Only the field selected by the type is compared, so leftovers in the others do not matter.
// Doubles must match exactly, and a NaN equals nothing, itself included.
bool OwnedTag::operator==(const OwnedTag& o) const {
  if (code != o.code || type != o.type) return false;
  switch (type) {
    case TagType::String:
    case TagType::Binary:
      return str == o.str;
    case TagType::Handle:
      return h == o.h;
    case TagType::Double:
      return d == o.d;
    default:
      return i == o.i;
  }
}

// Seventeen significant digits keep any two different doubles apart in a failure message. Binary
// values show only their size, so two unequal ones can print alike.
std::string describe(const OwnedTag& t) {
  char buf[96];
  switch (t.type) {
    case TagType::String:
      return std::to_string(t.code) + " s " + t.str;
    case TagType::Binary:
      return std::to_string(t.code) + " x (" + std::to_string(t.str.size()) + " bytes)";
    case TagType::Handle:
      std::snprintf(buf, sizeof buf, "%d h %" PRIX64, t.code, t.h);
      return buf;
    case TagType::Double:
      std::snprintf(buf, sizeof buf, "%d d %.17g", t.code, t.d);
      return buf;
    default:
      std::snprintf(buf, sizeof buf, "%d i %" PRId64, t.code, t.i);
      return buf;
  }
}

Collected collect(TagSource* src) {
  Collected c;
  Tag t;
  while (src->next(t)) {
    OwnedTag o;
    o.code = t.code;
    o.type = t.type;
    // The same Tag is refilled on each pass, so its text is copied, by length rather than to a
    // terminator, which keeps zero bytes.
    o.str.assign(t.str, t.len);
    o.i = t.i;
    o.d = t.d;
    o.h = t.h;
    c.tags.push_back(std::move(o));
  }
  c.error = src->error();
  c.sawEof = src->sawEof();
  c.endedAfterClosedSection = src->endedAfterClosedSection();
  c.kind = src->kind();
  c.warnings = src->warningCount();
  return c;
}

Collected collectMemory(const std::string& bytes) {
  TagError err;
  auto src = openTagSourceMemory(bytes.data(), bytes.size(), &err);
  // A failed open becomes an empty result carrying the error, so callers check one place for open
  // and read errors.
  if (!src) {
    Collected c;
    c.error = err;
    return c;
  }
  return collect(src.get());
}

Collected collectFile(const std::string& path) {
  TagError err;
  auto src = openTagSource(path.c_str(), &err);
  if (!src) {
    Collected c;
    c.error = err;
    return c;
  }
  return collect(src.get());
}

std::string sourceDir() {
  const char* e = std::getenv("RVX_SOURCE_DIR");
  return e ? e : RVX_SOURCE_DIR;
}

std::string corpusDir() {
  std::string d = RVX_CORPUS_DIR;
  struct stat st {};
  // The manifest decides presence: a folder without it counts as no corpus.
  if (d.empty() || stat((d + "/MANIFEST.md").c_str(), &st) != 0) return "";
  return d;
}

std::vector<std::string> corpusFiles(std::initializer_list<const char*> folders, const char* extension,
                                     std::string* missing) {
  missing->clear();
  std::vector<std::string> paths;
  const std::string corpus = corpusDir();
  if (corpus.empty()) {
    *missing = "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
    return paths;
  }
  const std::string ext = extension;
  for (const char* folder : folders) {
    // No separator is added here, so folder names carry their own leading slash.
    const std::string dir = corpus + folder;
    DIR* d = opendir(dir.c_str());
    if (!d) {
      *missing = dir;
      return paths;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // The size test comes first because the subtraction would wrap for a name shorter than the
      // extension.
      if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
        names.push_back(name);
    }
    closedir(d);
    // readdir gives no particular order; sorting makes runs repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) paths.push_back(dir + "/" + name);
  }
  return paths;
}

std::vector<std::vector<OwnedTag>> subclassGroups(const std::vector<OwnedTag>& tags, const char* entity,
                                                  const char* marker) {
  std::vector<std::vector<OwnedTag>> out;
  bool inEntity = false, body = false;
  for (const OwnedTag& t : tags) {
    if (t.code == 0) {
      inEntity = t.str == entity;
      body = false;
      // The list is added before any marker is seen, so an entity lacking the marker still holds
      // its place as an empty list.
      if (inEntity) out.emplace_back();
      continue;
    }
    if (!inEntity) continue;
    // The marker itself is not stored, but a different group 100 after it is. With marker M, the
    // codes 100 M, 10, 20, 1001, 1000 yield just 10 and 20.
    if (t.code == 100 && t.str == marker)
      body = true;
    else if (t.code >= 1000)
      body = false;
    else if (body)
      out.back().push_back(t);
  }
  return out;
}

std::vector<double> groupValues(const std::vector<OwnedTag>& tags, int code) {
  std::vector<double> v;
  for (const OwnedTag& t : tags)
    if (t.code == code) v.push_back(t.type == TagType::Double ? t.d : double(t.i));
  return v;
}

std::string headerVersion(const std::string& path) {
  TagError err{};
  auto src = openTagSource(path.c_str(), &err);
  if (!src) return "";
  Tag t;
  bool want = false;
  for (int n = 0; n < 200000 && src->next(t); ++n) {
    // The flag was set by the previous tag, so this one is the value following the name.
    if (want) return std::string(t.text());
    want = t.code == 9 && t.text() == "$ACADVER";
    if (t.code == 0 && t.text() == "ENDSEC") break;
  }
  return "";
}

std::map<std::string, std::vector<OwnedTag>> headerVariables(const Collected& c) {
  std::map<std::string, std::vector<OwnedTag>> out;
  std::vector<OwnedTag>* cur = nullptr;
  // After the section's opening pair; the header ends at the next group 0.
  for (size_t k = 2; k < c.tags.size(); ++k) {
    const OwnedTag& t = c.tags[k];
    if (t.code == 0) break;
    if (t.code == 9)
      cur = &out[t.str];
    else if (cur)
      cur->push_back(t);
  }
  return out;
}
