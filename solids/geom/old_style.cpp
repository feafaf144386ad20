/*
 * Builds the fixed-layout records for points, curves and surfaces and ties each one to a holder. A
 * typed maker hands its kind and union member to makeRecord, which resets the holder, allocates,
 * copies the image and links record and handle to each other. Reusing a holder frees its previous
 * record, so pointers into that record go stale.
 */
#include "solids/geom/old_style.h"

#include <cstring>
#include <new>

void initOldStyleHolder(OldStyleHolder& holder) {
  holder.owner = nullptr;
  holder.handle.reset(new (std::nothrow) OldStyleHandle());
}

namespace {

// Both allocations are checked before anything is filled, so a failure leaves the null entity and
// not a half-built one. The image must not lie in the holder's current record, which is freed
// before the copy.
template <typename R>
OldStyleHandle* makeRecord(int kind, const R& image, R OldStyleRecord::*member, OldStyleHolder& holder) {
  initOldStyleHolder(holder);
  std::unique_ptr<OldStyleRecord> rec(new (std::nothrow) OldStyleRecord());
  if (!holder.handle || !rec) {
    holder.owner = nullptr;
    holder.handle.reset();
    return nullptr;
  }
  std::memset(rec.get(), 0, sizeof(OldStyleRecord));
  R& r = (*rec).*member;
  r = image;
  // The assignment above also copied the image's header, so both words have to be set after it.
  r.hdr.owner = holder.owner;
  r.hdr.handle = holder.handle.get();
  holder.handle->kind = kind;
  holder.handle->record = std::move(rec);
  return holder.handle.get();
}

}  // namespace

// In each maker the kind and the member must belong together, because the typed views of
// OldStyleHandle choose the union member by kind alone.
OldStyleHandle* makePointRecord(const PointRecord& image, OldStyleHolder& holder) {
  return makeRecord(kOldPoint, image, &OldStyleRecord::point, holder);
}
OldStyleHandle* makeLineRecord(const LineRecord& image, OldStyleHolder& holder) {
  return makeRecord(kOldLine, image, &OldStyleRecord::line, holder);
}
OldStyleHandle* makeCircleRecord(const CircleRecord& image, OldStyleHolder& holder) {
  return makeRecord(kOldCircle, image, &OldStyleRecord::circle, holder);
}
OldStyleHandle* makeEllipseRecord(const EllipseRecord& image, OldStyleHolder& holder) {
  return makeRecord(kOldEllipse, image, &OldStyleRecord::ellipse, holder);
}
OldStyleHandle* makeParabolaRecord(const ParabolaRecord& image, OldStyleHolder& holder) {
  return makeRecord(kOldParabola, image, &OldStyleRecord::parabola, holder);
}
OldStyleHandle* makeHyperbolaRecord(const HyperbolaRecord& image, OldStyleHolder& holder) {
  return makeRecord(kOldHyperbola, image, &OldStyleRecord::hyperbola, holder);
}
OldStyleHandle* makePlaneRecord(const PlaneRecord& image, OldStyleHolder& holder) {
  return makeRecord(kOldPlane, image, &OldStyleRecord::plane, holder);
}
OldStyleHandle* makeCylinderRecord(const CylinderRecord& image, OldStyleHolder& holder) {
  return makeRecord(kOldCylinder, image, &OldStyleRecord::cylinder, holder);
}
OldStyleHandle* makeSphereRecord(const SphereRecord& image, OldStyleHolder& holder) {
  return makeRecord(kOldSphere, image, &OldStyleRecord::sphere, holder);
}
OldStyleHandle* makeConeRecord(const ConeRecord& image, OldStyleHolder& holder) {
  return makeRecord(kOldCone, image, &OldStyleRecord::cone, holder);
}

int freeOldStyleEntity(OldStyleHolder& holder) {
  if (!holder.handle) return 0;
  holder.handle.reset();
  holder.owner = nullptr;
  return 1;
}

void releaseOldStylePools() {}
