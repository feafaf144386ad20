/*
 * Walks a folder tree for files with a wanted extension, either into one flat list or into
 * parallel input and output lists that mirror the tree. Both walks go depth first in name order
 * and know a folder by its device and inode, which ends link loops. Folder strings passed down
 * carry a trailing slash, because entry names are appended directly. What a scan could not read,
 * and the output folder it met, stay in file-level variables; both collectors clear the first and
 * the mirrored one resets the second, so read them before scanning again.
 */
#include "app/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/output_names.h"
#include "platform/win/locale.h"
#include "platform/win/sysfiles.h"

namespace {

using FolderId = std::pair<dev_t, ino_t>;

std::vector<UnreadableFolder> gUnreadable;
std::string gOutputMet;
int gDrawingsInOutput = 0;

struct Entry {
  std::string name;
  bool folder;
};

// The folder's entries other than "." and "..", in name order; false when it cannot be read.
bool listFolder(const std::string& folder, std::vector<Entry>& out) {
  DIR* d = opendir(folder.c_str());
  if (!d) {
    // The slash that the walk adds is taken off for reporting, except from the root "/".
    std::string shown = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    gUnreadable.push_back({shown, errno});
    return false;
  }
  while (dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    std::string path = folder + e->d_name;
    struct stat st;
    // A path the system cannot stat (too long, for one) is still known as a folder by its entry.
    bool isDir = stat(path.c_str(), &st) == 0 ? S_ISDIR(st.st_mode) : e->d_type == DT_DIR;
    out.push_back({e->d_name, isDir});
  }
  closedir(d);
  // readdir promises no order, so sorting makes runs repeatable. The comparison is by bytes:
  // "B.dwg" comes before "a.dwg".
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

// Marks the folder as entered; false when it was entered before (a link loop) or is gone.
bool enterOnce(const std::string& folder, std::set<FolderId>& visited) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return false;
  return visited.insert({st.st_dev, st.st_ino}).second;
}

// A filter has to be exactly four characters, a dot and three more such as ".dwg". Null, another
// length or kNoDrawingFilter matches nothing.
bool endsWithNoCase(const std::string& name, const char* filter) {
  if (!filter || strlen(filter) != 4 || strcmp(filter, kNoDrawingFilter) == 0) return false;
  if (name.size() < 4) return false;
  return FwStrICmp(name.c_str() + name.size() - 4, filter) == 0;
}

// Null or an empty string becomes "/".
std::string withSlash(const char* folder) {
  std::string s = folder ? folder : "";
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

void scanPlain(const std::string& folder, const char* filter, int includeSubfolders, CFwStringArray& list,
               std::set<FolderId>& visited) {
  // The visited set is shared by the whole walk, so a folder reachable by two links is listed
  // once, under the path met first.
  if (IsRecycleBinFolder(folder.c_str()) || !enterOnce(folder, visited)) return;
  std::vector<Entry> entries;
  if (!listFolder(folder, entries)) return;
  for (const Entry& e : entries) {
    if (e.folder) {
      if (includeSubfolders) scanPlain(folder + e.name + "/", filter, includeSubfolders, list, visited);
    } else if (endsWithNoCase(e.name, filter)) {
      list.Add(CFwString((folder + e.name).c_str()));
    }
  }
}

// State of one mirrored walk. inputs[i] and outputs[i] belong together; folders holds the output
// subfolders to create, parents before their children, including those for folders without
// drawings.
struct MirrorScan {
  const char* filter1;
  const char* filter2;
  std::string extension;
  int includeSubfolders;
  std::set<FolderId> visited;
  bool haveOutput = false;
  FolderId output;
  std::vector<std::string> inputs, outputs, folders;
  // The output folder where the scan met it below the input folder, and the drawings under it.
  std::string outputMet;
  int drawingsInOutput = 0;
};

void scanMirrored(const std::string& in, const std::string& out, MirrorScan& s);

// The output tree is not entered (this run's images would become its next inputs), but the
// drawings that lie under it are counted, so that leaving them out is not silent.
void countSkippedOutput(const std::string& in, MirrorScan& s) {
  // Counted at the first meeting only, so a second link to the output folder does not change the
  // result.
  if (!s.outputMet.empty()) return;
  // The inner scan leaves haveOutput false, so it can enter the folder that the outer one refuses.
  // It has its own visited set and lists, of which only the number of inputs is used.
  MirrorScan inner;
  inner.filter1 = s.filter1;
  inner.filter2 = s.filter2;
  inner.includeSubfolders = s.includeSubfolders;
  size_t unreadable = gUnreadable.size();
  scanMirrored(in, std::string(), inner);
  // Folders found unreadable during the count are dropped from the report, since they lie in the
  // tree that is left out.
  gUnreadable.resize(unreadable);
  s.outputMet = in.size() > 1 ? in.substr(0, in.size() - 1) : in;
  s.drawingsInOutput = (int)inner.inputs.size();
}

void scanMirrored(const std::string& in, const std::string& out, MirrorScan& s) {
  if (IsRecycleBinFolder(in.c_str())) return;
  struct stat st;
  if (stat(in.c_str(), &st) != 0) {
    gUnreadable.push_back({in.size() > 1 ? in.substr(0, in.size() - 1) : in, errno});
    return;
  }
  // This catches a scan that starts in the output folder itself; subfolders are compared before
  // they are entered.
  if (s.haveOutput && FolderId(st.st_dev, st.st_ino) == s.output) {  // our own output tree
    countSkippedOutput(in, s);
    return;
  }
  if (!s.visited.insert({st.st_dev, st.st_ino}).second) return;
  std::vector<Entry> entries;
  if (!listFolder(in, entries)) return;
  for (const Entry& e : entries) {
    if (e.folder) {
      if (!s.includeSubfolders) continue;
      std::string subIn = in + e.name + "/";
      struct stat sub;
      // An entry can be known as a folder from its directory entry alone and still fail here, for
      // example when its path is too long. It is reported and the scan goes on.
      if (stat(subIn.c_str(), &sub) != 0) {
        gUnreadable.push_back({in + e.name, errno});
        continue;
      }
      FolderId id(sub.st_dev, sub.st_ino);
      if (s.haveOutput && id == s.output) {
        countSkippedOutput(subIn, s);
        continue;
      }
      // Checked before the push, so that no output folder is queued for a folder already scanned.
      if (s.visited.count(id)) continue;
      s.folders.push_back(out + e.name);
      scanMirrored(subIn, out + e.name + "/", s);
    } else if (endsWithNoCase(e.name, s.filter1) || endsWithNoCase(e.name, s.filter2)) {
      s.inputs.push_back(in + e.name);
      // The match guarantees a four-character ending, so cutting four is in range: "plan.dwg" with
      // extension ".tif" becomes "plan.tif".
      s.outputs.push_back(out + e.name.substr(0, e.name.size() - 4) + s.extension);
    }
  }
}

}  // namespace

// The path is brought to lower case with forward slashes and a closing slash before the search.
// "C:\RECYCLER\x" becomes "c:/recycler/x/", where the mark is found at position 1; position 0
// would mean no drive letter and does not count.
int IsRecycleBinFolder(const char* folder) {
  std::string p = folder ? folder : "";
  if (p.empty() || (p.back() != '/' && p.back() != '\\')) p += '/';
  for (char& c : p) {
    c = (char)LocaleToLower((unsigned char)c);
    if (c == '\\') c = '/';
  }
  for (const char* mark : {":/recycled/", ":/recycler/"}) {
    size_t at = p.find(mark);
    if (at != std::string::npos && at > 0) return 1;
  }
  return 0;
}

const std::vector<UnreadableFolder>& LastScanUnreadableFolders() { return gUnreadable; }

int LastScanDrawingsInOutputFolder(std::string* outputFolder) {
  if (outputFolder) *outputFolder = gOutputMet;
  return gDrawingsInOutput;
}

// Adds to the list without clearing it. A null extension word leaves the filter as ".", which
// matches nothing.
void CollectDrawingFiles(const char* folder, const char* extensionWord, int includeSubfolders, CFwStringArray& list) {
  gUnreadable.clear();
  std::string filter = std::string(".") + (extensionWord ? extensionWord : "");
  std::set<FolderId> visited;
  scanPlain(withSlash(folder), filter.c_str(), includeSubfolders, list, visited);
}

int CollectDrawingFilesMirrored(const char* inputFolder, const char* outputFolder, const char* filter1,
                                const char* filter2, const char* outputExtension, int includeSubfolders,
                                CFwStringArray& inputList, CFwStringArray& outputList, int createFolders, int count) {
  gUnreadable.clear();
  gOutputMet.clear();
  gDrawingsInOutput = 0;
  MirrorScan s;
  s.filter1 = filter1;
  s.filter2 = filter2;
  s.extension = outputExtension ? outputExtension : "";
  s.includeSubfolders = includeSubfolders;
  std::string out = withSlash(outputFolder);
  struct stat st;
  // An output folder that does not exist yet cannot be met by the scan, so there is nothing to
  // exclude.
  if (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    s.haveOutput = true;
    s.output = FolderId(st.st_dev, st.st_ino);
  }
  scanMirrored(withSlash(inputFolder), out, s);
  gOutputMet = s.outputMet;
  gDrawingsInOutput = s.drawingsInOutput;
  // Folders are made only after the scan, so the walk does not come across them.
  if (createFolders) {
    if (!SysIsDirectory(out.c_str())) CreateOutputFolder(std::string(out, 0, out.size() - 1).c_str());
    for (const std::string& f : s.folders) SysMakeDirectory(f.c_str());
  }
  // The caller's count is carried on, so successive calls can add to the same lists and keep one
  // total.
  for (size_t i = 0; i < s.inputs.size(); i++) {
    if (!inputList.Add(CFwString(s.inputs[i].c_str()))) break;
    if (!outputList.Add(CFwString(s.outputs[i].c_str()))) {
      // Keep the lists parallel.
      CFwStringArray keep;
      // The last input has no output partner, so the list is rebuilt without it: with 5 inputs and
      // 4 outputs, the first 4 are kept.
      for (int k = 0; k + 1 < inputList.GetCount(); k++) keep.Add(inputList[k]);
      inputList.RemoveAll();
      for (int k = 0; k < keep.GetCount(); k++) inputList.Add(keep[k]);
      break;
    }
    count++;
  }
  return count;
}
