// The bridge from regeneration to the solid modeller.
#pragma once
#include <cstdint>

struct SolidRequest;

// The default solid renderer of the device table.
int regenDrawSatSolid(SolidRequest* request, int32_t* result);
