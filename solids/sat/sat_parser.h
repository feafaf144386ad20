// Reader of the ACIS SAT text of one solid: tokens, header, records by name, pointer fix-ups,
// numbered subtype blocks. The parser owns every object it creates.
#pragma once

#include <istream>
#include <memory>
#include <streambuf>
#include <vector>

class acis_Entity;
class acis_Body;
class acis_Curve;

// Shared buffer of every word and counted string read; longer texts are truncated.
enum { kSatTokenBufferSize = 104 };
extern char satTokenBuffer[kSatTokenBufferSize];

// Highest record index or reference accepted; beyond it the text is treated as damaged.
enum { kSatMaxRecordIndex = 1 << 20 };
// Largest table size taken from the header's record count.
enum { kSatInitialTableLimit = 1 << 16 };
// Deepest nesting of subtype blocks that is parsed; deeper blocks are skipped as text.
enum { kSatMaxSubtypeDepth = 48 };

// Common base of the data of subtype blocks (spline surfaces, intersection curves).
class satSubtype {
 public:
  virtual ~satSubtype();
  virtual const char* typeName() const = 0;
  virtual std::ostream& print(std::ostream& os) const = 0;
};

class satRefManager {
 public:
  explicit satRefManager(int capacity);
  ~satRefManager();
  satRefManager(const satRefManager&) = delete;
  satRefManager& operator=(const satRefManager&) = delete;

  int reserve();
  void set(int k, satSubtype* o);
  satSubtype* get(int k) const;
  int count() const { return mCount; }
  int capacity() const { return static_cast<int>(mList.size()); }

 private:
  std::vector<satSubtype*> mList;
  int mCount = 0;
};

class satParser {
 public:
  enum { kStreamBad = 0, kBadVersion = 1, kHeaderFailed = 2, kNoBody = 3, kSuccess = 4 };

  explicit satParser(std::streambuf* buffer);
  ~satParser();
  satParser(const satParser&) = delete;
  satParser& operator=(const satParser&) = delete;

  int parse();
  acis_Body* firstBody();
  acis_Body* nextBody();

  // Token services of the entity readers.
  bool readToken(char& tag, int& value, const char*& word);
  bool readInt(int& v);
  bool readDouble(double& v);
  bool readDoubles(double* v, int n);
  bool readChars(const char*& text, int n);
  bool readCountedString(const char*& text);
  // A word (readChars with n = 0).
  bool readWord(const char*& text) { return readChars(text, 0); }

  // False once the stream has failed or ended.
  bool good() const { return !mIn->fail(); }
  acis_Entity* entityAt(int index) const;
  void addPointerFixup(int index, acis_Entity* object, int selector);
  satSubtype* parseSubtype();
  acis_Curve* restoreCurve();
  void skipCurve();
  void restoreSurface();
  void skipPointList();
  void skipLaw();
  void skipPcurve();
  bool skipToEndOfEntity();
  bool syntaxError(const char* message);

  // Takes ownership of an object built outside the entity table (embedded data).
  template <class T>
  T* own(T* e) {
    if (e) mOwned.emplace_back(e);
    return e;
  }

  bool force = false;
  bool skipAll = false;
  int version = 0;
  int historyFlag = 0;
  int recordCount = 0;
  int recordIndex = 0;
  int bodiesRead = 0;
  int recordsSeen = 0, recordsAccepted = 0, recordsSkipped = 0, recordsInError = 0;
  bool terminatorConsumed = false;

  const satRefManager& refManager() const { return *mRefs; }
  // Number of objects the parser owns: the bound of every walk over a chain of records.
  int objectCount() const { return static_cast<int>(mOwned.size()); }
  int tableCapacity() const { return static_cast<int>(mTable.size()); }

 private:
  struct Fixup {
    acis_Entity* object;
    int selector;
  };

  int readHeader();
  bool readEntity();
  void resolveReferences();
  void growEntityTable(int n);
  bool growForIndex(int i);
  bool skipSubtypeBlock();
  bool readTopologicalEntity(const char* name);
  bool readGeometricEntity(const char* name);
  bool readAttribute(const char* name);
  void install(acis_Entity* e);
  int nextNonSpace();

  std::unique_ptr<std::istream> mIn;
  std::vector<acis_Entity*> mTable;
  std::vector<std::vector<Fixup>> mFixups;
  std::vector<std::unique_ptr<acis_Entity>> mOwned;
  std::vector<acis_Body*> mBodies;  // reading order; walked from the back
  int mBodyCursor = -1;
  std::unique_ptr<satRefManager> mRefs;
  int mSubtypeDepth = 0;
};

// Chain walks stop after this many steps (set from the parser's object count after a parse).
extern int gSatChainLimit;
