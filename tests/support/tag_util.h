// Helpers of the tag tests: tag streams collected into owned values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/dwg/tags.h"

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
std::string readFile(const std::string& path);
std::string sourceDir();
// The shared corpus of real drawings; empty when it is not on this machine.
std::string corpusDir();
// The files ending in `extension` in each of `folders` (below the corpus), in name order folder by
// folder. *missing names the corpus or the folder that could not be read (empty when all were).
std::vector<std::string> corpusFiles(std::initializer_list<const char*> folders, const char* extension,
                                     std::string* missing);
