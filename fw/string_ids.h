// The ids of the application's string table; the texts stand beside them in fw/fw_string.cpp.
#pragma once
#include <cstdint>

enum FwStringId : unsigned {
  kStrDone = 61405,
  kStrOpenOutputFolderAsk = 61406,  // "Convert done. Do you want to open the output folder now? ..."
  kStrSelectOutputFolder = 61410,
  kStrTotal = 61417,
  kStrFileCount = 61418,  // " file(s)", after the count
  kStrSelectFolderToAdd = 61419,
  kStrOutputFolder = 61420,
  kStrConvertingPrefix = 61421,  // "Converting ", before a file name
  kStrConverting = 61422,
  kStrCompleted = 61423,
  kStrInvalidFile = 61424,
  kStrConvertDone = 61425,
  kStrRegistryDenied = 61427,
  kStrLimitedUser = 61428,
  kStrSelectFolder = 61429,
  kStrFailed = 61436,
  kStrPageSizesTitle = 61437,  // the options dialog's catalog, one per page
  kStrPageDirectoriesTitle = 61438,
  kStrPageLayoutTitle = 61439,
  kStrPageLineWidthTitle = 61440,
  kStrContact = 61442,
};

// An id in the place of a text pointer: CFwString's constructor loads a value below 0x10000 from
// the table, as the window framework's resource strings are passed.
inline const char* FwStringRef(FwStringId id) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(id)); }
