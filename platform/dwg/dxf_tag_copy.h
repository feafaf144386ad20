// A drawing's tags kept in memory instead of printed as DXF text: what a writer puts in comes
// out of a tag source exactly as the text tokenizer would give it back from the text the DXF
// text writer makes of the same calls (same value types, reals at the writer's precision,
// strings in their caret form, the tokenizer's stops), without the text being made or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dwg/dxf_writer.h"
#include "platform/dwg/tags.h"

namespace rvx::dwg {

class DxfTagRecorder : public DxfTagWriter {
 public:
  // Reals keep `precision` significant digits, as DxfTextWriter's do.
  explicit DxfTagRecorder(int precision = 16);
  ~DxfTagRecorder() override;

  void text(int32_t code, std::string_view value) override;
  void integer(int32_t code, int64_t value) override;
  void real(int32_t code, double value) override;
  void handle(int32_t code, uint64_t value) override;
  void binary(int32_t code, std::string_view bytes) override;
  bool finish() override { return true; }
  // Room for this many tags and bytes of their texts.
  void reserve(size_t tags, size_t textBytes);

  // The tags written so far, as a source; the recorder is empty afterwards.
  std::unique_ptr<TagSource> takeSource();

  // Reading the tags as they are written, without keeping them all: the tags held since the
  // last letGo(), read one at a time as takeSource's source would give them, and then let go.
  size_t held() const { return tags_.size(); }
  void heldTag(size_t k, Tag& t) const;
  void letGo();
  // The tag a call would hold, put straight into t when it can be had without holding it (t's
  // text then lies in `value` or in the recorder, until the next call); it counts as held and
  // let go. False, with nothing done, when the call itself must be made (it may then hold
  // tags, or stop the copy).
  bool giveText(int32_t code, std::string_view value, Tag& t);
  bool giveInteger(int32_t code, int64_t value, Tag& t);
  bool giveReal(int32_t code, double value, Tag& t);
  bool giveHandle(int32_t code, uint64_t value, Tag& t);
  bool giveBinary(int32_t code, std::string_view bytes, Tag& t);
  // True once "0/EOF" or an error has been met: later calls record nothing.
  bool ended() const { return ended_; }
  // The error that stopped the copy, and the line it stands for.
  TagError stoppedBy() const { return error_; }
  uint64_t stoppedAt() const { return errorLine_; }

  // The group codes the tokenizer takes: 0-1071.
  static constexpr int32_t kCodes = 1072;

  // Held tags. The value of a string, binary chunk or handle text is in the pool.
  struct Held {
    int32_t code = 0;
    TagType type = TagType::String;
    uint32_t off = 0;
    uint32_t len = 0;
    union {
      int64_t i;
      double d;
      uint64_t h;
    };
    Held() : i(0) {}
  };

 private:
  bool putText(int32_t code, TagType type, std::string_view v);
  void putNumber(int32_t code, TagType type, int64_t i);
  // The value the tokenizer makes of this value line under this code (the rare mixes of a value
  // with a code of another type).
  void asLine(int32_t code, std::string_view line);
  bool accepting(int32_t code);
  // Whether a tag of this code can still be taken, without stopping the copy when not.
  bool open(int32_t code) const { return !ended_ && code >= 0 && code < kCodes; }
  // A text with its control characters as the text writer puts them ("^J"); the result may
  // lie in scratch_ until the next call.
  std::string_view asWritten(std::string_view v);
  // The value a real reads back as; false when its text does not read back.
  bool realAsRead(double v, double* out);
  // A tag begun as the tokenizer begins each one.
  void begin(Tag& t, int32_t code, TagType type) {
    t.start(code, type);
    ++letGo_;
  }
  void stop(TagError e, uint64_t line);
  uint64_t valueLine() const { return 2 * (letGo_ + uint64_t(tags_.size())) + 2; }
  // The value type the tokenizer gives a code.
  TagType typeOf(int32_t code) const { return code >= 0 && code < kCodes ? types_[code] : tagTypeForCode(code); }

  int precision_;
  // This copy's number in the reals met on the thread that began it, and that thread's table.
  uint32_t copy_;
  const void* copyTable_;
  const TagType* types_;  // typeOf of every code below kCodes
  std::vector<Held> tags_;
  std::string pool_;
  uint64_t letGo_ = 0;  // tags read and let go before those in tags_
  std::string scratch_;
  char hex_[24];        // the text of the last handle given
  bool ended_ = false;  // "0/EOF" or a stop: later tags are not read
  TagError error_ = TagError::None;
  uint64_t errorLine_ = 0;
};

}  // namespace rvx::dwg
