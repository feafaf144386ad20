// External references: the frames queued by the BLOCK of a referenced drawing, and their drawing
// after the host's walk, each in its own regeneration state with the host's settings.
#pragma once
#include <cstdint>

struct DbHandle;
struct DrawingDb;
struct RegenWalk;

// Notes the INSERT of an external reference whose BLOCK is walked next: the queued frame is
// known by that INSERT.
void regenNoteXrefInsert(DrawingDb* owner, const DbHandle* insert);

// Queues the external reference at path for the BLOCK entity being walked.
void regenQueueXref(RegenWalk* w, const char* path);
// Draws (and empties) the queue; db is the host drawing of the walk.
void regenDrawXrefQueue(DrawingDb* db);
// Drops queued frames without drawing them.
void regenClearXrefQueue();
