/*
 * Fills record objects from the parser and links them to each other. A record's readData takes its
 * scalars in file order and passes its references to readPointers, which stores a target through
 * the virtual setPointerField if that object exists already, or leaves a fixup with the parser if
 * not. Points also widen the shared acisPointBox, so it must be reset before another model is
 * read.
 */
#include "solids/acis/acis_entity.h"

#include "platform/dwg/aci_rgb.h"
#include "solids/sat/sat_parser.h"

aFlaggedBox acisPointBox;

void acisResetPointBox() {
  acisPointBox.valid = false;
  acisPointBox.box = aBox();
}

acis_Entity::acis_Entity(const satParser& p) : mRecordIndex(p.recordIndex) {}

acis_Entity::~acis_Entity() = default;

std::ostream& acis_Entity::print(std::ostream& os) const { return os << mRecordIndex << ' ' << typeName() << '\n'; }

void acis_Entity::setPointerField(int selector, acis_Entity* target) {
  if (selector == 100) mAttrib = target;
}

// A token that is missing or not tagged '$' leaves its field alone, but the selector still
// advances, so position decides the field: with first 1200 and count 3, the third token belongs to
// 1202.
void acis_Entity::readPointers(satParser& p, int first, int count) {
  for (int s = first; s < first + count; s++) {
    char tag = ' ';
    int n = 0;
    const char* word;
    if (!p.readToken(tag, n, word) || tag != '$') continue;
    if (acis_Entity* e = p.entityAt(n))
      setPointerField(s, e);
    else
      p.addPointerFixup(n, this, s);
  }
}

void acis_Point::readData(satParser& p) {
  double v[3] = {0, 0, 0};
  p.readDoubles(v, 3);
  mPoint = aPoint(v[0], v[1], v[2]);
  acisPointBox.extend(mPoint);
}

void acis_AttribBase::readData(satParser& p) { readPointers(p, 1200, 3); }

void acis_AttribBase::setPointerField(int selector, acis_Entity* target) {
  switch (selector) {
    case 1200:
      mNext = target;
      break;
    case 1201:
      mPrevious = target;
      break;
    case 1202:
      mOwner = target;
      break;
    default:
      acis_Entity::setPointerField(selector, target);
  }
}

void acis_ColorAttribBase::setColor(double r, double g, double b) {
  mColor[0] = r;
  mColor[1] = g;
  mColor[2] = b;
}

void acis_RgbColorAttrib::readData(satParser& p) {
  acis_AttribBase::readData(p);
  double v[3] = {0, 0, 0};
  if (p.readDoubles(v, 3)) setColor(v[0], v[1], v[2]);
}

void acis_IndexedColorAttribBase::readIndex(satParser& p) {
  acis_AttribBase::readData(p);
  int i = 0;
  p.readInt(i);
  // Negative indices become 0. Larger ones are kept in mIndex and only the colour lookup wraps, so
  // 300 shows the colour of entry 44.
  mIndex = i < 0 ? 0 : i;
  const double* c = attribColorTable(mIndex % 256);
  setColor(c[0], c[1], c[2]);
}

void acis_TslColourAttrib::readData(satParser& p) { readIndex(p); }
void acis_IndexColorAttrib::readData(satParser& p) { readIndex(p); }

const double* attribColorTable(int i) {
  static double table[256][3];
  static bool built = false;
  if (!built) {
    for (int k = 0; k < 256; k++) {
      // Packed as 0xRRGGBB; the factor is 1/255, so a byte of 255 becomes 1.
      unsigned int v = rvx::dwg::kAciRgb[k];
      table[k][0] = ((v >> 16) & 0xFF) * 0.00392156862745098;
      table[k][1] = ((v >> 8) & 0xFF) * 0.00392156862745098;
      table[k][2] = (v & 0xFF) * 0.00392156862745098;
    }
    built = true;
  }
  // The remainder of a negative int is negative in C++, hence the second step: -1 gives -1, then
  // 255.
  return table[((i % 256) + 256) % 256];
}
