/*
 * Reads SAT text record by record into entities held in a table by record number. After the
 * header, readEntity picks a class by the record's name, and install stores the entity and lets it
 * read its own fields. Pointers between records wait as fixups until the last record is in, then
 * resolveReferences fills them. Blocks in braces are numbered in the order they open, so that a
 * later "ref" can name one. The word readers share one static buffer, so a word must be used or
 * copied before the next read.
 */
#include "solids/sat/sat_parser.h"

#include <cctype>
#include <cstring>
#include <iostream>

#include "solids/acis/acis_entity.h"
#include "solids/acis/acis_geometry.h"
#include "solids/acis/acis_subtypes.h"
#include "solids/acis/acis_topology.h"
#include "solids/geom/diagnostics.h"

char satTokenBuffer[kSatTokenBufferSize];
int gSatChainLimit = 1 << 20;

satSubtype::~satSubtype() = default;

// ---- reference manager ----

satRefManager::satRefManager(int capacity) { mList.assign(capacity < 5 ? 20 : capacity, nullptr); }

satRefManager::~satRefManager() {
  for (int i = 0; i < mCount && i < static_cast<int>(mList.size()); i++) delete mList[i];
}

// Hands out the next number before there is an object for it; get() gives null for that number
// until set() is called.
int satRefManager::reserve() {
  // Growth by half needs a size of at least 2 (1 * 3 / 2 is still 1). The constructor guarantees
  // this by replacing capacities below 5 with 20.
  if (mCount == static_cast<int>(mList.size())) mList.resize(mList.size() * 3 / 2, nullptr);
  return mCount++;
}

// Takes ownership of o in every case: an object already in the slot is deleted when replaced, and
// o itself is deleted when k is out of range.
void satRefManager::set(int k, satSubtype* o) {
  if (k >= 0 && k < static_cast<int>(mList.size())) {
    if (mList[k] && mList[k] != o) delete mList[k];
    mList[k] = o;
  } else {
    delete o;
  }
}

satSubtype* satRefManager::get(int k) const { return (k >= 0 && k < mCount) ? mList[k] : nullptr; }

// ---- parser ----

satParser::satParser(std::streambuf* buffer) : mIn(new std::istream(buffer)), mRefs(new satRefManager(100)) {}

satParser::~satParser() {
  // Subtype data may point at entities (profiles): drop it first, then the entities.
  mRefs.reset();
  mOwned.clear();
}

acis_Body* satParser::firstBody() {
  // The cursor runs from the last body down, so bodies come out in the reverse of their order in
  // the text. nextBody() continues from here, and calling firstBody() again restarts the walk.
  mBodyCursor = static_cast<int>(mBodies.size()) - 1;
  return nextBody();
}

acis_Body* satParser::nextBody() {
  if (mBodyCursor < 0) return nullptr;
  return mBodies[mBodyCursor--];
}

int satParser::nextNonSpace() {
  std::streambuf* sb = mIn->rdbuf();
  if (!*mIn || !sb) return EOF;
  for (;;) {
    int c = sb->sbumpc();
    if (c == EOF) {
      // Characters are taken straight from the buffer, which leaves the stream state untouched, so
      // the end must be recorded by hand for the later checks of the stream to see it.
      mIn->setstate(std::ios::eofbit | std::ios::failbit);
      return EOF;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) return c;
  }
}

bool satParser::readToken(char& tag, int& value, const char*& word) {
  word = satTokenBuffer;
  satTokenBuffer[0] = 0;
  int c = nextNonSpace();
  if (c == EOF) return false;
  // "-12" gives tag '-' with value 12 and "$-1" gives tag '$' with value -1. Anything else is a
  // word, with a blank tag and the value left unchanged.
  if (c == '-' || c == '$') {
    tag = static_cast<char>(c);
    long long v = 0;
    *mIn >> v;
    if (!*mIn) return false;
    value = (v < -0x7fffffffLL || v > 0x7fffffffLL) ? -0x7fffffff : static_cast<int>(v);
    if (v > 0x7fffffffLL) value = 0x7fffffff;
    return true;
  }
  tag = ' ';
  int n = 0;
  satTokenBuffer[n++] = static_cast<char>(c);
  std::streambuf* sb = mIn->rdbuf();
  for (;;) {
    int d = sb->sbumpc();
    if (d == EOF) {
      satTokenBuffer[n] = 0;
      mIn->setstate(std::ios::eofbit | std::ios::failbit);
      return false;
    }
    if (std::isspace(static_cast<unsigned char>(d))) break;
    // A word too long for the buffer is cut, but still consumed up to its white space, so the next
    // token starts in the right place.
    if (n < kSatTokenBufferSize - 1) satTokenBuffer[n++] = static_cast<char>(d);
  }
  satTokenBuffer[n] = 0;
  return true;
}

bool satParser::readInt(int& v) {
  long long x = 0;
  *mIn >> x;
  if (!*mIn) return false;
  if (x > 0x7fffffffLL) x = 0x7fffffffLL;
  if (x < -0x7fffffffLL) x = -0x7fffffffLL;
  v = static_cast<int>(x);
  return true;
}

bool satParser::readDouble(double& v) {
  *mIn >> v;
  return static_cast<bool>(*mIn);
}

bool satParser::readDoubles(double* v, int n) {
  for (int i = 0; i < n; i++)
    if (!readDouble(v[i])) return false;
  return true;
}

bool satParser::readChars(const char*& text, int n) {
  text = satTokenBuffer;
  satTokenBuffer[0] = 0;
  int c = nextNonSpace();
  if (c == EOF) return false;
  int len = 0;
  satTokenBuffer[len++] = static_cast<char>(c);
  std::streambuf* sb = mIn->rdbuf();
  // With a count, exactly n characters are taken from the first non-space on, inner spaces
  // included: 5 on "ab cd ef" gives "ab cd". With 0 the text ends before the next white space,
  // which stays unread.
  if (n >= 1) {
    for (int i = 1; i < n; i++) {
      int d = sb->sbumpc();
      if (d == EOF) {
        // Only the end flag is set, so text cut short by the end of input still counts as read.
        // The next read is the one that fails.
        mIn->setstate(std::ios::eofbit);
        break;
      }
      if (len < kSatTokenBufferSize - 1) satTokenBuffer[len++] = static_cast<char>(d);
    }
  } else {
    for (;;) {
      int d = sb->sgetc();
      if (d == EOF) {
        mIn->setstate(std::ios::eofbit);
        break;
      }
      if (std::isspace(static_cast<unsigned char>(d))) break;
      sb->sbumpc();
      if (len < kSatTokenBufferSize - 1) satTokenBuffer[len++] = static_cast<char>(d);
    }
  }
  satTokenBuffer[len] = 0;
  return !mIn->fail();
}

bool satParser::readCountedString(const char*& text) {
  int n = 0;
  text = satTokenBuffer;
  if (!readInt(n)) return false;
  // A count of 0 is an empty string (current writers leave fields of the header empty that
  // way); the word after it belongs to what follows.
  if (n <= 0) {
    satTokenBuffer[0] = 0;
    return n == 0;
  }
  return readChars(text, n);
}

acis_Entity* satParser::entityAt(int index) const {
  return (index >= 0 && index < static_cast<int>(mTable.size())) ? mTable[index] : nullptr;
}

void satParser::growEntityTable(int n) {
  size_t cap = mTable.empty() ? 200 : mTable.size() * 2;
  if (n > 0 && static_cast<size_t>(n) >= mTable.size()) cap = static_cast<size_t>(n);
  if (cap > static_cast<size_t>(kSatMaxRecordIndex) + 1) cap = static_cast<size_t>(kSatMaxRecordIndex) + 1;
  if (cap <= mTable.size()) return;
  mTable.resize(cap, nullptr);
  // Both tables keep the same size, because resolveReferences uses one index for the two of them.
  mFixups.resize(cap);
}

bool satParser::growForIndex(int i) {
  if (i < 0 || i > kSatMaxRecordIndex) return false;
  if (i < static_cast<int>(mTable.size())) return true;
  long long cap2 = 2LL * static_cast<long long>(mTable.size());
  // Doubles the table when that is enough, otherwise goes to twice the index. From 200 slots,
  // index 300 gives 400 and index 1000 gives 2000, so rising record numbers do not resize it each
  // time.
  growEntityTable(cap2 < i ? 2 * i : static_cast<int>(cap2 > kSatMaxRecordIndex ? kSatMaxRecordIndex + 1 : cap2));
  if (i >= static_cast<int>(mTable.size())) growEntityTable(i + 1);
  return i < static_cast<int>(mTable.size());
}

// Notes that a field of object, named by selector, is to point at record index. The record may not
// have been read yet. A negative index adds no fixup, so the field keeps the value it has.
void satParser::addPointerFixup(int index, acis_Entity* object, int selector) {
  if (index < 0 || index > kSatMaxRecordIndex || !object) return;
  if (!growForIndex(index)) return;
  mFixups[index].push_back(Fixup{object, selector});
}

int satParser::readHeader() {
  if (!mIn->good()) return kStreamBad;
  int entityCount = 0;
  *mIn >> version >> recordCount >> entityCount >> historyFlag;
  if (*mIn && (version < 103 || version > 600)) {
    if (!force) return kBadVersion;
    acisDiagnostics() << "+++ Warning: "
                      << "Forcing a parse of unsupported version: " << version << std::endl;
  }
  if (!*mIn) return kHeaderFailed;
  // From this version on the header also holds three counted strings and three numbers. They are
  // read only to get past them.
  if (version >= 200) {
    const char* s;
    for (int i = 0; i < 3; i++)
      if (!readCountedString(s)) return kHeaderFailed;
    double d[3];
    // The result can be ignored because a failed read shows in the stream state tested next.
    readDoubles(d, 3);
    if (!*mIn) return kHeaderFailed;
  }
  // A large count only sizes the start; the tables grow as records arrive.
  growEntityTable(recordCount > 0 ? (recordCount < kSatInitialTableLimit ? recordCount : kSatInitialTableLimit) : 200);
  return kSuccess;
}

int satParser::parse() {
  int result = readHeader();
  setCoincTol(0.007);
  acisResetPointBox();
  if (result == kSuccess)
    while (readEntity()) {
    }
  // A record may point at one further on in the text, so pointers are joined only after reading
  // has stopped.
  resolveReferences();
  gSatChainLimit = objectCount() + 1;
  // A text that reads well but holds no body counts as a failure, except under skipAll, where no
  // entity is built at all.
  if (result == kSuccess && bodiesRead == 0 && !skipAll) result = kNoBody;
  return result;
}

// The caller must have grown the table to hold recordIndex. If a record number occurs twice, the
// later entity takes the slot and receives the pointers, while the earlier one stays owned until
// the parser goes.
void satParser::install(acis_Entity* e) {
  mOwned.emplace_back(e);
  mTable[recordIndex] = e;
  e->readPointers(*this, 100, 1);
  e->readData(*this);
}

bool satParser::readTopologicalEntity(const char* name) {
  acis_Entity* e = nullptr;
  if (!strcmp(name, "body")) {
    acis_Body* b = new acis_Body(*this);
    mBodies.push_back(b);
    bodiesRead++;
    e = b;
  } else if (!strcmp(name, "lump"))
    e = new acis_Lump(*this);
  else if (!strcmp(name, "shell"))
    e = new acis_Shell(*this);
  else if (!strcmp(name, "subshell"))
    e = new acis_Subshell(*this);
  else if (!strcmp(name, "wire"))
    e = new acis_Wire(*this);
  else if (!strcmp(name, "face"))
    e = new acis_Face(*this);
  else if (!strcmp(name, "loop"))
    e = new acis_Loop(*this);
  else if (!strcmp(name, "coedge"))
    e = new acis_CoEdge(*this);
  else if (!strcmp(name, "edge"))
    e = new acis_Edge(*this);
  else if (!strcmp(name, "vertex"))
    e = new acis_Vertex(*this);
  // Nothing has been consumed for an unknown name, so readEntity can offer the same record to the
  // next group of readers.
  if (!e) return false;
  install(e);
  return true;
}

bool satParser::readGeometricEntity(const char* name) {
  acis_Entity* e = nullptr;
  if (!strcmp(name, "straight-curve"))
    e = new acis_Straight(*this);
  else if (!strcmp(name, "ellipse-curve"))
    e = new acis_Ellipse(*this);
  else if (!strcmp(name, "intcurve-curve"))
    e = new acis_Intcurve(*this);
  else if (!strcmp(name, "pcurve"))
    e = new acis_Pcurve(*this);
  else if (!strcmp(name, "cone-surface"))
    e = new acis_Cone(*this);
  else if (!strcmp(name, "plane-surface"))
    e = new acis_Plane(*this);
  else if (!strcmp(name, "sphere-surface"))
    e = new acis_Sphere(*this);
  else if (!strcmp(name, "spline-surface"))
    e = new acis_Spline(*this);
  else if (!strcmp(name, "torus-surface"))
    e = new acis_Torus(*this);
  else if (!strcmp(name, "point"))
    e = new acis_Point(*this);
  else if (!strcmp(name, "transform"))
    e = new acis_Transform(*this);
  if (!e) return false;
  install(e);
  return true;
}

bool satParser::readAttribute(const char* name) {
  acis_Entity* e = nullptr;
  bool ignored = false;
  if (!strcmp(name, "color-adesk-attrib"))
    e = new acis_IndexColorAttrib(*this);
  else if (!strcmp(name, "colour-tsl-attrib"))
    e = new acis_TslColourAttrib(*this);
  else if (!strcmp(name, "rgb_color-st-attrib"))
    e = new acis_RgbColorAttrib(*this);
  else {
    size_t n = strlen(name);
    // Any other name ending in "attrib" becomes a plain attribute. It reads what that class knows,
    // and the rest of the record is skipped, which also takes its '#'.
    if (n >= 6 && !strcmp(name + n - 6, "attrib")) {
      e = new acis_Attrib(*this);
      ignored = true;
    }
  }
  if (!e) return false;
  install(e);
  if (ignored) skipToEndOfEntity();
  return true;
}

bool satParser::readEntity() {
  terminatorConsumed = false;
  char tag = ' ';
  int value = 0;
  const char* word = nullptr;
  if (!readToken(tag, value, word)) return false;
  bool result;
  // The record number is optional. After "-7 face ..." a record without one gets number 8, from
  // the increment at the end.
  if (tag == '-') {
    if (value < 0 || value > kSatMaxRecordIndex) {
      result = syntaxError("Bad record index");
      recordIndex++;
      return result;
    }
    recordIndex = value;
    if (!readToken(tag, value, word)) return false;
  }
  if (tag != ' ') {
    result = syntaxError("Bad tag");
  } else if (!strcmp(word, "End-of-ACIS-data") || !strcmp(word, "Begin-of-ACIS-History-Data")) {
    return false;
  } else {
    recordsSeen++;
    if (!growForIndex(recordIndex)) {
      result = syntaxError("Bad record index");
    } else {
      // The name lives in the shared buffer, which the readers overwrite.
      char name[kSatTokenBufferSize];
      memcpy(name, word, kSatTokenBufferSize);
      if (!skipAll && (readTopologicalEntity(name) || readGeometricEntity(name) || readAttribute(name))) {
        recordsAccepted++;
        result = true;
        if (!terminatorConsumed) {
          int c = nextNonSpace();
          if (c != '#') result = syntaxError("Expected '#'");
        }
      } else {
        // An unknown kind is not an error. Its slot gets no entity, so pointers to it are left
        // unresolved.
        recordsSkipped++;
        result = skipToEndOfEntity();
      }
    }
  }
  recordIndex++;
  return result;
}

void satParser::resolveReferences() {
  for (size_t i = 0; i < mFixups.size(); i++) {
    std::vector<Fixup> list;
    // The list is moved out first, so the fixups are used up as they are applied and a second call
    // would find none.
    list.swap(mFixups[i]);
    acis_Entity* target = mTable[i];
    if (!target) continue;
    for (auto it = list.rbegin(); it != list.rend(); ++it) it->object->setPointerField(it->selector, target);
  }
}

bool satParser::skipToEndOfEntity() {
  terminatorConsumed = true;
  for (;;) {
    int c = nextNonSpace();
    if (c == EOF) {
      acisDiagnostics() << "*** ERROR: "
                        << "Unexpected EOF in satParser::skipToEndOfEntity" << std::endl;
      return false;
    }
    if (c == '{') {
      // A block is parsed even in a skipped record, because it takes a number. Passing over it
      // would shift the numbers that later refs use.
      parseSubtype();
      c = nextNonSpace();
    }
    if (c == '#') return true;
  }
}

// Counts the error and moves on past the next '#'. The result is true while there is text left, so
// one bad record does not stop the parse.
bool satParser::syntaxError(const char* message) {
  recordsInError++;
  acisDiagnostics() << "*** ERROR: "
                    << "Syntax error at sequence number " << recordIndex << ": " << message << std::endl;
  return skipToEndOfEntity();
}

// "int_int_cur" is the name newer modellers give the surface-surface intersection curve
// ("surfintcur" of older texts); its data reads the same.
static const char* const kIntCurNames[] = {"bldcur",    "blndsprngcur", "exactcur",     "exppc",         "int_int_cur",
                                           "lawintcur", "offintcur",    "offsetintcur", "offsurfintcur", "parcur",
                                           "projcur",   "subsetintcur", "surfcur",      "surfintcur",    nullptr};
static const char* const kSplSurNames[] = {"exactsur", "netsur", "offsur",   "pipesur",        "rbblnsur", "rotsur",
                                           "skinsur",  "sumsur", "sweepsur", "vertexblendsur", nullptr};

static int findName(const char* text, const char* const* list) {
  for (int i = 0; list[i]; i++)
    if (!strcmp(text, list[i])) return i;
  return -1;
}

// Expects the opening brace to be consumed already. The result belongs to the reference manager,
// and several refs may share it, so callers must not delete it.
satSubtype* satParser::parseSubtype() {
  if (mSubtypeDepth >= kSatMaxSubtypeDepth) return nullptr;
  const char* word;
  if (!readChars(word, 0)) return nullptr;
  if (!strcmp(word, "ref")) {
    int k = 0;
    if (!readInt(k)) return nullptr;
    satSubtype* r = mRefs->get(k);
    skipSubtypeBlock();
    return r;
  }
  mSubtypeDepth++;
  // The number is taken before the data is read, since blocks inside reserve theirs meanwhile: in
  // the first block of a text the outer one gets 0 and the one nested in it gets 1.
  int s = mRefs->reserve();
  satSubtype* result = nullptr;
  if (findName(word, kIntCurNames) >= 0) {
    acis_int_cur* c = new acis_int_cur(word);
    mRefs->set(s, c);
    c->readData(*this);
    result = c;
  } else if (findName(word, kSplSurNames) >= 0) {
    acis_spl_sur* c = new acis_spl_sur(word);
    mRefs->set(s, c);
    c->readData(*this);
    result = c;
  } else {
    // A kind that is not read still uses up its number, with null behind it, so the blocks after
    // it keep theirs.
    mRefs->set(s, nullptr);
  }
  skipSubtypeBlock();
  mSubtypeDepth--;
  return result;
}

bool satParser::skipSubtypeBlock() {
  for (;;) {
    const char* word;
    if (!readChars(word, 0)) return false;
    if (word[0] == '}') return true;
    // An inner block needs its own number and its own closing brace, otherwise its '}' would end
    // the outer block early.
    if (word[0] == '{') parseSubtype();
  }
}

acis_Curve* satParser::restoreCurve() {
  const char* word;
  if (!readChars(word, 0)) return nullptr;
  acis_Curve* c = nullptr;
  if (!strcmp(word, "straight"))
    c = new acis_Straight();
  else if (!strcmp(word, "ellipse"))
    c = new acis_Ellipse();
  else if (!strcmp(word, "intcurve"))
    c = new acis_Intcurve();
  if (c) {
    // The parser owns the curve from here on, so the caller gets a borrowed pointer. An unknown
    // word gives null and leaves its data unread.
    own(c);
    c->readData(*this);
  }
  return c;
}

void satParser::skipCurve() {
  const char* word;
  if (!readChars(word, 0)) return;
  // The length of a curve's data depends on its kind, so a temporary curve reads it and is then
  // dropped. Blocks met on the way keep their numbers and stay with the reference manager.
  std::unique_ptr<acis_Curve> c;
  if (!strcmp(word, "straight"))
    c.reset(new acis_Straight());
  else if (!strcmp(word, "ellipse"))
    c.reset(new acis_Ellipse());
  else if (!strcmp(word, "intcurve"))
    c.reset(new acis_Intcurve());
  if (c) c->readData(*this);
}

void satParser::restoreSurface() {
  const char* word;
  if (!readChars(word, 0)) return;
  std::unique_ptr<acis_Surface> s(satNewSurfaceByWord(word));
  if (s) s->readData(*this);
}

void satParser::skipPointList() {
  int n = 0;
  if (!readInt(n)) return;
  double d;
  // Three coordinates a point. The product is taken in 64 bits, because a count of 1000000000
  // would overflow an int. A negative count reads nothing.
  for (long long i = 0; i < 3LL * n; i++)
    if (!readDouble(d)) return;
}

void satParser::skipLaw() {
  if (mSubtypeDepth >= kSatMaxSubtypeDepth) return;
  // Laws share the depth counter with subtype blocks, so one limit bounds the two nested in each
  // other.
  mSubtypeDepth++;
  acis_Law law;
  law.read(*this);
  mSubtypeDepth--;
}

void satParser::skipPcurve() {
  acis_Pcurve pc;
  pc.readData(*this);
}
