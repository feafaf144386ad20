#include "platform/dwgkit/kit_convert.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dwg/dxf_tag_copy.h"
#include "platform/dwg/readers.h"
#include "platform/win/locale.h"

namespace {
thread_local KitConvertNotes tNotes;
thread_local rvx::dwgkit::KReadResult tLastRead;
std::atomic<bool> gProgressShown{false};
}  // namespace

namespace rvx::dwgkit {

std::unique_ptr<KDrawing> readDrawingImage(const uint8_t* data, size_t size, CProgressMeter* meter,
                                           KReadResult* result) {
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
    auto d = std::make_unique<KDrawing>();
    std::function<void(uint64_t)> progress;
    if (meter && size) {
        // One step per percent of the file.
        progress = [meter, size](uint64_t pos) {
            int want = int(std::min<uint64_t>(100, pos * 100 / size));
            while (meter->count < want) meter->Step();
        };
    }
    KReadResult res = readDrawing(*src, d.get(), progress);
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
    auto d = readDrawingImage(data, size_t(size), &meter_, &tLastRead);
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
        tNotes.cutShort = endedEarly || (!tLastRead.truncated && !tLastRead.sawEof);
        tNotes.damagedSkipped = tLastRead.decoderSkipped;
        tNotes.errorsFixed = report.audit.errorsFixed;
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
        : writer_([this](const char* p, size_t n) {
              for (size_t at = 0; at < n;) {
                  uint32_t k = uint32_t(std::min<size_t>(n - at, size_t(1) << 30));
                  out_.putBytes(p + at, k);
                  at += k;
              }
              return true;
          },
          16) {
        out_.OpenW(path ? path : "", rvx::dwgkit::kShareDenyNone, rvx::dwgkit::kGenericWrite,
                   rvx::dwgkit::kCreateAlways);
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
class StreamedCopy : public rvx::dwg::TagSource {
public:
    explicit StreamedCopy(std::unique_ptr<rvx::dwgkit::KDrawing> d) : d_(std::move(d)), writer_(*d_) {
        kind_ = rvx::dwg::SourceKind::TextDxf;
        size_ = rvx::dwgkit::KDrawingWriter::calls(*d_);
    }

    uint64_t position() const override { return given_; }

    bool next(rvx::dwg::Tag& t) override {
        using rvx::dwgkit::KCall;
        for (;;) {
            if (at_ < recorder_.held()) {
                recorder_.heldTag(at_++, t);
                break;
            }
            if (at_) {
                recorder_.letGo();
                at_ = 0;
            }
            // Once the copy has ended (its "0/EOF" or an error) nothing more is recorded.
            KCall c;
            if (!d_ || recorder_.ended() || !writer_.next(c)) {
                if (recorder_.stoppedBy() != rvx::dwg::TagError::None)
                    fail(recorder_.stoppedBy(), recorder_.stoppedAt());
                // Every tag has been read: the drawing's room goes back now, for the reader's
                // own work, rather than when the source is let go.
                d_.reset();
                return false;
            }
            bool given = false;
            switch (c.kind) {
            case KCall::Text: given = recorder_.giveText(c.code, c.text, t); break;
            case KCall::Binary: given = recorder_.giveBinary(c.code, c.text, t); break;
            case KCall::Real: given = recorder_.giveReal(c.code, c.d, t); break;
            case KCall::Handle: given = recorder_.giveHandle(c.code, c.h, t); break;
            case KCall::Integer: given = recorder_.giveInteger(c.code, c.i, t); break;
            }
            if (given) break;
            c.to(recorder_);
        }
        ++given_;
        // "0/EOF" ends the copy, so it is its last tag.
        if (t.code == 0 && t.type == rvx::dwg::TagType::String && t.text() == "EOF" &&
            recorder_.stoppedBy() == rvx::dwg::TagError::None)
            sawEof_ = true;
        return true;
    }

private:
    std::unique_ptr<rvx::dwgkit::KDrawing> d_;
    rvx::dwgkit::KDrawingWriter writer_;
    rvx::dwg::DxfTagRecorder recorder_{16};
    size_t at_ = 0;  // the next of the recorder's held tags to hand out
    uint64_t given_ = 0;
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

bool ConvertProgressShown() {
    if (gProgressShown) return true;
    const char* v = std::getenv(kKitProgressVariable);
    return v && *v && std::strcmp(v, "0") != 0;
}
