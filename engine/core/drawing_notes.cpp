/*
 * Keeps one process-wide sink and forwards only non-empty text to it.
 */
#include "engine/core/drawing_notes.h"

namespace {
EngNoteSink gNoteSink = nullptr;
}

void engSetNoteSink(EngNoteSink sink) { gNoteSink = sink; }

void engNote(const char* text) {
  if (gNoteSink && text && *text) gNoteSink(text);
}
