// Names of the files a run writes: output names, layout names inserted into them, temporary
// names, and the folders created on the way.
#pragma once
#include <vector>

#include "fw/fw_array.h"
#include "fw/fw_string.h"

// 1 when the path names an existing file or folder (no wildcards); a path ending in '/'
// counts as missing, except "/" itself.
int FileExists(const char* path);
// Creates the missing folders of the path one level at a time; 1 when the path exists at the
// end. A path ending in '/' creates its folders and still answers 0.
int CreateDirectoryChain(const char* path);
int CreateOutputFolder(const char* path);

// The path split as the standard rules do (no drive on Linux): directory with its trailing
// '/', base name, and extension with its dot.
void SplitPath(const char* path, CFwString* dir, CFwString* base, CFwString* ext);

// The window's output name: the OutputFolder setting (created when missing; the drawing's own
// folder when that fails or is not set), the drawing's base name and the extension (no dot);
// with the rename option an existing name gets "_2", "_3" ... before the extension.
CFwString MakeOutputFileName(const char* drawingPath, const char* extension);
// The same with the folder and the rename option given.
CFwString MakeOutputFileNameIn(const char* outputFolder, int renameOption, const char* drawingPath,
                               const char* extension);

// A layout name made safe for a file name: separators, "..", ':', control characters and
// the characters Windows forbids become '_'.
CFwString SanitizeLayoutName(const char* layoutName);
// Inserts "_" and the (made safe) layout name before the extension's dot of the last path
// component; a name without a dot gets them at its end.
void InsertLayoutName(CFwString& path, const char* layoutName);

// Output paths of one run made distinct: a path that an earlier entry of the list already has
// (plan.dwg and plan.dxf of one folder both give plan.png) gets "_2", "_3" ... before its
// extension, never one that another entry has by itself. For each renamed entry its index goes
// to *renamed when given.
void MakeOutputNamesDistinct(CFwStringArray& outputs, std::vector<int>* renamed = nullptr);

// A free name for a temporary file in the run's private temporary folder: the source's base
// name with the extension (with its dot), "_2", "_3" ... when taken. Empty when the folder
// cannot be made.
CFwString MakeTempFileName(const char* sourcePath, const char* extension);
