// Byte sizes of the scratch records that engine start-up allocates before their owners' types
// are visible here. Each owner defines its size beside its type.
#pragma once
#include <cstddef>

extern const size_t engEntityHeaderSize;  // the current entity's common part
extern const size_t engEntityRecordSize;  // the current entity's kind-specific part
extern const size_t engTableRecordSize;   // the largest symbol-table record (a linetype)
extern const size_t engAuxRecordSize;     // one xdata item
extern const size_t regenWorkAreaSize;    // work record of the line primitive and wide polylines
extern const size_t regenDashStateSize;   // one dash record
