// The kit's drawing: the sections of a drawing as records of group-code tags, read from any
// tag source, repaired in place and written back as text DXF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dwg/dxf_writer.h"
#include "platform/dwg/tags.h"

namespace rvx::dwgkit {

// One tag with its value held by the record. Handles are kept in i.
struct KTag {
    int32_t code = 0;
    dwg::TagType type = dwg::TagType::String;
    int64_t i = 0;
    double d = 0.0;
    std::string s;  // strings and the bytes of binary chunks

    static KTag str(int32_t code, std::string_view v);
    static KTag num(int32_t code, int64_t v);    // integer of the code's own type
    static KTag real(int32_t code, double v);
    static KTag hnd(int32_t code, uint64_t h);
    uint64_t h() const { return static_cast<uint64_t>(i); }
    bool is(int32_t c, std::string_view v) const { return code == c && type == dwg::TagType::String && s == v; }
};

// A record: its "0/TYPE" tag first, then its own tags (a header variable: "9/$NAME" first).
struct KRecord {
    std::vector<KTag> tags;

    std::string_view type() const { return tags.empty() ? std::string_view() : std::string_view(tags[0].s); }
    // The first tag of the code after the type tag, or null.
    KTag* find(int32_t code);
    const KTag* find(int32_t code) const;
    std::string_view text(int32_t code) const;  // "" when absent
    // The record's own handle (group 5; 105 in DIMSTYLE), 0 when it has none.
    uint64_t handle() const;
    void setHandle(uint64_t h);
};

struct KSection {
    std::string name;              // HEADER, CLASSES, TABLES, BLOCKS, ENTITIES, OBJECTS, ...
    std::vector<KRecord> records;  // HEADER: one record per variable
};

struct KDrawing {
    std::vector<KSection> sections;
    // Strings as decoded (DWG, binary DXF), not in the escaped form text DXF keeps them in.
    bool rawStrings = false;

    KSection* section(std::string_view name);
    KSection& ensureSection(std::string_view name);  // in the order a DXF keeps them
    KRecord* headerVar(std::string_view name);       // "$ACADVER" style names
    std::string_view headerText(std::string_view name);
    void setHeaderText(std::string_view name, int32_t code, std::string_view value);
};

// What reading met: the tag source's own error when it stopped early.
struct KReadResult {
    bool ok = false;             // a drawing was read (possibly cut short)
    bool truncated = false;      // the source stopped on an error before its end
    bool sawEof = false;         // a DXF ended with its "0/EOF" (always set for DWG)
    dwg::TagError error = dwg::TagError::None;
    size_t sourceWarnings = 0;   // warnings the tag source gave
    size_t decoderSkipped = 0;   // DWG sections, pages and objects passed over as damaged
    size_t tags = 0;
    size_t textBytes = 0;        // bytes of the string and binary values read
};

// Reads every tag of the source into sections. A source that stops on an error keeps what came
// before it; ok is false only when no section at all was read.
// progress, when given, is called now and then with the source's position.
KReadResult readDrawing(dwg::TagSource& src, KDrawing* out,
                        const std::function<void(uint64_t position)>& progress = {});

// Writes the drawing as text DXF, ending with "0/EOF".
void writeDrawing(const KDrawing& d, dwg::DxfTagWriter& w);

}  // namespace rvx::dwgkit
