// The machine's face list kept between runs (face_cache.h).
#include "services/face_cache.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bumped whenever the layout of the file or what a face entry holds changes.
constexpr char kMagic[8] = {'R', 'V', 'X', 'F', 'A', 'C', 'E', '2'};
// A list far above any machine's is a damaged file, not a list.
constexpr size_t kMaxFileBytes = size_t(64) << 20;
// Bounds each list to 1,048,576 entries; Reader::count fails the parse on a larger number before
// its loop starts.
constexpr uint32_t kMaxCount = 1u << 20;

// Low byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
// Reader::u32 rebuilds it the same way.
void putU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putI64(std::vector<uint8_t>& b, int64_t v) {
  // The cast to unsigned comes before the shift so that a negative value is split as its plain bit
  // pattern, which Reader::i64 turns back into the same number.
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}
// A length and then the bytes, without a terminator, so a string may hold any byte; an empty one
// takes four zero bytes.
void putStr(std::vector<uint8_t>& b, const std::string& s) {
  putU32(b, static_cast<uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// Every read is checked against the end; the first short read fails the whole parse.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  // Only checks that n bytes are left; the caller moves p. Once ok is false it stays false, so
  // later reads fail too and a caller may test ok after a whole group of reads.
  bool take(size_t n) {
    // Compares the bytes left with n instead of forming p + n, which a damaged length could push
    // past the buffer.
    if (!ok || static_cast<size_t>(end - p) < n) return ok = false;
    return true;
  }
  uint32_t u32() {
    if (!take(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
    p += 4;
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int64_t i64() {
    if (!take(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
    p += 8;
    return static_cast<int64_t>(v);
  }
  uint8_t u8() {
    if (!take(1)) return 0;
    return *p++;
  }
  std::string str() {
    uint32_t n = u32();
    // The length is checked before the string is allocated, so a damaged one cannot ask for
    // gigabytes. After a failed u32, n is 0 and take still refuses.
    if (!take(n)) return std::string();
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
  }
  // Gives 0 on failure, so the loop over the entries does not run at all.
  uint32_t count() {
    uint32_t n = u32();
    if (n > kMaxCount) ok = false;
    return ok ? n : 0;
  }
};

// Paths are not compared: the loader makes b from a's own path. Two stamps of a missing path are
// equal, so a configuration file that was absent must still be absent.
bool sameStamp(const FaceCacheStamp& a, const FaceCacheStamp& b) {
  return a.exists == b.exists && a.mtimeNs == b.mtimeNs && a.size == b.size;
}

}  // namespace

// A variable set to nothing counts as unset, and the XDG and HOME folders are used only when
// absolute. The empty path that "off" gives makes both faceCacheLoad and faceCacheSave return
// false.
std::string faceCachePath() {
  const char* over = getenv("RVX_FONT_CACHE");
  if (over && *over) return std::strcmp(over, "off") == 0 ? std::string() : std::string(over);
  const char* xdg = getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/rvx/faces.cache";
  const char* home = getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.cache/rvx/faces.cache";
  return std::string();
}

std::string faceCacheKey() {
  std::string key = "fontconfig " + std::to_string(FC_MAJOR) + "." + std::to_string(FC_MINOR) + "." +
                    std::to_string(FC_REVISION) + "; freetype " + std::to_string(FREETYPE_MAJOR) + "." +
                    std::to_string(FREETYPE_MINOR) + "." + std::to_string(FREETYPE_PATCH);
  // fontconfig finds its configuration, and the user's font folders, through these.
  for (const char* var : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME", "XDG_CONFIG_HOME",
                          "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const char* v = getenv(var);
    key += "; ";
    key += var;
    // Unset and set to nothing give different keys: "; HOME unset" against "; HOME=".
    key += v ? "=" + std::string(v) : std::string(" unset");
  }
  return key;
}

FaceCacheStamp faceCacheStampOf(const std::string& path) {
  FaceCacheStamp s;
  s.path = path;
  struct stat st;
  // Any failure of stat counts as missing, with time and size left at 0. stat follows links, so
  // the stamp is that of the link's target.
  if (stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.size = S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
  return s;
}

// The order and widths of the fields here must match faceCacheParse step by step; a change to one
// needs the same change in the other and a new kMagic.
std::vector<uint8_t> faceCacheSerialize(const std::string& key, const FaceCacheData& data) {
  std::vector<uint8_t> b(kMagic, kMagic + sizeof kMagic);
  putStr(b, key);
  putU32(b, static_cast<uint32_t>(data.stamps.size()));
  for (const FaceCacheStamp& s : data.stamps) {
    putStr(b, s.path);
    b.push_back(s.exists ? 1 : 0);
    putI64(b, s.mtimeNs);
    putI64(b, s.size);
  }
  putU32(b, static_cast<uint32_t>(data.faces.size()));
  for (const FontFaceInfo& f : data.faces) {
    putStr(b, f.family);
    putStr(b, f.fullName);
    putStr(b, f.file);
    putU32(b, static_cast<uint32_t>(f.index));
    b.push_back(f.italic ? 1 : 0);
    putU32(b, static_cast<uint32_t>(f.weight));
    putU32(b, static_cast<uint32_t>(f.charset));
    putU32(b, static_cast<uint32_t>(f.cellHeight));
  }
  putU32(b, static_cast<uint32_t>(data.matches.size()));
  for (const FaceCacheMatch& m : data.matches) {
    putStr(b, m.name);
    putU32(b, static_cast<uint32_t>(m.charset));
    putStr(b, m.family);
  }
  putU32(b, static_cast<uint32_t>(data.lenders.size()));
  for (const FaceCacheLender& l : data.lenders) {
    putU32(b, l.unicode);
    putStr(b, l.file);
    putU32(b, static_cast<uint32_t>(l.index));
  }
  // The end mark: a file cut short anywhere fails to parse.
  b.insert(b.end(), kMagic, kMagic + sizeof kMagic);
  return b;
}

// Fills a local list and moves it to out only once everything has been accepted, so out is empty
// after any failure.
bool faceCacheParse(const uint8_t* data, size_t size, const std::string& key, FaceCacheData& out) {
  out = FaceCacheData{};
  Reader r{data, data + size};
  if (!r.take(sizeof kMagic) || std::memcmp(r.p, kMagic, sizeof kMagic) != 0) return false;
  r.p += sizeof kMagic;
  // r.ok is tested as well because a short read also returns an empty string, which would equal an
  // empty key.
  if (r.str() != key || !r.ok) return false;
  FaceCacheData got;
  // The test of r.ok stops the loop at the first short read, so a count larger than the data does
  // not add a long run of empty entries.
  for (uint32_t i = 0, n = r.count(); i < n && r.ok; ++i) {
    FaceCacheStamp s;
    s.path = r.str();
    uint8_t exists = r.u8();
    s.exists = exists == 1;
    s.mtimeNs = r.i64();
    s.size = r.i64();
    // A flag byte is 0 or 1; a 2, say, marks the data as damaged.
    if (exists > 1) r.ok = false;
    got.stamps.push_back(std::move(s));
  }
  for (uint32_t i = 0, n = r.count(); i < n && r.ok; ++i) {
    FontFaceInfo f;
    f.family = r.str();
    f.fullName = r.str();
    f.file = r.str();
    f.index = r.i32();
    uint8_t italic = r.u8();
    f.italic = italic == 1;
    f.weight = r.i32();
    f.charset = r.i32();
    f.cellHeight = r.i32();
    if (italic > 1) r.ok = false;
    got.faces.push_back(std::move(f));
  }
  for (uint32_t i = 0, n = r.count(); i < n && r.ok; ++i) {
    FaceCacheMatch m;
    m.name = r.str();
    m.charset = r.i32();
    m.family = r.str();
    got.matches.push_back(std::move(m));
  }
  for (uint32_t i = 0, n = r.count(); i < n && r.ok; ++i) {
    FaceCacheLender l;
    l.unicode = r.u32();
    l.file = r.str();
    l.index = r.i32();
    got.lenders.push_back(std::move(l));
  }
  // take fails here if any read above failed, so this one test covers all four lists.
  if (!r.take(sizeof kMagic) || std::memcmp(r.p, kMagic, sizeof kMagic) != 0) return false;
  r.p += sizeof kMagic;
  // Bytes after the end mark also make the list invalid.
  if (r.p != r.end) return false;
  out = std::move(got);
  return true;
}

bool faceCacheLoad(const std::string& path, const std::string& key, FaceCacheData& out) {
  out = FaceCacheData{};
  if (path.empty()) return false;
  // O_NONBLOCK is needed at the open itself, since opening a FIFO would wait for a writer before
  // fstat could reject it. O_NOFOLLOW refuses a link as the last part of the path.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  // A regular file of a sane size only: a FIFO or a device there must not block or flood the run.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || size_t(st.st_size) > kMaxFileBytes) {
    close(fd);
    return false;
  }
  std::vector<uint8_t> bytes(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // An error or an early end leaves got short, and the list is then rejected below.
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  FaceCacheData data;
  if (got != bytes.size() || !faceCacheParse(bytes.data(), bytes.size(), key, data)) return false;
  // Each stamped path is looked up again now; one difference discards the whole list.
  for (const FaceCacheStamp& s : data.stamps)
    if (!sameStamp(s, faceCacheStampOf(s.path))) return false;
  out = std::move(data);
  return true;
}

bool faceCacheSave(const std::string& path, const std::string& key, const FaceCacheData& data) {
  if (path.empty()) return false;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    // The folder and its parent (~/.cache on a fresh account); an existing one is left as it is.
    std::string dir = path.substr(0, slash);
    size_t up = dir.rfind('/');
    // For /home/u/.cache/rvx/faces.cache this makes /home/u/.cache and the next line the rvx
    // folder. Results are not checked: when a folder is still missing, the open below fails.
    if (up != std::string::npos && up > 0) mkdir(dir.substr(0, up).c_str(), 0700);
    mkdir(dir.c_str(), 0700);
  }
  std::vector<uint8_t> bytes = faceCacheSerialize(key, data);
  // In the same folder as the list, so that the rename stays within one file system; the process
  // number keeps runs at the same time from sharing a name.
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t put = 0;
  while (put < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += size_t(n);
  }
  bool ok = put == bytes.size();
  // close stands first so that it runs even after a short write; it can itself report a write
  // error, which then also stops the rename.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    // The earlier list, if there was one, stays in place.
    unlink(tmp.c_str());
    return false;
  }
  return true;
}
