// Helpers of the tag tests: tag streams collected into owned values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/dwg/tags.h"
#include "tests/support/read_file.h"

struct OwnedTag {
  int32_t code = 0;
  rvx::dwg::TagType type = rvx::dwg::TagType::String;
  std::string str;
  int64_t i = 0;
  double d = 0;
  uint64_t h = 0;
  bool operator==(const OwnedTag& o) const;
};

std::string describe(const OwnedTag& t);

struct Collected {
  std::vector<OwnedTag> tags;
  rvx::dwg::TagError error = rvx::dwg::TagError::None;
  bool sawEof = false;
  bool endedAfterClosedSection = false;
  rvx::dwg::SourceKind kind = rvx::dwg::SourceKind::TextDxf;
  size_t warnings = 0;
};

Collected collect(rvx::dwg::TagSource* src);
Collected collectMemory(const std::string& bytes);
Collected collectFile(const std::string& path);
// The header variables of a collected drawing: each name with its value tags, in file order.
std::map<std::string, std::vector<OwnedTag>> headerVariables(const Collected& c);
// $ACADVER of a drawing, read through its tag stream ("" when it has none or cannot be read).
std::string headerVersion(const std::string& path);
// The groups of each entity named `entity` from its subclass marker `marker` (a group 100) up to
// the next entity or its extended data, one list per entity in file order.
std::vector<std::vector<OwnedTag>> subclassGroups(const std::vector<OwnedTag>& tags, const char* entity,
                                                  const char* marker);
// The values of every group `code` in `tags`, integers and reals alike, in order.
std::vector<double> groupValues(const std::vector<OwnedTag>& tags, int code);
std::string sourceDir();
// The shared corpus of real drawings; empty when it is not on this machine.
std::string corpusDir();
// The files ending in `extension` in each of `folders` (below the corpus), in name order folder by
// folder. *missing names the corpus or the folder that could not be read (empty when all were).
std::vector<std::string> corpusFiles(std::initializer_list<const char*> folders, const char* extension,
                                     std::string* missing);
