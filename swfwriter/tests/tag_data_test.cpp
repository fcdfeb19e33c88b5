// Tag data I/O: bit packing, words, RECT/MATRIX/CXFORM/gradient records, the
// rectangle helpers and the memory functions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "swfwriter/tags/swf.h"
#include "swfwriter/tests/swf_test_util.h"
#include "testsupport/swf_reader.h"

using swf_test::Body;
using swf_test::DiagRecorder;

namespace {

// Owns one tag that belongs to no movie, hence the null arguments, and deletes it at the end of
// the scope even when an assertion returns early. The id matters only where a diagnostic prints
// it.
struct TagHolder {
  TAG *tag;
  explicit TagHolder(U16 id = 2) : tag(InsertTag(nullptr, id)) {}
  ~TagHolder() { DeleteTag(nullptr, tag); }
};

}  // namespace

// Bits fill each byte from the top: 101 and then 1 give 1011 0000, which is 0xB0. SetU8 leaves the
// four unused bits at zero and starts a new byte. Later, 101 followed by ten ones splits into 1011
// 1111 and 1111 1000, which is 0xBF 0xF8.
TEST(TagBits, PackWithoutGapsAndRestartOnByteWrites) {
  TagHolder h;
  SetBits(h.tag, 5, 3);
  SetBits(h.tag, 1, 1);
  EXPECT_EQ(Body(h.tag), (std::vector<uint8_t>{0xB0}));
  SetU8(h.tag, 7);
  EXPECT_EQ(Body(h.tag), (std::vector<uint8_t>{0xB0, 0x07}));
  // A field across a byte border continues in the next byte.
  SetBits(h.tag, 5, 3);
  SetBits(h.tag, 0x3FF, 10);
  EXPECT_EQ(Body(h.tag), (std::vector<uint8_t>{0xB0, 0x07, 0xBF, 0xF8}));
}

// The widths add up to 122 bits with no alignment between fields. The first 32-bit value starts at
// bit 53 and so touches five bytes, the worst case for the packing loop.
TEST(TagBits, RoundTripAcrossByteBordersWithSignExtension) {
  struct Field {
    S32 value;
    int nbits;
    bool is_signed;
  };
  const Field fields[] = {{3, 3, false},     {-1000, 12, true}, {-1, 1, true},   {1, 2, true},
                          {0x1FFFF, 17, false}, {-65536, 18, true}, {INT_MIN, 32, true}, {7, 5, false},
                          {INT_MAX, 32, true}};
  TagHolder h;
  for (const Field &f : fields) SetBits(h.tag, (U32)f.value, f.nbits);
  // Read back with the library and with the independent test reader.
  const auto body = Body(h.tag);
  lwtest::BitReader r(body);
  // Two readers are compared, because a mistake shared by SetBits and GetBits would cancel out in
  // a plain round trip.
  for (const Field &f : fields) {
    S32 got = f.is_signed ? GetSBits(h.tag, f.nbits) : (S32)GetBits(h.tag, f.nbits);
    S32 independent = f.is_signed ? r.sbits(f.nbits) : (S32)r.ubits(f.nbits);
    EXPECT_EQ(got, f.value) << f.nbits;
    EXPECT_EQ(independent, f.value) << f.nbits;
  }
  EXPECT_FALSE(r.overrun());
}

// A signed count includes the sign bit, so 1 needs two bits while -1 needs only one, and zero
// needs none. The second argument is a lower bound for the result, which lets callers chain calls
// to find the widest of several values.
TEST(TagBits, CountBitsExtremes) {
  struct Case {
    S32 v;
    int expected;
  };
  const Case signed_cases[] = {{0, 0},   {-1, 1},   {1, 2},      {-2, 2},      {2, 3},       {-3, 3},
                               {16383, 15}, {-16384, 15}, {16384, 16}, {INT_MAX, 32}, {INT_MIN, 32}};
  for (const Case &c : signed_cases) EXPECT_EQ(CountBits(c.v, 0), c.expected) << c.v;
  EXPECT_EQ(CountBits(1, 9), 9);
  // Nine signed bits reach down to -256 only, so -300 takes ten and overrides the minimum of 2.
  EXPECT_EQ(CountBits(-300, 2), 10);

  const std::pair<U32, int> unsigned_cases[] = {{0, 0}, {1, 1}, {2, 2}, {255, 8}, {256, 9}, {0xFFFFFFFFu, 32}};
  for (auto [v, expected] : unsigned_cases) EXPECT_EQ(CountUBits(v, 0), expected) << v;
  EXPECT_EQ(CountUBits(3, 5), 5);
}

// The buffer grows in steps of 128 bytes, and only when a byte no longer fits: 1 + 127 bytes fill
// the first step exactly, and one more byte takes it to 256. A null source still lengthens the
// body.
TEST(TagBytes, WordsStringsAndBufferGrowth) {
  TagHolder h;
  SetBlock(h.tag, nullptr, 1);
  EXPECT_EQ(h.tag->memsize, 128u);
  SetBlock(h.tag, nullptr, 127);
  EXPECT_EQ(h.tag->memsize, 128u);
  SetU8(h.tag, 1);  // the 129th byte
  EXPECT_EQ(h.tag->memsize, 256u);

  // Words are stored low byte first. A null string writes just its terminator and a null colour
  // writes three zero bytes, so the fields after them keep their places. RGBA starts with alpha in
  // memory, but alpha is written last.
  TagHolder w;
  SetU16(w.tag, 0x1234);
  SetU32(w.tag, 0xA1B2C3D4u);
  SetString(w.tag, "ab");
  SetString(w.tag, nullptr);
  RGBA c = {0x40, 1, 2, 3};
  SetRGB(w.tag, &c);
  SetRGBA(w.tag, &c);
  SetRGB(w.tag, nullptr);
  EXPECT_EQ(Body(w.tag), (std::vector<uint8_t>{0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 'a', 'b', 0, 0, 1, 2, 3, 1, 2, 3,
                                               0x40, 0, 0, 0}));
  EXPECT_EQ(GetU16(w.tag), 0x1234);
  EXPECT_EQ(GetU8(w.tag), 0xD4);
  RGBA back;
  // Position 10 is the first colour, behind 2 + 4 bytes of words, three bytes for "ab" and one for
  // the null string. That colour was stored without alpha, so GetRGB reports 255.
  SetTagPos(w.tag, 10);
  GetRGB(w.tag, &back);
  EXPECT_EQ(back.a, 255);
  GetRGBA(w.tag, &back);
  EXPECT_EQ(back.r, 1);
  EXPECT_EQ(back.a, 0x40);

  // Null tags refuse.
  EXPECT_EQ(SetU8(nullptr, 1), -1);
  EXPECT_EQ(SetU16(nullptr, 1), -1);
  EXPECT_EQ(SetU32(nullptr, 1), -1);
  EXPECT_EQ(SetRGB(nullptr, &c), -1);
}

// 40000 is 0x9C40, which does not fit a signed word, yet its low 16 bits are still written as 40
// 9C. The value -2 fits and adds no second warning.
TEST(TagBytes, S16OverflowWarnsAndKeepsLowBits) {
  DiagRecorder diag;
  TagHolder h;
  SetS16(h.tag, 40000);
  SetS16(h.tag, -2);
  EXPECT_EQ(Body(h.tag), (std::vector<uint8_t>{0x40, 0x9C, 0xFE, 0xFF}));
  EXPECT_EQ(diag.text(), "Warning: S16 overflow: 40000\n");
}

TEST(TagBytes, OutOfBoundsReadsReportAndStayReadable) {
  DiagRecorder diag;
  TagHolder h(26);
  SetU8(h.tag, 0xAB);
  // A word needs two bytes and the body has one, so the read returns 0 and leaves the position
  // where it was.
  EXPECT_EQ(GetU16(h.tag), 0);
  EXPECT_EQ(diag.text(), "GetU16() out of bounds: TagID = 26\n");
  EXPECT_EQ(GetU8(h.tag), 0xAB);  // the byte is still there
  diag.clear();
  EXPECT_EQ(GetU8(h.tag), 0);
  EXPECT_EQ(diag.text(), "GetU8() out of bounds: TagID = 26\n");

  // Bits: returns what was gathered, with a dump of the first bytes.
  SetTagPos(h.tag, 0);
  diag.clear();
  // Only 8 of the 12 bits exist. They come back unshifted as 0xAB, not moved up as if four zero
  // bits had followed.
  EXPECT_EQ(GetBits(h.tag, 12), 0xABu);
  EXPECT_EQ(diag.text(), "GetBits() out of bounds: TagID = 26, pos=1, len=1\n(0)ab \n");
  EXPECT_EQ(GetBlock(h.tag, nullptr, 5), 0);

  // A position past the end is refused; a valid one resets the bit cursor.
  diag.clear();
  SetTagPos(h.tag, 2);
  EXPECT_EQ(diag.text(), "SetTagPos(2) out of bounds: TagID = 26\n");
  // After a 4-bit read half a byte is still pending. Unless SetTagPos dropped it, the 8-bit read
  // below would start in the middle of the byte and not return 0xAB.
  SetTagPos(h.tag, 0);
  EXPECT_EQ(GetBits(h.tag, 4), 0xAu);
  SetTagPos(h.tag, 0);
  EXPECT_EQ(GetBits(h.tag, 8), 0xABu);
}

// The record is a 5-bit width followed by xmin, xmax, ymin and ymax, all in that width. This
// differs from the order in SRECT, which keeps both minimums first. A rectangle of zeros has width
// 0, so only the count is written, padded to one byte.
TEST(TagRecords, RectBitsAndRoundTrip) {
  {
    TagHolder h;
    SRECT zero = {0, 0, 0, 0};
    swf_SetRect(h.tag, &zero);
    EXPECT_EQ(Body(h.tag), (std::vector<uint8_t>{0x00}));
  }
  const SRECT rects[] = {{0, 0, 11000, 8000}, {-20, -1, 1, 20}, {-100000, 5, 7, 100000}, {1, 1, 1, 1}};
  for (const SRECT &r : rects) {
    TagHolder h;
    SetBits(h.tag, 1, 3);  // the record does not align first
    swf_SetRect(h.tag, &r);
    const auto body = Body(h.tag);
    lwtest::BitReader reader(body);
    reader.ubits(3);
    int nbits = (int)reader.ubits(5);
    // All four values share the width of the widest one, found by passing each result on as the
    // next call's minimum.
    int expected = CountBits(r.ymax, CountBits(r.ymin, CountBits(r.xmax, CountBits(r.xmin, 0))));
    EXPECT_EQ(nbits, expected);
    EXPECT_EQ(reader.sbits(nbits), r.xmin);
    EXPECT_EQ(reader.sbits(nbits), r.xmax);
    EXPECT_EQ(reader.sbits(nbits), r.ymin);
    EXPECT_EQ(reader.sbits(nbits), r.ymax);
    GetBits(h.tag, 3);
    SRECT back;
    GetRect(h.tag, &back);  // starts on the next byte: read from a fresh tag instead
    TagHolder aligned;
    swf_SetRect(aligned.tag, &r);
    GetRect(aligned.tag, &back);
    EXPECT_EQ(back.xmin, r.xmin);
    EXPECT_EQ(back.ymin, r.ymin);
    EXPECT_EQ(back.xmax, r.xmax);
    EXPECT_EQ(back.ymax, r.ymax);
  }
  TagHolder page;
  SRECT p = {0, 0, 11000, 8000};
  swf_SetRect(page.tag, &p);
  // The largest value, 11000, lies between 8192 and 16384. It takes 14 bits plus the sign, so the
  // width is 15.
  EXPECT_EQ(GetBits(page.tag, 5), 15u);

  DiagRecorder diag;
  TagHolder big;
  // INT_MIN needs 32 bits, but a 5-bit count ends at 31. The writer warns and stores 31.
  SRECT huge = {INT_MIN, 0, 0, 0};
  swf_SetRect(big.tag, &huge);
  EXPECT_EQ(diag.text(), "Quillet: Warning: num_bits overflow in swf_SetRect\n");
  EXPECT_EQ(GetBits(big.tag, 5), 31u);

  // Without a tag the rectangle is cleared, and that is no error.
  SRECT cleared = {1, 2, 3, 4};
  EXPECT_EQ(GetRect(nullptr, &cleared), 0);
  EXPECT_TRUE(cleared.xmin == 0 && cleared.ymin == 0 && cleared.xmax == 0 && cleared.ymax == 0);
}

// Scales are 16.16 fixed point, so 65536 stands for 1.0. Scale and rotation are each optional
// behind a flag bit, and the identity shrinks to two clear flags and a zero translation width,
// which fit in one byte.
TEST(TagRecords, MatrixLayoutAndRoundTrip) {
  {
    TagHolder h;
    SetMatrix(h.tag, nullptr);
    EXPECT_EQ(Body(h.tag), (std::vector<uint8_t>{0x00}));
  }
  // The last matrix is one unit away from the identity in sy alone. The scale must still be
  // written for it, as the pair may be left out only when both values are exactly 65536.
  const MATRIX matrices[] = {{65536, 0, 0, 0, 65536, 0},       {65536, 0, 200, 0, 65536, -300},
                             {32768, 0, 0, 0, 98304, 0},       {0, 65536, 5, -65536, 0, 7},
                             {-65536, 12, -1, 13, 65536, 1000}, {65536, 0, 0, 0, 65535, 0}};
  for (const MATRIX &m : matrices) {
    TagHolder h;
    // Unlike swf_SetRect, SetMatrix aligns first. The single bit therefore keeps a byte of its
    // own, 0x80, and both readers have to skip that byte.
    SetBits(h.tag, 1, 1);  // the record starts on a fresh byte
    SetMatrix(h.tag, &m);
    EXPECT_EQ(h.tag->data[0], 0x80);
    const auto body = Body(h.tag);
    lwtest::BitReader r(body, 1);
    lwtest::Matrix d = r.matrix();
    EXPECT_EQ(d.has_scale, !(m.sx == 65536 && m.sy == 65536));
    EXPECT_EQ(d.has_rotate, m.r0 != 0 || m.r1 != 0);
    EXPECT_EQ(d.sx, m.sx);
    EXPECT_EQ(d.sy, m.sy);
    EXPECT_EQ(d.r0, m.r0);
    EXPECT_EQ(d.r1, m.r1);
    EXPECT_EQ(d.tx, m.tx);
    EXPECT_EQ(d.ty, m.ty);
    MATRIX back;
    GetU8(h.tag);
    EXPECT_EQ(GetMatrix(h.tag, &back), 0);
    EXPECT_EQ(0, memcmp(&back, &m, sizeof m));
  }
  MATRIX id;
  // Without a tag the call reports failure, but still hands back a usable identity matrix.
  EXPECT_EQ(GetMatrix(nullptr, &id), -1);
  EXPECT_EQ(id.sx, 65536);

  DiagRecorder diag;
  TagHolder h;
  // INT_MAX needs 32 signed bits as a translation, one more than the 5-bit width can express.
  MATRIX huge = {65536, 0, INT_MAX, 0, 65536, 0};
  SetMatrix(h.tag, &huge);
  EXPECT_EQ(diag.text(), "Quillet: Error: matrix values too large\n");
}

TEST(TagRecords, CXFormLayoutAndRoundTrip) {
  {
    // Without alpha the alpha multiplier does not count, and the caller's
    // record gets the identity alpha.
    TagHolder h;
    CXFORM cx = {128, 5, 256, 0, 256, 0, 256, 0};
    SetCXForm(h.tag, &cx, 0);
    EXPECT_EQ(Body(h.tag), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(cx.a0, 256);
    EXPECT_EQ(cx.a1, 0);
  }
  const CXFORM forms[] = {{256, 0, 128, 0, 256, 0, 256, 0},    {256, 10, 256, -255, 256, 0, 256, 3},
                          {-256, 255, 512, 1, 0, -1, 300, 0}, {16383, -16384, 256, 0, 256, 0, 256, 0}};
  for (U8 alpha : {0, 1}) {
    // The loop copies each form because SetCXForm may rewrite the alpha fields of its argument.
    // The result is compared with that rewritten copy, so the check holds with and without alpha.
    for (CXFORM cx : forms) {
      TagHolder h;
      SetCXForm(h.tag, &cx, alpha);
      // The marker byte shows that reader and writer agree on where the record ends, padding bits
      // included.
      SetU8(h.tag, 0xAB);
      CXFORM back;
      GetCXForm(h.tag, &back, alpha);
      EXPECT_EQ(0, memcmp(&back, &cx, sizeof cx)) << (int)alpha;
      EXPECT_EQ(GetU8(h.tag), 0xAB);
    }
  }
  CXFORM identity;
  GetCXForm(nullptr, &identity, 1);
  EXPECT_EQ(identity.r0, 256);
  EXPECT_EQ(identity.a1, 0);
}

TEST(TagRecords, CXFormClampsToFifteenBits) {
  // Beyond 15 signed bits the 4-bit count would wrap and corrupt everything
  // after the record: the values are clamped with a warning instead.
  DiagRecorder diag;
  TagHolder h;
  // Fifteen signed bits hold -16384 to 16383, so 20000 becomes 16383 and -30000 becomes -16384.
  // The word written next must still read as 0x1234.
  CXFORM cx = {256, 0, 20000, -30000, 256, 0, 256, 0};
  SetCXForm(h.tag, &cx, 1);
  SetU16(h.tag, 0x1234);
  EXPECT_NE(diag.text().find("Warning"), std::string::npos);
  const auto body = Body(h.tag);
  lwtest::BitReader r(body);
  lwtest::CxForm d = r.cxform(true);
  EXPECT_EQ(d.nbits, 15);
  EXPECT_EQ(d.r0, 16383);
  EXPECT_EQ(d.r1, -16384);
  EXPECT_EQ(r.u16(), 0x1234);
}

// A gradient of ten entries is cut to eight. The body is one count byte plus a ratio and a colour
// for each entry: 1 + 8 * 4 = 33 bytes without alpha, or 1 + 8 * 5 = 41 with it.
TEST(TagRecords, GradientWritesAtMostEightEntries) {
  U8 ratios[10];
  RGBA colors[10];
  for (int i = 0; i < 10; i++) {
    ratios[i] = (U8)(i * 25);
    colors[i] = {(U8)(255 - i), (U8)i, (U8)(2 * i), (U8)(3 * i)};
  }
  GRADIENT g = {10, ratios, colors};
  for (int alpha : {0, 1}) {
    TagHolder h;
    SetGradient(h.tag, &g, alpha);
    EXPECT_EQ(h.tag->len, 1u + 8u * (alpha ? 5u : 4u));
    EXPECT_EQ(h.tag->data[0], 8);
    GRADIENT back;
    GetGradient(h.tag, &back, alpha);
    // Has to stop the test on failure, as the loop below indexes eight entries of the arrays that
    // GetGradient filled in.
    ASSERT_EQ(back.num, 8);
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(back.ratios[i], ratios[i]);
      EXPECT_EQ(back.rgba[i].g, colors[i].g);
      EXPECT_EQ(back.rgba[i].a, alpha ? colors[i].a : 255);
    }
    FreeGradient(&back);
    EXPECT_EQ(back.num, 0);
    EXPECT_EQ(back.ratios, nullptr);
  }
}

// A rectangle of four zeros counts as empty. Adding the point (0, 0) to it therefore yields xmax
// 1, or the result would still look empty. Any other first point replaces the zeros, so (5, 7)
// gives a rectangle at that point alone and does not stretch from the origin.
TEST(TagRects, ExpandClipAndTurn) {
  auto eq = [](SRECT a, SRECT b) { return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax; };
  SRECT r = {0, 0, 0, 0};
  ExpandRect(&r, 0, 0);
  EXPECT_TRUE(eq(r, {0, 0, 1, 0}));
  r = {0, 0, 0, 0};
  ExpandRect(&r, 5, 7);
  EXPECT_TRUE(eq(r, {5, 7, 5, 7}));
  ExpandRect(&r, -2, 9);
  EXPECT_TRUE(eq(r, {-2, 7, 5, 9}));

  SRECT a = {0, 0, 0, 0};
  ExpandRectByRect(&a, {1, 2, 3, 4});
  EXPECT_TRUE(eq(a, {1, 2, 3, 4}));
  // Adding an empty rectangle changes nothing, although its zeros would otherwise pull xmin and
  // ymin down to 0.
  ExpandRectByRect(&a, {0, 0, 0, 0});
  EXPECT_TRUE(eq(a, {1, 2, 3, 4}));
  ExpandRectByRect(&a, {-1, 3, 2, 10});
  EXPECT_TRUE(eq(a, {-1, 2, 3, 10}));

  SRECT d = {0, 0, 0, 0};
  ExpandRectByDisc(&d, 0, 0, 0);
  EXPECT_TRUE(eq(d, {0, 0, 1, 0}));
  d = {0, 0, 0, 0};
  ExpandRectByDisc(&d, 10, 20, 3);
  EXPECT_TRUE(eq(d, {7, 17, 13, 23}));
  ExpandRectByDisc(&d, 0, 0, 1);
  EXPECT_TRUE(eq(d, {-1, -1, 13, 23}));

  EXPECT_TRUE(eq(ClipRect({0, 0, 100, 50}, {-10, 20, 200, 60}), {0, 20, 100, 50}));

  // TurnPoint adds 0.5 and then truncates towards zero: -3 * 0.5 + 0.5 is -1.0, which gives -1.
  MATRIX half = {32768, 0, 0, 0, 32768, 0};
  SPOINT p = TurnPoint(-3, 0, &half);
  EXPECT_EQ(p.x, -1);
  EXPECT_EQ(p.x, (S32)std::trunc(32768 / 65536.0 * -3 + 0.5));
  MATRIX move = {65536, 0, 10, 0, 65536, -4};
  p = TurnPoint(7, 8, &move);
  EXPECT_EQ(p.x, 17);
  EXPECT_EQ(p.y, 4);
  p = TurnPoint(7, 8, nullptr);
  EXPECT_EQ(p.x, 7);
}

TEST(TagRects, TurnRectKeepsACornerAtTheOrigin) {
  auto eq = [](SRECT a, SRECT b) { return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax; };
  MATRIX identity = {65536, 0, 0, 0, 65536, 0};
  EXPECT_TRUE(eq(TurnRect({0, 0, 100, 50}, &identity), {0, 0, 100, 50}));
  // The first corner lands on (0, 0) after the translation.
  MATRIX shift = {65536, 0, -10, 0, 65536, -20};
  EXPECT_TRUE(eq(TurnRect({10, 20, 30, 40}, &shift), {0, 0, 20, 20}));
  // Rotation by 90 degrees: (x, y) -> (-y, x), rounded as TurnPoint rounds.
  MATRIX rot = {0, -65536, 0, 65536, 0, 0};
  // Works out to -50 + 0.5 = -49.5, truncated to -49. The turned rectangle is one unit narrower on
  // this side than exact arithmetic would make it.
  S32 left = (S32)std::trunc(-65536 / 65536.0 * 50 + 0.5);
  EXPECT_TRUE(eq(TurnRect({0, 0, 100, 50}, &rot), {left, 0, 0, 100}));
  EXPECT_TRUE(eq(TurnRect({1, 2, 3, 4}, nullptr), {1, 2, 3, 4}));
}

// A request for zero bytes gives null and does not end the process, so callers cannot read null as
// a lack of memory. The 11 copied bytes are the ten letters and the terminator, which must survive
// the growth to 4096 bytes.
TEST(Memory, ZeroSizesAndReallocKeepContents) {
  EXPECT_EQ(mem_alloc(0), nullptr);
  EXPECT_EQ(mem_calloc(0), nullptr);
  char *p = (char *)mem_calloc(16);
  for (int i = 0; i < 16; i++) EXPECT_EQ(p[i], 0);
  memcpy(p, "leafwright", 11);
  p = (char *)mem_realloc(p, 4096);
  EXPECT_STREQ(p, "leafwright");
  EXPECT_EQ(mem_realloc(p, 0), nullptr);
  mem_free(nullptr);
  void *fresh = mem_realloc(nullptr, 8);
  EXPECT_NE(fresh, nullptr);
  mem_free(fresh);
}

// With a sink installed, both kinds of message reach it in call order. Once the recorder goes out
// of scope the previous sink is back: LogMessage then prints nothing at the default level, while
// swf_Print still writes to stderr.
TEST(Memory, LogMessageIsSilentByDefaultAndReachesTheSink) {
  EXPECT_EQ(GetLogLevel(), 1);
  {
    DiagRecorder diag;
    LogMessage("<error> Couldn't load image %s\n", "x.png");
    swf_Print("plain %d\n", 3);
    ASSERT_EQ(diag.messages.size(), 2u);
    EXPECT_EQ(diag.messages[0], "<error> Couldn't load image x.png\n");
    EXPECT_EQ(diag.kinds[0], SWF_DIAG_LOG);
    EXPECT_EQ(diag.kinds[1], SWF_DIAG_PRINT);
  }
  testing::internal::CaptureStderr();
  LogMessage("<warning> nobody sees this\n");
  swf_Print("everyone sees this\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "everyone sees this\n");
}

#if defined(__SANITIZE_ADDRESS__)
// Let a huge request fail with null, as the system allocator does, so the
// library's own out-of-memory exit is what runs.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
#endif

// The threadsafe style starts the test program afresh for each child process. A request of 2^62
// bytes cannot be met, and the pattern accepts a minus sign because only the wording of the
// message matters, not how the size is printed.
TEST(MemoryDeathTest, OutOfMemoryEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const size_t huge = (size_t)1 << 62;
  const char *expected = "FATAL: Out of memory \\(while trying to claim -?[0-9]+ bytes\\)";
  EXPECT_EXIT(mem_alloc(huge), testing::ExitedWithCode(1), expected);
  EXPECT_EXIT(mem_calloc(huge), testing::ExitedWithCode(1), expected);
  EXPECT_EXIT(
      {
        void *p = mem_alloc(8);
        mem_realloc(p, huge);
      },
      testing::ExitedWithCode(1), expected);
}

TEST(TagRecords, ReadingShortGarbageStaysInBounds) {
  // Records read from arbitrary bytes of every length: out-of-range reads
  // give partial values with a message and never leave the body.
  uint32_t state = 1;
  // A small generator with a fixed seed, so each run reads the same bytes and a failure can be
  // repeated.
  auto next = [&state]() {
    state = state * 214013u + 2531011u;
    return (uint8_t)((state >> 16) & 0xFF);
  };
  DiagRecorder diag;
  for (int round = 0; round < 40; round++) {
    for (int len = 0; len < 12; len++) {
      TagHolder h;
      for (int i = 0; i < len; i++) SetU8(h.tag, next());
      SRECT r;
      MATRIX m;
      CXFORM cx;
      GRADIENT g;
      // The reads share one tag and go on from wherever the previous one stopped, so later records
      // begin at varying offsets and often at the very end of the body.
      GetRect(h.tag, &r);
      GetMatrix(h.tag, &m);
      GetCXForm(h.tag, &cx, 1);
      GetGradient(h.tag, &g, 1);
      FreeGradient(&g);
      GetBits(h.tag, 32);
      GetSBits(h.tag, 7);
      GetBlock(h.tag, nullptr, 100);
      EXPECT_LE(h.tag->pos, h.tag->len);
    }
  }
}
