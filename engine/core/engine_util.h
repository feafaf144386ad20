// Small services shared across the engine.
#pragma once
#include <cstdint>

// Compare without regard to ASCII letter case ('A'..'Z' read as 'a'..'z'); every other byte by
// its unsigned value. Results -1, 0 or 1.
int16_t engCompareCharNoCase(char a, char b);
int16_t engCompareNoCase(const char* a, const char* b);
