// SAT reader: header, record numbering, subtype numbering, pointer fix-ups, attributes, damage.
#include <gtest/gtest.h>

#include <string>

#include "tests/solids_sat/sat_fixture.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Each string follows its length: 7 for fixture, 3 for 4.0, 4 for none. The last line holds the
// three doubles that end the header. The tests append records directly to this text, so the final
// newline has to stay or 1e-10 would run into the first word of a record.
const char* kHeader400 = "400 0 1 0\n7 fixture 3 4.0 4 none\n1 1e-06 1e-10\n";
// All four pointers are -1, which reads as null. The record states no index, so each copy appended
// to a text takes the number after the record before it, starting from 0.
const char* kBody = "body $-1 $-1 $-1 $-1 #\n";

// A bilinear patch over the unit square as exactsur data of a version-400 text.
const char* kExactsur =
    "exactsur nubs 1 1 open open none none 2 2 0 1 1 1 0 1 1 1 "
    "0 0 0 1 0 0 0 1 0 1 1 0 }";

// One malformed text and what parse() must make of it. The stderr text is compared whole, so an
// empty string demands silence.
struct ParseCase {
  const char* name;
  std::string text;
  int result;
  const char* stderrText;
};

}  // namespace

// Damage inside a record is reported on stderr but does not fail the parse: once a body has been
// read the result is kSuccess. The sequence number in a message is that of the damaged record, so
// "bad tag" reports 1 because the body before it took 0. Failures of the header or version, and
// texts without a body, are told by the result alone.
TEST(SatParser, ResultsAndMessagesOfMalformedTexts) {
  const std::string h = kHeader400;
  const ParseCase cases[] = {
      {"empty stream", "", satParser::kHeaderFailed, ""},
      {"version 700", "700 0 1 0\n" + std::string(kBody), satParser::kBadVersion, ""},
      {"version 102", "102 0 1 0\n" + std::string(kBody), satParser::kBadVersion, ""},
      {"header cut in the strings", "400 0 1 0\n7 fix", satParser::kHeaderFailed, ""},
      {"header without doubles", "400 0 1 0\n1 a 1 b 1 c\nbody", satParser::kHeaderFailed, ""},
      {"version 106 has no strings", "106 0 1 0\n" + std::string(kBody), satParser::kSuccess, ""},
      {"no body",
       h + "face $-1 $-1 $-1 $-1 $-1 $1 forward single #\nplane-surface $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I #\n",
       satParser::kNoBody, ""},
      {"missing terminator", h + "body $-1 $-1 $-1 $-1 junk more #\n", satParser::kSuccess,
       "*** ERROR: Syntax error at sequence number 0: Expected '#'\n"},
      {"bad tag", h + std::string(kBody) + "$4 lump $-1 #\n", satParser::kSuccess,
       "*** ERROR: Syntax error at sequence number 1: Bad tag\n"},
      {"end of text in a skipped record", h + std::string(kBody) + "mystery-record 1 2 3", satParser::kSuccess,
       "*** ERROR: Unexpected EOF in satParser::skipToEndOfEntity\n"},
      {"end marker stops the parse", h + "End-of-ACIS-data\n" + kBody, satParser::kNoBody, ""},
      {"history marker stops the parse", h + "Begin-of-ACIS-History-Data\n" + kBody, satParser::kNoBody, ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    SatText t(c.text);
    // gtest allows one stderr capture at a time, so the capture opened here is closed again within
    // the same pass, before the next case starts its own.
    CaptureStderr();
    int r = t.parse();
    EXPECT_EQ(GetCapturedStderr(), c.stderrText);
    EXPECT_EQ(r, c.result);
  }
}

// The fixture's parser is replaced by one on a null stream buffer, so parse() has nothing to read
// and must stop with kStreamBad before it looks at a header.
TEST(SatParser, StreamInBadStateGivesZero) {
  SatText t("400 0 1 0\n");
  t.parser.reset(new satParser(nullptr));
  EXPECT_EQ(t.parse(), satParser::kStreamBad);
}

TEST(SatParser, ForcedVersionWarns) {
  SatText t("700 0 1 0\n1 a 1 b 0 1 2 3\n" + std::string(kBody));
  // Must be set before parse(). The same version without it ends in kBadVersion, as the table of
  // malformed texts shows; with it the reader goes on after a warning.
  t.parser->force = true;
  CaptureStderr();
  EXPECT_EQ(t.parse(), satParser::kSuccess);
  EXPECT_EQ(GetCapturedStderr(), "+++ Warning: Forcing a parse of unsupported version: 700\n");
}

TEST(SatParser, CountedStringsOfTheHeaderAreReadWhole) {
  // The 7-character string holds a blank; a count of 0 is an empty string, wherever it stands
  // (the last string of the header is followed by the resolutions).
  for (const char* strings : {"7 fix tur 0 4 none", "7 fix tur 4 none 0", "0 0 0"}) {
    SCOPED_TRACE(strings);
    // In the second text the last count is 0 and 25.4 comes next, so it has to be read as the
    // first double and not as string text.
    SatText t("400 0 1 0\n" + std::string(strings) + "\n25.4 1e-06 1e-10\n" + std::string(kBody));
    EXPECT_EQ(t.parse(), satParser::kSuccess);
    // A body at index 0 shows that the header took exactly its own tokens, since the first record
    // starts right where the header ends.
    EXPECT_NE(t.at<acis_Body>(0), nullptr);
  }
}

// Only the first record states an index: -5 makes it 5, and the next three take 6, 7 and 8.
// Pointers use the same numbers, so a skipped record that gave up its number would shift the
// records after it and break their links.
TEST(SatParser, RecordsWithoutIndexFollowThePreviousOne) {
  SatText t(std::string(kHeader400) +
            "-5 body $-1 $-1 $-1 $-1 #\nlump $-1 $-1 $-1 $5 #\nunknown-thing 1 2 #\nshell $-1 $-1 $-1 $-1 $-1 $6 #\n");
  ASSERT_EQ(t.parse(), satParser::kSuccess);
  EXPECT_NE(t.at<acis_Body>(5), nullptr);
  acis_Lump* lump = t.at<acis_Lump>(6);
  ASSERT_NE(lump, nullptr);
  EXPECT_EQ(lump->mBody, t.at<acis_Body>(5));
  EXPECT_EQ(t.parser->entityAt(7), nullptr);  // skipped, but it kept its number
  acis_Shell* shell = t.at<acis_Shell>(8);
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->mLump, lump);
}

TEST(SatParser, SubtypeNumbersSurviveSkippedRecords) {
  // The skipped record defines subtype 0; the spline surface refers to it.
  SatText t(std::string(kHeader400) + kBody + "mystery-thing $-1 { " + kExactsur + " #\n" +
            "spline-surface $-1 forward { ref 0 } I I I I #\n");
  ASSERT_EQ(t.parse(), satParser::kSuccess);
  // Only the definition takes a number; the later "ref 0" looks one up and adds none.
  EXPECT_EQ(t.parser->refManager().count(), 1);
  acis_Spline* s = t.at<acis_Spline>(2);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->mData, nullptr);
  ASSERT_NE(s->getNURBSSurface(), nullptr);
  aPoint p;
  // On this patch the point at (u, v) has x = u and y = v. Unequal parameters are used so that
  // swapped directions would show up.
  ASSERT_TRUE(s->getPointAt(0.5, 0.25, p));
  EXPECT_NEAR(p.x, 0.5, 1e-6);
  EXPECT_NEAR(p.y, 0.25, 1e-6);
}

TEST(SatParser, UnknownSubtypesTakeNumbersButABlockRightAfterABlockDoesNot) {
  SatText t(std::string(kHeader400) + kBody + "mystery $-1 { foo 1 2 } { bar } #\n" + "other $-1 { baz } #\n" +
            "spline-surface $-1 forward { " + kExactsur + " I I I I #\n" +
            "spline-surface $-1 forward { ref 2 } I I I I #\n");
  ASSERT_EQ(t.parse(), satParser::kSuccess);
  // foo = 0, baz = 1, exactsur = 2; bar directly follows foo's block and is not numbered.
  EXPECT_EQ(t.parser->refManager().count(), 3);
  acis_Spline* a = t.at<acis_Spline>(3);
  acis_Spline* b = t.at<acis_Spline>(4);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->mData, nullptr);
  // A ref shares the data of the definition instead of copying it, so both surfaces hold the same
  // pointer.
  EXPECT_EQ(a->mData, b->mData);
}

TEST(SatParser, ReferenceManagerGrowsByHalf) {
  satRefManager m(100);
  // Numbers 0 to 99 fill the table without growth. The next reserve() returns 100 and enlarges the
  // table by half, 100 + 50 = 150.
  for (int i = 0; i < 100; i++) m.reserve();
  EXPECT_EQ(m.capacity(), 100);
  EXPECT_EQ(m.reserve(), 100);
  EXPECT_EQ(m.capacity(), 150);
  // Number 100 is reserved but nothing has been stored under it yet, which also reads as null.
  EXPECT_EQ(m.get(100), nullptr);
  EXPECT_EQ(m.get(101), nullptr);  // not yet reserved
  // A requested size below the minimum is raised to 20.
  satRefManager small(3);
  EXPECT_EQ(small.capacity(), 20);
}

// The records state their indexes 0, 1 and 2. A pointer whose target does not turn up, such as $7,
// leaves its field null and neither fails the parse nor disturbs the other fields.
TEST(SatParser, PointerFixupsResolveForwardAndLeaveMissingTargetsNull) {
  SatText t(std::string(kHeader400) +
            "-0 body $-1 $1 $-1 $-1 #\n"
            "-1 lump $-1 $-1 $7 $0 #\n"
            "-2 lump $-1 word $-1 $0 #\n");
  ASSERT_EQ(t.parse(), satParser::kSuccess);
  acis_Body* body = t.at<acis_Body>(0);
  acis_Lump* lump = t.at<acis_Lump>(1);
  acis_Lump* lump2 = t.at<acis_Lump>(2);
  ASSERT_TRUE(body && lump && lump2);
  EXPECT_EQ(body->lump(), lump);      // forward, set during resolution
  EXPECT_EQ(body->mAttrib, nullptr);  // -1
  EXPECT_EQ(body->mWire, nullptr);
  EXPECT_EQ(lump->mBody, body);      // backward, set at once
  EXPECT_EQ(lump->mShell, nullptr);  // record 7 never comes
  EXPECT_EQ(lump2->mNext, nullptr);  // a word in a pointer field
  EXPECT_EQ(lump2->mBody, body);     // the next field is still read
}

TEST(SatParser, FixupsOfOneIndexAreSetMostRecentFirst) {
  // Two pending fields of one selector: the earlier registration is applied last and wins.
  struct Probe : acis_Entity {
    // The probe is not read from the text; it only notes the targets handed to it.
    void readData(satParser&) override {}
    void setPointerField(int, acis_Entity* t) override { order.push_back(t); }
    std::vector<acis_Entity*> order;
  };
  SatText t(std::string(kHeader400) + kBody);
  // The parser is given the probe's address, so the probe has to stay alive until parse() has
  // resolved the fix-ups.
  Probe probe;
  // Registered before any record exists, so the target is pending until record 0 has been read.
  // The next call registers index -1, which means null and leads to no setPointerField() call.
  t.parser->addPointerFixup(0, &probe, 100);
  t.parser->addPointerFixup(-1, &probe, 101);
  ASSERT_EQ(t.parse(), satParser::kSuccess);
  // Of the two registrations only the one for record 0 arrives. The assertion also guards the
  // element access that follows.
  ASSERT_EQ(probe.order.size(), 1u);
  EXPECT_EQ(probe.order[0], t.parser->entityAt(0));
}

TEST(SatParser, BodiesComeBackInReverseReadingOrder) {
  SatText t(std::string(kHeader400) + kBody + kBody + kBody);
  ASSERT_EQ(t.parse(), satParser::kSuccess);
  // firstBody() starts the walk and nextBody() moves it on by one each time, so these calls depend
  // on their order. After the oldest body the walk gives null.
  EXPECT_EQ(t.parser->firstBody(), t.at<acis_Body>(2));
  EXPECT_EQ(t.parser->nextBody(), t.at<acis_Body>(1));
  EXPECT_EQ(t.parser->nextBody(), t.at<acis_Body>(0));
  EXPECT_EQ(t.parser->nextBody(), nullptr);
}

// Attributes 1 to 5 form a chain through their next and previous fields, and each one ends in a
// different kind of data. The last has a kind the reader does not know, and its owner is a record
// that comes later.
TEST(SatParser, AttributeColours) {
  SatText t(std::string(kHeader400) +
            "-0 body $1 $-1 $-1 $-1 #\n"
            "-1 color-adesk-attrib $-1 $2 $-1 $0 -5 #\n"
            "-2 color-adesk-attrib $-1 $3 $1 $0 257 #\n"
            "-3 colour-tsl-attrib $-1 $4 $2 $0 7 #\n"
            "-4 rgb_color-st-attrib $-1 $5 $3 $0 0.5 0.25 2 #\n"
            "-5 name_attrib-gen-attrib $-1 $-1 $4 $6 some 12 data { exactsur nullbs } more #\n"
            "-6 point $-1 1 2 3 #\n");
  ASSERT_EQ(t.parse(), satParser::kSuccess);
  auto* a1 = t.at<acis_IndexColorAttrib>(1);
  auto* a2 = t.at<acis_IndexColorAttrib>(2);
  auto* a3 = t.at<acis_TslColourAttrib>(3);
  auto* a4 = t.at<acis_RgbColorAttrib>(4);
  auto* a5 = t.at<acis_Attrib>(5);
  ASSERT_TRUE(a1 && a2 && a3 && a4 && a5);
  // A negative colour index is read as 0, here -5.
  EXPECT_EQ(a1->mIndex, 0);
  EXPECT_DOUBLE_EQ(a1->color()[0], 0);
  // An index above 255 is stored as it stands; 257 gives pure red.
  EXPECT_EQ(a2->mIndex, 257);
  EXPECT_DOUBLE_EQ(a2->color()[0], 1);
  EXPECT_DOUBLE_EQ(a2->color()[1], 0);
  EXPECT_DOUBLE_EQ(a2->color()[2], 0);
  for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(a3->color()[i], 1);
  EXPECT_DOUBLE_EQ(a4->color()[0], 0.5);
  EXPECT_DOUBLE_EQ(a4->color()[1], 0.25);
  // The components are not clamped to 1, so the 2 in the text comes back as 2.
  EXPECT_DOUBLE_EQ(a4->color()[2], 2);
  // An attribute of unknown kind still becomes an object with its next, previous and owner fields
  // set; only its own data is skipped. Without that the chain would break at this record.
  EXPECT_STREQ(a5->typeName(), "IGNORED-attrib");
  EXPECT_EQ(a5->mOwner, t.parser->entityAt(6));
  EXPECT_EQ(a5->mPrevious, a4);
  EXPECT_EQ(t.parser->refManager().count(), 1);  // the skipped data's block was numbered
  // The chain from the body reaches every attribute in order.
  acis_Entity* e = t.at<acis_Body>(0)->mAttrib;
  int n = 0;
  // The limit of 10 ends the walk if wrong links ever form a ring, so the test fails instead of
  // hanging.
  while (e && n < 10) {
    // The links are typed as plain entities. The cast holds because each target in this chain is
    // an attribute record.
    e = static_cast<acis_AttribBase*>(e)->mNext;
    n++;
  }
  EXPECT_EQ(n, 5);
  // ACI 8 divided by 255.
  EXPECT_DOUBLE_EQ(attribColorTable(8)[0], 0x98 * 0.00392156862745098);
}

TEST(SatParser, PointRecordWidensThePointBox) {
  SatText t(std::string(kHeader400) + kBody + "point $-1 1 2 3 #\n");
  ASSERT_EQ(t.parse(), satParser::kSuccess);
  acis_Point* p = t.at<acis_Point>(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mAttrib, nullptr);
  EXPECT_DOUBLE_EQ(p->getPoint().z, 3);
  // The box is a global. Its minimum and maximum must both equal the one point read, so it has to
  // start out empty; points left from another text would widen it.
  EXPECT_TRUE(acisPointBox.valid);
  EXPECT_DOUBLE_EQ(acisPointBox.box.xmin, 1);
  EXPECT_DOUBLE_EQ(acisPointBox.box.xmax, 1);
  EXPECT_DOUBLE_EQ(acisPointBox.box.zmin, 3);
  EXPECT_DOUBLE_EQ(acisPointBox.box.zmax, 3);
}

// Reading sets the global tolerance to 0.007 whatever it was before, and the value is still in
// force after parse() returns.
TEST(SatParser, CoincidenceToleranceIsSetForReading) {
  setCoincTol(0.5);
  SatText t(std::string(kHeader400) + kBody);
  t.parse();
  EXPECT_DOUBLE_EQ(coincTol, 0.007);
  // Later tests get the usual value even when the expectation above has failed.
  setCoincTol(0.007);
}

// Each text breaks the format in its own way: negative or huge indexes and counts, unbalanced
// braces, bad knots, or an end in mid-record. Which code or message comes out is left open. What
// counts is that parse() returns one of its codes, 0 to 4, and keeps its table within bounds.
TEST(SatParser, HostileTextsAreRejectedWithoutHarm) {
  const std::string h = kHeader400;
  std::string deep = h + kBody + "x $-1 ";
  // Blocks opened 20000 deep and never closed would exhaust the stack of a reader that recursed
  // without a limit.
  for (int i = 0; i < 20000; i++) deep += "{ exactsur ";
  deep += "#\n";
  std::string longWord = h + kBody + std::string(5000, 'q') + " #\n" + "lump $-1 $-1 $-1 $0 #\n";
  const std::string cases[] = {
      h + "--3 body $-1 $-1 $-1 $-1 #\n" + kBody,
      h + "-2000000000 body $-1 $-1 $-1 $-1 #\n" + kBody,
      h + "body $-1 $2000000000 $-99999999999 $-1 #\n",
      "400 2000000000 1 0\n1 a 1 b 1 c 1 2 3\n" + std::string(kBody),
      "400 -5 1 0\n1 a 1 b 1 c 1 2 3\n" + std::string(kBody),
      h + "-1 body $-1 $-1 $-1 $-1 #\n-1 body $-1 $-1 $-1 $-1 #\n-1 lump $-1 $-1 $-1 $1 #\n",
      h + kBody + "x { } } } { { { #\n",
      h + kBody + "spline-surface $-1 x { exactsur nubs 1 1 a b c d 2000000000 2 0 1 #\n",
      h + kBody + "spline-surface $-1 x { exactsur nubs 99999 1 a b c d 2 2 0 1 1 1 0 1 1 1 } I I I I #\n",
      h + kBody + "spline-surface $-1 x { exactsur nubs 1 1 a b c d 2 2 1 1 0 1 0 1 1 1 } I I I I #\n",
      h + kBody + "spline-surface $-1 x { exactsur nubs 1 1 a b c d 2 2 0 0 1 1 0 1 1 1 } I I I I #\n",
      h + kBody + "intcurve-curve $-1 forward { exactcur nurbs 3 open 2 0 4 1 4 1 2 3 } I I #\n",
      h + kBody +
          "intcurve-curve $-1 forward { surfintcur nubs 1 open 2 0 1 1 1 0 0 0 1 1 1 0 spline x { rotsur intcurve "
          "forward { ref 9",
      h + kBody + "spline-surface $-1 x { skinsur a b c 2000000000 1 #\n",
      h + kBody + "pcurve $-1 0 x { exppc nubs 1 open 2 0 1 1 1 0 0 1 1 0 null_surface } 1 2 #\n",
      h + kBody + "cone-surface $-1 0 0 0 0 0 1 1 0 0 1 0 1 2 forward I I #\n",
      deep,
      longWord,
      h + kBody + "body $-1 $-1",
      std::string("400 0 1 0\n2000000000 x"),
  };
  int i = 0;
  for (const std::string& text : cases) {
    // The trace shows the position of the text in the array, counted from 0, since these cases
    // have no names.
    SCOPED_TRACE(i++);
    SatText t(text);
    CaptureStderr();
    int r = t.parse();
    // The messages are captured only to keep them out of the test log.
    GetCapturedStderr();
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 4);
    // Indexes 0 to the maximum need one slot more than the maximum. An index such as 2000000000
    // must not make the table grow to fit it.
    EXPECT_LE(t.parser->tableCapacity(), kSatMaxRecordIndex + 1);
  }
}

TEST(SatParser, NegativeAndDuplicateIndexes) {
  // The first minus is the index tag and the second belongs to the number, giving -3, which is
  // refused. The bad record still uses up number 0, so the body after it is found at 1.
  SatText neg(std::string(kHeader400) + "--3 lump $-1 $-1 $-1 $-1 #\n" + kBody);
  CaptureStderr();
  EXPECT_EQ(neg.parse(), satParser::kSuccess);
  EXPECT_EQ(GetCapturedStderr(), "*** ERROR: Syntax error at sequence number 0: Bad record index\n");
  EXPECT_EQ(neg.at<acis_Body>(1), neg.parser->firstBody());

  // A repeated index replaces the table entry; the earlier object stays alive for its referrers.
  SatText dup(std::string(kHeader400) +
              "-1 body $-1 $-1 $-1 $-1 #\n-2 lump $-1 $-1 $-1 $1 #\n-1 body $-1 $2 $-1 $-1 #\n");
  ASSERT_EQ(dup.parse(), satParser::kSuccess);
  acis_Lump* lump = dup.at<acis_Lump>(2);
  ASSERT_NE(lump, nullptr);
  ASSERT_NE(lump->mBody, nullptr);
  // The lump was read between the two bodies, so its backward pointer was set at once to the first
  // of them and is not moved when index 1 is taken over.
  EXPECT_NE(lump->mBody, dup.parser->entityAt(1));
  EXPECT_EQ(lump->mBody->mRecordIndex, 1);
  EXPECT_EQ(dup.parser->firstBody(), dup.at<acis_Body>(1));
  EXPECT_EQ(dup.at<acis_Body>(1)->lump(), lump);
}

TEST(SatParser, LongWordsAreTruncatedInTheTokenBuffer) {
  SatText t(std::string(kHeader400) + kBody);
  t.parse();
  std::stringbuf b(std::string(300, 'w') + " next ");
  satParser p(&b);
  const char* w;
  ASSERT_TRUE(p.readWord(w));
  // One byte of the buffer is kept for the terminating zero. The surplus letters are consumed and
  // dropped, as the next read gives "next" and not the rest of the long word.
  EXPECT_EQ(std::string(w), std::string(kSatTokenBufferSize - 1, 'w'));
  ASSERT_TRUE(p.readWord(w));
  EXPECT_STREQ(w, "next");
}

// A token is split into a tag and a value: '$' or '-' with an integer, or a blank with a word. As
// the minus becomes the tag, -7 comes back as a positive 7.
TEST(SatParser, TokenReading) {
  std::stringbuf b("  $12 -7 word\tlast");
  satParser p(&b);
  char tag;
  int v = 0;
  const char* w;
  ASSERT_TRUE(p.readToken(tag, v, w));
  EXPECT_EQ(tag, '$');
  EXPECT_EQ(v, 12);
  ASSERT_TRUE(p.readToken(tag, v, w));
  EXPECT_EQ(tag, '-');
  EXPECT_EQ(v, 7);
  ASSERT_TRUE(p.readToken(tag, v, w));
  EXPECT_EQ(tag, ' ');
  EXPECT_STREQ(w, "word");
  EXPECT_FALSE(p.readToken(tag, v, w));  // end of text inside a word
}

TEST(SatParser, CountedStringKeepsBlanks) {
  std::stringbuf b("9 ab cd ef  tail");
  satParser p(&b);
  const char* w;
  ASSERT_TRUE(p.readCountedString(w));
  // The count covers nine characters after the separating blank, including the first of the two
  // blanks before "tail".
  EXPECT_STREQ(w, "ab cd ef ");
}

TEST(SatParser, FaceFlagsAsWordsOrAsIntegers) {
  // Version 106 models (releases 13 and 14) give sense, sidedness and containment as integers;
  // later ones as words. Both read the same and say nothing on stderr.
  struct Case {
    const char* version;
    const char* flags;
    // Containment 2 stands for a face that gives none, as the single-sided ones do. The version
    // 104 case gives only a sense, and its sidedness reads as 0.
    int sense, sidedness, containment;
  } cases[] = {
      {"106 0 1 0\n", "0 0", 0, 0, 2},         {"106 0 1 0\n", "1 0", 1, 0, 2},
      {"106 0 1 0\n", "0 1 0", 0, 1, 0},       {"106 0 1 0\n", "1 1 1", 1, 1, 1},
      {kHeader400, "forward single", 0, 0, 2}, {kHeader400, "reversed double in", 1, 1, 1},
      {"104 0 1 0\n", "1", 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + c.flags);
    // A body follows the face so that a flag left unread, or one token too many taken, would show
    // in the next record.
    SatText t(std::string(c.version) + kBody + "face $-1 $-1 $-1 $-1 $-1 $-1 " + c.flags + " #\n" + kBody);
    CaptureStderr();
    EXPECT_EQ(t.parse(), satParser::kSuccess);
    EXPECT_EQ(GetCapturedStderr(), "");
    acis_Face* f = t.at<acis_Face>(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->mSense, c.sense);
    EXPECT_EQ(f->mSidedness, c.sidedness);
    EXPECT_EQ(f->mContainment, c.containment);
    EXPECT_NE(t.at<acis_Body>(2), nullptr);  // the record after the face is read as it should
  }
}

TEST(SatParser, Version106CurveRangesAsIntegers) {
  // Ends of a parameter range: 1 and a value (finite) or 0 (infinite), where later versions
  // write "F" and "I".
  for (const char* range : {"1 0 1 5", "F 0 F 5"}) {
    SCOPED_TRACE(range);
    // The first character of the range picks the version that writes it so. Both texts mean the
    // same, a finite low end of 0 and a finite high end of 5.
    SatText t(std::string(range[0] == '1' ? "106 0 1 0\n" : kHeader400) + kBody + "straight-curve $-1 0 0 0 1 0 0 " +
              range + " #\n" + kBody);
    CaptureStderr();
    EXPECT_EQ(t.parse(), satParser::kSuccess);
    EXPECT_EQ(GetCapturedStderr(), "");
    acis_Straight* c = t.at<acis_Straight>(1);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->mRange.mLowFinite);
    EXPECT_TRUE(c->mRange.mHighFinite);
    EXPECT_EQ(c->mRange.mHigh, 5);
    EXPECT_NE(t.at<acis_Body>(2), nullptr);
  }
}
