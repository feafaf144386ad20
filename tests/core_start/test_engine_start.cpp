/*
 * These tests start and stop the engine and check what it holds afterwards, and which code each
 * failed step reports. The fixture writes a valid data file, and tests of bad input alter a copy
 * of it and start the engine on that. A failed start must leave gEngine null, so that a later
 * start can succeed. Because a running engine makes engStart succeed at once without using its
 * path, a test has to stop the engine before it tries another file. The host's failure switches
 * and the default hook outlive an engine, so TearDown resets them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/codepage.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/core/initdata.h"
#include "engine/text/font.h"
#include "tests/core_start/datafile_builder.h"

namespace {

// The hook is a plain function with no context argument, so its calls are recorded in globals.
// Tests clear them before they count.
int gOutOfMemoryCalls = 0;
int gOutOfMemoryArgument = 0;
void countOutOfMemory(int code) {
  ++gOutOfMemoryCalls;
  gOutOfMemoryArgument = code;
}

class EngineStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // An engine left running by an earlier test would make each start in this one succeed without
    // reading its file.
    ASSERT_EQ(gEngine, nullptr);
    good = tmp.file("vexinit.dat");
    TestDataFile::standard().write(good);
  }
  void TearDown() override {
    engStop();
    // A value of -1 turns allocation failures off. Left armed, the countdown would strike in
    // whichever test runs next.
    hostTestFailAllocAfter(-1);
    hostTestSetInitResult(1);
    engSetDefaultOutOfMemoryHook(nullptr);
  }
  // Writes the file, starts the engine on it and folds the outcome into one number: 0 for success,
  // otherwise the error code. After a 0 the engine is still running, and the caller must stop it
  // before calling again.
  int16_t startOn(const TestDataFile& f) {
    std::string path = tmp.file("test.dat");
    f.write(path);
    // Starts at -1 so that the check for 0 proves that a successful start writes the code.
    int16_t code = -1;
    int16_t ok = engStart(path.c_str(), &code);
    if (ok) {
      EXPECT_EQ(code, 0);
    }
    return ok ? 0 : code;
  }
  TempFolder tmp;
  std::string good;
};

}  // namespace

TEST_F(EngineStart, StartsAndSetsTheStartValues) {
  int16_t code = -1;
  ASSERT_EQ(engStart(good.c_str(), &code), 1);
  EXPECT_EQ(code, 0);
  ASSERT_NE(gEngine, nullptr);
  EXPECT_EQ(gEngine->errorCode, 0);
  EXPECT_EQ(gEngine->fontFileFinder, &engDefaultFileFinder);
  EXPECT_EQ(gEngine->outOfMemoryHook, nullptr);
  EXPECT_EQ(gEngine->trueTypeResolver, nullptr);
  EXPECT_EQ(gEngine->loadProgressHook, nullptr);
  EXPECT_TRUE(dbHandleIsNull(gEngine->nullHandle));
  // The first handle is the number 1: one significant byte, stored last.
  EXPECT_EQ(dbHandleLength(gEngine->firstHandle), 1);
  EXPECT_EQ(gEngine->firstHandle.b[7], 1);
  EXPECT_EQ(gEngine->readerOptions[0], 0);
  EXPECT_EQ(gEngine->readerOptions[3], 1);
  EXPECT_EQ(gEngine->dwgReaderOption, 1);
  EXPECT_EQ(gEngine->xdataStringMode, 0);
  EXPECT_DOUBLE_EQ(gEngine->pfbHeightFactor, 0.5);
  EXPECT_EQ(gEngine->permissiveLoad, 0);
  EXPECT_EQ(gEngine->drawingCodePage, 0);
  EXPECT_NE(gEngine->readBuffer128a, nullptr);
  EXPECT_NE(gEngine->readBuffer128b, nullptr);
  EXPECT_NE(gEngine->readBuffer32a, nullptr);
  EXPECT_NE(gEngine->readBuffer32b, nullptr);
  EXPECT_NE(gEngine->builtinSimplex, nullptr);
  EXPECT_NE(gEngine->builtinGdt, nullptr);
  EXPECT_STREQ(gEngine->dataFilePath, good.c_str());
  engStop();
  EXPECT_EQ(gEngine, nullptr);
  engStop();  // a second stop does nothing
}

TEST_F(EngineStart, StartingTwiceKeepsTheFirstState) {
  int16_t code = -1;
  ASSERT_EQ(engStart(good.c_str(), &code), 1);
  EngineState* first = gEngine;
  // The path is not looked at while an engine is running, so even a missing file gives success and
  // code 0.
  EXPECT_EQ(engStart(tmp.file("missing.dat").c_str(), &code), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(gEngine, first);
}

TEST_F(EngineStart, MissingFileGives182AndARetryWithAGoodPathSucceeds) {
  int16_t code = 0;
  EXPECT_EQ(engStart(tmp.file("missing.dat").c_str(), &code), 0);
  EXPECT_EQ(code, 182);
  EXPECT_EQ(gEngine, nullptr);
  // The failed start left nothing behind that blocks this one.
  EXPECT_EQ(engStart(good.c_str(), &code), 1);
  EXPECT_EQ(code, 0);
}

TEST_F(EngineStart, SignatureMustEndWithCapitalH) {
  TestDataFile f = TestDataFile::standard();
  // Only the last character decides: a lower-case h is refused, while AH and even a lone H are
  // accepted.
  f.signature = "VEXINIT TEST h";
  EXPECT_EQ(startOn(f), 183);
  EXPECT_EQ(gEngine, nullptr);
  f.signature = "AH";
  EXPECT_EQ(startOn(f), 0);
  // Without this stop the next start would return success before it read the empty signature.
  engStop();
  f.signature = "";
  EXPECT_EQ(startOn(f), 183);
  f.signature = "H";
  EXPECT_EQ(startOn(f), 0);
}

TEST_F(EngineStart, TruncatedFilesAreRefusedWith183) {
  TestDataFile f = TestDataFile::standard();
  // The offset where the fixed part of the file ends; a file cut one byte before it must be
  // refused.
  size_t fixedEnd = f.tablesStart();
  // The signature is followed by one terminating byte, so a cut at signature.size() loses just
  // that byte.
  size_t sigEnd = f.signature.size() + 1;
  for (size_t cut : {size_t{1}, f.signature.size(), sigEnd, sigEnd + 3, sigEnd + 152, sigEnd + 152 + 5,
                     sigEnd + 752 + 100, fixedEnd - 1}) {
    f.truncateTo = cut;
    EXPECT_EQ(startOn(f), 183) << "cut at " << cut;
    EXPECT_EQ(gEngine, nullptr);
  }
}

TEST_F(EngineStart, OffsetsOutsideTheFileAreRefusedWith183) {
  TestDataFile f = TestDataFile::standard();
  size_t length = f.bytes().size();
  // A table head takes 258 bytes. At length - 257 only 257 are left, one too few, while at length
  // - 258 the head ends exactly at the end of the file.
  f.offsetOverride[5] = static_cast<int32_t>(length - 257);  // a table head would run past the end
  EXPECT_EQ(startOn(f), 183);
  f.offsetOverride[5] = static_cast<int32_t>(length - 258);  // the last place a head fits
  EXPECT_EQ(startOn(f), 0);
  engStop();
  // With the largest 32-bit offset, adding the size of the head in 32 bits would overflow, and the
  // check must still refuse it.
  f.offsetOverride[5] = 0x7fffffff;
  EXPECT_EQ(startOn(f), 183);
  // The offsets are put right again, so the refusal below can only come from the bad entry.
  f.offsetOverride.clear();
  f.simplexBadEntry = 40;
  EXPECT_EQ(startOn(f), 183);
}

TEST_F(EngineStart, APathTooLongToKeepIsRefused) {
  std::string longPath = tmp.path() + "/" + std::string(520, 'a');
  int16_t code = 0;
  EXPECT_EQ(engStart(longPath.c_str(), &code), 0);
  EXPECT_EQ(code, 182);
}

TEST_F(EngineStart, HostThatCannotStartGives284) {
  hostTestSetInitResult(0);
  int calls = hostTestInitCalls();
  int16_t code = 0;
  EXPECT_EQ(engStart(good.c_str(), &code), 0);
  EXPECT_EQ(code, 284);
  EXPECT_EQ(gEngine, nullptr);
  // The host is asked once, and a refused start sends no matching stop.
  EXPECT_EQ(hostTestInitCalls(), calls + 1);
  hostTestSetInitResult(1);
  EXPECT_EQ(engStart(good.c_str(), &code), 1);
}

TEST_F(EngineStart, StartAndStopEachTellTheHostOnce) {
  // The counter rises for starts and stops alike, so one full run adds two.
  int calls = hostTestInitCalls();
  int16_t code;
  ASSERT_EQ(engStart(good.c_str(), &code), 1);
  EXPECT_EQ(hostTestInitCalls(), calls + 1);
  engStop();
  EXPECT_EQ(hostTestInitCalls(), calls + 2);
}

// Every allocation of the start, failed in turn: the start gives the code of the step that
// failed, the out-of-memory hook hears 2 where the engine already exists, and nothing leaks
// (the sanitizer build checks that).
TEST_F(EngineStart, EachFailedAllocationGivesItsCode) {
  // The field allowed is the number of allocations that succeed before one fails, so {5, 182,
  // true} lets five through and fails the sixth. A new allocation in the start shifts the rows
  // after it.
  struct Step {
    int allowed;
    int16_t code;
    bool hook;
  } const steps[] = {
      {0, 284, false},                                                     // the record
      {1, 11, true},   {2, 12, true},   {3, 9, true},    {4, 10, true},    // reader buffers
      {5, 182, true},  {6, 182, true},  {7, 182, true},  {8, 182, true},   // shape tables
      {9, 293, true},  {10, 293, true}, {11, 293, true}, {12, 293, true},  // font records
  };
  // Set before the start, since the engine must already know the hook when its own buffers fail.
  // The first allocation is the engine record itself, so no hook is called there.
  engSetDefaultOutOfMemoryHook(countOutOfMemory);
  for (const Step& s : steps) {
    gOutOfMemoryCalls = 0;
    gOutOfMemoryArgument = 0;
    // Set again in each round, because the previous start used up its count.
    hostTestFailAllocAfter(s.allowed);
    int16_t code = 0;
    EXPECT_EQ(engStart(good.c_str(), &code), 0) << s.allowed;
    EXPECT_EQ(code, s.code) << s.allowed;
    EXPECT_EQ(gEngine, nullptr);
    EXPECT_EQ(gOutOfMemoryCalls, s.hook ? 1 : 0) << s.allowed;
    if (s.hook) {
      EXPECT_EQ(gOutOfMemoryArgument, 2);
    }
  }
  // The last failing row allows 12, so 13 allocations are exactly what a full start needs.
  hostTestFailAllocAfter(13);
  int16_t code = 0;
  EXPECT_EQ(engStart(good.c_str(), &code), 1);
  hostTestFailAllocAfter(-1);
}

TEST_F(EngineStart, HookSettersStoreTheirHooks) {
  int16_t code;
  ASSERT_EQ(engStart(good.c_str(), &code), 1);
  // Lambdas without captures convert to the plain function pointers the setters take. The return
  // values 7 and 3 show which function was stored; the progress hook returns nothing and is
  // compared by address instead.
  auto finder = [](char*, char*, void*) { return 7; };
  auto resolver = [](void*, void*) { return 3; };
  auto progress = [](int) {};
  engSetFontFileFinder(finder);
  engSetTrueTypeResolver(resolver);
  engSetLoadProgressCallback(progress);
  engSetEntityFreeHook(5);
  EXPECT_EQ(gEngine->fontFileFinder(nullptr, nullptr, nullptr), 7);
  EXPECT_EQ(gEngine->trueTypeResolver(nullptr, nullptr), 3);
  EXPECT_EQ(gEngine->loadProgressHook, static_cast<EngProgressHook>(progress));
  EXPECT_EQ(gEngine->entityFreeHook, 5);
}

TEST_F(EngineStart, NoMemoryReportStoresTheCodeAndCallsTheHook) {
  engSetDefaultOutOfMemoryHook(countOutOfMemory);
  int16_t code;
  ASSERT_EQ(engStart(good.c_str(), &code), 1);
  gOutOfMemoryCalls = 0;
  engReportNoMemory(210);
  EXPECT_EQ(gEngine->errorCode, 210);
  EXPECT_EQ(gOutOfMemoryCalls, 1);
  // The hook is always given 2, while the real code, 210 here, is kept in errorCode.
  EXPECT_EQ(gOutOfMemoryArgument, 2);
}

TEST_F(EngineStart, BuiltinFontsLieOverTheEngineShapeTables) {
  int16_t code;
  ASSERT_EQ(engStart(good.c_str(), &code), 1);
  const FontRecord* s = gEngine->builtinSimplex;
  const FontRecord* g = gEngine->builtinGdt;
  EXPECT_STREQ(s->path, "SIMPLEX.SHX");
  EXPECT_STREQ(g->path, "GDT.SHX");
  EXPECT_STREQ(s->requestName, "");
  EXPECT_EQ(s->kind, FONT_KIND_SHAPE_11);
  EXPECT_EQ(g->kind, FONT_KIND_GDT | FONT_KIND_SHAPE_11);
  for (const FontRecord* f : {s, g}) {
    EXPECT_EQ(f->above, 21);
    EXPECT_EQ(f->below, 6);
    EXPECT_EQ(f->modes, 2);
    EXPECT_EQ(f->firstCode, 0);
    EXPECT_EQ(f->lastCode, 258);
    EXPECT_EQ(f->pageCount, 1);
    EXPECT_EQ(f->pages[0].fileOffset, 0);
    EXPECT_EQ(f->next, nullptr);
    EXPECT_EQ(f->trueTypeRequest.styleKey, -1);
  }
  EXPECT_EQ(s->shapeCount, 100);
  EXPECT_EQ(s->shapeIndexCount, 100);
  EXPECT_EQ(g->shapeCount, 103);
  // The pointers themselves are compared: the built-in fonts borrow the engine's tables and hold
  // no copies.
  EXPECT_EQ(s->shapeIndex, gEngine->simplexIndex);
  EXPECT_EQ(g->shapeIndex, gEngine->gdtIndex);
  EXPECT_EQ(s->pages[0].data, gEngine->simplexData);
  EXPECT_EQ(g->pages[0].data, gEngine->gdtData);
  EXPECT_EQ(s->pages[0].bytesRead, 4998);
  EXPECT_EQ(g->pages[0].bytesRead, 4832);

  // The index as written: ascending numbers, offsets into the data where each shape starts.
  std::vector<uint16_t> numbers = testSimplexNumbers();
  ASSERT_EQ(numbers.size(), 100u);
  // The test data gives each shape three bytes, so shape 10 starts at offset 30. The second byte
  // of a shape is the low byte of its number with the lowest bit set, so 66 is stored as 67, which
  // ties the data to the right index entry.
  for (size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_EQ(s->shapeIndex[i].number, numbers[i]);
    EXPECT_EQ(s->shapeIndex[i].offset, static_cast<int32_t>(3 * i));
    EXPECT_EQ(s->pages[0].data[s->shapeIndex[i].offset + 1], static_cast<uint8_t>(numbers[i] | 1));
  }
  // The last of the 103 entries carries the number 258, the same as lastCode.
  EXPECT_EQ(g->shapeIndex[102].number, 258);
}

TEST_F(EngineStart, ReadIntAndShortAreLittleEndianAndZeroAtTheEnd) {
  tmp.writeFile("n.bin", std::string("\x78\x56\x34\x12\xfe\xff\x01", 7));
  HostFile f = hostFopenRead(tmp.file("n.bin").c_str());
  ASSERT_NE(f, nullptr);
  // The bytes 78 56 34 12 give 0x12345678. The next pair, FE FF, is read without a sign, as 65534
  // rather than -2.
  EXPECT_EQ(initReadInt(f), 0x12345678);
  EXPECT_EQ(initReadShort(f), 0xfffe);
  EXPECT_EQ(initReadShort(f), 0);  // one byte left: not a whole value
  hostFclose(f);
}
