// Playback of enhanced metafiles: the state every playback starts from,
// the palette records, and records that must change nothing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/object_table.h"
#include "platform/gdi/gdi.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/tests/metafile_test_util.h"
#include "testsupport/emf_builder.h"

using testsupport::EmfBuilder;

namespace {

using metafiletest::Load;

// The parts of a context's state that the playback defaults cover.
struct DcSnapshot {
  // Handles are compared by identity, so a copy of a pen with equal attributes would count as a
  // difference. The snapshot owns none of them.
  HGDIOBJ pen, brush, font, palette;
  COLORREF text, back;
  int bk_mode, rop2, fill_mode, stretch_mode, arc_direction, char_extra;
  UINT align;
  FLOAT miter;
  POINT brush_org, position;

  // Reads the state through the public getters. The mapping mode is not among the fields, so a
  // test that cares about it must check it separately.
  static DcSnapshot Of(HDC dc) {
    DcSnapshot s{};
    s.pen = GetCurrentObject(dc, OBJ_PEN);
    s.brush = GetCurrentObject(dc, OBJ_BRUSH);
    s.font = GetCurrentObject(dc, OBJ_FONT);
    s.palette = GetCurrentObject(dc, OBJ_PAL);
    s.text = GetTextColor(dc);
    s.back = GetBkColor(dc);
    s.bk_mode = GetBkMode(dc);
    s.rop2 = GetROP2(dc);
    s.fill_mode = GetPolyFillMode(dc);
    s.stretch_mode = GetStretchBltMode(dc);
    s.arc_direction = GetArcDirection(dc);
    s.char_extra = GetTextCharacterExtra(dc);
    s.align = GetTextAlign(dc);
    // The remaining getters write through pointers; starting from a zeroed snapshot keeps the
    // fields defined even if a getter writes nothing.
    GetMiterLimit(dc, &s.miter);
    GetBrushOrgEx(dc, &s.brush_org);
    GetCurrentPositionEx(dc, &s.position);
    return s;
  }
};

// Uses EXPECT throughout, so one run lists each field that differs, and the trace text tells which
// comparison it came from.
void ExpectSame(const DcSnapshot& a, const DcSnapshot& b, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(a.pen, b.pen);
  EXPECT_EQ(a.brush, b.brush);
  EXPECT_EQ(a.font, b.font);
  EXPECT_EQ(a.palette, b.palette);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.back, b.back);
  EXPECT_EQ(a.bk_mode, b.bk_mode);
  EXPECT_EQ(a.rop2, b.rop2);
  EXPECT_EQ(a.fill_mode, b.fill_mode);
  EXPECT_EQ(a.stretch_mode, b.stretch_mode);
  EXPECT_EQ(a.arc_direction, b.arc_direction);
  EXPECT_EQ(a.char_extra, b.char_extra);
  EXPECT_EQ(a.align, b.align);
  // Exact comparison of floats works here because the limits are set from literals such as 4.0f
  // and 10.0f and not calculated.
  EXPECT_EQ(a.miter, b.miter);
  EXPECT_EQ(a.brush_org.x, b.brush_org.x);
  EXPECT_EQ(a.brush_org.y, b.brush_org.y);
  EXPECT_EQ(a.position.x, b.position.x);
  EXPECT_EQ(a.position.y, b.position.y);
}

// One snapshot for each record visited, in order, so states[0] belongs to the header.
struct Seen {
  std::vector<DcSnapshot> states;
};

// Plays first and looks afterwards, so the snapshot at an index includes the effect of the record
// at that index. Returning 1 lets the enumeration run to the end.
int SnapshotProc(HDC dc, HANDLETABLE* table, const ENHMETARECORD* rec, int handles, LPARAM data) {
  PlayEnhMetaFileRecord(dc, table, rec, static_cast<UINT>(handles));
  reinterpret_cast<Seen*>(data)->states.push_back(DcSnapshot::Of(dc));
  return 1;
}

}  // namespace

// Whatever the context held before, the metafile's first record sees the
// playback defaults; afterwards the context holds its own state again.
TEST(EmfPlaybackState, EveryPlaybackStartsFromTheDefaults) {
  HDC dc = CreateCompatibleDC(nullptr);
  HPEN pen = CreatePen(PS_DASH, 3, RGB(200, 0, 0));
  HBRUSH brush = CreateHatchBrush(HS_CROSS, RGB(0, 200, 0));
  HFONT font = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  // From here each field of the snapshot except the palette gets a value unlike the default listed
  // further down. A field left at its default could not show whether the playback had reset it or
  // had later put it back.
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 0, 255));
  SetBkColor(dc, RGB(10, 20, 30));
  SetBkMode(dc, TRANSPARENT);
  SetROP2(dc, R2_XORPEN);
  SetPolyFillMode(dc, WINDING);
  SetStretchBltMode(dc, HALFTONE);
  SetTextAlign(dc, TA_BASELINE | TA_CENTER | TA_UPDATECP);
  SetTextCharacterExtra(dc, 5);
  SetArcDirection(dc, AD_CLOCKWISE);
  SetMiterLimit(dc, 4.0f, nullptr);
  SetBrushOrgEx(dc, 3, 4, nullptr);
  MoveToEx(dc, 7, 8, nullptr);
  const DcSnapshot before = DcSnapshot::Of(dc);

  EmfBuilder b;
  // The text colour is the only state this metafile sets, so other fields at the header must come
  // from the playback's own set-up.
  b.set_text_color(RGB(9, 9, 9)).rectangle({0, 0, 5, 5});
  HENHMETAFILE emf = Load(b);
  Seen seen;
  const RECT rect{0, 0, 100, 100};
  ASSERT_TRUE(EnumEnhMetaFile(dc, emf, SnapshotProc, &seen, &rect));
  // Checked with ASSERT because the indexing below needs the elements to exist.
  ASSERT_EQ(seen.states.size(), 4u);  // header, text colour, rectangle, EOF

  DcSnapshot defaults{};
  defaults.pen = GetStockObject(BLACK_PEN);
  defaults.brush = GetStockObject(WHITE_BRUSH);
  defaults.font = GetStockObject(SYSTEM_FONT);
  defaults.palette = GetStockObject(DEFAULT_PALETTE);
  defaults.text = RGB(0, 0, 0);
  defaults.back = RGB(255, 255, 255);
  defaults.bk_mode = OPAQUE;
  defaults.rop2 = R2_COPYPEN;
  defaults.fill_mode = ALTERNATE;
  defaults.stretch_mode = BLACKONWHITE;
  defaults.arc_direction = AD_COUNTERCLOCKWISE;
  defaults.char_extra = 0;
  // These three flags are all zero; they are spelled out to name the alignment on each axis.
  defaults.align = TA_TOP | TA_LEFT | TA_NOUPDATECP;
  defaults.miter = 10.0f;
  defaults.brush_org = {0, 0};
  defaults.position = {0, 0};
  ExpectSame(seen.states[0], defaults, "at the header record");
  // Index 1 is the text colour record, already played when its snapshot was taken.
  EXPECT_EQ(seen.states[1].text, RGB(9, 9, 9)) << "the metafile's own records act on the defaults";

  ExpectSame(DcSnapshot::Of(dc), before, "after the playback");
  // The second playback starts from the defaults again, not from what the
  // first one left.
  Seen again;
  ASSERT_TRUE(EnumEnhMetaFile(dc, emf, SnapshotProc, &again, &rect));
  ASSERT_FALSE(again.states.empty());
  // Two wrong starting points are told apart from the right one: the caller's blue and the RGB(9,
  // 9, 9) the first playback ended with. Black can only be the default.
  EXPECT_EQ(again.states[0].text, RGB(0, 0, 0));

  DeleteEnhMetaFile(emf);
  DeleteDC(dc);
  // The context goes first, because GDI objects should not be deleted while they are selected into
  // one.
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(font);
}

// Palette records: created into the table, selected, changed, resized and
// realised; the palette is deleted at the end and the context's own
// palette is back.
TEST(EmfPlaybackState, PaletteRecordsCreateSelectChangeAndResize) {
  EmfBuilder b;
  b.create_palette(1, {0x0000FF, 0x00FF00});                   // 1
  b.select_palette(1);                                         // 2
  // The words are the table index, the first entry, the number of entries and the entry itself.
  // Red sits in the lowest byte, so 0x00ABCDEF is red EF, green CD and blue AB.
  b.record(EmfBuilder::kSetPaletteEntries, {1, 1, 1, 0x00ABCDEF});  // 3: entry 1
  b.record(EmfBuilder::kResizePalette, {1, 4});                // 4
  b.record(EmfBuilder::kRealizePalette);                       // 5
  // After the resize the palette has entries 0 to 3, so 9 lies outside. The record still has to
  // report success, as failed_records is expected to stay 0.
  b.record(EmfBuilder::kSetPaletteEntries, {1, 9, 1, 0});      // 6: start past the end, ignored
  HENHMETAFILE emf = Load(b);

  HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ own = GetCurrentObject(dc, OBJ_PAL);
  // Counted after the context and the metafile are made, so only objects made by the playback
  // could change it.
  const size_t live = lw::ObjectTable::instance().size();
  struct Probe {
    HGDIOBJ palette = nullptr;
    // Counts records with the header as 0, so the cases below carry the numbers noted beside the
    // builder calls.
    int index = 0;
    std::vector<PALETTEENTRY> after_set, after_resize;
    UINT count_after_create = 0, count_after_resize = 0;
    bool selected = false;
    int failed_records = 0;
  } probe;
  // Captures nothing, so it can convert to the plain function pointer a GDI callback is; its
  // results travel through data instead.
  auto proc = [](HDC d, HANDLETABLE* t, const ENHMETARECORD* rec, int handles, LPARAM data) -> int {
    auto* p = reinterpret_cast<Probe*>(data);
    // A refused record is counted and the enumeration goes on, so one failure does not hide the
    // later steps.
    if (!PlayEnhMetaFileRecord(d, t, rec, static_cast<UINT>(handles))) ++p->failed_records;
    // Read after the record is played, so at record 1 the slot already holds the new palette.
    auto pal = static_cast<HPALETTE>(t->objectHandle[1]);
    switch (p->index++) {
      case 1:
        p->palette = pal;
        // With no buffer, GetPaletteEntries returns the number of entries, here the two given to
        // create_palette.
        p->count_after_create = GetPaletteEntries(pal, 0, 0, nullptr);
        break;
      case 2:
        p->selected = GetCurrentObject(d, OBJ_PAL) == pal;
        break;
      case 3:
        p->after_set.resize(2);
        GetPaletteEntries(pal, 0, 2, p->after_set.data());
        break;
      case 4:
        p->count_after_resize = GetPaletteEntries(pal, 0, 0, nullptr);
        break;
      // Looks after record 6 and not right after the resize, so it covers two things at once: the
      // resize kept entry 1, and the ignored record disturbed nothing there.
      case 6:
        p->after_resize.resize(4);
        GetPaletteEntries(pal, 0, 4, p->after_resize.data());
        break;
      default:
        break;
    }
    return 1;
  };
  const RECT rect{0, 0, 10, 10};
  ASSERT_TRUE(EnumEnhMetaFile(dc, emf, proc, &probe, &rect));
  EXPECT_EQ(probe.failed_records, 0);
  ASSERT_NE(probe.palette, nullptr);
  // No record deletes the palette, so its handle can only have died in the clean-up after the last
  // record.
  EXPECT_EQ(GetObjectType(probe.palette), 0u) << "deleted at the end of the playback";
  EXPECT_EQ(probe.count_after_create, 2u);
  EXPECT_TRUE(probe.selected);
  ASSERT_EQ(probe.after_set.size(), 2u);
  // Entry 0 was built as 0x0000FF, which is pure red, and the change to entry 1 must leave it so.
  EXPECT_EQ(probe.after_set[0].peRed, 0xFF);
  EXPECT_EQ(probe.after_set[0].peBlue, 0x00);
  EXPECT_EQ(probe.after_set[1].peRed, 0xEF);
  EXPECT_EQ(probe.after_set[1].peGreen, 0xCD);
  EXPECT_EQ(probe.after_set[1].peBlue, 0xAB);
  EXPECT_EQ(probe.count_after_resize, 4u);
  ASSERT_EQ(probe.after_resize.size(), 4u);
  EXPECT_EQ(probe.after_resize[1].peRed, 0xEF) << "resizing keeps the entries there were";
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), own);
  EXPECT_EQ(lw::ObjectTable::instance().size(), live);
  DeleteDC(dc);
  DeleteEnhMetaFile(emf);
}

// Comments, drawing records and record types nobody knows are accepted and
// change nothing in the context.
TEST(EmfPlaybackState, CommentsAndUnknownRecordsChangeNothing) {
  const std::vector<uint8_t> emf = EmfBuilder()
                                       .comment({'a', 'b', 'c', 'd'})
                                       .emf_plus_comment({1, 0x40, 0, 0, 28, 0, 0, 0, 16, 0, 0, 0})
                                       .record(250, {1, 2, 3, 4})
                                       .record(0x7FFF0000u, {})
                                       .rectangle({0, 0, 5, 5})
                                       .build();
  auto f = lw::metafile::ParseEmf(emf.data(), emf.size());
  ASSERT_TRUE(f);
  HDC dc = CreateCompatibleDC(nullptr);
  SetTextColor(dc, RGB(1, 2, 3));
  // A mode other than the initial MM_TEXT, so that a reset would show in the check below.
  SetMapMode(dc, MM_TWIPS);
  MoveToEx(dc, 5, 6, nullptr);
  const DcSnapshot before = DcSnapshot::Of(dc);
  // One entry is enough, since none of these records creates or selects an object.
  std::vector<HGDIOBJ> slots(1, nullptr);
  auto* table = reinterpret_cast<HANDLETABLE*>(slots.data());
  const size_t live = lw::ObjectTable::instance().size();
  int played = 0;
  for (const auto& r : f->records) {
    // An enumeration passes over invalid records as well, so playing them here would test
    // something it does not do.
    if (!r.valid) continue;
    EXPECT_TRUE(PlayEnhMetaFileRecord(dc, table, f->record_at(r), 1)) << r.type;
    ++played;
  }
  // Keeps the test from passing merely because the parser marked the records invalid and the loop
  // skipped them.
  EXPECT_GE(played, 5);
  ExpectSame(DcSnapshot::Of(dc), before, "after the records");
  EXPECT_EQ(GetMapMode(dc), MM_TWIPS);
  EXPECT_EQ(lw::ObjectTable::instance().size(), live);
  DeleteDC(dc);
}
