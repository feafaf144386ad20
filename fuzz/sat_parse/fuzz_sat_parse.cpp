// Parses arbitrary SAT text and walks what was built.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "solids/acis/acis_topology.h"
#include "solids/sat/sat_parser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's diagnostics would flood the run; the fuzzer's own reports still get through.
  std::cerr.setstate(std::ios::badbit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::stringbuf buf(std::string(reinterpret_cast<const char*>(data), size));
  satParser parser(&buf);
  if (parser.parse() != satParser::kSuccess) return 0;
  int budget = 10000;
  for (acis_Body* b = parser.firstBody(); b && budget > 0; b = parser.nextBody()) {
    for (acis_Lump* l = b->lump(); l && budget-- > 0; l = l->next())
      for (acis_Shell* s = l->shell(); s && budget-- > 0; s = s->next())
        for (acis_Face* f = s->face(); f && budget-- > 0; f = f->next()) {
          f->distinctCurveCount();
          f->allLoopsWithoutGeometry();
          if (acis_Surface* surf = f->surface()) surf->normalAt(aPoint(0.5, 0.25, 0.125));
        }
  }
  return 0;
}
