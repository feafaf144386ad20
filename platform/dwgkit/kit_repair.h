// Turning a drawing of any release into a sound release-2000 drawing: the downgrade (header,
// types and strings that release 2000 cannot hold) and the audit with its repairs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dwgkit/kit_drawing.h"

namespace rvx::dwgkit {

struct DowngradeResult {
  std::string fromVersion;      // $ACADVER as read ("" when the drawing had none)
  size_t stringsConverted = 0;  // UTF-8 strings turned into the drawing's code page
  size_t headerVarsDropped = 0;
  size_t recordsDropped = 0;     // entities and objects of types release 2000 lacks
  size_t modelsConverted = 0;    // solid, region and body models rewritten for release 2000
  size_t modelsDropped = 0;      // models that could not be read, left out of their entity
  size_t objectsUnembedded = 0;  // "Embedded Object" subgroups taken out (MTEXT, ATTRIB, ATTDEF)
  size_t classesDeclared = 0;    // CLASS records added for kinds used without one (MULTILEADER, ...)
};

struct SolidModelResult {
  size_t converted = 0;
  size_t dropped = 0;
};

// Rewrites the ACIS models of 3DSOLID, REGION and BODY records held as text of ACIS 7.0 and
// later into the older layout release 2000 keeps; a model that cannot be read is removed and
// its entity kept. Models already of the older layout are left alone.
SolidModelResult convertSolidModels(KDrawing& d);
// One line of a model as a group 1 string and, past 255 characters, group 3 continuations cut
// before a space between words (never inside a counted string). raw: the drawing keeps strings
// decoded; else carets are escaped as text DXF wants them.
void modelLineTags(std::string_view line, bool raw, std::vector<KTag>& out);

// Iconv name of a drawing code page ("ANSI_1252" -> "CP1252"); "" when unknown.
std::string iconvNameOfCodePage(const std::string& dwgCodePage);
// One UTF-8 string in the code page; characters it lacks become "\U+XXXX". Invalid UTF-8
// bytes pass through unchanged.
std::string utf8ToCodePage(const std::string& s, const std::string& iconvName);

// ansiCodePage: the system's, used when the drawing names no code page of its own.
DowngradeResult downgradeToR2000(KDrawing& d, int ansiCodePage);

// What the audit found and mended.
class KitAuditInfo {
 public:
  void setFixErrors(bool on) { fix_ = on; }
  bool fixErrors() const { return fix_; }
  size_t errorsFound = 0;
  size_t errorsFixed = 0;
  size_t contentChanged = 0;     // the fixes that changed what the drawing holds or draws
  size_t handlesRenumbered = 0;  // duplicate or missing handles given fresh ones
  size_t pointersCleared = 0;    // references to records that do not exist
  size_t recordsRestored = 0;    // mandatory tables, entries, blocks, layouts, dictionaries
  size_t entitiesDropped = 0;    // entities whose references could not be mended
  size_t extentsComputed = 0;    // header extents (model, paper) the drawing left unset

 private:
  bool fix_ = false;
};

// The box of the entities of model space (or paper space) in world coordinates, from their
// points; blocks are boxed through their inserts. False when no entity gives a box.
bool drawingExtents(const KDrawing& d, bool paperSpace, double lo[3], double hi[3]);
// Sets $EXTMIN/$EXTMAX and $PEXTMIN/$PEXTMAX from the entities where the header leaves them
// missing, unset or inverted; extents the header gives soundly stay. Returns the pairs set.
int mendHeaderExtents(KDrawing& d);

// Audits the drawing (as release 2000) and, when fixing is on, repairs it in place.
void auditDrawing(KDrawing& d, KitAuditInfo& info);

}  // namespace rvx::dwgkit
