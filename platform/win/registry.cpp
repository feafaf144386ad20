#include "platform/win/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

// Bounds that keep a damaged store cheap to read: the settings need a few kilobytes.
const size_t kMaxStoreBytes = 1u << 20;

// Why the store last failed, for the line that tells the user.
std::string gProblem;
int denied(const std::string& why) {
  gProblem = why;
  return REG_ACCESS_DENIED;
}
int deniedErrno(const char* what, const std::string& path) {
  return denied(std::string(what) + " " + path + " (" + strerror(errno) + ")");
}
const size_t kMaxKeyPath = 512;
const size_t kMaxKeyDepth = 32;

struct RegValueRec {
  std::string name;
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
};

// Names compare without regard to ASCII letter case.
std::string foldName(const std::string& s) {
  std::string f = s;
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
  return f;
}

// Keys and values keep their order in vectors; the maps find them by folded name, so that
// a large (or damaged) store is still read in linear time.
struct RegKeyRec {
  std::string path;
  std::vector<RegValueRec> values;
  std::unordered_map<std::string, size_t> valueIndex;

  void reindex() {
    valueIndex.clear();
    for (size_t i = 0; i < values.size(); i++) valueIndex[foldName(values[i].name)] = i;
  }
};

struct Store {
  std::vector<RegKeyRec> keys;
  std::unordered_map<std::string, size_t> keyIndex;

  void reindex() {
    keyIndex.clear();
    for (size_t i = 0; i < keys.size(); i++) keyIndex[foldName(keys[i].path)] = i;
  }
};

bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Splits "a\b\\c" into its non-empty names; none when the path is too long or too deep.
std::vector<std::string> splitKey(const char* key) {
  std::vector<std::string> parts;
  if (strlen(key) > kMaxKeyPath) return parts;
  std::string cur;
  for (const char* p = key; *p; p++) {
    if (*p == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  if (parts.size() > kMaxKeyDepth) parts.clear();
  return parts;
}

std::string joinKey(const std::vector<std::string>& parts, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) {
    if (i) s += '\\';
    s += parts[i];
  }
  return s;
}

RegKeyRec* findKey(Store& st, const std::string& path) {
  auto it = st.keyIndex.find(foldName(path));
  return it == st.keyIndex.end() ? nullptr : &st.keys[it->second];
}

RegValueRec* findValue(RegKeyRec& k, const char* name) {
  auto it = k.valueIndex.find(foldName(name));
  return it == k.valueIndex.end() ? nullptr : &k.values[it->second];
}

void addValue(RegKeyRec& k, const RegValueRec& v) {
  k.valueIndex[foldName(v.name)] = k.values.size();
  k.values.push_back(v);
}

// Creates the missing levels; true when something was added.
bool ensureKey(Store& st, const std::vector<std::string>& parts) {
  bool added = false;
  for (size_t n = 1; n <= parts.size(); n++) {
    std::string p = joinKey(parts, n);
    if (!findKey(st, p)) {
      RegKeyRec k;
      k.path = p;
      st.keyIndex[foldName(p)] = st.keys.size();
      st.keys.push_back(k);
      added = true;
    }
  }
  return added;
}

// ---- text form ----

void escapeInto(std::string& out, const std::string& s, const char* extra) {
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c == '%' || strchr(extra, c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += (char)c;
    }
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += (char)(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool isPlainString(const std::vector<uint8_t>& d) {
  if (d.empty() || d.back() != 0) return false;
  for (size_t i = 0; i + 1 < d.size(); i++)
    if (d[i] == 0) return false;
  return true;
}

std::string render(const Store& st) {
  std::string out = "; Rastelle settings store. Lines: name=dword:<hex>, name=sz:<text>, name=hex(<type>):<bytes>\n";
  for (const auto& k : st.keys) {
    out += "\n[";
    escapeInto(out, k.path, "]");
    out += "]\n";
    for (const auto& v : k.values) {
      escapeInto(out, v.name, "=");
      out += '=';
      char num[32];
      if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t x = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | ((uint32_t)v.data[3] << 24);
        snprintf(num, sizeof num, "dword:%08x", (unsigned)x);
        out += num;
      } else if (v.type == REG_SZ && isPlainString(v.data)) {
        out += "sz:";
        escapeInto(out, std::string(v.data.begin(), v.data.end() - 1), "");
      } else {
        snprintf(num, sizeof num, "hex(%u):", (unsigned)v.type);
        out += num;
        for (size_t i = 0; i < v.data.size(); i++) {
          snprintf(num, sizeof num, i ? ",%02x" : "%02x", v.data[i]);
          out += num;
        }
      }
      out += '\n';
    }
  }
  return out;
}

// Lines that cannot be read are skipped: a damaged store yields what it still holds.
void parse(const std::string& text, Store& st) {
  RegKeyRec* cur = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.rfind(']');
      cur = nullptr;
      if (close == std::string::npos || close < 2) continue;
      std::vector<std::string> parts = splitKey(unescape(line.substr(1, close - 1)).c_str());
      if (parts.empty()) continue;
      ensureKey(st, parts);
      cur = findKey(st, joinKey(parts, parts.size()));
      continue;
    }
    if (!cur) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    RegValueRec v;
    v.name = unescape(line.substr(0, eq));
    std::string rest = line.substr(eq + 1);
    if (rest.compare(0, 6, "dword:") == 0) {
      char* stop = nullptr;
      unsigned long x = strtoul(rest.c_str() + 6, &stop, 16);
      if (rest.size() == 6 || *stop || x > 0xFFFFFFFFul) continue;
      v.type = REG_DWORD;
      for (int i = 0; i < 4; i++) v.data.push_back((uint8_t)(x >> (8 * i)));
    } else if (rest.compare(0, 3, "sz:") == 0) {
      v.type = REG_SZ;
      std::string s = unescape(rest.substr(3));
      v.data.assign(s.begin(), s.end());
      v.data.push_back(0);
    } else if (rest.compare(0, 4, "hex(") == 0) {
      size_t close = rest.find("):");
      if (close == std::string::npos) continue;
      char* stop = nullptr;
      unsigned long t = strtoul(rest.c_str() + 4, &stop, 10);
      if (stop != rest.c_str() + close || t > 0xFFFFFFFFul) continue;
      v.type = (uint32_t)t;
      bool ok = true;
      for (size_t i = close + 2; i < rest.size();) {
        if (i + 1 >= rest.size() + 0 || hexDigit(rest[i]) < 0 || hexDigit(rest[i + 1]) < 0) {
          ok = false;
          break;
        }
        v.data.push_back((uint8_t)(hexDigit(rest[i]) * 16 + hexDigit(rest[i + 1])));
        i += 2;
        if (i < rest.size() && rest[i] == ',') i++;
      }
      if (!ok) continue;
    } else {
      continue;
    }
    if (RegValueRec* old = findValue(*cur, v.name.c_str()))
      *old = v;
    else
      addValue(*cur, v);
  }
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates the folders of the store's path.
bool makeFolders(const std::string& dir) {
  struct stat sb;
  if (stat(dir.c_str(), &sb) == 0) {
    if (!S_ISDIR(sb.st_mode)) errno = ENOTDIR;
    return S_ISDIR(sb.st_mode);
  }
  std::string parent = folderOf(dir);
  if (parent != dir && !makeFolders(parent)) return false;
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The lock that serialises the writers (and keeps readers off a store being replaced).
class StoreLock {
 public:
  StoreLock(const std::string& store, bool exclusive) {
    std::string path = store + ".lock";
    // O_NONBLOCK and the type test: a FIFO planted at the lock's name must not hold us.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0 && !exclusive) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd_ < 0) return;
    struct stat sb;
    if (fstat(fd_, &sb) != 0 || !S_ISREG(sb.st_mode)) {
      close(fd_);
      fd_ = -1;
      return;
    }
    while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Which file the store was when it was read: a write replaces the file (a new inode), and a
// file edited in place changes its size or time.
struct FileIdentity {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime = {0, 0};

  static FileIdentity of(const struct stat& sb) {
    FileIdentity id;
    id.present = true;
    id.dev = sb.st_dev;
    id.ino = sb.st_ino;
    id.size = sb.st_size;
    id.mtime = sb.st_mtim;
    return id;
  }
  bool operator==(const FileIdentity& o) const {
    return present == o.present && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// The identity of the file at the path now; false when it cannot be told (then the file is read).
bool identityNow(const std::string& path, FileIdentity& id) {
  struct stat sb;
  if (stat(path.c_str(), &sb) == 0) {
    id = FileIdentity::of(sb);
    return true;
  }
  id = FileIdentity();
  return errno == ENOENT;
}

// Reads the store: REG_OK with an empty store when the file does not exist yet. `id` receives
// the identity of what was read.
int readStore(const std::string& path, Store& st, FileIdentity* id = nullptr) {
  if (id) *id = FileIdentity();
  // O_NONBLOCK: a FIFO in the store's place is refused below instead of blocking the open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? REG_OK : deniedErrno("cannot read", path);
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    return denied(path + " is not a regular file");
  }
  if ((size_t)sb.st_size > kMaxStoreBytes) {
    close(fd);
    return denied(path + " is larger than 1 MiB");
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      errno = e;
      return deniedErrno("cannot read", path);
    }
    if (n == 0) break;
    text.append(buf, (size_t)n);
    if (text.size() > kMaxStoreBytes) {
      close(fd);
      return denied(path + " is larger than 1 MiB");
    }
  }
  close(fd);
  parse(text, st);
  if (id) *id = FileIdentity::of(sb);
  return REG_OK;
}

// What the store held when this process last read or wrote it. The settings are asked for value
// by value, dozens of times in one conversion; reading the file under its lock for each cost
// more than the rest of a small run's start. The copy is used while the file keeps the identity
// it had then; another process's change gives the file a new identity and it is read again.
struct CachedStore {
  std::mutex lock;  // the conversion thread and the window read settings at once
  bool valid = false;
  std::string path;
  FileIdentity id;
  Store st;

  bool matches(const std::string& p, const FileIdentity& now) const { return valid && path == p && id == now; }
  void keep(const std::string& p, const FileIdentity& now, const Store& s) {
    valid = true;
    path = p;
    id = now;
    st = s;
  }
};
CachedStore gCache;
std::atomic<unsigned> gStoreReads{0};

int readStoreCounted(const std::string& path, Store& st, FileIdentity* id) {
  gStoreReads.fetch_add(1, std::memory_order_relaxed);
  return readStore(path, st, id);
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// Replaces the store's file in one step.
int writeStore(const std::string& path, const Store& st) {
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) return deniedErrno("cannot write beside", path);
  fchmod(fd, 0644);
  bool ok = writeAll(fd, render(st)) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(name.data(), path.c_str()) == 0) return REG_OK;
  int e = errno;
  unlink(name.data());
  errno = e;
  return deniedErrno("cannot write", path);
}

// True when the store could be rewritten now.
bool storeWritable(const std::string& path) {
  std::string dir = folderOf(path);
  if (access(dir.c_str(), W_OK | X_OK) != 0) return false;
  if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) return false;
  return true;
}

// Runs one change under the writer's lock: read, change, write when something changed.
template <class Fn>
int modify(Fn change) {
  std::string path = RegStorePath();
  if (path.empty()) return denied("no home folder: HOME is not set and the user has none in the password database");
  if (!makeFolders(folderOf(path))) return deniedErrno("cannot make the folder", folderOf(path));
  // The copy's lock first, as the readers take it: a reader of this process waiting for the
  // file's lock while holding the copy's would otherwise wait for us forever.
  std::lock_guard<std::mutex> cacheGuard(gCache.lock);
  StoreLock lock(path, true);
  if (!lock.held()) return deniedErrno("cannot lock", path + ".lock");
  // Under the writers' lock the file cannot change: the copy stands for it while the file is
  // still the one it was taken from.
  Store st;
  FileIdentity id;
  int rc = REG_OK;
  if (identityNow(path, id) && gCache.matches(path, id)) {
    st = gCache.st;
  } else {
    rc = readStoreCounted(path, st, &id);
    if (rc != REG_OK) return rc;
    gCache.keep(path, id, st);
  }
  bool changed = false;
  rc = change(st, changed);
  if (rc != REG_OK) return rc;
  if (!changed) return storeWritable(path) ? REG_OK : deniedErrno("cannot write", path);
  rc = writeStore(path, st);
  if (rc == REG_OK && identityNow(path, id) && id.present)
    gCache.keep(path, id, st);
  else
    gCache.valid = false;
  return rc;
}

template <class Fn>
int inspect(Fn look) {
  std::string path = RegStorePath();
  if (path.empty()) return denied("no home folder: HOME is not set and the user has none in the password database");
  std::lock_guard<std::mutex> cacheGuard(gCache.lock);
  FileIdentity id;
  if (!identityNow(path, id) || !gCache.matches(path, id)) {
    Store st;
    int rc;
    {
      StoreLock lock(path, false);
      rc = readStoreCounted(path, st, &id);
    }
    if (rc != REG_OK) {
      gCache.valid = false;
      return rc;
    }
    gCache.keep(path, id, st);
  }
  return look(gCache.st);
}

}  // namespace

std::string RegLastProblem() { return gProblem; }

unsigned RegStoreReadCount() { return gStoreReads.load(std::memory_order_relaxed); }

std::string RegStorePath() {
  const char* over = getenv("RVX_REGISTRY");
  if (over && *over) return over;
  std::string base;
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    // Runs without HOME (cron, env -i) still have a home: the password database's.
    const char* home = getenv("HOME");
    std::string dir = home && *home == '/' ? home : std::string();
    if (dir.empty()) {
      struct passwd pw, *found = nullptr;
      std::vector<char> buf(16384);
      if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
          found->pw_dir[0] == '/')
        dir = found->pw_dir;
    }
    if (dir.empty()) return std::string();
    base = dir + "/.config";
  }
  return base + "/QuorvaneSoftware/registry.ini";
}

int RegCreateKey(const char* key) {
  if (!key) return REG_BAD_ARGUMENT;
  std::vector<std::string> parts = splitKey(key);
  if (parts.empty()) return REG_BAD_ARGUMENT;
  {
    // The settings open their keys for writing before each value they read: a key the current
    // store already has needs no write, only the answer whether one could be made.
    std::string path = RegStorePath();
    std::lock_guard<std::mutex> cacheGuard(gCache.lock);
    FileIdentity id;
    if (!path.empty() && identityNow(path, id) && id.present && gCache.matches(path, id) &&
        findKey(gCache.st, joinKey(parts, parts.size())))
      return storeWritable(path) ? REG_OK : deniedErrno("cannot write", path);
  }
  return modify([&](Store& st, bool& changed) {
    changed = ensureKey(st, parts);
    return REG_OK;
  });
}

int RegOpenKeyReadOnly(const char* key) {
  if (!key) return REG_BAD_ARGUMENT;
  std::vector<std::string> parts = splitKey(key);
  return inspect([&](Store& st) { return findKey(st, joinKey(parts, parts.size())) ? REG_OK : REG_NOT_FOUND; });
}

int RegQueryValue(const char* key, const char* name, uint32_t* type, std::vector<uint8_t>* data) {
  if (!key || !name) return REG_BAD_ARGUMENT;
  std::vector<std::string> parts = splitKey(key);
  return inspect([&](Store& st) {
    RegKeyRec* k = findKey(st, joinKey(parts, parts.size()));
    if (!k) return (int)REG_NOT_FOUND;
    RegValueRec* v = findValue(*k, name);
    if (!v) return (int)REG_NOT_FOUND;
    if (type) *type = v->type;
    if (data) *data = v->data;
    return (int)REG_OK;
  });
}

int RegSetValue(const char* key, const char* name, uint32_t type, const void* data, size_t size) {
  if (!key || !name || (size && !data)) return REG_BAD_ARGUMENT;
  std::vector<std::string> parts = splitKey(key);
  if (parts.empty()) return REG_BAD_ARGUMENT;
  return modify([&](Store& st, bool& changed) {
    ensureKey(st, parts);
    RegKeyRec* k = findKey(st, joinKey(parts, parts.size()));
    RegValueRec v;
    v.name = name;
    v.type = type;
    v.data.assign((const uint8_t*)data, (const uint8_t*)data + size);
    if (RegValueRec* old = findValue(*k, name)) {
      old->type = v.type;
      old->data = v.data;
    } else {
      addValue(*k, v);
    }
    changed = true;
    return REG_OK;
  });
}

int RegSetDword(const char* key, const char* name, uint32_t value) {
  uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
  return RegSetValue(key, name, REG_DWORD, b, 4);
}

int RegSetString(const char* key, const char* name, const char* text) {
  if (!text) return REG_BAD_ARGUMENT;
  return RegSetValue(key, name, REG_SZ, text, strlen(text) + 1);
}

int RegDeleteValue(const char* key, const char* name) {
  if (!key || !name) return REG_BAD_ARGUMENT;
  std::vector<std::string> parts = splitKey(key);
  return modify([&](Store& st, bool& changed) {
    RegKeyRec* k = findKey(st, joinKey(parts, parts.size()));
    if (!k) return (int)REG_NOT_FOUND;
    for (size_t i = 0; i < k->values.size(); i++) {
      if (strcasecmp(k->values[i].name.c_str(), name) == 0) {
        k->values.erase(k->values.begin() + (long)i);
        k->reindex();
        changed = true;
        return (int)REG_OK;
      }
    }
    return (int)REG_NOT_FOUND;
  });
}

int RegDeleteKey(const char* key) {
  if (!key) return REG_BAD_ARGUMENT;
  std::vector<std::string> parts = splitKey(key);
  if (parts.empty()) return REG_BAD_ARGUMENT;
  std::string path = joinKey(parts, parts.size());
  return modify([&](Store& st, bool& changed) {
    size_t before = st.keys.size();
    std::vector<RegKeyRec> kept;
    for (auto& k : st.keys) {
      bool below = k.path.size() > path.size() && k.path[path.size()] == '\\' &&
                   strncasecmp(k.path.c_str(), path.c_str(), path.size()) == 0;
      if (!sameName(k.path, path) && !below) kept.push_back(k);
    }
    if (kept.size() == before) return (int)REG_NOT_FOUND;
    st.keys.swap(kept);
    st.reindex();
    changed = true;
    return (int)REG_OK;
  });
}

int RegEnumSubKeys(const char* key, std::vector<std::string>* names) {
  if (!key || !names) return REG_BAD_ARGUMENT;
  std::vector<std::string> parts = splitKey(key);
  if (*key && parts.empty()) return REG_BAD_ARGUMENT;
  std::string path = joinKey(parts, parts.size());
  return inspect([&](Store& st) {
    if (!path.empty() && !findKey(st, path)) return (int)REG_NOT_FOUND;
    names->clear();
    for (auto& k : st.keys) {
      std::vector<std::string> kp = splitKey(k.path.c_str());
      if (kp.size() != parts.size() + 1) continue;
      if (!path.empty() && !sameName(joinKey(kp, parts.size()), path)) continue;
      names->push_back(kp.back());
    }
    return (int)REG_OK;
  });
}

int RegEnumValues(const char* key, std::vector<std::string>* names) {
  if (!key || !names) return REG_BAD_ARGUMENT;
  std::vector<std::string> parts = splitKey(key);
  return inspect([&](Store& st) {
    RegKeyRec* k = findKey(st, joinKey(parts, parts.size()));
    if (!k) return (int)REG_NOT_FOUND;
    names->clear();
    for (auto& v : k->values) names->push_back(v.name);
    return (int)REG_OK;
  });
}
