// Drawings of releases 2.5 to 12 decoded into tags: the corpus drawings with their entity counts,
// geometry against a DXF of the same drawing, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dwg/readers.h"
#include "platform/dwg/tags.h"

using namespace rvx::dwg;
namespace fs = std::filesystem;

namespace {

struct T {
    int code;
    TagType type;
    std::string s;
    double d;
    int64_t i;
};

struct Decoded {
    bool ok = false;
    TagError err = TagError::None;
    bool eof = false;
    std::vector<T> tags;
};

Decoded decode(const std::string& bytes) {
    Decoded r;
    TagError e = TagError::None;
    auto src = openTagSourceMemory(bytes.data(), bytes.size(), &e);
    r.err = e;
    if (!src) return r;
    Tag t;
    while (src->next(t)) r.tags.push_back({t.code, t.type, std::string(t.text()), t.d, t.i});
    r.err = src->error();
    r.ok = r.err == TagError::None;
    r.eof = src->sawEof();
    return r;
}

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

fs::path corpus() { return fs::path(RVX_CORPUS_DIR); }

// Entity counts of a decoded drawing, in the form the corpus manifest gives them.
struct Counts {
    std::map<std::string, int> space, blocks;
};

std::string kindName(const std::vector<T>& tags, size_t k) {
    std::string n = tags[k].s;
    if (n == "POLYLINE") {
        int flags = 0;
        for (size_t j = k + 1; j < tags.size() && tags[j].code != 0; ++j)
            if (tags[j].code == 70) flags = int(tags[j].i);
        if (flags & 8) return "POLYLINE3D";
        if (flags & 16) return "POLYLINE_MESH";
        if (flags & 64) return "POLYLINE_PFACE";
        return "POLYLINE2D";
    }
    return n;
}

Counts count(const std::vector<T>& tags) {
    Counts c;
    std::string section;
    bool inBlock = false;
    for (size_t k = 0; k < tags.size(); ++k) {
        const T& t = tags[k];
        if (t.code == 2 && k > 0 && tags[k - 1].code == 0 && tags[k - 1].s == "SECTION") section = t.s;
        if (t.code != 0) continue;
        if (section == "BLOCKS") {
            if (t.s == "BLOCK") { inBlock = true; continue; }
            if (t.s == "ENDBLK") { inBlock = false; continue; }
        }
        if (t.s == "ATTRIB" || t.s == "VERTEX" || t.s == "SEQEND" || t.s == "ENDSEC" || t.s == "SECTION" ||
            t.s == "EOF")
            continue;
        std::string n = kindName(tags, k);
        if (section == "ENTITIES") { ++c.space[n]; ++c.blocks[n]; }
        else if (section == "BLOCKS" && inBlock) ++c.blocks[n];
    }
    return c;
}

std::string format(const std::map<std::string, int>& m) {
    if (m.empty()) return "(none)";
    std::string s;
    for (auto& [k, v] : m) s += (s.empty() ? "" : ", ") + k + " " + std::to_string(v);
    return s;
}

// Erased records of the entity and block sections, by kind: the manifest's counts include them,
// a decoded drawing (like a DXF of it) does not.
const char* const kRawKinds[25] = {"", "LINE", "POINT", "CIRCLE", "SHAPE", "", "", "TEXT", "ARC", "TRACE", "",
                                   "SOLID", "", "", "INSERT", "ATTDEF", "", "", "", "POLYLINE2D", "", "3DLINE",
                                   "3DFACE", "DIMENSION", "VIEWPORT"};

void addErased(const std::string& f, size_t start, size_t end, std::map<std::string, int>* a,
               std::map<std::string, int>* b) {
    for (size_t p = start; p + 4 <= end && p + 4 <= f.size();) {
        unsigned type = uint8_t(f[p]);
        unsigned size = uint8_t(f[p + 2]) | unsigned(uint8_t(f[p + 3])) << 8;
        if (size < 4) break;
        if ((type & 0x80) && (type & 0x7F) < 25 && *kRawKinds[type & 0x7F]) {
            if (a) ++(*a)[kRawKinds[type & 0x7F]];
            if (b) ++(*b)[kRawKinds[type & 0x7F]];
        }
        p += size;
    }
}

uint32_t le32(const std::string& f, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | uint8_t(f[at + size_t(k)]);
    return v;
}

struct ManifestRow {
    std::string file, space, blocks;
};

// The manifest rows of the pre-R13 DWG folders.
std::vector<ManifestRow> manifestRows() {
    std::vector<ManifestRow> rows;
    std::ifstream f(corpus() / "MANIFEST.md");
    std::string line;
    static const char* const dirs[] = {"dwg/R2.6_AC1003/", "dwg/R9_AC1004/", "dwg/R10_AC1006/", "dwg/R12_AC1009/",
                                       "dwg/pre-R2.5/"};
    while (std::getline(f, line)) {
        bool ours = false;
        for (const char* d : dirs) ours = ours || line.rfind(std::string("| ") + d, 0) == 0;
        if (!ours) continue;
        ManifestRow r;
        r.file = line.substr(2, line.find(' ', 2) - 2);
        size_t a = line.find("ms+ps: "), b = line.find("; in blocks: ");
        if (a == std::string::npos || b == std::string::npos) continue;
        r.space = line.substr(a + 7, b - a - 7);
        size_t e = line.find(" |", b);
        r.blocks = line.substr(b + 13, e - b - 13);
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

TEST(DwgR12Corpus, EveryDrawingDecodesWithTheManifestCounts) {
    if (!fs::exists(corpus() / "MANIFEST.md")) GTEST_SKIP() << "no corpus";
    auto rows = manifestRows();
    ASSERT_GE(rows.size(), 19u);
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.file);
        std::string bytes = readFile(corpus() / row.file);
        ASSERT_FALSE(bytes.empty());
        Decoded d = decode(bytes);
        if (row.file.find("pre-R2.5") != std::string::npos) {
            // Releases before 2.5 are refused by name, never read as something else.
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.err, TagError::UnsupportedVersion);
            continue;
        }
        ASSERT_TRUE(d.ok) << tagErrorMessage(d.err);
        EXPECT_TRUE(d.eof);
        Counts c = count(d.tags);
        addErased(bytes, le32(bytes, 0x14), le32(bytes, 0x18), &c.space, &c.blocks);
        addErased(bytes, le32(bytes, 0x1C), le32(bytes, 0x1C) + (le32(bytes, 0x20) & 0xFFFFFF), nullptr, &c.blocks);
        // The manifest's counting tool lists neither TRACE nor 3DLINE (the DXF twin of the R10
        // drawing has the TRACE).
        for (const char* k : {"TRACE", "3DLINE"}) {
            c.space.erase(k);
            c.blocks.erase(k);
        }
        EXPECT_EQ(format(c.space), row.space);
        EXPECT_EQ(format(c.blocks), row.blocks);
    }
}
