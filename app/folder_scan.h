// Scanning input folders for drawings.
#pragma once
#include "fw/fw_array.h"
#include "fw/fw_string.h"

#include <string>
#include <vector>

// Appends the drawings of one kind (extension word without its dot, any case) found in the
// folder, and in its subfolders when asked, to the list. Entries come in name order; each
// real folder is entered at most once, so directory links cannot loop.
void CollectDrawingFiles(const char* folder, const char* extensionWord, int includeSubfolders, CFwStringArray& list);

// The filter that matches no file: a folder run given one input format passes it as the other
// filter, which switches that format off. It keeps the four characters of a dotted filter.
inline constexpr char kNoDrawingFilter[] = ".666";

// A folder run: appends each drawing matching one of the two dotted filters (kNoDrawingFilter
// matches nothing) to the input list and, at the same index, its image path below the output folder
// (the name less its last four characters, plus the output extension with its dot). The
// whole tree is collected before any folder is made; then, with the create flag, the output
// folder and the mirrored subfolders (also those without drawings) are created. The output
// folder is not scanned when it lies inside the input folder. Returns count + the drawings added.
int CollectDrawingFilesMirrored(const char* inputFolder, const char* outputFolder, const char* filter1,
                                const char* filter2, const char* outputExtension, int includeSubfolders,
                                CFwStringArray& inputList, CFwStringArray& outputList, int createFolders, int count);

// The folders the last scan met but could not read (no permission, gone meanwhile), with the
// system's reason, in the order met. A scan skips them; its caller says so.
struct UnreadableFolder {
  std::string path;
  int error;
};
const std::vector<UnreadableFolder>& LastScanUnreadableFolders();

// The drawings of the last mirrored scan that lie under its output folder, where that folder
// is inside the input folder and so was not entered; the folder's path when it was met.
int LastScanDrawingsInOutputFolder(std::string* outputFolder);

// The recycle-bin rule: 1 when the folder must not be scanned.
int IsRecycleBinFolder(const char* folder);
