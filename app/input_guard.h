// What the conversion checks about one drawing before the readers take it, and the lines it
// writes about a drawing beside the status word.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Writes "rvx: <drawing>: <text>" to standard error, once per distinct text for the drawing
// being converted. The drawing is named by its path as given, or, once a folder run has set its
// input folder, by its path below that folder.
void DrawingNote(const char* drawing, const char* text);
void SetDrawingNoteFolder(const char* folder);
// The name the notes give the drawing.
std::string DrawingNoteName(const char* drawing);
// A name as it goes into a console or note line: control characters (a line break in a file
// name) are written as escapes (\n, \r, \t, \xHH), so that one line stays one line.
std::string LineSafeName(const std::string& name);

// True when the file may go to the readers: a regular file (FIFOs, devices and folders are
// refused without waiting on them), not empty, at most the input size limit, whose first
// bytes are those of a DWG or DXF file. Otherwise false with the reason.
// The file's size in bytes goes to *size; its first bytes (up to headRoom of them) to head, with
// their count in *headLength, so that the caller can route the drawing without opening it again.
bool CheckDrawingInput(const char* path, std::string* reason, int64_t* size = nullptr, uint8_t* head = nullptr,
                       size_t headRoom = 0, size_t* headLength = nullptr);

// Removes what interrupted runs left in the folder of an output path (hidden temporaries that
// no live run holds); each folder once per process.
void CleanOutputFolderOnce(const char* outputPath);
