// The drawing's header variables, one field per DXF header variable, named by its DXF name,
// and a name/type/offset table through which the readers fill them by name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/handle.h"

// Two doubles, 16 bytes, for the PT2 variables. A writer must not store a third coordinate here:
// LIMMIN and LIMMAX are neighbours in HeaderVars, so a z written behind LIMMIN would land in
// LIMMAX.x.
struct HvPoint2 {
  double x, y;
};
// Three doubles for the PT3 variables, which are points such as INSBASE but also directions such
// as UCSXDIR. Nothing here gives z a default, so a reader that has only x and y must set it
// itself.
struct HvPoint3 {
  double x, y, z;
};
// Day count and time within the day are kept apart as whole numbers, so the milliseconds stay
// exact. The type serves time stamps such as TDCREATE and elapsed times such as TDINDWG alike.
struct HvDate {
  int32_t day;           // day number
  // A full day is 86,400,000 ms, well inside 32 bits; noon is 43,200,000.
  int32_t milliseconds;  // of the day
};

// X(kind, NAME, capacity): the header variables in record order. TEXT fields keep at most
// capacity characters; BLOCK fields are a 512-byte name area (capacity characters filled)
// followed by the handle of the named block; NAME fields are record names resolved to a handle.
#define RVX_HEADER_VARS(X)     \
  X(I16, ACADMAINTVER, 0)      \
  X(TEXT, ACADVER, 6)          \
  X(F64, ANGBASE, 0)           \
  X(I16, ANGDIR, 0)            \
  X(I16, ATTDIA, 0)            \
  X(I16, ATTMODE, 0)           \
  X(I16, ATTREQ, 0)            \
  X(I16, AUNITS, 0)            \
  X(I16, AUPREC, 0)            \
  X(I16, AXISMODE, 0)          \
  X(PT2, AXISUNIT, 0)          \
  X(I16, BLIPMODE, 0)          \
  X(I16, CECOLOR, 0)           \
  X(F64, CELTSCALE, 0)         \
  X(I16, CELWEIGHT, 0)         \
  X(I16, CEPSNTYPE, 0)         \
  X(F64, CHAMFERA, 0)          \
  X(F64, CHAMFERB, 0)          \
  X(F64, CHAMFERC, 0)          \
  X(F64, CHAMFERD, 0)          \
  X(I16, CMLJUST, 0)           \
  X(F64, CMLSCALE, 0)          \
  X(I16, COORDS, 0)            \
  X(BYTE, DELOBJ, 0)           \
  X(I16, DIMADEC, 0)           \
  X(BYTE, DIMALT, 0)           \
  X(BYTE, DIMALTD, 0)          \
  X(F64, DIMALTF, 0)           \
  X(F64, DIMALTRND, 0)         \
  X(I16, DIMALTTD, 0)          \
  X(BYTE, DIMALTTZ, 0)         \
  X(I16, DIMALTU, 0)           \
  X(BYTE, DIMALTZ, 0)          \
  X(TEXT, DIMAPOST, 15)        \
  X(BYTE, DIMASO, 0)           \
  X(F64, DIMASZ, 0)            \
  X(I16, DIMAUNIT, 0)          \
  X(I16, DIMAZIN, 0)           \
  X(BLOCK, DIMBLK, 31)         \
  X(BLOCK, DIMBLK1, 31)        \
  X(BLOCK, DIMBLK2, 31)        \
  X(F64, DIMCEN, 0)            \
  X(I16, DIMCLRD, 0)           \
  X(I16, DIMCLRE, 0)           \
  X(I16, DIMCLRT, 0)           \
  X(I16, DIMDEC, 0)            \
  X(F64, DIMDLE, 0)            \
  X(F64, DIMDLI, 0)            \
  X(I16, DIMDSEP, 0)           \
  X(F64, DIMEXE, 0)            \
  X(F64, DIMEXO, 0)            \
  X(BYTE, DIMATFIT, 0)         \
  X(I16, DIMFRAC, 0)           \
  X(F64, DIMGAP, 0)            \
  X(BYTE, DIMJUST, 0)          \
  X(BLOCK, DIMLDRBLK, 31)      \
  X(F64, DIMLFAC, 0)           \
  X(BYTE, DIMLIM, 0)           \
  X(I16, DIMLWD, 0)            \
  X(I16, DIMLWE, 0)            \
  X(TEXT, DIMPOST, 15)         \
  X(F64, DIMRND, 0)            \
  X(BYTE, DIMSAH, 0)           \
  X(F64, DIMSCALE, 0)          \
  X(BYTE, DIMSD1, 0)           \
  X(BYTE, DIMSD2, 0)           \
  X(BYTE, DIMSE1, 0)           \
  X(BYTE, DIMSE2, 0)           \
  X(BYTE, DIMSHO, 0)           \
  X(BYTE, DIMSOXD, 0)          \
  X(BYTE, DIMTAD, 0)           \
  X(I16, DIMTDEC, 0)           \
  X(F64, DIMTFAC, 0)           \
  X(BYTE, DIMTIH, 0)           \
  X(BYTE, DIMTIX, 0)           \
  X(F64, DIMTM, 0)             \
  X(I16, DIMTMOVE, 0)          \
  X(BYTE, DIMTOFL, 0)          \
  X(BYTE, DIMTOH, 0)           \
  X(BYTE, DIMTOL, 0)           \
  X(BYTE, DIMTOLJ, 0)          \
  X(F64, DIMTP, 0)             \
  X(F64, DIMTSZ, 0)            \
  X(F64, DIMTVP, 0)            \
  X(F64, DIMTXT, 0)            \
  X(BYTE, DIMTZIN, 0)          \
  X(I16, DIMLUNIT, 0)          \
  X(BYTE, DIMUPT, 0)           \
  X(BYTE, DIMZIN, 0)           \
  X(BYTE, DISPSILH, 0)         \
  X(I16, DRAGMODE, 0)          \
  X(CODEPAGE, DWGCODEPAGE, 0)  \
  X(F64, ELEVATION, 0)         \
  X(BYTE, ENDCAPS, 0)          \
  X(PT3, EXTMIN, 0)            \
  X(PT3, EXTMAX, 0)            \
  X(BYTE, EXTNAMES, 0)         \
  X(I16, FASTZOOM, 0)          \
  X(F64, FILLETRAD, 0)         \
  X(I16, FILLMODE, 0)          \
  X(TEXT, FINGERPRINTGUID, 38) \
  X(I16, FLATLAND, 0)          \
  X(I16, GRIDMODE, 0)          \
  X(PT2, GRIDUNIT, 0)          \
  X(I16, HANDLING, 0)          \
  X(HANDLE, HANDSEED, 0)       \
  X(TEXT, HYPERLINKBASE, 126)  \
  X(PT3, INSBASE, 0)           \
  X(I16, INSUNITS, 0)          \
  X(BYTE, JOINSTYLE, 0)        \
  X(I16, LIMCHECK, 0)          \
  X(PT2, LIMMIN, 0)            \
  X(PT2, LIMMAX, 0)            \
  X(F64, LTSCALE, 0)           \
  X(I16, LUNITS, 0)            \
  X(I16, LUPREC, 0)            \
  X(BYTE, LWDISPLAY, 0)        \
  X(I16, MAXACTVP, 0)          \
  X(I16, MEASUREMENT, 0)       \
  X(TEXT, MENU, 60)            \
  X(I16, MIRRTEXT, 0)          \
  X(I16, ORTHOMODE, 0)         \
  X(I16, OSMODE, 0)            \
  X(I16, PDMODE, 0)            \
  X(F64, PDSIZE, 0)            \
  X(F64, PELEVATION, 0)        \
  X(PT3, PEXTMIN, 0)           \
  X(PT3, PEXTMAX, 0)           \
  X(BYTE, PICKSTYLE, 0)        \
  X(PT3, PINSBASE, 0)          \
  X(I16, PLIMCHECK, 0)         \
  X(PT2, PLIMMIN, 0)           \
  X(PT2, PLIMMAX, 0)           \
  X(I16, PLINEGEN, 0)          \
  X(F64, PLINEWID, 0)          \
  X(BYTE, PROXYGRAPHICS, 0)    \
  X(I16, PSLTSCALE, 0)         \
  X(BYTE, PSTYLEMODE, 0)       \
  X(F64, PSVPSCALE, 0)         \
  X(PT3, PUCSORG, 0)           \
  X(PT3, PUCSORGBACK, 0)       \
  X(PT3, PUCSORGBOTTOM, 0)     \
  X(PT3, PUCSORGFRONT, 0)      \
  X(PT3, PUCSORGLEFT, 0)       \
  X(PT3, PUCSORGRIGHT, 0)      \
  X(PT3, PUCSORGTOP, 0)        \
  X(I16, PUCSORTHOVIEW, 0)     \
  X(PT3, PUCSXDIR, 0)          \
  X(PT3, PUCSYDIR, 0)          \
  X(I16, QTEXTMODE, 0)         \
  X(I16, REGENMODE, 0)         \
  X(I16, SHADEDGE, 0)          \
  X(I16, SHADEDIF, 0)          \
  X(F64, SKETCHINC, 0)         \
  X(I16, SKPOLY, 0)            \
  X(F64, SNAPANG, 0)           \
  X(PT2, SNAPBASE, 0)          \
  X(I16, SNAPISOPAIR, 0)       \
  X(I16, SNAPMODE, 0)          \
  X(I16, SNAPSTYLE, 0)         \
  X(PT2, SNAPUNIT, 0)          \
  X(I16, SPLFRAME, 0)          \
  X(I16, SPLINESEGS, 0)        \
  X(I16, SPLINETYPE, 0)        \
  X(TEXT, STYLESHEET, 126)     \
  X(I16, SURFTAB1, 0)          \
  X(I16, SURFTAB2, 0)          \
  X(I16, SURFTYPE, 0)          \
  X(I16, SURFU, 0)             \
  X(I16, SURFV, 0)             \
  X(DATE, TDCREATE, 0)         \
  X(DATE, TDINDWG, 0)          \
  X(DATE, TDUCREATE, 0)        \
  X(DATE, TDUPDATE, 0)         \
  X(DATE, TDUSRTIMER, 0)       \
  X(DATE, TDUUPDATE, 0)        \
  X(F64, TEXTSIZE, 0)          \
  X(F64, THICKNESS, 0)         \
  X(I16, TILEMODE, 0)          \
  X(F64, TRACEWID, 0)          \
  X(I16, TREEDEPTH, 0)         \
  X(PT3, UCSORG, 0)            \
  X(PT3, UCSORGBACK, 0)        \
  X(PT3, UCSORGBOTTOM, 0)      \
  X(PT3, UCSORGFRONT, 0)       \
  X(PT3, UCSORGLEFT, 0)        \
  X(PT3, UCSORGRIGHT, 0)       \
  X(PT3, UCSORGTOP, 0)         \
  X(I16, UCSORTHOVIEW, 0)      \
  X(PT3, UCSXDIR, 0)           \
  X(PT3, UCSYDIR, 0)           \
  X(I16, UNITMODE, 0)          \
  X(I16, USERI1, 0)            \
  X(I16, USERI2, 0)            \
  X(I16, USERI3, 0)            \
  X(I16, USERI4, 0)            \
  X(I16, USERI5, 0)            \
  X(F64, USERR1, 0)            \
  X(F64, USERR2, 0)            \
  X(F64, USERR3, 0)            \
  X(F64, USERR4, 0)            \
  X(F64, USERR5, 0)            \
  X(I16, USRTIMER, 0)          \
  X(TEXT, VERSIONGUID, 38)     \
  X(PT3, VIEWCTR, 0)           \
  X(F64, VIEWSIZE, 0)          \
  X(F64, VIEWTWIST, 0)         \
  X(I16, VISRETAIN, 0)         \
  X(PT3, VIEWDIR, 0)           \
  X(I16, WORLDVIEW, 0)         \
  X(BYTE, XEDIT, 0)            \
  X(NAME, DIMTXSTY, 511)       \
  X(NAME, CELTYPE, 511)        \
  X(NAME, CLAYER, 511)         \
  X(NAME, CMLSTYLE, 511)       \
  X(NAME, DIMSTYLE, 511)       \
  X(NAME, PUCSBASE, 511)       \
  X(NAME, PUCSNAME, 511)       \
  X(NAME, PUCSORTHOREF, 511)   \
  X(NAME, TEXTSTYLE, 511)      \
  X(NAME, UCSBASE, 511)        \
  X(NAME, UCSNAME, 511)        \
  X(NAME, UCSORTHOREF, 511)

// Second DXF names that share a field with the variable before them.
#define RVX_HEADER_VAR_ALIASES(X) \
  X(DIMFIT, DIMATFIT)             \
  X(DIMUNIT, DIMLUNIT)            \
  X(SAVEIMAGES, PROXYGRAPHICS)

// The kind words of RVX_HEADER_VARS as values, spelled the same so that one list entry can yield
// both a field and its type. A new kind needs an enumerator here and an RVX_HV_FIELD_ macro below,
// and code that switches on the type has to learn it.
enum class HeaderVarType : uint8_t { I16, F64, BYTE, TEXT, PT2, PT3, HANDLE, DATE, CODEPAGE, BLOCK, NAME };

// The field macros all take name and capacity so that RVX_HV_FIELD can call them alike; only TEXT
// and NAME use c.
#define RVX_HV_FIELD_I16(N, c) int16_t N;
#define RVX_HV_FIELD_F64(N, c) double N;
// One byte, 0 to 255. Byte variables often sit side by side, as DIMALT and DIMALTD do, so storing
// a 16-bit value through such an offset would change the neighbour.
#define RVX_HV_FIELD_BYTE(N, c) uint8_t N;
// The capacity leaves out the terminating zero, hence the extra byte: X(TEXT, ACADVER, 6) becomes
// char ACADVER[7].
#define RVX_HV_FIELD_TEXT(N, c) char N[(c) + 1];
#define RVX_HV_FIELD_PT2(N, c) HvPoint2 N;
#define RVX_HV_FIELD_PT3(N, c) HvPoint3 N;
// The handle is the value itself, with no name beside it as in BLOCK and NAME; HANDSEED is the one
// variable of this kind.
#define RVX_HV_FIELD_HANDLE(N, c) DbHandle N;
#define RVX_HV_FIELD_DATE(N, c) HvDate N;
// Stored like I16 but a kind of its own, so code that goes by the type can tell a code page from a
// plain number.
#define RVX_HV_FIELD_CODEPAGE(N, c) int16_t N;
// The array has 512 bytes whatever c says, so its size is not the limit for a text: DIMBLK has
// capacity 31 and takes 31 characters and a zero. The second field gets a pasted name,
// DIMBLK_handle for DIMBLK.
#define RVX_HV_FIELD_BLOCK(N, c) \
  char N[512];                   \
  DbHandle N##_handle;
// Here the array does follow the capacity, 511 giving 512 bytes. Name and handle are separate
// fields and storing one does not update the other, so both must be set to agree.
#define RVX_HV_FIELD_NAME(N, c) \
  char N[(c) + 1];              \
  DbHandle N##_handle;
// Pastes the kind onto the prefix to pick the field macro: X(F64, ANGBASE, 0) becomes
// RVX_HV_FIELD_F64(ANGBASE, 0) and then a double named ANGBASE. A kind without such a macro does
// not compile.
#define RVX_HV_FIELD(kind, N, c) RVX_HV_FIELD_##kind(N, c)

// A plain aggregate without default values, so a local one is indeterminate until it is zeroed or
// filled. The aliases add no storage: DIMFIT has no field here. Adding or moving a list entry can
// shift the fields behind it, so everything that holds offsets must be built from the same list.
struct HeaderVars {
  // The compiler pads between fields: with 8-byte aligned doubles ACADMAINTVER takes bytes 0 to 1,
  // ACADVER 2 to 8, and ANGBASE starts at 16, not 9. Offsets must come from offsetof, not from
  // adding up sizes. The field macros bring their own semicolons.
  RVX_HEADER_VARS(RVX_HV_FIELD)
};

// One header variable: its DXF name (without '$'), its type, where it lives in HeaderVars and,
// for character fields, how many characters it keeps. BLOCK and NAME entries also have a handle
// at handleOffset.
struct HeaderVarInfo {
  const char* name;
  // Decides how many bytes may be touched at offset; going by the wrong type reaches into the next
  // field.
  HeaderVarType type;
  // In bytes from the start of HeaderVars, so it is added to a byte pointer to the record, not to
  // a HeaderVars pointer.
  uint32_t offset;
  // Counted without the terminating zero. A byte would be too small, since NAME fields keep 511
  // characters.
  uint16_t capacity;
  // Also counted from the start of the record, not from offset. Check the type before using it.
  uint32_t handleOffset;
};

// The rows describe the layout, not one drawing's values, so the same table serves any HeaderVars
// record.
const HeaderVarInfo* headerVarTable(int* count);
// Finds a variable by DXF name, with or without the leading '$', in any letter case; null when unknown.
const HeaderVarInfo* headerVarFind(const char* dxfName);
// Stores a text into a character field of the record, cut to the field's capacity.
int16_t headerVarSetText(HeaderVars* vars, const HeaderVarInfo* info, const char* text);
