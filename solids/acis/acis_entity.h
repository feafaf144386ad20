// Base of every SAT record object, the point record and the attribute records.
#pragma once

#include <ostream>

#include "solids/geom/geom_values.h"

// Record objects share one protocol: construction from the parser notes the record index, readData
// consumes the record's fields, and setPointerField receives the references, possibly after
// readData has returned. Links between records are therefore null until resolved and must not be
// followed during reading. The attribute classes add the chain links first, then a colour, which
// the indexed kinds look up in a table.
class satParser;

class acis_Entity {
 public:
  acis_Entity() = default;
  explicit acis_Entity(const satParser& p);
  // Pending fixups hold the object's address, so a copy would never receive its links.
  acis_Entity(const acis_Entity&) = delete;
  acis_Entity& operator=(const acis_Entity&) = delete;
  virtual ~acis_Entity();

  virtual std::ostream& print(std::ostream& os) const;
  virtual void readData(satParser& p) = 0;
  // The selector says which field takes the target. Overrides handle their own numbers and pass
  // the rest down; here 100 sets mAttrib and others are ignored.
  virtual void setPointerField(int selector, acis_Entity* target);
  virtual const char* typeName() const { return "entity"; }

  // Reads count "$n" references into the selectors first.. first + count - 1.
  void readPointers(satParser& p, int first, int count);

  // Stays -1 for objects built without a parser, such as the base ellipse inside a cone.
  int mRecordIndex = -1;
  // A plain link: the destructor does not delete it.
  acis_Entity* mAttrib = nullptr;
};

// Model point box: reset before each parse, widened by every point record.
extern aFlaggedBox acisPointBox;
void acisResetPointBox();

class acis_Point : public acis_Entity {
 public:
  acis_Point() = default;
  explicit acis_Point(const satParser& p) : acis_Entity(p) {}
  void readData(satParser& p) override;
  const char* typeName() const override { return "point"; }
  aPoint getPoint() const { return mPoint; }

  aPoint mPoint;
};

class acis_AttribBase : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  void setPointerField(int selector, acis_Entity* target) override;

  // Filled through selectors 1200, 1201 and 1202, in this order in the record.
  acis_Entity* mNext = nullptr;
  acis_Entity* mPrevious = nullptr;
  acis_Entity* mOwner = nullptr;
};

class acis_Attrib : public acis_AttribBase {
 public:
  using acis_AttribBase::acis_AttribBase;
  const char* typeName() const override { return "IGNORED-attrib"; }
};

class acis_ColorAttribBase : public acis_AttribBase {
 public:
  using acis_AttribBase::acis_AttribBase;
  void setColor(double r, double g, double b);
  const double* color() const { return mColor; }

 protected:
  // Stays black when an rgb record's three numbers cannot be read.
  double mColor[3] = {0, 0, 0};
};

class acis_RgbColorAttrib : public acis_ColorAttribBase {
 public:
  using acis_ColorAttribBase::acis_ColorAttribBase;
  void readData(satParser& p) override;
  const char* typeName() const override { return "rgb_color-st-attrib"; }
};

class acis_IndexedColorAttribBase : public acis_ColorAttribBase {
 public:
  using acis_ColorAttribBase::acis_ColorAttribBase;
  // Never negative after readIndex, but may exceed 255.
  int mIndex = 0;

 protected:
  void readIndex(satParser& p);
};

class acis_TslColourAttrib : public acis_IndexedColorAttribBase {
 public:
  using acis_IndexedColorAttribBase::acis_IndexedColorAttribBase;
  void readData(satParser& p) override;
  const char* typeName() const override { return "colour-tsl-attrib"; }
};

class acis_IndexColorAttrib : public acis_IndexedColorAttribBase {
 public:
  using acis_IndexedColorAttribBase::acis_IndexedColorAttribBase;
  void readData(satParser& p) override;
  const char* typeName() const override { return "color-adesk-attrib"; }
};

// ACI colour i as r, g, b in 0..1.
const double* attribColorTable(int i);
