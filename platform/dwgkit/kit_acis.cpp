#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dwg/acis_binary.h"
#include "platform/dwg/tags.h"
#include "platform/dwgkit/kit_repair.h"

namespace rvx::dwgkit {

namespace {

constexpr size_t kLineLimit = 255;  // longest group 1/3 string a release-2000 reader expects

bool isModelRecord(std::string_view t) { return t == "3DSOLID" || t == "REGION" || t == "BODY"; }

// Undoes the escapes of text DXF: "^ " is '^', "^@" to "^_" are the codes 0 to 31.
void uncaret(std::string_view in, std::string& out) {
    for (size_t k = 0; k < in.size(); ++k) {
        char c = in[k];
        if (c == '^' && k + 1 < in.size()) {
            char n = in[k + 1];
            if (n == ' ') {
                ++k;
            } else if (n >= '@' && n <= '_') {
                c = char(n - '@');
                ++k;
            }
        }
        out.push_back(c);
    }
}

void caret(std::string_view in, std::string& out) {
    for (char c : in) {
        if (c == '^') {
            out += "^ ";
        } else if (uint8_t(c) < 32) {
            out.push_back('^');
            out.push_back(char(c + '@'));
        } else {
            out.push_back(c);
        }
    }
}

// The version a model's text starts with; 0 when it does not start with a number.
long modelVersion(const std::string& sat) {
    size_t k = sat.find_first_not_of(" \t\r\n");
    if (k == std::string::npos || sat[k] < '0' || sat[k] > '9') return 0;
    return std::strtol(sat.c_str() + k, nullptr, 10);
}

}  // namespace

void modelLineTags(std::string_view line, bool raw, std::vector<KTag>& out) {
    std::vector<size_t> cuts = dwg::acisLineCuts(line, kLineLimit);
    cuts.push_back(line.size());
    size_t start = 0;
    for (size_t k = 0; k < cuts.size(); ++k) {
        std::string_view piece = line.substr(start, cuts[k] - start);
        KTag t = KTag::str(k == 0 ? 1 : 3, {});
        if (raw) t.s.assign(piece);
        else caret(piece, t.s);
        out.push_back(std::move(t));
        start = cuts[k];
    }
}

SolidModelResult convertSolidModels(KDrawing& d) {
    SolidModelResult res;
    std::string sat, legacy;
    for (const char* name : {"ENTITIES", "BLOCKS"}) {
        KSection* s = d.section(name);
        if (!s) continue;
        for (KRecord& r : s->records) {
            if (!isModelRecord(r.type())) continue;
            sat.clear();
            size_t at = 0;  // where the model's lines start
            bool any = false;
            for (size_t k = 1; k < r.tags.size(); ++k) {
                const KTag& t = r.tags[k];
                if ((t.code != 1 && t.code != 3) || t.type != dwg::TagType::String) continue;
                if (!any) at = k;
                if (t.code == 1 && any) sat.push_back('\n');
                if (d.rawStrings) sat += t.s;
                else uncaret(t.s, sat);
                any = true;
            }
            if (!any) continue;
            dwg::satDecode(sat.data(), sat.size());
            // Models of the layout the engine reads stay as they are.
            long version = modelVersion(sat);
            if (version > 0 && version < 700) continue;
            std::vector<KTag> lines;
            // A header without a single record is no model either.
            bool ok = version > 0 && dwg::acisSatTextToLegacy(sat, &legacy) && legacy.find('#') != std::string::npos;
            if (ok) {
                dwg::satDecode(legacy.data(), legacy.size());  // back into the stored form
                size_t k = 0;
                while (k < legacy.size()) {
                    size_t e = legacy.find('\n', k);
                    if (e == std::string::npos) e = legacy.size();
                    size_t end = e > k && legacy[e - 1] == '\r' ? e - 1 : e;
                    if (end > k) modelLineTags(std::string_view(legacy).substr(k, end - k), d.rawStrings, lines);
                    k = e + 1;
                }
            }
            // A model that cannot be converted is dropped: the entity stays, without it.
            std::erase_if(r.tags, [](const KTag& t) {
                return (t.code == 1 || t.code == 3) && t.type == dwg::TagType::String;
            });
            at = std::min(at, r.tags.size());
            r.tags.insert(r.tags.begin() + std::ptrdiff_t(at), std::make_move_iterator(lines.begin()),
                          std::make_move_iterator(lines.end()));
            if (ok) ++res.converted;
            else ++res.dropped;
        }
    }
    return res;
}

}  // namespace rvx::dwgkit
