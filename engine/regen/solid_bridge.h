// The bridge from regeneration to the solid modeller.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct MemBlob;
struct BlobStream;
struct EntityHeader;
struct EntityRecord;
struct LinetypeRecord;
struct RegenWalk;

// What slot 34 is handed for one solid: the SAT text, the line primitive's arguments and the
// curve quality that sets the tessellation of the modeller's curves.
struct SolidLineArgs {
  DrawingDb* db;
  const double (*block)[4];
  Mat4* viewports;
  const LinetypeRecord* linetype;
  DrawingDb* linetypeDb;
  const void* wide;
  int32_t serial;
  double total;
};

struct SolidRequest {
  MemBlob* sat;
  SolidLineArgs line;
  int32_t curveQuality;
};

// The default solid renderer of the device table: draws the edges, isolines and silhouettes of
// the request's SAT text with the line primitive. Returns what the modeller returns (0).
int regenDrawSatSolid(SolidRequest* request, int32_t* result);

// Hands one solid to slot 34 (the caller has checked that it is installed).
int regenDrawSolid(DrawingDb* db, const Mat4 block, Mat4* viewports, const LinetypeRecord* linetype,
                   DrawingDb* linetypeDb, const EntityHeader* header, MemBlob* sat);

// The REGION (its record's SAT text) as one ring of 2D points written to out, for a viewport
// clipped by it: the outlines the modeller gives, joined into closed contours. 0 when the record
// has no SAT text or writing failed.
int16_t regionBoundaryFromSat(DrawingDb* db, const EntityRecord* record, BlobStream* out, int32_t quality);
