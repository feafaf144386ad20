// Arbitrary bytes through the kit's whole path (read as DWG or DXF of any release, downgrade,
// audit with repair, release-2000 copy out). The copy is made both ways the kit makes it: as DXF
// text, and as tags kept in memory. The tags in memory must be the very tags the text tokenizer
// reads back from the text (values, types, stops and where they are met); the text copy must load
// in the engine and the tags in memory must load straight into it, each drawing passing the
// invariant checker. Tags the load leaves unread are compared all the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/db_check.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "platform/dwg/dxf_tag_copy.h"
#include "platform/dwg/readers.h"
#include "platform/dwgkit/kit_convert.h"

namespace {

using rvx::dwg::Tag;
using rvx::dwg::TagSource;

bool sameTag(const Tag& a, const Tag& b) {
  if (a.code != b.code || a.type != b.type || a.text() != b.text() || a.i != b.i || a.h != b.h) return false;
  return std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
}

// Hands the tags of the copy in memory on to the engine, checking each against the tag the text
// tokenizer reads from the text copy at the same place.
class Checked : public TagSource {
 public:
  Checked(std::unique_ptr<TagSource> tags, std::unique_ptr<TagSource> text)
      : tags_(std::move(tags)), text_(std::move(text)) {
    kind_ = tags_->kind();
    size_ = tags_->size();
  }
  // The tags the engine left unread are compared too.
  ~Checked() override {
    Tag t;
    while (next(t)) {
    }
  }

  bool next(Tag& t) override {
    Tag u;
    bool a = tags_->next(t), b = text_->next(u);
    if (a != b) std::abort();
    if (a) {
      if (!sameTag(t, u)) std::abort();
      return true;
    }
    if (tags_->error() != text_->error() || tags_->errorPosition() != text_->errorPosition() ||
        tags_->sawEof() != text_->sawEof())
      std::abort();
    sawEof_ = tags_->sawEof();
    return fail(tags_->error(), tags_->errorPosition());
  }

  uint64_t position() const override { return tags_->position(); }

 private:
  std::unique_ptr<TagSource> tags_, text_;
};

void checkLoaded(DrawingDb* db) {
  if (!db) std::abort();
  std::vector<std::string> problems;
  if (dbCheckDrawing(db, &problems) != 0) std::abort();
  dbClose(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineState* state = [] {
    auto* s = new EngineState{};
    s->firstHandle.b[7] = 1;
    rvx::dwg::gDwgCheckObjectCrc = false;
    return s;
  }();
  gEngine = state;
  std::string out;
  std::unique_ptr<TagSource> tags;
  try {
    // The rewrite changes the drawing it is given: each copy is made from a reading of its own.
    auto d = rvx::dwgkit::readDrawingImage(data, size, nullptr);
    rvx::dwg::DxfTextWriter w(
        [&out](const char* p, size_t n) {
          out.append(p, n);
          return true;
        },
        16);
    rvx::dwgkit::rewriteAsR2000(*d, w, 1252);
    w.finish();
  } catch (const rvx::dwgkit::KitError&) {
    return 0;  // refused: nothing was written
  }
  try {
    auto again = rvx::dwgkit::readDrawingImage(data, size, nullptr);
    rvx::dwg::DxfTagRecorder recorder(16);
    rvx::dwgkit::rewriteAsR2000(*again, recorder, 1252);
    tags = recorder.takeSource();
  } catch (const rvx::dwgkit::KitError&) {
    std::abort();  // the rewrite of the same bytes as text went through
  }
  checkLoaded(dbLoadDrawingMemory(out.data(), out.size(), "copy.dxf"));
  rvx::dwg::TagError err;
  auto text = rvx::dwg::openTagSourceMemory(out.data(), out.size(), &err);
  if (!text) std::abort();
  auto checked = std::make_unique<Checked>(std::move(tags), std::move(text));
  checkLoaded(dbLoadDrawingTags(std::move(checked), "copy.dxf"));
  return 0;
}
