// Text records of proxy graphics for the release-2000 copy: drawings of 2007 and later keep the
// texts of their graphics as UTF-16 records (36, 38), which release 2000 does not know; they are
// rewritten as the code-page records (10, 11) the engine draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dwgkit/kit_drawing.h"

namespace rvx::dwgkit {

struct ProxyTextResult {
  bool ok = true;        // false: the stream was malformed and is returned as it came
  size_t rewritten = 0;  // records 36/38 turned into 10/11
  std::string error;     // what was wrong when not ok
};

// One graphics stream (8-byte head, then records of int32 size, int32 type, operands) with every
// UTF-16 text record rewritten in the drawing's code page (its $DWGCODEPAGE name, "ANSI_1252"
// style); characters the code page lacks become "\U+XXXX". Other records are copied as they are;
// the head's byte count follows the new size and its record count stays.
std::vector<uint8_t> rewriteProxyUnicodeText(const uint8_t* data, size_t size, const std::string& dwgCodePage,
                                             ProxyTextResult* result = nullptr);

// The same for an entity record carrying graphics (92 byte count, 310 chunks): the chunks are
// joined, rewritten and split again, and 92 set to the new size. Returns the records rewritten.
size_t rewriteProxyUnicodeTextOfRecord(KRecord& r, const std::string& dwgCodePage);

}  // namespace rvx::dwgkit
