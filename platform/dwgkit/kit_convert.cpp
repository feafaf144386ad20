#include "platform/dwgkit/kit_convert.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <functional>

#include "platform/dwg/dxf_tag_copy.h"
#include "platform/dwg/readers.h"
#include "platform/win/locale.h"

namespace {
thread_local KitConvertNotes tNotes;
thread_local rvx::dwgkit::KReadResult tLastRead;
std::atomic<bool> gProgressShown{false};
thread_local std::string tProgressName;
}  // namespace

namespace rvx::dwgkit {

std::unique_ptr<KDrawing> readDrawingImage(const uint8_t* data, size_t size, CProgressMeter* meter, KReadResult* result,
                                           const std::function<void()>& dropImage,
                                           const std::function<void(size_t)>& passed, const KReopen& reopen) {
  dwg::TagError err = dwg::TagError::None;
  std::unique_ptr<dwg::TagSource> src;
  if (size >= 6 && data[0] == 'A' && data[1] == 'C' && !dwg::isPreR13Dwg(data, size)) {
    // Damaged sections are passed over: a drawing rebuilt from what is left beats none.
    dwg::DwgDecodeOptions options;
    options.tolerant = true;
    dwg::DwgDecodeStats stats;
    options.stats = &stats;
    src = dwg::makeDwgSourceEx(data, size, options, &err);
    if (result) result->decoderSkipped = stats.skippedSections + stats.skippedPages + stats.skippedObjects;
  } else {
    src = dwg::openTagSourceMemory(data, size, &err);
  }
  if (!src) throw KitError(kErrNotDrawing, dwg::tagErrorMessage(err));
  // A DWG's tags are decoded by now into the source's own room: the file's bytes may go, and
  // the tags too as the drawing takes them in (it reads each once, in order).
  if (src->kind() == dwg::SourceKind::Dwg && dropImage) dropImage();
  if (src->kind() == dwg::SourceKind::Dwg) src->letGoAsRead();
  auto d = std::make_unique<KDrawing>();
  std::function<void(uint64_t)> progress;
  // A DXF source's position is the offset of the next byte it reads, and it reads forward: the
  // tags it gives after one call of progress lie past that call's position, so the bytes before
  // the previous call's position are done with, however long the value being read now.
  const bool forward = passed && src->kind() != dwg::SourceKind::Dwg;
  uint64_t before = 0;
  if ((meter && size) || forward) {
    progress = [meter, size, forward, &passed, &before](uint64_t pos) {
      if (meter && size) {
        // One step per percent of the file.
        int want = int(std::min<uint64_t>(100, pos * 100 / size));
        while (meter->count < want) meter->Step();
      }
      if (forward && before) passed(size_t(std::min<uint64_t>(before, size)));
      before = pos;
    };
  }
  KReadResult res = readDrawing(*src, d.get(), progress, src->kind() != dwg::SourceKind::Dwg ? reopen : KReopen());
  if (progress) progress(size);
  if (result) {
    res.decoderSkipped = result->decoderSkipped;
    *result = res;
  }
  if (!res.ok) throw KitError(kErrNotDrawing, src->errorMessage());
  return d;
}

void prepareAsR2000(KDrawing& d, int ansiCodePage, KitReport* report) {
  DowngradeResult down = downgradeToR2000(d, ansiCodePage);
  KitAuditInfo audit;
  audit.setFixErrors(true);
  auditDrawing(d, audit);
  if (report) {
    report->downgrade = down;
    report->audit = audit;
  }
}

void rewriteAsR2000(KDrawing& d, dwg::DxfTagWriter& w, int ansiCodePage, KitReport* report) {
  prepareAsR2000(d, ansiCodePage, report);
  writeDrawing(d, w);
}

std::unique_ptr<KDrawing> CHostServices::ReadDrawingFile(const std::string& name, bool, bool, int share,
                                                         const std::string&) {
  KitStreamBuf* s = sys_.CreateFile(name, kGenericRead, share, kOpenExisting);
  struct Release {
    KitStreamBuf* s;
    ~Release() { s->release(); }
  } hold{s};
  auto* mapped = dynamic_cast<CMappedFileStream*>(s);
  if (!mapped) throw KitError(kErrNotThatInterface);
  std::vector<uint8_t> bytes;
  const uint8_t* data = mapped->view();
  int64_t size = s->length();
  if (!mapped->mapped()) {
    if (size <= 0) throw KitError(kErrNotDrawing, name);
    bytes.resize(size_t(size));
    for (int64_t at = 0; at < size;) {
      uint32_t n = uint32_t(std::min<int64_t>(size - at, int64_t(1) << 30));
      s->getBytes(bytes.data() + at, n);
      at += n;
    }
    data = bytes.data();
  }
  meter_.Start();
  meter_.SetLimit(100);
  tLastRead = KReadResult{};
  auto dropImage = [mapped, &bytes]() {
    mapped->Close();
    std::vector<uint8_t>().swap(bytes);
  };
  // The bytes a DXF's read has passed go back to the system as it reads on: they are copied into
  // the drawing, and the image is let go once read. Only whole pages inside the image go.
  size_t gone = 0;
  auto passed = [data, size, &gone](size_t upTo) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t from = (reinterpret_cast<uintptr_t>(data) + gone + page - 1) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(data) + std::min<size_t>(upTo, size_t(size))) & ~(page - 1);
    // In steps of at least a megabyte, not a call per page.
    if (to <= from || to - from < (uintptr_t(1) << 20)) return;
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0)
      gone = size_t(to - reinterpret_cast<uintptr_t>(data));
  };
  // A DXF's entities may stay in the file, read again from it as they are written (see
  // KEntityStream): through a handle of their own, which outlives this stream.
  KReopen reopen;
  // Only a plain file: opened without waiting, so that a pipe put in the file's place since the
  // first read cannot hold the run (the records' check sums catch any other change of the file).
  int own = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat ownStat;
  if (own >= 0 && (::fstat(own, &ownStat) != 0 || !S_ISREG(ownStat.st_mode))) {
    ::close(own);
    own = -1;
  }
  if (own >= 0) {
    auto fd = std::shared_ptr<int>(new int(own), [](int* p) {
      ::close(*p);
      delete p;
    });
    const uint64_t bytes = uint64_t(size);
    reopen = [fd, bytes](const dwg::TagResume& at) -> std::unique_ptr<dwg::TagSource> {
      int again = ::dup(*fd);
      if (again < 0) return nullptr;
      std::FILE* f = ::fdopen(again, "rb");
      if (!f) {
        ::close(again);
        return nullptr;
      }
      if (::fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
      }
      return dwg::openDxfSourceFileAt(f, bytes, at);
    };
  }
  auto d = readDrawingImage(data, size_t(size), &meter_, &tLastRead, dropImage, passed, reopen);
  meter_.Stop();
  return d;
}

}  // namespace rvx::dwgkit

namespace {

// The whole rewrite of the drawing at source: read, downgraded, audited and written through the
// writer that open(what the read met) makes once the drawing has been read. Fills the thread's
// notes; 0 when the copy was written, 1 when it could not be.
template <class Open>
int rewriteDrawing(const char* source, const char* version, const char* typeWord, Open open) {
  using namespace rvx::dwgkit;
  int result = 1;
  tNotes = KitConvertNotes{};
  tLastRead = KReadResult{};
  int ansi = LocaleAnsiCodePage();
  CSystemServices sys(ansi);
  try {
    CHostServices host(sys);
    // A hundred lines of percentages per drawing would bury the run's own lines.
    host.GetProgressMeter()->silent = !ConvertProgressShown();
    // In a run over many drawings each line says whose progress it is.
    host.GetProgressMeter()->prefix =
        "rvx: " + (tProgressName.empty() ? std::string(source ? source : "") : tProgressName) + ": ";
    int type = kitSaveTypeOfWord(typeWord);
    int ver = kitEffectiveVersion(kitVersionOfWord(version), type);
    // Only release 2000 is written, as DXF text, which the engine reads whatever the copy's
    // name says.
    if (ver != 23 || type == 2) throw KitError(kErrCannotSaveAs);
    std::unique_ptr<KDrawing> db = host.ReadDrawingFile(source ? source : "", false, false, kShareDenyNone, "");
    auto& written = open(tLastRead);
    KitReport report;
    prepareAsR2000(*db, ansi, &report);
    written.write(std::move(db));
    result = 0;
    // A file that ends inside a tag is cut short like one that ends between tags.
    bool endedEarly = tLastRead.error == rvx::dwg::TagError::Truncated;
    if (tLastRead.truncated && !endedEarly) tNotes.damage = rvx::dwg::tagErrorMessage(tLastRead.error);
    tNotes.missingEof = !tLastRead.truncated && tLastRead.missingEof;
    tNotes.cutShort = endedEarly || (!tLastRead.truncated && !tLastRead.sawEof && !tNotes.missingEof);
    tNotes.damagedSkipped = tLastRead.decoderSkipped;
    tNotes.errorsFixed = report.audit.contentChanged;
    tNotes.entitiesDropped = report.audit.entitiesDropped;
  } catch (const KitError& e) {
    tNotes.error = sys.FormatMessage(e.code(), e.argument().c_str());
  } catch (const std::bad_alloc&) {
    tNotes.error = "out of memory";
  } catch (...) {
    tNotes.error = "the drawing could not be rewritten";
  }
  return result;
}

// The copy as a DXF text file.
class FileCopy {
 public:
  explicit FileCopy(const char* path, bool* created)
      : writer_(
            [this](const char* p, size_t n) {
              for (size_t at = 0; at < n;) {
                uint32_t k = uint32_t(std::min<size_t>(n - at, size_t(1) << 30));
                out_.putBytes(p + at, k);
                at += k;
              }
              return true;
            },
            16) {
    out_.OpenW(path ? path : "", rvx::dwgkit::kShareDenyNone, rvx::dwgkit::kGenericWrite, rvx::dwgkit::kCreateAlways);
    *created = true;
  }
  FileCopy(const FileCopy&) = delete;
  void write(std::unique_ptr<rvx::dwgkit::KDrawing> d) {
    rvx::dwgkit::writeDrawing(*d, writer_);
    out_.Close();
  }

 private:
  rvx::dwgkit::CFileStream out_;
  rvx::dwg::DxfTextWriter writer_;
};

// The copy as tags in memory, made as they are read: the source holds the prepared drawing and
// takes the writing's calls one at a time. A call whose tag the recorder can give straight away
// is handed out as it is; any other is recorded, and its tags are handed out and let go. The
// tags are those the recorder would hold had the whole drawing been written into it at once.
// Each record's tags go as soon as they have been handed out, so that the drawing shrinks while
// the reader's grows. A reader may take a point inside a section (the start of the entities),
// come back to it once and read that section again, so that it need not keep the bulk of the
// drawing as tags of its own: that section's records stay until they are handed out the second
// time. What is left of the drawing goes with the source, or once every tag has been read
// without such a point having been taken.
class StreamedCopy : public rvx::dwg::TagSource {
 public:
  explicit StreamedCopy(std::unique_ptr<rvx::dwgkit::KDrawing> d)
      : d_(std::move(d)), writer_(*d_), recorder_(std::make_unique<rvx::dwg::DxfTagRecorder>(16)) {
    kind_ = rvx::dwg::SourceKind::TextDxf;
    size_ = rvx::dwgkit::KDrawingWriter::calls(*d_);
  }

  uint64_t position() const override { return given_; }

  bool next(rvx::dwg::Tag& t) override {
    using rvx::dwgkit::KCall;
    rvx::dwg::DxfTagRecorder& rec = *recorder_;
    letGoOfWritten();
    // Read again, the section read again is all there is: what follows it went the first time.
    if (rewound_ && at_ >= rec.held() && d_ && writer_.mark().section != section_) {
      fail(rvx::dwg::TagError::ReadFailed, given_);
      return false;
    }
    for (;;) {
      if (at_ < rec.held()) {
        rec.heldTag(at_++, t);
        break;
      }
      if (at_) {
        rec.letGo();
        at_ = 0;
      }
      // Once the copy has ended (its "0/EOF" or an error) nothing more is recorded.
      KCall c;
      if (!d_ || rec.ended() || !writer_.next(c)) {
        if (rec.stoppedBy() != rvx::dwg::TagError::None) fail(rec.stoppedBy(), rec.stoppedAt());
        // The entities left in the file are not there as they were read.
        if (d_ && writer_.failed()) fail(rvx::dwg::TagError::ReadFailed, given_);
        // Every tag has been read: unless the reader may come back, the drawing's room
        // goes back now, for the reader's own work, rather than when the source goes.
        if (!marked_) d_.reset();
        return false;
      }
      bool given = false;
      switch (c.kind) {
        case KCall::Text:
          given = rec.giveText(c.code, c.text, t);
          break;
        case KCall::Binary:
          given = rec.giveBinary(c.code, c.text, t);
          break;
        case KCall::Real:
          given = rec.giveReal(c.code, c.d, t);
          break;
        case KCall::Handle:
          given = rec.giveHandle(c.code, c.h, t);
          break;
        case KCall::Integer:
          given = rec.giveInteger(c.code, c.i, t);
          break;
      }
      if (given) break;
      c.to(rec);
    }
    ++given_;
    // "0/EOF" ends the copy, so it is its last tag.
    if (t.code == 0 && t.type == rvx::dwg::TagType::String && t.text() == "EOF" &&
        rec.stoppedBy() == rvx::dwg::TagError::None)
      sawEof_ = true;
    return true;
  }

  // A point can be taken only where the writing's calls and the tags given meet: no tag of a
  // recorded call is waiting. `offset` is the point's number in this source's marks.
  bool resumePoint(rvx::dwg::TagResume* at) const override {
    if (!d_ || recorder_->ended() || at_ < recorder_->held() || error() != rvx::dwg::TagError::None) return false;
    at->kind = rvx::dwg::SourceKind::TextDxf;
    at->offset = marks_.size();
    at->line = 0;
    at->given = given_;
    const rvx::dwgkit::KDrawingWriter::Mark m = writer_.mark();
    marks_.push_back({m, given_});
    marked_ = true;
    // A point inside a section keeps that section's records for a second reading; one between
    // two sections keeps nothing and cannot be come back to.
    if (m.at == kInsideSection && m.section < d_->sections.size()) {
      if (kept_.size() < d_->sections.size()) kept_.resize(d_->sections.size(), false);
      kept_[m.section] = true;
    }
    return true;
  }

  // The writing goes back to the mark and a fresh recorder takes its calls: what it hands out
  // from there is what it handed out the first time.
  bool rewindTo(const rvx::dwg::TagResume& at) override {
    if (!d_ || at.kind != rvx::dwg::SourceKind::TextDxf || at.offset >= marks_.size() ||
        marks_[at.offset].given != at.given || error() != rvx::dwg::TagError::None)
      return false;
    const rvx::dwgkit::KDrawingWriter::Mark& m = marks_[at.offset].writer;
    // Records let go of cannot be written again: only a section kept for it is read again,
    // from a point inside it, and only once.
    if (rewound_ || m.at != kInsideSection || m.section >= kept_.size() || !kept_[m.section]) return false;
    writer_.goBack(m);
    recorder_ = std::make_unique<rvx::dwg::DxfTagRecorder>(16);
    at_ = 0;
    given_ = at.given;
    sawEof_ = false;
    // From here on the reader reads each record once more, for good: the records of this
    // section are let go once written.
    rewound_ = true;
    section_ = m.section;
    kept_[m.section] = false;
    if (released_.size() > m.section) released_[m.section] = m.record;
    return true;
  }

 private:
  struct Mark {
    rvx::dwgkit::KDrawingWriter::Mark writer;
    uint64_t given = 0;
  };
  // Lets go of the tags of the records handed out, but for those of a section kept for a
  // second reading: every record of the sections written, and of the section being written all
  // but the last one before the record being written, whose texts the tag given last may show.
  void letGoOfWritten() {
    if (!d_) return;
    std::vector<rvx::dwgkit::KSection>& sections = d_->sections;
    const rvx::dwgkit::KDrawingWriter::Mark m = writer_.mark();
    if (released_.size() < sections.size()) released_.resize(sections.size(), 0);
    for (size_t s = doneBelow_; s < sections.size() && s <= m.section; ++s) {
      if (s < kept_.size() && kept_[s]) continue;
      std::vector<rvx::dwgkit::KRecord>& records = sections[s].records;
      // Before its records are begun, a section's record count in the mark is the last one's.
      const bool among = m.at == kInsideSection;
      // A section left in its file (the entities) has no records here to let go of.
      const size_t upTo = s < m.section                           ? records.size()
                          : among && m.record && !records.empty() ? std::min(m.record, records.size()) - 1
                                                                  : 0;
      for (size_t& k = released_[s]; k < upTo; ++k) {
        rvx::dwgkit::KTags& tags = records[k].tags;
        letGo_ += tags.capacity() * sizeof(rvx::dwgkit::KTag);
        rvx::dwgkit::KTags(tags.get_allocator()).swap(tags);
      }
      if (s < m.section && doneBelow_ == s) ++doneBelow_;
    }
    // The records' tags are small blocks of the heap, which the allocator keeps when they are
    // freed; the engine's drawing grows in large blocks of its own and cannot take that room.
    // Now and then the pages the freed tags leave whole go back to the system, so that the
    // engine's drawing grows into the room the kit's drawing gives up.
    if (letGo_ >= kTrimEvery) {
      letGo_ = 0;
      malloc_trim(0);
    }
  }

  static constexpr uint8_t kInsideSection = rvx::dwgkit::KDrawingWriter::Mark::kInRecords;
  static constexpr size_t kTrimEvery = size_t(32) << 20;

  std::unique_ptr<rvx::dwgkit::KDrawing> d_;
  rvx::dwgkit::KDrawingWriter writer_;
  std::unique_ptr<rvx::dwg::DxfTagRecorder> recorder_;
  size_t at_ = 0;  // the next of the recorder's held tags to hand out
  uint64_t given_ = 0;
  mutable std::vector<Mark> marks_;
  mutable bool marked_ = false;
  bool rewound_ = false;            // the reader has come back to a mark: what it reads now is read once
  size_t section_ = 0;              // the section it came back to
  mutable std::vector<bool> kept_;  // sections kept whole for a second reading
  std::vector<size_t> released_;    // per section: its records before this one are let go of
  size_t doneBelow_ = 0;            // the sections below this one are let go of whole
  size_t letGo_ = 0;                // bytes of tags let go of since the heap was last trimmed
};

class TagCopy {
 public:
  explicit TagCopy(std::unique_ptr<rvx::dwg::TagSource>* to) : to_(to) {}
  void write(std::unique_ptr<rvx::dwgkit::KDrawing> d) { *to_ = std::make_unique<StreamedCopy>(std::move(d)); }

 private:
  std::unique_ptr<rvx::dwg::TagSource>* to_;
};

}  // namespace

int ConvertDrawingVersion(const char* source, const char* copy, const char* version, const char* typeWord) {
  bool created = false;
  std::unique_ptr<FileCopy> file;
  int result = rewriteDrawing(source, version, typeWord, [&](const rvx::dwgkit::KReadResult&) -> FileCopy& {
    file = std::make_unique<FileCopy>(copy, &created);
    return *file;
  });
  file.reset();
  // A failed rewrite leaves no partial copy.
  if (result != 0 && created && copy) ::unlink(copy);
  return result;
}

std::unique_ptr<rvx::dwg::TagSource> ConvertDrawingToTags(const char* source, const char* typeWord) {
  std::unique_ptr<rvx::dwg::TagSource> tags;
  std::unique_ptr<TagCopy> copy;
  int result = rewriteDrawing(source, "ACAD2000", typeWord, [&](const rvx::dwgkit::KReadResult&) -> TagCopy& {
    copy = std::make_unique<TagCopy>(&tags);
    return *copy;
  });
  if (result != 0) tags.reset();
  return tags;
}

const KitConvertNotes& ConvertDrawingVersionNotes() { return tNotes; }

void SetConvertProgressShown(bool shown) { gProgressShown = shown; }

void SetConvertProgressName(const std::string& name) { tProgressName = name; }

bool ConvertProgressShown() {
  if (gProgressShown) return true;
  const char* v = std::getenv(kKitProgressVariable);
  return v && *v && std::strcmp(v, "0") != 0;
}
