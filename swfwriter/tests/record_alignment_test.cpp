// Reading RECT, MATRIX and CXFORM records after a partly read byte: each
// record starts on the next whole byte, as the writer put it there.
#include <gtest/gtest.h>

#include <cstring>

#include "swfwriter/tags/swf.h"

namespace {

struct TagHolder {
  TAG *tag = InsertTag(nullptr, ST_DEFINESHAPE);
  ~TagHolder() { DeleteTag(nullptr, tag); }
};

// Byte 0 holds the bits 101 and padding; the record follows from byte 1 and
// a marker byte after it.
void WriteAfterBits(TAG *tag) { SetU8(tag, 0xA0); }

}  // namespace

TEST(TagRecordReads, RectMatrixAndCXFormStartOnAFreshByte) {
  const SRECT rect = {-300, 7, 11000, 8000};
  const MATRIX matrix = {32768, 12, -40, -13, 98304, 900};
  const CXFORM forms[] = {{200, -30, 128, 10, 300, -255, 256, 3}, {256, 0, 256, 7, 256, 0, 256, 0}};

  {
    TagHolder h;
    WriteAfterBits(h.tag);
    swf_SetRect(h.tag, &rect);
    SetU8(h.tag, 0x5A);
    EXPECT_EQ(GetBits(h.tag, 3), 5u);
    SRECT back;
    EXPECT_EQ(GetRect(h.tag, &back), 0);
    EXPECT_EQ(back.xmin, rect.xmin);
    EXPECT_EQ(back.xmax, rect.xmax);
    EXPECT_EQ(back.ymin, rect.ymin);
    EXPECT_EQ(back.ymax, rect.ymax);
    EXPECT_EQ(GetU8(h.tag), 0x5A);
  }
  {
    TagHolder h;
    WriteAfterBits(h.tag);
    SetMatrix(h.tag, &matrix);
    SetU8(h.tag, 0x5A);
    EXPECT_EQ(GetBits(h.tag, 3), 5u);
    MATRIX back;
    EXPECT_EQ(GetMatrix(h.tag, &back), 0);
    EXPECT_EQ(0, memcmp(&back, &matrix, sizeof matrix));
    EXPECT_EQ(GetU8(h.tag), 0x5A);
  }
  for (U8 alpha : {0, 1}) {
    for (CXFORM cx : forms) {
      TagHolder h;
      WriteAfterBits(h.tag);
      SetCXForm(h.tag, &cx, alpha);  // without alpha, cx gets a0 256 and a1 0
      SetU8(h.tag, 0x5A);
      EXPECT_EQ(GetBits(h.tag, 3), 5u);
      CXFORM back;
      EXPECT_EQ(GetCXForm(h.tag, &back, alpha), 0);
      EXPECT_EQ(0, memcmp(&back, &cx, sizeof cx)) << (int)alpha;
      EXPECT_EQ(GetU8(h.tag), 0x5A);
    }
  }
}
