// The machine's face list kept between runs. Listing the faces starts fontconfig (its
// configuration and caches) and opens every font file with FreeType: tens of millions of
// instructions and hundreds of system calls, more than the whole conversion of a small drawing.
// A run that finds a kept list whose stamps still hold (the font folders, font files and
// fontconfig's configuration unchanged) takes the list as it is, in the order fontconfig gave it,
// so every name resolves to the same face file as a fresh listing would. fontconfig's answers for
// family names (its aliases and best matches) and the faces that lend characters a drawn face
// lacks are kept beside it under the same stamps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "services/fonts.h"

// What a kept list was made under: a path and what stat said of it then.
struct FaceCacheStamp {
  std::string path;
  bool exists = false;
  int64_t mtimeNs = 0;
  int64_t size = 0;  // files only; 0 for folders
};

// fontconfig's best family for a name in a character set (empty: none).
struct FaceCacheMatch {
  std::string name;
  int charset = 0;
  std::string family;
};

// The face that fontconfig's sans-serif order lends a character missing from the drawn face
// (empty file: none has it).
struct FaceCacheLender {
  uint32_t unicode = 0;
  std::string file;
  int index = 0;
};

struct FaceCacheData {
  std::vector<FaceCacheStamp> stamps;
  std::vector<FontFaceInfo> faces;
  std::vector<FaceCacheMatch> matches;
  std::vector<FaceCacheLender> lenders;
};

// The file of the kept list: RVX_FONT_CACHE when set ("off" keeps no list), else
// $XDG_CACHE_HOME/rvx/faces.cache or $HOME/.cache/rvx/faces.cache; empty when there is none.
std::string faceCachePath();
// What the list depends on besides the files it stamps: the versions of fontconfig and FreeType
// built in, the layout of the file, and the environment fontconfig reads its configuration by.
std::string faceCacheKey();
// The stamp of path as it is now.
FaceCacheStamp faceCacheStampOf(const std::string& path);
// Reads the kept list of path; false when there is none, it is damaged, its key is not key or a
// stamp no longer holds.
bool faceCacheLoad(const std::string& path, const std::string& key, FaceCacheData& out);
// Parses the bytes of a kept list without checking its stamps against the files (for the
// loader and the tests); false when the bytes are not a whole list of that key.
bool faceCacheParse(const uint8_t* data, size_t size, const std::string& key, FaceCacheData& out);
std::vector<uint8_t> faceCacheSerialize(const std::string& key, const FaceCacheData& data);
// Writes the list under a temporary name and renames it into place, so that a run reading it at
// the same time sees the old list or the new one whole. False when it cannot be written.
bool faceCacheSave(const std::string& path, const std::string& key, const FaceCacheData& data);
