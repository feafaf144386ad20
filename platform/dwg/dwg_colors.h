// Colour numbers of the drawings' colour index for colours a DWG gives only as RGB.
#pragma once

#include <cstdint>

namespace rvx::dwg {

// The index (1..255) whose colour is nearest to rgb (0xRRGGBB) by distance in RGB; the lowest
// index of those equally near. A release-2000 drawing shows a true colour as this number.
int dwgNearestAci(uint32_t rgb);

}  // namespace rvx::dwg
