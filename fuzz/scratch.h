// Where a fuzz target keeps its scratch files: the folder TMPDIR names (scripts/fuzz.sh gives each
// target its own under build-fuzz/ and empties it afterwards), else /tmp. A target stopped by a
// finding or a timeout never runs its exit handlers, so scratch files in the system's temporary
// folder would pile up there run after run.
#pragma once
#include <cstdlib>
#include <string>

// A mkstemp/mkdtemp pattern "<folder>/<stem>_XXXXXX<suffix>".
inline std::string fuzzScratchPattern(const char* stem, const char* suffix = "") {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  return folder + "/" + stem + "_XXXXXX" + suffix;
}
