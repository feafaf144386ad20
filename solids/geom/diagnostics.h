// Where the modeller's diagnostic texts go ("*** ERROR: Syntax error at ...", "Cannot clone
// ..."). They go to standard error unless the caller routes them elsewhere: a program that tells
// its user about each drawing on its own terms takes them while it draws a solid.
#pragma once

#include <ostream>

std::ostream& acisDiagnostics();

// Sends the texts to `to` from now on (null: standard error again) and returns the stream they
// went to before (null when that was standard error), so a caller can put it back.
std::ostream* acisRouteDiagnostics(std::ostream* to);
