// MLINE entities: parallel element lines along a chain of vertices, with dashes, joints, caps and
// a fill between the elements, as the entity's vertex blob and its multiline style describe them.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct BlobStream;
struct DrawingDb;
struct EntMline;
struct RegenWalk;

// One entry of a multiline style's element table (16 bytes stored: colour, linetype code,
// 4 spare bytes, offset).
struct MlineStyleElement {
  int16_t colour;    // 0 BYBLOCK, 256 BYLAYER
  int16_t linetype;  // 32766 BYBLOCK, 32767 BYLAYER, else the 0-based LTYPE table position
  double offset;
};

constexpr int16_t MLINE_LTYPE_BYBLOCK = 32766;
constexpr int16_t MLINE_LTYPE_BYLAYER = 32767;

// Style flags.
constexpr int16_t MLSTYLE_FILL = 0x01;
constexpr int16_t MLSTYLE_JOINTS = 0x02;
constexpr int16_t MLSTYLE_START_SQUARE = 0x10;
constexpr int16_t MLSTYLE_START_INNER = 0x20;
constexpr int16_t MLSTYLE_START_ROUND = 0x40;
constexpr int16_t MLSTYLE_END_SQUARE = 0x100;
constexpr int16_t MLSTYLE_END_INNER = 0x200;
constexpr int16_t MLSTYLE_END_ROUND = 0x400;

// Entity flags.
constexpr int16_t MLINE_CLOSED = 0x02;
constexpr int16_t MLINE_NO_START_CAPS = 0x04;
constexpr int16_t MLINE_NO_END_CAPS = 0x08;

// Writes the 16 stored bytes of one element; 0 with error 163 without a stream.
int16_t mlineWriteStyleElement(BlobStream* s, const MlineStyleElement* element);
// The angle of p around c in the XY plane.
double regenPointAngle(const double c[3], const double p[3]);
// 0 only when working storage ran out (error 257).
int16_t regenDrawMline(RegenWalk* w, const EntMline* mline);
// The half circle from a to b (two quarter arcs in colours ca and cb); sign 1 turns counter-
// clockwise from a. 0 with error 247 when storage ran out.
int16_t mlineDrawRoundCap(RegenWalk* w, const double a[3], const double b[3], double sign, int16_t ca, int16_t cb);
// The filled half disc over a-b; 0 with error 248 when storage ran out.
int16_t mlineFillRoundCap(RegenWalk* w, const double a[3], const double b[3], double sign, int16_t fillColour);
