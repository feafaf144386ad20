// What the conversion checks about one drawing before the readers take it, and the lines it
// writes about a drawing beside the status word.
#pragma once
#include <cstdint>
#include <string>

// Writes "rvx: <drawing's file name>: <text>" to standard error, once per distinct text for
// the drawing being converted.
void DrawingNote(const char* drawing, const char* text);

// True when the file may go to the readers: a regular file (FIFOs, devices and folders are
// refused without waiting on them), not empty, at most the input size limit, whose first
// bytes are those of a DWG or DXF file. Otherwise false with the reason.
// The file's size in bytes goes to *size.
bool CheckDrawingInput(const char* path, std::string* reason, int64_t* size = nullptr);

// Removes what interrupted runs left in the folder of an output path (hidden temporaries that
// no live run holds); each folder once per process.
void CleanOutputFolderOnce(const char* outputPath);
