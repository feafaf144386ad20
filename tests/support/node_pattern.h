// Nodes of a drawing's node store filled with a pattern, and a count of those that still hold it:
// how the store's tests see that nodes never overlap, whichever block or drawing they came from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/drawing.h"
#include "engine/core/node_store.h"

// Every byte of node i holds i * step + seed (modulo 256).
struct NodePattern {
  uint8_t step;

  // Up to `count` nodes of `size` bytes; fewer when the store refuses one.
  std::vector<uint8_t*> fill(DrawingDb* db, size_t count, size_t size, uint8_t seed) const {
    std::vector<uint8_t*> nodes;
    for (size_t i = 0; i < count; ++i) {
      auto* p = static_cast<uint8_t*>(dbNodeAlloc(db, size));
      if (!p) break;
      std::memset(p, uint8_t(i * step + seed), size);
      nodes.push_back(p);
    }
    return nodes;
  }

  // How many of `nodes` (as fill gave them) still hold their pattern.
  size_t intact(const std::vector<uint8_t*>& nodes, size_t size, uint8_t seed) const {
    size_t n = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      bool ok = true;
      for (size_t k = 0; k < size && ok; ++k) ok = nodes[i][k] == uint8_t(i * step + seed);
      n += ok;
    }
    return n;
  }
};
