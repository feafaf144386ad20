// The texts of a decoded drawing, for comparing the saves of one drawing at different releases.
#pragma once
#include <set>
#include <string>

#include "tests/support/tag_util.h"

// The text with each \U+XXXX spelling (how older releases write a character outside the
// drawing's code page) turned into the character's UTF-8.
std::string unescapeUnicode(std::string s);

// The values of group `code` in every record of type `kind` (its group 0), unescaped.
std::multiset<std::string> textsOf(const Collected& c, const char* kind, int code);
