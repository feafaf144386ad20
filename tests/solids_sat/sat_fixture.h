// Parses SAT text held in memory for the tests.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "solids/acis/acis_geometry.h"
#include "solids/acis/acis_subtypes.h"
#include "solids/acis/acis_topology.h"
#include "solids/sat/sat_parser.h"

// Feeds SAT text from memory to a satParser; parse() has to run before at(i) can look up an
// entity, which comes back null if it has another type.
struct SatText {
  explicit SatText(const std::string& text) : buf(text), parser(new satParser(&buf)) {}
  int parse() { return result = parser->parse(); }
  template <class T>
  T* at(int i) const {
    return dynamic_cast<T*>(parser->entityAt(i));
  }

  // Declared before parser, which holds its address: it is built first and destroyed last.
  std::stringbuf buf;
  std::unique_ptr<satParser> parser;
  int result = -1;
};
