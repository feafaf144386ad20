// Text DXF out: group-code tags written as lines, the reverse of the text tokenizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dwg/tags.h"

namespace rvx::dwg {

// Appends a string value as a DXF text line holds it: control characters other than the tab in
// the caret form ("^J"), since a raw one would split the tag.
void appendCaretEscaped(std::string& out, std::string_view value);

// Where a drawing's tags are written to: DXF text (below), or tags held in memory
// (dxf_tag_copy.h).
class DxfTagWriter {
 public:
  virtual ~DxfTagWriter() = default;
  // A string value; line breaks and other control characters go out in the caret form
  // ("^J"), since a raw one would split the tag.
  virtual void text(int32_t code, std::string_view value) = 0;
  virtual void integer(int32_t code, int64_t value) = 0;
  virtual void real(int32_t code, double value) = 0;
  virtual void handle(int32_t code, uint64_t value) = 0;
  // A binary chunk (upper-case hex digits in text).
  virtual void binary(int32_t code, std::string_view bytes) = 0;
  // Any tag, by its value type.
  void tag(const Tag& t);
  // Flushes what is buffered; false when any of it could not be taken.
  virtual bool finish() = 0;
};

class DxfTextWriter : public DxfTagWriter {
 public:
  // The sink receives the text in pieces and returns false when it cannot take them; the
  // writer then stops and ok() turns false. Reals get `precision` significant digits.
  using Sink = std::function<bool(const char* data, size_t size)>;
  explicit DxfTextWriter(Sink sink, int precision = 16);
  ~DxfTextWriter() override;
  DxfTextWriter(const DxfTextWriter&) = delete;
  DxfTextWriter& operator=(const DxfTextWriter&) = delete;

  void text(int32_t code, std::string_view value) override;
  void integer(int32_t code, int64_t value) override;
  void real(int32_t code, double value) override;
  void handle(int32_t code, uint64_t value) override;
  void binary(int32_t code, std::string_view bytes) override;
  // Flushes what is buffered; false when the sink refused any of it.
  bool finish() override;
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
// The same into out (at least 48 bytes); returns its length.
size_t formatDxfReal(double v, int precision, char* out);

}  // namespace rvx::dwg
