// Text styles: the TrueType face and style key from a STYLE record's xdata.
#include <memory>

#include "engine/core/blob.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"
#include "engine/text/text_style.h"
#include "tests/text/text_fixture.h"

using namespace texttest;

namespace {

TEST_F(TextTest, StyleRecordGivesFaceAndKeyFromItsXdata) {
  auto r = std::make_unique<StyleRecord>();
  // The record starts as all zero bytes, so the fields this test does not set hold no stray values
  // when textStyleFromRecord reads it.
  std::memset(r.get(), 0, sizeof *r);
  std::strcpy(r->fontFile, "arial.ttf");
  r->generation = 2;
  r->flags = 4;
  r->widthFactor = 0.8;
  r->xdata = blobCreate(256);
  ASSERT_NE(r->xdata, nullptr);
  BlobStream* w = blobOpenWrite(r->xdata);
  auto item = std::make_unique<XdataItem>();
  // Both names are written under code 1000, in this order. The check below expects the second one,
  // so the last string written is the face that counts.
  const char* faces[] = {"Old Face", "DejaVu Sans"};
  for (const char* f : faces) {
    std::memset(item.get(), 0, sizeof *item);
    item->code = 1000;
    std::strcpy(item->v.text, f);
    ASSERT_EQ(xdWriteItem(w, item.get()), 1);
  }
  // Clearing the item again keeps bytes of the last face name out of the integer item.
  std::memset(item.get(), 0, sizeof *item);
  item->code = 1071;
  item->v.i32 = 0x2000022;
  ASSERT_EQ(xdWriteItem(w, item.get()), 1);
  blobCloseWrite(w);

  TextStyleInfo info;
  char face[512];
  textStyleFromRecord(r.get(), &info, face);
  EXPECT_STREQ(info.faceName, "DejaVu Sans");
  EXPECT_EQ(info.styleKey, 0x2000022);
  EXPECT_STREQ(info.fontFile, "arial.ttf");
  EXPECT_EQ(info.genFlags, 2);
  EXPECT_EQ(info.styleFlags, 4);
  EXPECT_EQ(info.widthFactor, 0.8);
  blobDestroy(r->xdata);

  // The blob is already destroyed, so the pointer must go too. Without xdata the face comes back
  // empty and the key is -1.
  r->xdata = nullptr;
  textStyleFromRecord(r.get(), &info, face);
  EXPECT_STREQ(info.faceName, "");
  EXPECT_EQ(info.styleKey, -1);
}

TEST_F(TextTest, DrawingWithoutStylesHasNoShapeNames) {
  DbHandle h{};
  // Starts at 5 so that the 0 checked below proves the failed search wrote it.
  uint16_t n = 5;
  EXPECT_EQ(shxFindShapeInDrawing(db, "ANY", &h, &n), 0);
  EXPECT_EQ(n, 0);
}

}  // namespace
