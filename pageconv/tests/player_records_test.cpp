// The metafile player on metafiles built here, against a recording sink:
// playback order and status codes, every point and text record form, object
// selection, the bitmap-record routing and the records that are ignored.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pageconv/player/emf_record_handler.h"
#include "pageconv/tests/player_test_support.h"

namespace {

using playertest::MakeEmf;
using playertest::RecordingSink;
using playertest::SinkCall;
using testsupport::EmfBuilder;
using testsupport::EmfFont;
using testsupport::EmfPoint;
using testsupport::EmfRect;

// Progress listener that keeps the numbers it receives and answers with preset results, so a test
// can let playback run or stop it. With `sequence` set it also logs its callbacks by name.
class Listener : public IPlayProgress {
 public:
  // Not owned, and null turns the logging off. Pointing `sink_.sequence` at the same vector puts
  // sink calls and listener calls in one list, which is what makes their relative order testable.
  std::vector<std::string>* sequence = nullptr;
  // Returned from OnStart. Setting it to 0 ends playback at the header with kPlayEnumFailed, and 1
  // lets it continue.
  int startResult = 1;
  int progressResult = 1;
  // Arguments in call order: `starts` holds the record totals announced by OnStart, `progress` the
  // counts of records done.
  std::vector<int> starts, progress;
  int OnProgress(int done) override {
    progress.push_back(done);
    if (sequence) sequence->push_back("OnProgress");
    return progressResult;
  }
  int OnStart(int total) override {
    starts.push_back(total);
    if (sequence) sequence->push_back("OnStart");
    return startResult;
  }
};

// Gives each test its own display device context and sink. The sink is not cleared between Play
// calls, so a test that plays several metafiles sees the calls add up unless it clears
// `sink_.calls` itself.
class PlayerRecords : public ::testing::Test {
 protected:
  void SetUp() override { dc_ = CreateDCA("DISPLAY", nullptr, nullptr, nullptr); }
  void TearDown() override { DeleteDC(dc_); }

  // Plays the built metafile into sink_; the status of Play.
  UINT Play(const EmfBuilder& b, IPlayProgress* listener = nullptr, int interval = 0) {
    // The builder adds the header and the end record itself, so even an empty builder gives a
    // playable metafile of two records.
    HENHMETAFILE emf = MakeEmf(b.build());
    EXPECT_NE(emf, nullptr);
    // A new handler for each call keeps the dispatch table, the status and the record count of one
    // playback out of the next. Only the sink carries over.
    CEmfRecordHandler handler;
    handler.m_pSink = &sink_;
    handler.m_pProgress = listener;
    handler.m_nProgressInterval = interval;
    RECT rect{0, 0, 200, 200};
    const UINT status = handler.Play(dc_, emf, 0, &rect);
    // The handler is local, so its status and record count are copied to the fixture before it
    // goes out of scope, for tests to compare with the returned status.
    status_after_ = handler.m_nStatus;
    records_ = handler.m_nRecords;
    DeleteEnhMetaFile(emf);
    return status;
  }
  // The calls between BeginPlay and EndPlay.
  std::vector<SinkCall> Body() const {
    // Works on a copy, so `sink_.calls` stays whole for tests that look at BeginPlay or EndPlay.
    // Each end is removed only if it is there, and the second emptiness check matters when
    // BeginPlay was the only call, as after a stop at the header.
    std::vector<SinkCall> body(sink_.calls.begin(), sink_.calls.end());
    if (!body.empty() && body.front().op == "BeginPlay") body.erase(body.begin());
    if (!body.empty() && body.back().op == "EndPlay") body.pop_back();
    return body;
  }

  HDC dc_ = nullptr;
  RecordingSink sink_;
  // The handler's m_nStatus after the latest Play, held apart from the return value so that a test
  // can check that both agree.
  UINT status_after_ = 0;
  // Records counted by the latest Play, with the header and the end record included.
  int records_ = 0;
};

TEST_F(PlayerRecords, HeaderAndEofGiveBeginAndEndPlay) {
  EmfBuilder b;
  EXPECT_EQ(Play(b), kPlayOk);
  EXPECT_EQ(sink_.Ops(), (std::vector<std::string>{"BeginPlay", "EndPlay"}));
  EXPECT_EQ(sink_.calls[0].n[0], 1) << "target and reference are the same device context";
  EXPECT_EQ(records_, 2);
}

// Header, move and end record make the total of 3 passed to OnStart. With an interval of 0 the
// listener gets a single OnProgress, which comes after EndPlay and carries the full count.
TEST_F(PlayerRecords, HeaderReachesTheSinkBeforeTheListener) {
  std::vector<std::string> sequence;
  sink_.sequence = &sequence;
  Listener listener;
  listener.sequence = &sequence;
  EmfBuilder b;
  b.move_to(1, 2);
  EXPECT_EQ(Play(b, &listener), kPlayOk);
  EXPECT_EQ(sequence, (std::vector<std::string>{"BeginPlay", "OnStart", "MoveTo", "EndPlay", "OnProgress"}));
  EXPECT_EQ(listener.starts, std::vector<int>{3});
  EXPECT_EQ(listener.progress, std::vector<int>{3});
}

TEST_F(PlayerRecords, StatusCodes) {
  // No sink: nothing else happens.
  {
    CEmfRecordHandler handler;
    RECT rect{0, 0, 10, 10};
    HENHMETAFILE emf = MakeEmf(EmfBuilder().build());
    EXPECT_EQ(handler.Play(dc_, emf, 0, &rect), kPlayNoSink);
    // The missing sink is noticed before the dispatch table is built, so a refused Play leaves the
    // handler as it was.
    EXPECT_FALSE(handler.HasDispatchTable());
    DeleteEnhMetaFile(emf);
  }
  // Unreadable header: no record, no end of play.
  {
    Listener listener;
    CEmfRecordHandler handler;
    handler.m_pSink = &sink_;
    handler.m_pProgress = &listener;
    HENHMETAFILE emf = MakeEmf(EmfBuilder().build());
    // Deleting the metafile first leaves Play with a handle that no longer names one, which is how
    // the header read is made to fail.
    DeleteEnhMetaFile(emf);
    RECT rect{0, 0, 10, 10};
    EXPECT_EQ(handler.Play(dc_, emf, 0, &rect), kPlayBadHeader);
    EXPECT_TRUE(sink_.calls.empty());
    // The closing progress report belongs to playback that got past the header read, so the
    // listener hears nothing here.
    EXPECT_TRUE(listener.progress.empty());
  }
  // A listener that stops at the header: status 5 after the end of play.
  {
    Listener listener;
    listener.startResult = 0;
    EmfBuilder b;
    b.move_to(1, 2);
    EXPECT_EQ(Play(b, &listener), kPlayEnumFailed);
    EXPECT_EQ(status_after_, kPlayEnumFailed);
    // The sink has already seen the header when the listener refuses, hence BeginPlay. The move is
    // never played and EndPlay does not follow, yet the listener still gets its closing report,
    // with a count of 1 for the header.
    EXPECT_EQ(sink_.Ops(), std::vector<std::string>{"BeginPlay"});
    EXPECT_EQ(listener.progress, std::vector<int>{1});
  }
  // A listener asked every two records that stops the second time.
  {
    sink_.calls.clear();
    Listener listener;
    EmfBuilder b;
    b.move_to(1, 2).move_to(3, 4).move_to(5, 6).move_to(7, 8);
    listener.progressResult = 1;
    EXPECT_EQ(Play(b, &listener, 2), kPlayOk);
    // Header, four moves and end record are six records. Interval 2 reports at 2, 4 and 6, and the
    // closing report then repeats 6.
    EXPECT_EQ(listener.progress, (std::vector<int>{2, 4, 6, 6}));
  }
}

// Sends the same three points through ten record types and expects the same flattened coordinates
// from the 32-bit and the 16-bit forms. The -5 would come out as 65531 if a 16-bit coordinate were
// widened without its sign.
TEST_F(PlayerRecords, PointRecordsReachTheirOperations) {
  const std::vector<EmfPoint> pts{{1, 2}, {30, 40}, {-5, 60}};
  const std::vector<long long> flat{1, 2, 30, 40, -5, 60};
  struct Case {
    uint32_t type;
    bool sixteen;
    const char* op;
  } cases[] = {
      {EmfBuilder::kPolyline, false, "Polyline"},       {EmfBuilder::kPolylineTo, false, "PolylineTo"},
      {EmfBuilder::kPolyBezier, false, "PolyBezier"},   {EmfBuilder::kPolyBezierTo, false, "PolyBezierTo"},
      {EmfBuilder::kPolygon, false, "Polygon"},         {EmfBuilder::kPolyline16, true, "Polyline16"},
      {EmfBuilder::kPolylineTo16, true, "PolylineTo16"}, {EmfBuilder::kPolyBezier16, true, "PolyBezier16"},
      {EmfBuilder::kPolyBezierTo16, true, "PolyBezierTo16"}, {EmfBuilder::kPolygon16, true, "Polygon16"},
  };
  EmfBuilder b;
  // The flag picks the builder call that writes 16-bit or 32-bit coordinates. It has to agree with
  // the record type, since the type decides how the player reads the points.
  for (const Case& c : cases) c.sixteen ? b.poly16(c.type, pts) : b.poly(c.type, pts);
  b.line_to(7, 8);
  b.poly_poly(EmfBuilder::kPolyPolygon, {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}, {4, 4}}});
  b.poly_poly16(EmfBuilder::kPolyPolyline16, {{{5, 6}, {7, 8}}});
  ASSERT_EQ(Play(b), kPlayOk);
  const auto body = Body();
  // The three extra calls come from the line and the two poly-poly records. This has to be an
  // ASSERT because the checks below index up to body[12].
  ASSERT_EQ(body.size(), std::size(cases) + 3);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(body[i].op, cases[i].op);
    EXPECT_EQ(body[i].n, flat) << cases[i].op;
  }
  EXPECT_EQ(body[10].op, "PolylineTo");
  EXPECT_EQ(body[10].n, (std::vector<long long>{7, 8})) << "EMR_LINETO is a one-point PolylineTo";
  EXPECT_EQ(body[11].op, "PolyPolygon");
  EXPECT_EQ(body[11].n, (std::vector<long long>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
  // For poly-poly calls the sink keeps the points of the figures run together in `n` and the point
  // count of each figure in `dx`: here 2 and 3, which split the five points above.
  EXPECT_EQ(body[11].dx, (std::vector<int>{2, 3}));
  EXPECT_EQ(body[12].op, "PolyPolyline16");
  EXPECT_EQ(body[12].dx, (std::vector<int>{2}));
}

// Plays one record per state operation and checks both the order and the values. The arguments
// within a record differ from one another, so swapped fields would show up.
TEST_F(PlayerRecords, StateRecordsCarryTheirValues) {
  EmfBuilder b;
  b.set_map_mode(8).set_window_ext(300, 200).set_viewport_org(4, 5).scale_window_ext(1, 2, 3, 4);
  b.save_dc().restore_dc(-1).set_text_color(0x123456).set_bk_mode(1);
  b.record(EmfBuilder::kSetMiterLimit, {0x40800000u});  // 4.0f
  b.record(EmfBuilder::kSelectClipPath, {5});
  b.record(EmfBuilder::kFillPath, {0, 0, 0, 0});
  ASSERT_EQ(Play(b), kPlayOk);
  const auto body = Body();
  std::vector<std::string> ops;
  for (const auto& c : body) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"SetMapMode", "SetWindowExt", "SetViewportOrg", "ScaleWindowExt",
                                           "SaveDC", "RestoreDC", "SetTextColor", "SetBkMode", "SetMiterLimit",
                                           "FinishPath", "FinishPath"}));
  EXPECT_EQ(body[1].n, (std::vector<long long>{300, 200}));
  EXPECT_EQ(body[3].n, (std::vector<long long>{1, 2, 3, 4}));
  EXPECT_EQ(body[5].n, std::vector<long long>{-1});
  EXPECT_EQ(body[8].f, std::vector<float>{4.0f});
  // Clip-path selection and path filling both arrive as FinishPath and are told apart by the first
  // value, 16 or 2. The second is the record's own mode 5 for the clip path. The fill record
  // carries only zero bounds, and 5 arrives with it too.
  EXPECT_EQ(body[9].n, (std::vector<long long>{16, 5}));
  EXPECT_EQ(body[10].n, (std::vector<long long>{2, 5}));
}

// ---------------------------------------------------------------------------
// Text

class PlayerText : public PlayerRecords {
 protected:
  // A 40-pixel Arial selected first, so measurements differ from the
  // reference device context's default font.
  EmfBuilder WithFont() {
    // Object 1 is created and selected before any text record, so text added to the returned
    // builder is measured with it. The negative height asks for a character height of 40 rather
    // than a cell height.
    EmfBuilder b;
    EmfFont f;
    f.height = -40;
    b.ext_create_font(1, f).select_object(1);
    return b;
  }
  // Filters out the font selection and other calls, so index i is the i-th string that reached the
  // sink.
  std::vector<SinkCall> Texts() const { return sink_.Only("ExtTextOut"); }
};

TEST_F(PlayerText, NarrowTextWithoutSpacingIsMeasuredWithTheSelectedFont) {
  EmfBuilder b = WithFont();
  EmfBuilder::Text t;
  t.x = 10;
  t.y = 20;
  b.ext_text_out_a(t, "Hello");
  b.ext_text_out_a(t, "caf\xE9");  // Windows-1252 for an ANSI font
  ASSERT_EQ(Play(b), kPlayOk);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, u"Hello");
  // Neither record has a spacing array, so the player has to supply the advances. They must equal
  // the sink's own `alone` values for the same characters.
  EXPECT_EQ(texts[0].dx, texts[0].alone);
  EXPECT_GT(texts[0].dx[0], 15) << "measured with the 40-pixel font";
  EXPECT_EQ(texts[0].n[0], 10);
  EXPECT_EQ(texts[0].n[1], 20);
  EXPECT_EQ(texts[0].n.back(), 0) << "record spacing offset";
  EXPECT_EQ(texts[1].text, u"caf\u00E9");
}

// Covers how the advances passed on are chosen: taken from the record, measured where the last
// entry is 0, or picked out of x and y pairs.
TEST_F(PlayerText, SpacingArrays) {
  EmfBuilder b = WithFont();
  b.ext_text_out_w(0, 0, u"abc", {11, 12, 13});
  b.ext_text_out_w(0, 0, u"abc", {11, 12, 0});  // last entry 0: measured
  EmfBuilder::Text pdy;
  pdy.options = 0x2000;  // ETO_PDY: x and y advance per character
  pdy.dx = {21, 5, 22, 6, 23, 7};
  b.ext_text_out_w(pdy, u"abc");
  b.ext_text_out_w(0, 0, u"", {});  // no characters: nothing
  ASSERT_EQ(Play(b), kPlayOk);
  const auto texts = Texts();
  // Four records but three calls, because the empty string is dropped before it reaches the sink.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].dx, (std::vector<int>{11, 12, 13}));
  EXPECT_NE(texts[0].n.back(), 0) << "record spacing offset";
  // Only the zero entry is replaced by a measured width. The 11 and 12 before it stay as the
  // record gave them.
  EXPECT_EQ(texts[1].dx, (std::vector<int>{11, 12, texts[1].alone[2]}));
  // From the pairs (21,5), (22,6), (23,7) only the x advances are passed in `dx`.
  EXPECT_EQ(texts[2].dx, (std::vector<int>{21, 22, 23}));
}

// Mode 1 is GM_COMPATIBLE, where the record's scales are passed on. Mode 2 is GM_ADVANCED, where
// the same scales in the record are replaced by 1.0.
TEST_F(PlayerText, ScalesOnlyInCompatibleMode) {
  EmfBuilder b = WithFont();
  EmfBuilder::Text t;
  t.ex_scale = 2.5f;
  t.ey_scale = 3.5f;
  t.graphics_mode = 1;
  b.ext_text_out_w(t, u"x");
  t.graphics_mode = 2;
  b.ext_text_out_w(t, u"x");
  ASSERT_EQ(Play(b), kPlayOk);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].f, (std::vector<float>{2.5f, 3.5f}));
  EXPECT_EQ(texts[1].f, (std::vector<float>{1.0f, 1.0f}));
}

TEST_F(PlayerText, PolyTextOutPlaysEachStringAndLeavesTheRecordSpacing) {
  EmfBuilder b = WithFont();
  // This record has a spacing array, so it sets a nonzero spacing offset. The checks at the end
  // need that value to show that the poly-text record leaves it alone.
  b.ext_text_out_w(0, 0, u"q", {9});
  // EMR_POLYTEXTOUTW with two strings: "ab" at (1, 2) with advances, "c"
  // at (3, 4) without.
  testsupport::ByteWriter w;
  // After the 8 bytes of type and size come 32 fixed bytes: bounds (16), graphics mode (4), two
  // scales (8) and the string count (4).
  w.rect({0, 0, -1, -1}).u32(1).f32(1).f32(1).u32(2);
  // Offsets count from the start of the record, type and size included: 8 + 32 + two 40-byte
  // string descriptors = 120. "ab" then sits at 120, "c" at 124, a zero unit pads to 128, and the
  // advances 7 and 8 start there, which is strings_at + 8.
  const uint32_t strings_at = 8 + 32 + 2 * 40;
  w.i32(1).i32(2).u32(2).u32(strings_at).u32(0).rect({}).u32(strings_at + 8);
  // An advance offset of 0 means the string has no spacing array, so "c" is measured.
  w.i32(3).i32(4).u32(1).u32(strings_at + 4).u32(0).rect({}).u32(0);
  w.u16('a').u16('b').u16('c').u16(0);
  w.i32(7).i32(8);
  b.record_bytes(EmfBuilder::kPolyTextOutW, w.data());
  ASSERT_EQ(Play(b), kPlayOk);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1].text, u"ab");
  EXPECT_EQ(texts[1].dx, (std::vector<int>{7, 8}));
  EXPECT_EQ(texts[1].n[0], 1);
  EXPECT_EQ(texts[2].text, u"c");
  EXPECT_EQ(texts[2].dx, texts[2].alone);
  EXPECT_EQ(texts[2].n[1], 4);
  // The spacing offset is still the one of the EMR_EXTTEXTOUTW record.
  EXPECT_EQ(texts[1].n.back(), texts[0].n.back());
  EXPECT_EQ(texts[2].n.back(), texts[0].n.back());
}

TEST_F(PlayerText, SmallTextOutForms) {
  // Options: 0x100 no rectangle, 0x200 8-bit characters, 4 clipped.
  struct Case {
    uint32_t options;
    uint32_t passedOptions;
    std::vector<long long> rect;
  } cases[] = {
      {0x100, 0x100, {0, 0, 0, 0}},
      {0x204, 0x204, {1, 2, 3, 4}},
      {0x104, 0x100, {0, 0, 0, 0}},  // no rectangle: the clipping bit goes
      {0x300, 0x300, {0, 0, 0, 0}},  // 8-bit characters without a rectangle
      {0x004, 0x004, {1, 2, 3, 4}},  // 16-bit characters behind a rectangle
  };
  EmfBuilder b = WithFont();
  for (const Case& c : cases) b.small_text_out(5, 6, c.options, u"Hi!", {1, 2, 3, 4});
  // An empty string yields no call, which is why the count below equals the number of cases and
  // not one more.
  b.small_text_out(5, 6, 0x100, u"");
  ASSERT_EQ(Play(b), kPlayOk);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].options);
    EXPECT_EQ(texts[i].text, u"Hi!");
    EXPECT_EQ(texts[i].n[2], cases[i].passedOptions);
    // Values 3 to 6 of the call are the rectangle and value 2 the options. Without a rectangle in
    // the record the sink must get zeros, not bytes of the text that follows the fixed part.
    EXPECT_EQ(std::vector<long long>(texts[i].n.begin() + 3, texts[i].n.begin() + 7), cases[i].rect);
    EXPECT_EQ(texts[i].dx, texts[i].alone);
  }
}

// ---------------------------------------------------------------------------
// Objects

TEST_F(PlayerRecords, ObjectSelectionByType) {
  EmfBuilder b;
  b.create_pen(1, PS_DASH, 2, 0x0000FF).select_object(1);
  b.select_stock(WHITE_BRUSH);
  b.ext_create_pen(2, PS_GEOMETRIC | PS_SOLID, 3, BS_SOLID, 0x00FF00).select_object(2);
  b.ext_create_font(3, EmfFont{}).select_object(3);
  // The palette is named by two selecting records, but a single SelectPalette is expected. Its
  // value, 4, is the palette's index in the metafile's object table.
  b.create_palette(4, {0x000000, 0xFFFFFF}).select_object(4).select_palette(4);
  const testsupport::Dib mono = testsupport::make_dib(8, 8, 1, std::vector<uint32_t>(64, 1), {0, 0xFFFFFF});
  b.create_mono_brush(5, mono).select_object(5);
  const testsupport::Dib colour = testsupport::make_dib(2, 2, 24, {0xFF0000, 0x00FF00, 0x0000FF, 0});
  b.create_dib_pattern_brush(6, colour).select_object(6);
  b.fill_rgn(6, {{0, 0, 10, 10}});
  ASSERT_EQ(Play(b), kPlayOk);
  const auto body = Body();
  std::vector<std::string> ops;
  for (const auto& c : body) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"SelectPen", "SelectBrush", "SelectExtPen", "SelectFont",
                                           "SelectPalette", "SelectBrush", "SelectBrush", "FillRgn"}));
  EXPECT_EQ(body[0].objectType, OBJ_PEN);
  EXPECT_EQ(body[1].handle, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(body[2].objectType, OBJ_EXTPEN);
  EXPECT_EQ(body[3].objectType, OBJ_FONT);
  EXPECT_EQ(body[4].n, std::vector<long long>{4});
  EXPECT_EQ(body[5].brushStyle, BS_PATTERN) << "the monochrome brush is rebuilt as a pattern brush";
  EXPECT_EQ(body[6].brushStyle, BS_DIBPATTERN);
  EXPECT_EQ(body[7].handle, body[6].handle) << "the region is filled with the table's brush";
}

// ---------------------------------------------------------------------------
// Bitmaps

TEST_F(PlayerRecords, BitmapRecordsRouteByTheirBitmap) {
  const testsupport::Dib dib = testsupport::make_dib(2, 2, 24, {0xFF0000, 0x00FF00, 0x0000FF, 0});
  EmfBuilder b;
  b.bit_blt({10, 20, 30, 50}, 0x00F00021);          // PATCOPY, no bitmap
  b.bit_blt({10, 20, 12, 22}, 0x00CC0020, &dib);
  b.stretch_dibits({0, 0, 40, 40}, {0, 0, 2, 2}, dib);
  // EMR_PLGBLT, EMR_ALPHABLEND and EMR_MASKBLT without a source bitmap.
  b.record_bytes(EmfBuilder::kPlgBlt, std::vector<uint8_t>(132, 0));
  b.record_bytes(EmfBuilder::kAlphaBlend, std::vector<uint8_t>(100, 0));
  // The vector starts after the record's type and size, so positions here are 8 less than in the
  // full record. The first 16 bytes are the bounds.
  std::vector<uint8_t> mask(120, 0);
  mask[16] = 5;   // xDest
  mask[24] = 7;   // cxDest
  mask[28] = 9;   // cyDest
  mask[32] = 0x21; mask[34] = 0xF0;  // dwRop PATCOPY
  b.record_bytes(EmfBuilder::kMaskBlt, mask);
  // A destination whose far corner lies past the 32-bit range: the corner
  // wraps as 32-bit arithmetic does (the sanitizer build sees an overflow).
  std::vector<uint8_t> far(92, 0);
  // The corner is x + cx = 0x7FFFFFF0 + 0x20 = 0x80000010, which is INT32_MIN + 0x10 as a signed
  // value, and y + cy = 0x7FFFFFFF + 0x10 = 0x8000000F, or INT32_MIN + 0xF.
  const uint32_t far_fields[] = {0x7FFFFFF0u, 0x7FFFFFFFu, 0x20, 0x10, 0x00F00021};  // x, y, cx, cy, PATCOPY
  std::memcpy(far.data() + 16, far_fields, sizeof(far_fields));
  b.record_bytes(EmfBuilder::kBitBlt, far);
  ASSERT_EQ(Play(b), kPlayOk);
  const auto body = Body();
  std::vector<std::string> ops;
  for (const auto& c : body) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"PatBlt", "DrawDIBits", "DrawDIBits", "PatBlt", "PatBlt"}));
  EXPECT_EQ(body[0].n, (std::vector<long long>{10, 20, 30, 50, 0x00F00021, 1}));
  EXPECT_EQ(body[1].n, (std::vector<long long>{10, 20, 12, 22, 0, 0, 2, 2, 0x00CC0020, 0, static_cast<long long>(dib.bits.size()), 2, 1}));
  EXPECT_EQ(body[2].n, (std::vector<long long>{0, 0, 40, 40, 0, 0, 2, 2, 0x00CC0020, 0, static_cast<long long>(dib.bits.size()), 2, 0}));
  // The sink gets edges, not sizes: x 5 with width 7 ends at 12, and y 0 with height 9 ends at 9.
  EXPECT_EQ(body[3].n, (std::vector<long long>{5, 0, 12, 9, 0x00F00021, 1}));
  EXPECT_EQ(body[4].n, (std::vector<long long>{0x7FFFFFF0, 0x7FFFFFFF, INT32_MIN + 0x10, INT32_MIN + 0xF,
                                               0x00F00021, 1}));
}

// Type 69 lies inside the dispatch table's range but has no entry, while 200 lies past its end.
// Both have to end up ignored without failing the playback.
TEST_F(PlayerRecords, EscapesLayoutAndUnknownTypesReachNothing) {
  EmfBuilder b;
  b.record(EmfBuilder::kSetLayout, {1});  // LAYOUT_RTL
  b.record(105, {0, 0}).record(106, {0, 0}).record(110, {0, 0, 0});
  b.record(107, {}).record(117, {}).record(69, {}).record(200, {1, 2});
  ASSERT_EQ(Play(b), kPlayOk);
  EXPECT_EQ(sink_.Ops(), (std::vector<std::string>{"BeginPlay", "EndPlay"}));
  EXPECT_EQ(sink_.calls.back().n[0], 0) << "the reference device context keeps its layout";
  // Ignored records still count: eight here plus the header and the end record.
  EXPECT_EQ(records_, 10);
}

}  // namespace

namespace {

// Records handed to the handlers directly, past the metafile module's
// checks: counts and offsets that point outside the record are not read
// (the sanitizer build sees any read past the exact-size buffer).
TEST(PlayerUncheckedRecords, NothingOutsideTheRecordIsRead) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  RecordingSink sink;
  CEmfRecordHandler handler;
  handler.m_pSink = &sink;
  handler.m_hRefDC = dc;
  handler.BuildDispatchTable();
  // Builds a record whose size field is true: 8 bytes for type and size plus 4 per body word. Only
  // the counts and offsets inside the body are wrong, so a handler has to check those against the
  // size.
  auto record = [](uint32_t type, std::vector<uint32_t> body) {
    std::vector<uint32_t> r{type, static_cast<uint32_t>(8 + body.size() * 4)};
    r.insert(r.end(), body.begin(), body.end());
    return r;
  };
  const std::vector<uint32_t> bounds{0, 0, 10, 10};
  auto with_bounds = [&](std::vector<uint32_t> rest) {
    std::vector<uint32_t> b = bounds;
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  // Some of the sums: 0x40000000 points of 4 bytes are 2^32 bytes, which is 0 in 32 bits and would
  // pass a naive size check. The polygon counts 5 and 5 make 10 against a stated total of 2. The
  // wide text record is 76 bytes long and its text offset is 76, so none of its 500 characters
  // exist. The bit blit has 8 + 88 = 96 bytes, 4 short of its fixed part.
  const std::vector<std::vector<uint32_t>> records = {
      record(EMR_POLYLINE, with_bounds({1000, 1, 2})),                 // 1000 points, one present
      record(EMR_POLYGON16, with_bounds({0x40000000u})),               // count overflowing a 32-bit size
      record(EMR_POLYPOLYGON, with_bounds({2, 2, 5, 5, 1, 1, 2, 2})),  // counts sum past the total
      record(EMR_POLYPOLYLINE16, with_bounds({0xFFFFFFFFu, 1})),
      record(EMR_POLYDRAW, with_bounds({3, 1, 1, 2, 2, 3, 3})),        // no room for the type bytes
      record(EMR_EXTTEXTOUTW, with_bounds({1, 0, 0, 5, 5, 500, 76, 0, 0, 0, 0, 0, 0})),  // 500 characters
      record(EMR_EXTTEXTOUTA, with_bounds({1, 0, 0, 5, 5, 2, 76, 0, 0, 0, 0, 0, 4000, 0x4241})),  // dx outside
      record(EMR_SMALLTEXTOUT, {1, 2, 50, 0x100, 1, 0, 0, 0x00420041}),  // 50 characters, 2 present
      record(EMR_SMALLTEXTOUT, {1, 2, 2, 0, 1, 0, 0, 0x00420041}),      // a rectangle that is not there
      record(EMR_GRADIENTFILL, with_bounds({100, 1, 2})),
      record(EMR_FILLRGN, with_bounds({4000, 0x80000000u})),
      record(EMR_EXTSELECTCLIPRGN, {64, 5}),
      record(EMR_BITBLT, std::vector<uint32_t>(22, 0)),                 // shorter than its fixed part
      record(EMR_STRETCHDIBITS, with_bounds({0, 0, 0, 0, 1, 1, 76, 40, 116, 4000, 0, 0xCC0020, 1, 1})),
      record(EMR_CREATEMONOBRUSH, {1, 0, 32, 4000, 32, 4000}),
      record(EMR_CREATEDIBPATTERNBRUSHPT, {1, 0, 32, 40, 72, 4000}),
      record(EMR_POLYTEXTOUTW, with_bounds({1, 0, 0, 7})),              // 7 strings, none present
  };
  for (const auto& r : records) {
    // An exact-size copy, so that a read past the end is caught.
    std::vector<uint32_t> exact(r);
    exact.shrink_to_fit();
    // Handlers read the current record through this pointer, so it must be set before each
    // dispatch, and the buffer must outlive the call. The id passed next is the record's own first
    // word.
    handler.m_pRecord = reinterpret_cast<const ENHMETARECORD*>(exact.data());
    // A record that is turned down still returns 0, the same as one that was played, so bad
    // contents do not show up in the status.
    EXPECT_EQ(handler.DispatchRecord(exact[0]), 0u) << exact[0];
  }
  // Only the blit whose bitmap lies outside the record arrives, as one
  // without a bitmap.
  EXPECT_EQ(sink.Ops(), std::vector<std::string>{"PatBlt"});
  DeleteDC(dc);
}

}  // namespace
