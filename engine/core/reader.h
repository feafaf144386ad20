// The drawing-file reader: load entry points and what the engine core calls in it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace rvx::dwg {
class TagSource;
}

// Error codes of a failed load (besides those of the database services).
constexpr int32_t READ_ERR_CANNOT_OPEN = 3;  // the file cannot be opened or read
constexpr int32_t READ_ERR_VERSION = 8;      // a release this reader does not know
constexpr int32_t READ_ERR_DAMAGED = 310;    // the data is damaged or truncated
constexpr int32_t READ_ERR_STOPPED = 311;    // loadContinue was cleared during the load
constexpr int32_t READ_ERR_R2004 = 309;      // "AC1018": left to another reader
constexpr int32_t READ_ERR_CHANGED = 312;    // the file changed between the reader's passes

// Reads n bytes of the file being loaded into buffer: 1, or 0 when they are not there.
int16_t fileReadBytes(void* buffer, int32_t n);

struct DrawingDb;
// 1: cannot be opened (error 3) or needs repair; -1: unknown version word or a DXF older than
// AC1009; 0 or below: load it.
int16_t dbCheckFileVersion(const char* path);
// The error code dbLoadDrawing would give a file that starts with these bytes, told from them
// alone: a DWG whose release word this reader does not read (READ_ERR_R2004, READ_ERR_VERSION),
// 0 for anything else (a DWG it reads, a DXF, too few bytes to say). A host sends such a
// file to the DWG kit straight away instead of having it opened and refused here.
int32_t dbDwgReleaseRefusal(const uint8_t* head, size_t n);
// Loads the drawing at path into a new DrawingDb; null on failure (errorCode tells why).
DrawingDb* dbLoadDrawing(const char* path, int16_t option1, int16_t option2);
// The same over a file image in memory (the name goes into the drawing's file name).
DrawingDb* dbLoadDrawingMemory(const void* data, size_t size, const char* name);
// The same from the tags of a text or binary DXF drawing held in memory (the DWG kit's copy of a
// drawing), as if read from that file; the source goes once its tags are taken.
DrawingDb* dbLoadDrawingTags(std::unique_ptr<rvx::dwg::TagSource> tags, const char* name);
// 1 when the last DXF loaded stopped before its "0/EOF" (a file cut short): the drawing holds
// only what came before. The reader takes such files; the host decides whether they count.
int16_t dbLastLoadCutShort();
// 1 when the last load failed because the file changed while it was read (cut, grown or
// rewritten between the passes over it): what was read is not one drawing.
int16_t dbLastLoadFileChanged();
// Install the reader tables into the engine state (called once at engine start).
void fileInstallDxfReaders();
void fileInstallDwgReaders();
// Reverses the 8 bytes of a handle in place.
void handleSwapBytes(uint8_t* handle);

// For tests: called with the path once a drawing file is open and its length known, before its
// bytes are read, so that a test can change the file at that moment. Null switches it off.
void readerTestSetOpenedHook(void (*hook)(const char* path));
// Called with the path of a DXF being loaded from its file after the first pass over it and
// before the second (tests change the file there).
void readerTestSetBetweenPassesHook(void (*hook)(const char* path));
// For tests: a DWG's entity tags are kept with the rest while it loads (true) instead of being
// handed out again by its decoder for the fill (false, the default).
void readerTestKeepDwgEntities(bool keep);
// For tests: a DWG's decoded tags are taken from its decoder one by one, each copied with its
// own texts (true), instead of being read where the decoder holds them (false, the default).
void readerTestTakeDwgTagsOneByOne(bool oneByOne);
