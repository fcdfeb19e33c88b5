// Enumeration and playback of enhanced metafiles on a device context.
#include <gtest/gtest.h>

#include <limits>

#include <functional>
#include <vector>

#include "platform/core/object_table.h"
#include "platform/gdi/gdi.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/tests/metafile_test_util.h"
#include "testsupport/emf_builder.h"

using testsupport::EmfBuilder;
using testsupport::EmfXform;

namespace {

using metafiletest::Load;

// Plays every record and, after each, lets the test look at the context.
struct Probe {
  // Runs after the record has been played, so the context and table already show its effect. The
  // index counts the header as 0, which makes it match the numbers beside the builder calls below.
  std::function<void(HDC, HANDLETABLE*, const ENHMETARECORD*, int index)> after;
  std::vector<DWORD> types;
  // Index of the record to stop after; -1 matches no record, since indexes start at 0.
  int stop_at = -1;
};

// Callback for EnumEnhMetaFile, with the Probe passed through data. The record is played before
// the hook looks, and a zero result at the chosen index ends the enumeration.
int ProbeProc(HDC dc, HANDLETABLE* table, const ENHMETARECORD* rec, int handles, LPARAM data) {
  auto* p = reinterpret_cast<Probe*>(data);
  // Taken before push_back, so the header gets 0 and the first built record gets 1.
  const int index = static_cast<int>(p->types.size());
  p->types.push_back(rec->iType);
  if (dc) PlayEnhMetaFileRecord(dc, table, rec, static_cast<UINT>(handles));
  if (p->after) p->after(dc, table, rec, index);
  return index == p->stop_at ? 0 : 1;
}

// Maps through the transform in force at the call, so a hook that calls it reads the combined
// mapping at that very record.
POINT ToDevice(HDC dc, int x, int y) {
  POINT pt{x, y};
  LPtoDP(dc, &pt, 1);
  return pt;
}

TEST(EmfEnum, EveryValidRecordInOrderWithTheMetafileInEntryZero) {
  EmfBuilder b;
  // Three handles allow indexes 0 to 2, and 0 belongs to the metafile itself. Index 9 falls
  // outside, so that record is passed over and the type list below has no EMR_SELECTOBJECT.
  b.set_handle_count(3).create_pen(1, 0, 1, 0).select_object(9).rectangle({0, 0, 5, 5});  // select 9: invalid
  HENHMETAFILE emf = Load(b);
  Probe probe;
  probe.after = [&](HDC, HANDLETABLE* t, const ENHMETARECORD*, int) { EXPECT_EQ(t->objectHandle[0], emf); };
  EXPECT_TRUE(EnumEnhMetaFile(nullptr, emf, ProbeProc, &probe, nullptr));
  EXPECT_EQ(probe.types, (std::vector<DWORD>{EMR_HEADER, EMR_CREATEPEN, EMR_RECTANGLE, EMR_EOF}));

  Probe stop;
  stop.stop_at = 1;
  // Index 1 is the pen record: the header and the pen are visited, then the zero result makes the
  // whole call report false.
  EXPECT_FALSE(EnumEnhMetaFile(nullptr, emf, ProbeProc, &stop, nullptr));
  EXPECT_EQ(stop.types.size(), 2u);
  DeleteEnhMetaFile(emf);
  EXPECT_FALSE(EnumEnhMetaFile(nullptr, emf, ProbeProc, &probe, nullptr)) << "deleted handle";
}

// A metafile one inch square on the 96-dpi screen, played into twice its
// size: the base transform doubles.
TEST(EmfPlayback, MappingActsRelativeToTheFrameOntoTheRectangle) {
  EmfBuilder b;
  // Frame units are hundredths of a millimetre, so 2540 is 25.4 mm.
  b.set_frame({0, 0, 2540, 2540});
  b.rectangle({0, 0, 1, 1});                                                 // 1
  b.set_map_mode(MM_ANISOTROPIC).set_window_ext(100, 100).set_viewport_ext(50, 50);  // 2-4
  b.rectangle({0, 0, 1, 1});                                                 // 5
  b.set_world_transform({2, 0, 0, 2, 10, 0});                                // 6
  b.rectangle({0, 0, 1, 1});                                                 // 7
  b.modify_world_transform({}, MWT_IDENTITY);                                // 8
  b.set_window_org(20, 0);                                                   // 9
  b.rectangle({0, 0, 1, 1});                                                 // 10
  HENHMETAFILE emf = Load(b);
  ENHMETAHEADER h{};
  GetEnhMetaFileHeader(emf, sizeof h, &h);
  const RECT rect{0, 0, 192, 192};
  // Frame width in reference pixels, as the playback computes it.
  const double frame_px = h.rclFrame.right * (h.szlDevice.cx / (h.szlMillimeters.cx * 100.0));
  // Comes to about 2 when the frame is 96 reference pixels wide: 192 / 96. Deriving it from the
  // header keeps the expected values right for other device sizes.
  const double base = (rect.right - rect.left) / frame_px;

  HDC dc = CreateCompatibleDC(nullptr);
  SetTextColor(dc, RGB(0, 0, 255));
  Probe probe;
  std::vector<POINT> seen;
  // The rectangles are only markers between mapping changes: the same logical point is sampled at
  // each, whatever they draw.
  probe.after = [&](HDC d, HANDLETABLE*, const ENHMETARECORD* rec, int) {
    if (rec->iType == EMR_RECTANGLE) seen.push_back(ToDevice(d, 40, 40));
  };
  EXPECT_TRUE(EnumEnhMetaFile(dc, emf, ProbeProc, &probe, &rect));
  ASSERT_EQ(seen.size(), 4u);
  // Rounds halves away from zero on both sides; a bare cast would cut 79.9 down to 79.
  auto round = [](double v) { return static_cast<LONG>(v < 0 ? v - 0.5 : v + 0.5); };
  // With a base of exactly 2 the four x values are 80, 40, 90 and 20: 40 * 2, 40 * 0.5 * 2, (80 +
  // 10) * 0.5 * 2 and (40 - 20) * 0.5 * 2.
  EXPECT_EQ(seen[0].x, round(40 * base));                       // the base alone
  EXPECT_EQ(seen[1].x, round(40 * 0.5 * base));                 // window 100 onto viewport 50
  EXPECT_EQ(seen[2].x, round((40 * 2 + 10) * 0.5 * base));      // world, then page, then base
  // The world offset of 10 is on x alone, so y is 80 where x is 90.
  EXPECT_EQ(seen[2].y, round(40 * 2 * 0.5 * base));
  EXPECT_EQ(seen[3].x, round((40 - 20) * 0.5 * base));          // world reset, window origin moved
  // The context is given back as it was.
  EXPECT_EQ(GetMapMode(dc), MM_TEXT);
  // Blue was set before the playback, so finding it here shows the caller's value coming back and
  // not a default.
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 255));
  EXPECT_EQ(ToDevice(dc, 40, 40).x, 40);
  DeleteDC(dc);
  DeleteEnhMetaFile(emf);
}

TEST(EmfPlayback, TheContextsOwnMappingStaysUnderTheBase) {
  EmfBuilder b;
  b.set_frame({0, 0, 2540, 2540}).rectangle({0, 0, 1, 1});
  HENHMETAFILE emf = Load(b);
  HDC dc = CreateCompatibleDC(nullptr);
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 100, 100, nullptr);
  SetViewportExtEx(dc, 300, 300, nullptr);  // the target's logical unit is 3 pixels
  const RECT rect{0, 0, 96, 96};             // the frame's own size in target units
  Probe probe;
  POINT seen{};
  probe.after = [&](HDC d, HANDLETABLE*, const ENHMETARECORD* rec, int) {
    if (rec->iType == EMR_RECTANGLE) seen = ToDevice(d, 10, 10);
  };
  EnumEnhMetaFile(dc, emf, ProbeProc, &probe, &rect);
  // The frame fits the rectangle at about 1:1, and the context's own 300 / 100 then triples it, so
  // 10 becomes 30. Replacing the context's mapping instead of building on it would give 10.
  EXPECT_EQ(seen.x, 30);
  EXPECT_EQ(seen.y, 30);
  EXPECT_EQ(GetMapMode(dc), MM_ANISOTROPIC);
  DeleteDC(dc);
  DeleteEnhMetaFile(emf);
}

TEST(EmfPlayback, RestoreCannotReachStatesSavedBeforeThePlayback) {
  EmfBuilder b;
  b.save_dc().set_text_color(RGB(255, 0, 0)).restore_dc(-1);  // balanced
  b.set_text_color(RGB(0, 255, 0));
  // Reaching outside: ignored (the most negative level cannot be negated).
  b.restore_dc(-1).restore_dc(-5).restore_dc(3).restore_dc(std::numeric_limits<int32_t>::min());
  b.rectangle({0, 0, 1, 1});
  // Both saves hold green, and restoring level 1 drops them both. Levels count from the start of
  // the playback; on the context itself level 1 is the caller's save, which a record must not
  // reach.
  b.save_dc().save_dc().set_text_color(RGB(9, 9, 9)).restore_dc(1);       // absolute: the first save
  b.ellipse({0, 0, 1, 1});
  HENHMETAFILE emf = Load(b);
  HDC dc = CreateCompatibleDC(nullptr);
  SetTextColor(dc, RGB(1, 2, 3));
  const int outer = SaveDC(dc);
  Probe probe;
  std::vector<COLORREF> colours;
  probe.after = [&](HDC d, HANDLETABLE*, const ENHMETARECORD* rec, int) {
    if (rec->iType == EMR_RECTANGLE || rec->iType == EMR_ELLIPSE) colours.push_back(GetTextColor(d));
  };
  const RECT rect{0, 0, 10, 10};
  EnumEnhMetaFile(dc, emf, ProbeProc, &probe, &rect);
  // The first green shows that the restores out of reach left the colour alone, the second that
  // the absolute restore undid RGB(9, 9, 9).
  EXPECT_EQ(colours, (std::vector<COLORREF>{RGB(0, 255, 0), RGB(0, 255, 0)}));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_TRUE(RestoreDC(dc, outer)) << "the caller's own saved state is still there";
  DeleteDC(dc);
  DeleteEnhMetaFile(emf);
}

TEST(EmfPlayback, ObjectsAreCreatedSelectedAndDeletedAtTheEnd) {
  EmfBuilder b;
  b.set_handle_count(4);
  b.create_pen(1, PS_DASH, 3, RGB(1, 2, 3)).select_object(1);            // 1-2
  b.create_brush(2, BS_DIBPATTERN, RGB(4, 5, 6), 0x1234).select_object(2);  // 3-4: a style a record cannot carry
  b.select_stock(BLACK_PEN);                                             // 5
  b.create_pen(1, PS_SOLID, 1, 0);                                       // 6: replaces the pen in slot 1
  b.delete_object(2).delete_object(2);                                   // 7-8: the second is a no-op
  b.ext_create_font(3, {});                                              // 9
  HENHMETAFILE emf = Load(b);
  HDC dc = CreateCompatibleDC(nullptr);
  // Counted once the metafile and the context exist, so an equal count at the end means the
  // playback itself left no object behind.
  const size_t live = lw::ObjectTable::instance().size();
  Probe probe;
  HGDIOBJ pen = nullptr, font = nullptr;
  probe.after = [&](HDC d, HANDLETABLE* t, const ENHMETARECORD*, int index) {
    switch (index) {
      case 2:
        // Kept because record 6 overwrites slot 1, and the old handle is needed to see that its
        // object is gone.
        pen = t->objectHandle[1];
        EXPECT_EQ(GetCurrentObject(d, OBJ_PEN), pen);
        break;
      case 4: {
        EXPECT_EQ(GetCurrentObject(d, OBJ_BRUSH), t->objectHandle[2]);
        LOGBRUSH lb{};
        // A failed ASSERT leaves only this lambda; the enumeration carries on.
        ASSERT_EQ(GetObjectA(t->objectHandle[2], sizeof lb, &lb), static_cast<int>(sizeof lb));
        // The pattern style falls back to a solid brush that keeps the record's colour.
        EXPECT_EQ(lb.lbStyle, BS_SOLID);
        EXPECT_EQ(lb.lbColor, RGB(4, 5, 6));
        break;
      }
      case 5:
        EXPECT_EQ(GetCurrentObject(d, OBJ_PEN), GetStockObject(BLACK_PEN));
        break;
      case 6:
        EXPECT_NE(t->objectHandle[1], pen);
        EXPECT_EQ(GetObjectType(pen), 0u) << "the replaced pen is deleted";
        break;
      case 8:
        EXPECT_EQ(t->objectHandle[2], nullptr);
        break;
      case 9:
        // No record deletes the font, so its removal is left to the end of the playback.
        font = t->objectHandle[3];
        EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
        break;
      default:
        break;
    }
  };
  const RECT rect{0, 0, 10, 10};
  EXPECT_TRUE(EnumEnhMetaFile(dc, emf, ProbeProc, &probe, &rect));
  EXPECT_EQ(GetObjectType(font), 0u) << "objects left in the table are deleted";
  EXPECT_EQ(lw::ObjectTable::instance().size(), live);
  DeleteDC(dc);
  DeleteEnhMetaFile(emf);
}

TEST(EmfPlayback, FixedModesOnAHugeReferenceDeviceStayInRange) {
  // Millimetre sizes whose units overflow 32 bits (found by fuzzing).
  for (int mode : {MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC}) {
    EmfBuilder b;
    // Pixels come first, then millimetres. In hundredths of a millimetre the width alone is
    // 36,909,909,000, far above the 32-bit maximum of 2,147,483,647.
    b.set_device(1920, 1080, 369099090, 2147483647).set_map_mode(mode).rectangle({0, 0, 1, 1});
    HENHMETAFILE emf = Load(b);
    HDC dc = CreateCompatibleDC(nullptr);
    const RECT rect{0, 0, 100, 100};
    EXPECT_TRUE(PlayEnhMetaFile(dc, emf, &rect)) << mode;
    DeleteDC(dc);
    DeleteEnhMetaFile(emf);
  }
}

TEST(EmfPlayback, RecordsPlayedOutsideAnEnumerationActOnTheContext) {
  HDC dc = CreateCompatibleDC(nullptr);
  std::vector<HGDIOBJ> slots(2, nullptr);
  // HANDLETABLE is declared as an array of one handle that callers extend, so plain storage for
  // two handles serves as a table. The 2 passed with each record is the limit for its indexes.
  auto* table = reinterpret_cast<HANDLETABLE*>(slots.data());
  const std::vector<uint8_t> emf = EmfBuilder()
                                       .set_map_mode(MM_ANISOTROPIC)
                                       .set_window_ext(10, 10)
                                       .set_viewport_ext(30, 30)
                                       .set_text_justification(7, 2)
                                       .build();
  auto f = lw::metafile::ParseEmf(emf.data(), emf.size());
  for (const auto& r : f->records) EXPECT_TRUE(PlayEnhMetaFileRecord(dc, table, f->record_at(r), 2));
  EXPECT_EQ(GetMapMode(dc), MM_ANISOTROPIC);
  // 5 * 30 / 10 gives 15.
  EXPECT_EQ(ToDevice(dc, 5, 5).x, 15);
  // GDI has no getter for the justification, so the context's state is read directly.
  EXPECT_EQ(lw::gdi::FindDc(dc)->state.breakExtra, 7);
  EXPECT_EQ(lw::gdi::FindDc(dc)->state.breakCount, 2);
  // A record that is bad in itself is refused.
  const uint32_t bad[] = {EMR_CREATEPEN, 28, 5, 0, 1, 0, 0};  // index past the table
  // The seven 32-bit words agree with the stated size of 28 bytes, so only the index is wrong: 5
  // in a table of two.
  EXPECT_FALSE(PlayEnhMetaFileRecord(dc, table, reinterpret_cast<const ENHMETARECORD*>(bad), 2));
  EXPECT_EQ(slots[1], nullptr);
  DeleteDC(dc);
}

}  // namespace
