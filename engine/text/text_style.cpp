// Text styles for text drawing, read from the drawing's STYLE table.
#include "engine/text/text_style.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"
#include "engine/text/shape.h"

void textStyleFromRecord(const StyleRecord* r, TextStyleInfo* out, char* faceBuffer) {
  *out = TextStyleInfo{};
  faceBuffer[0] = 0;
  out->handle = r->handle;
  out->genFlags = r->generation;
  out->styleFlags = r->flags;
  out->fontFile = r->fontFile;
  out->bigFontFile = r->bigFont;
  out->widthFactor = r->widthFactor;
  out->oblique = r->oblique;
  out->faceName = faceBuffer;
  out->styleKey = -1;
  if (!r->xdata) return;
  BlobStream* s = blobOpenRead(r->xdata);
  if (!s) return;
  // The face name is the text of the application group that also holds the style flags (1071);
  // other applications' groups (AcadAnnotative's "AnnotativeData", ...) carry texts that are no
  // fonts. A group without flags names the face only when no group has them and it holds no
  // nested lists of its own.
  auto item = std::make_unique<XdataItem>();
  std::string groupText, plainText;
  bool groupHasText = false, groupNested = false, found = false;
  auto closeGroup = [&] {
    if (groupHasText && !groupNested && plainText.empty()) plainText = groupText;
    groupHasText = groupNested = false;
    groupText.clear();
  };
  while (xdReadItem(s, item.get())) {
    if (item->code == 1001) {
      closeGroup();
    } else if (item->code == 1000) {
      item->v.text[XDATA_VALUE_CAPACITY - 1] = 0;
      groupText = item->v.text;
      groupHasText = true;
    } else if (item->code == 1002) {
      groupNested = true;
    } else if (item->code == 1071) {
      out->styleKey = item->v.i32;
      if (groupHasText && !found) {
        std::strncpy(faceBuffer, groupText.c_str(), 511);
        faceBuffer[511] = 0;
        found = true;
      }
    }
  }
  closeGroup();
  if (!found && !plainText.empty()) {
    std::strncpy(faceBuffer, plainText.c_str(), 511);
    faceBuffer[511] = 0;
  }
  blobClose(s);
}

int16_t textFindStyle(DrawingDb* db, const DbHandle* handle, StyleRecord* out) {
  if (!db) return 0;
  if (handle && tblFindStyle(db, handle, out)) return 1;
  if (!tblRewindStyles(db)) return 0;
  return tblNextStyle(db, out) ? 1 : 0;
}

int16_t shxFindShapeInDrawing(DrawingDb* db, const char* name, DbHandle* styleOut, uint16_t* numberOut) {
  std::vector<StyleRecord> records;
  if (db && tblRewindStyles(db)) {
    auto r = std::make_unique<StyleRecord>();
    while (tblNextStyle(db, r.get())) records.push_back(*r);
  }
  std::vector<TextStyleInfo> styles(records.size());
  std::vector<char> faces(records.size() * 512 + 1);
  for (size_t i = 0; i < records.size(); ++i) textStyleFromRecord(&records[i], &styles[i], &faces[i * 512]);
  return shxFindShapeByName(db, name, styles.data(), static_cast<int>(styles.size()), styleOut, numberOut);
}
