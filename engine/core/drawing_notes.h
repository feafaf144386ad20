// Lines about what the engine could not do for the drawing being converted: a font it had to
// replace, an external reference it did not find, a model it could not read, entities passed
// over. The engine says each once through the sink the application installs, which names the
// drawing and writes the line; with no sink installed they are dropped.
#pragma once

using EngNoteSink = void (*)(const char* text);

// Installs the sink (nullptr removes it).
void engSetNoteSink(EngNoteSink sink);
// Says one line about the current drawing (the sink drops repeats of the same text).
void engNote(const char* text);
