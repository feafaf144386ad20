// Text DXF out: group-code tags written as lines, the reverse of the text tokenizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dwg/tags.h"

namespace rvx::dwg {

class DxfTextWriter {
public:
    // The sink receives the text in pieces and returns false when it cannot take them; the
    // writer then stops and ok() turns false. Reals get `precision` significant digits.
    using Sink = std::function<bool(const char* data, size_t size)>;
    explicit DxfTextWriter(Sink sink, int precision = 16);
    ~DxfTextWriter();
    DxfTextWriter(const DxfTextWriter&) = delete;
    DxfTextWriter& operator=(const DxfTextWriter&) = delete;

    // A string value; line breaks and other control characters go out in the caret form
    // ("^J"), since a raw one would split the tag.
    void text(int32_t code, std::string_view value);
    void integer(int32_t code, int64_t value);
    void real(int32_t code, double value);
    void handle(int32_t code, uint64_t value);
    // A binary chunk as upper-case hex digits.
    void binary(int32_t code, std::string_view bytes);
    // Any tag, by its value type.
    void tag(const Tag& t);

    // Flushes what is buffered; false when the sink refused any of it.
    bool finish();
    bool ok() const { return ok_; }

private:
    void code(int32_t c);
    void flushIfFull();

    Sink sink_;
    int precision_;
    std::string buf_;
    bool ok_ = true;
};

// The real as the writer prints it (shortest form that keeps the given significant digits).
std::string formatDxfReal(double v, int precision = 16);

}  // namespace rvx::dwg
