/*
 * Gathers the string values of one group code from the records of one kind into a multiset, so
 * their order is lost but repeats still count, each with its \U+XXXX spellings turned into UTF-8.
 */
#include "tests/support/drawing_texts.h"

std::string unescapeUnicode(std::string s) {
  // An escape takes seven characters; a shorter tail ends the loop and stays as it is.
  for (size_t at; (at = s.find("\\U+")) != std::string::npos && at + 7 <= s.size();) {
    unsigned cp = unsigned(std::stoul(s.substr(at + 3, 4), nullptr, 16));
    std::string u;
    if (cp < 0x80) {
      u += char(cp);
    } else if (cp < 0x800) {
      u += char(0xC0 | (cp >> 6));
      u += char(0x80 | (cp & 0x3F));
    } else {
      // Three bytes from here up: 20AC becomes E2 82 AC.
      u += char(0xE0 | (cp >> 12));
      u += char(0x80 | ((cp >> 6) & 0x3F));
      u += char(0x80 | (cp & 0x3F));
    }
    s.replace(at, 7, u);
  }
  return s;
}

std::multiset<std::string> textsOf(const Collected& c, const char* kind, int code) {
  std::multiset<std::string> out;
  for (size_t k = 0; k + 1 < c.tags.size(); ++k) {
    if (c.tags[k].code != 0 || c.tags[k].str != kind) continue;
    // The next group 0 starts another record, so the scan stops there.
    for (size_t j = k + 1; j < c.tags.size() && c.tags[j].code != 0; ++j)
      if (c.tags[j].code == code) out.insert(unescapeUnicode(c.tags[j].str));
  }
  return out;
}
