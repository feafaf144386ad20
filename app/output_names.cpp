/*
 * Builds the paths a conversion writes to, from drawing paths, layout names and the output
 * settings. A path is split into folder, base and extension, then joined again with the chosen
 * folder, and a number from 2 up is added where a name is taken. Apart from making the output
 * folder, the code only computes names: no file is created, so a name found free is not reserved.
 */
#include "app/output_names.h"

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "app/settings.h"
#include "platform/win/sysfiles.h"

int FileExists(const char* path) { return SysFileExists(path); }

// Makes each missing parent from left to right, then the folder itself: for "/a/b/c" it tries
// "/a", "/a/b", then the whole path. A parent that fails is not reported there; the last step
// decides the result. A null path gives 0.
int CreateDirectoryChain(const char* path) {
  if (!path) return 0;
  if (FileExists(path)) return 1;
  CFwString full(path);
  int len = full.GetLength();
  for (int i = 0; i < len; i++) {
    if (full[i] != '/') continue;
    CFwString prefix = full.Left(i);
    // The prefix is empty at the leading slash of an absolute path.
    if (!prefix.IsEmpty() && !FileExists(prefix)) SysMakeDirectory(prefix);
  }
  if (FileExists(path)) return 1;
  return SysMakeDirectory(path);
}

int CreateOutputFolder(const char* path) { return CreateDirectoryChain(path); }

// The three parts join back to the path: "/a.b/plan.v2.dwg" gives "/a.b/", "plan.v2" and ".dwg".
// The dot is sought in the name alone, so one in a folder is no extension. Any output pointer may
// be null.
void SplitPath(const char* path, CFwString* dir, CFwString* base, CFwString* ext) {
  CFwString p(path);
  int slash = p.ReverseFind('/');
  CFwString name = slash >= 0 ? p.Right(p.GetLength() - slash - 1) : p;
  if (dir) *dir = slash >= 0 ? p.Left(slash + 1) : CFwString();
  int dot = name.ReverseFind('.');
  if (base) *base = dot >= 0 ? name.Left(dot) : name;
  if (ext) *ext = dot >= 0 ? name.Right(name.GetLength() - dot) : CFwString();
}

CFwString MakeOutputFileNameIn(const char* outputFolder, int renameOption, const char* drawingPath,
                               const char* extension) {
  CFwString folder(outputFolder);
  // One trailing separator goes, but "/" stays the root.
  if (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == '/') folder = folder.Left(folder.GetLength() - 1);
  // Linux has no drive letters: the folder chain is always made.
  if (!CreateDirectoryChain(folder) && !folder.IsEmpty()) folder = "";
  CFwString dir, base;
  SplitPath(drawingPath, &dir, &base, nullptr);
  CFwString name;
  if (!folder.IsEmpty()) {
    if (folder[folder.GetLength() - 1] != '/') folder += "/";
    name.Format("%s%s.%s", folder.c_str(), base.c_str(), extension);
    // With renaming on, plan.pdf, plan_2.pdf, plan_3.pdf are tried in turn; with it off, an
    // existing file's name is returned as it is.
    for (int n = 2; renameOption && FileExists(name) && n < INT_MAX; n++)
      name.Format("%s%s_%d.%s", folder.c_str(), base.c_str(), n, extension);
  } else {
    // No output folder was given or it could not be made, so the output goes beside the drawing.
    name.Format("%s%s.%s", dir.c_str(), base.c_str(), extension);
    for (int n = 2; renameOption && FileExists(name) && n < INT_MAX; n++)
      name.Format("%s%s_%d.%s", dir.c_str(), base.c_str(), n, extension);
  }
  return name;
}

CFwString MakeOutputFileName(const char* drawingPath, const char* extension) {
  // Without settings these defaults hold: beside the drawing, numbered when taken.
  CFwString folder;
  int rename = 1;
  if (ConvertSettings* s = GetSettings()) {
    s->GetOutputFolder(folder);
    s->GetOutputPDFFileNameOpt(rename);
  }
  return MakeOutputFileNameIn(folder, rename, drawingPath, extension);
}

CFwString SanitizeLayoutName(const char* layoutName) {
  CFwString out;
  if (!layoutName) return out;
  for (const char* p = layoutName; *p; p++) {
    unsigned char c = (unsigned char)*p;
    // Two dots become one underscore, so "a..b" gives "a_b"; a single dot stays.
    if (c == '.' && p[1] == '.') {
      out += '_';
      p++;
      continue;
    }
    if (c < 0x20 || c == 0x7F || strchr("\\/:*?\"<>|", c))
      out += '_';
    else
      out += (char)c;
  }
  return out;
}

void InsertLayoutName(CFwString& path, const char* layoutName) {
  CFwString safe = SanitizeLayoutName(layoutName);
  int nameStart = path.ReverseFind('/') + 1;
  int dot = path.ReverseFind('.');
  // A dot before the last slash belongs to a folder; the layout name then goes at the end.
  int at = dot >= nameStart ? dot : path.GetLength();
  CFwString result = path.Left(at);
  result += "_";
  result += safe;
  result += path.Right(path.GetLength() - at);
  path = result;
}

void MakeOutputNamesDistinct(CFwStringArray& outputs, std::vector<int>* renamed) {
  std::set<std::string> own, taken;
  // All requested names are gathered first, so that a number never takes a later entry's name:
  // a.pdf, a.pdf, a_2.pdf becomes a.pdf, a_3.pdf, a_2.pdf.
  for (int i = 0; i < outputs.GetCount(); i++) own.insert(outputs[i].c_str());
  for (int i = 0; i < outputs.GetCount(); i++) {
    std::string p = outputs[i].c_str();
    if (taken.insert(p).second) continue;
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : p.size();
    for (int n = 2; n < INT_MAX; n++) {
      std::string candidate = p.substr(0, at) + "_" + std::to_string(n) + p.substr(at);
      if (own.count(candidate) || !taken.insert(candidate).second) continue;
      outputs[i] = CFwString(candidate.c_str());
      if (renamed) renamed->push_back(i);
      break;
    }
  }
}

CFwString MakeTempFileName(const char* sourcePath, const char* extension) {
  std::string folder = SysTempFolder();
  if (folder.empty()) return CFwString();
  CFwString base;
  SplitPath(sourcePath, nullptr, &base, nullptr);
  // A file name holds 255 bytes: a long drawing name is cut so that the counter and the
  // extension still fit (the temporary's name only has to be free).
  if (base.GetLength() > 200) base = base.Left(200);
  CFwString name;
  // Here the extension brings its own dot, unlike in MakeOutputFileNameIn.
  name.Format("%s%s%s", folder.c_str(), base.c_str(), extension ? extension : "");
  for (int n = 2; FileExists(name) && n < INT_MAX; n++)
    name.Format("%s%s_%d%s", folder.c_str(), base.c_str(), n, extension ? extension : "");
  return name;
}
