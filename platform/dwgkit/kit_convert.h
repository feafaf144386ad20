// The kit's whole path: a drawing of any release read, brought down to release 2000, audited
// with repair and written as release-2000 DXF text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dwg/dxf_writer.h"
#include "platform/dwgkit/kit_drawing.h"
#include "platform/dwgkit/kit_repair.h"
#include "platform/dwgkit/kit_services.h"

namespace rvx::dwgkit {

struct KitReport {
  KReadResult read;
  DowngradeResult downgrade;
  KitAuditInfo audit;
};

// Reads a drawing file image (DWG, text or binary DXF). Raises KitError when no drawing can be
// had from it. The meter, when given, sees the progress of the read. dropImage, when given, is
// called as soon as the image is no longer read (a DWG is decoded whole before its drawing is
// built), so that its holder can let it go before the drawing takes its room. passed, when given,
// is called now and then, while a DXF is read, with an offset of the image below which no byte
// is read again, so that its holder can let that part go while the drawing grows.
// reopen, when given, lets a DXF's entities stay in their file (see KEntityStream).
std::unique_ptr<KDrawing> readDrawingImage(const uint8_t* data, size_t size, CProgressMeter* meter,
                                           KReadResult* result = nullptr, const std::function<void()>& dropImage = {},
                                           const std::function<void(size_t)>& passed = {}, const KReopen& reopen = {});

// Downgrade, audit with fixing on, and write through the writer.
void rewriteAsR2000(KDrawing& d, dwg::DxfTagWriter& w, int ansiCodePage, KitReport* report = nullptr);

}  // namespace rvx::dwgkit

// Rewrites the drawing at source into copy at the release and type the words name; 0 when the
// copy was written, 1 when it could not be (no copy is left behind then). The kit's progress
// meter stays silent unless asked for (below).
int ConvertDrawingVersion(const char* source, const char* copy, const char* version, const char* typeWord);

// The same rewrite of the drawing at source to release 2000, handed over as tags in memory: the
// very tags the DXF text copy of ConvertDrawingVersion(source, copy, "ACAD2000", typeWord) reads
// back as, without that text being printed and read. Null when it could not be made; the notes
// below tell about it as about a written copy. A DXF's entities may be read from the file
// again as the tags are read (rather than held meanwhile): entities found changed then end the
// tags with an error.
std::unique_ptr<rvx::dwg::TagSource> ConvertDrawingToTags(const char* source, const char* typeWord);

// What the last ConvertDrawingVersion or ConvertDrawingToTags of this thread met: why it failed, and what it mended.
struct KitConvertNotes {
  std::string error;           // the kit's message when the rewrite failed
  std::string damage;          // why reading stopped early, when it stopped on an error
  bool cutShort = false;       // the source just stopped before its end, inside a section
  bool missingEof = false;     // a DXF whose sections are all closed lacks its final EOF
  size_t damagedSkipped = 0;   // damaged DWG sections, pages and objects passed over
  size_t errorsFixed = 0;      // audit repairs that changed what the drawing holds
  size_t entitiesDropped = 0;  // entities whose references could not be mended
};
const KitConvertNotes& ConvertDrawingVersionNotes();

// Whether the kit's progress meter prints its lines on standard error while it reads a drawing:
// when the program was asked to (the command line's verbose switch) or when the environment
// variable RVX_KIT_PROGRESS is set to anything but "" or "0".
void SetConvertProgressShown(bool shown);
bool ConvertProgressShown();
// The name the progress lines of this thread's next rewrites give their drawing
// ("rvx: <name>: Progress: ..."); the source path when empty.
void SetConvertProgressName(const std::string& name);
constexpr const char* kKitProgressVariable = "RVX_KIT_PROGRESS";
