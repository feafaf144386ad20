// The colour groups of the first MPOLYGONs of a drawing given as DXF group pairs, for the tests
// of its own-data kinds: 62 (its loops) and 63 (its fill), -1 where a group is absent.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "tests/support/dxf_pairs.h"

inline std::vector<std::array<int, 2>> mpolygonColours(const std::vector<Pair>& pairs, size_t most) {
  std::vector<std::array<int, 2>> out;
  for (size_t i = 0; i + 1 < pairs.size() && out.size() < most; ++i) {
    if (pairs[i].code != "0" || pairs[i].value != "MPOLYGON") continue;
    std::array<int, 2> c = {-1, -1};
    for (size_t k = i + 1; k < pairs.size() && pairs[k].code != "0"; ++k) {
      if (pairs[k].code == "62") c[0] = std::stoi(pairs[k].value);
      if (pairs[k].code == "63") c[1] = std::stoi(pairs[k].value);
    }
    out.push_back(c);
  }
  return out;
}
