/*
 * Sorts group codes into four kinds of value and turns a blob of stored groups back into a vector
 * of tags, stopping at the first group that cannot be read whole.
 */
#include "engine/core/entity_tags.h"

#include "engine/core/blob.h"

EntityTagKind entTagKindOfCode(int32_t code) {
  if ((code >= 10 && code <= 59) || (code >= 110 && code <= 149) || (code >= 210 && code <= 239) ||
      (code >= 460 && code <= 469) || (code >= 1010 && code <= 1059))
    return ENT_TAG_REAL;
  if ((code >= 60 && code <= 99) || (code >= 160 && code <= 179) || (code >= 270 && code <= 299) ||
      (code >= 370 && code <= 389) || (code >= 400 && code <= 409) || (code >= 420 && code <= 429) ||
      (code >= 440 && code <= 459) || (code >= 1060 && code <= 1071))
    return ENT_TAG_INT;
  if ((code >= 320 && code <= 369) || (code >= 390 && code <= 399) || code == 480 || code == 481) return ENT_TAG_HANDLE;
  // Codes outside the ranges above are text: 5 and 1000 end here, while 330 is a handle.
  return ENT_TAG_TEXT;
}

bool entReadTags(MemBlob* blob, std::vector<EntityTag>* out) {
  out->clear();
  if (!blob) return false;
  BlobStream* s = blobOpenRead(blob);
  if (!s) return false;
  bool ok = true;
  int16_t code = 0;
  // Runs until the read offset reaches the end of the blob, so an empty blob gives no tags and
  // true.
  while (blobReadOffset(s) < blobTell(s)) {
    EntityTag t;
    uint8_t kind = 0;
    if (!blobReadInt16(s, &code) || !blobReadByte(s, &kind)) {
      ok = false;
      break;
    }
    t.code = code;
    t.kind = kind;
    if (kind == ENT_TAG_REAL) {
      ok = blobReadDouble(s, &t.real) != 0;
    } else if (kind == ENT_TAG_INT) {
      ok = blobRead(s, &t.integer, 8) != 0;
    } else if (kind == ENT_TAG_HANDLE) {
      ok = blobReadHandle(s, &t.handle) != 0;
    } else {
      int32_t n = 0;
      // The length is checked against the bytes left before the text is sized: 10 with 4 bytes
      // left fails without allocating.
      ok = blobReadInt32(s, &n) && n >= 0 && n <= blobTell(s) - blobReadOffset(s);
      if (ok && n > 0) {
        t.text.resize(size_t(n));
        ok = blobRead(s, t.text.data(), n) != 0;
      }
    }
    if (!ok) break;
    out->push_back(std::move(t));
  }
  blobClose(s);
  return ok;
}
