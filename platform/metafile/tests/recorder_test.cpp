// Recording device contexts: what the GDI calls and the drawing calls write,
// and round trips through the readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/object_table.h"
#include "platform/core/whole_file.h"
#include "platform/gdi/gdi.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/file_io.h"
#include "platform/metafile/recorder.h"
#include "platform/metafile/win_metafile.h"
#include "platform/metafile/wmf_to_emf.h"
#include "testsupport/emf_builder.h"
#include "testsupport/wmf_builder.h"

namespace fs = std::filesystem;
using namespace lw::metafile;

namespace {

// The environment variable wins over the directory fixed at build time. An existing directory is
// fine; failure to create one throws.
fs::path OutputDir() {
  const char* env = std::getenv("LW_TEST_OUTPUT");
  fs::path dir = fs::path(env ? env : LW_TEST_OUTPUT_DIR) / "recorder_test";
  fs::create_directories(dir);
  return dir;
}

// Asks for the size first by passing no buffer, then fetches the bytes into a vector of that size.
std::vector<uint8_t> BytesOf(HENHMETAFILE emf) {
  std::vector<uint8_t> b(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, static_cast<UINT>(b.size()), b.data());
  return b;
}

// Reads the i-th 32-bit parameter of a record, skipping the 8 bytes of type and size: i = 4 starts
// 24 bytes into the record. There is no bounds check, so i must lie inside the record. Copying
// avoids any demand on alignment.
uint32_t Field(const EmfFile& f, const EmfRecordRef& r, size_t i) {
  uint32_t v;
  std::memcpy(&v, f.bytes.data() + r.offset + 8 + i * 4, 4);
  return v;
}

// Copies at most 31 characters, so the zeroed 32nd element of lfFaceName still ends the name. The
// caller deletes the font.
HFONT Font(const char16_t* face, LONG height, BYTE charset = ANSI_CHARSET) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = charset;
  for (int i = 0; face[i] && i < 31; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

TEST(EnhRecorder, RecordsStateObjectsAndDrawing) {
  const RECT frame{0, 0, 5000, 4000};
  HDC dc = CreateEnhMetaFileA(nullptr, nullptr, &frame, "Leafwright\0Page\0");
  ASSERT_NE(dc, nullptr);
  // Creating a pen involves no context, so nothing is recorded yet. Its create record is written
  // at the first selection into the recording context.
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
  SelectObject(dc, pen);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, pen);  // already written: selected again only
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 100, 100, nullptr);
  SetViewportExtEx(dc, 200, 200, nullptr);
  SetTextColor(dc, RGB(1, 2, 3));
  MoveToEx(dc, 1, 2, nullptr);
  LineTo(dc, 3, 4);
  Rectangle(dc, 0, 0, 10, 10);
  // The 70000 exceeds 32767, so the polygon must be recorded as EMR_POLYGON; the 16-bit form of
  // the record could not hold it.
  const POINT tri[3] = {{0, 0}, {10, 0}, {5, 70000}};  // beyond 16 bits: 32-bit points
  Polygon(dc, tri, 3);
  HFONT font = Font(u"Liberation Sans", -20);
  SelectObject(dc, font);
  ExtTextOutW(dc, 5, 6, 0, nullptr, u"Hi", 2, nullptr);
  SIZE hi{};
  // Measured while the same font is selected, so the width can be compared with the recorded
  // advances. Measuring writes no record.
  GetTextExtentPoint32W(dc, u"Hi", 2, &hi);
  const INT dx[2] = {7, 8};
  ExtTextOutW(dc, 5, 30, 0, nullptr, u"Yo", 2, dx);
  const auto dib = testsupport::make_dib(2, 2, 24, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  StretchDIBits(dc, 0, 0, 20, 20, 0, 0, 2, 2, dib.bits.data(), reinterpret_cast<const BITMAPINFO*>(dib.info.data()),
                DIB_RGB_COLORS, SRCCOPY);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  ASSERT_NE(emf, nullptr);
  EXPECT_EQ(GetObjectType(dc), 0u) << "the recording context is gone";

  auto f = GetEmfFile(emf);
  std::vector<DWORD> types;
  for (const auto& r : f->records) {
    EXPECT_TRUE(r.valid) << r.type;
    types.push_back(r.type);
  }
  // One pen creation is followed by three selections: the pen, the stock brush, which needs no
  // creation, and the pen again. The font appears only where it is first selected.
  const std::vector<DWORD> expected = {
      EMR_HEADER, EMR_CREATEPEN, EMR_SELECTOBJECT, EMR_SELECTOBJECT, EMR_SELECTOBJECT, EMR_SETMAPMODE,
      EMR_SETWINDOWEXTEX, EMR_SETVIEWPORTEXTEX, EMR_SETTEXTCOLOR, EMR_MOVETOEX, EMR_LINETO, EMR_RECTANGLE,
      EMR_POLYGON, EMR_EXTCREATEFONTINDIRECTW, EMR_SELECTOBJECT, EMR_EXTTEXTOUTW, EMR_EXTTEXTOUTW,
      EMR_STRETCHDIBITS, EMR_EOF};
  ASSERT_EQ(types, expected);
  EXPECT_EQ(Field(*f, f->records[1], 0), 1u);  // pen at index 1
  // Parameters of the pen record are index, style, two words of width and then the colour, hence
  // 4.
  EXPECT_EQ(Field(*f, f->records[1], 4), RGB(255, 0, 0));
  EXPECT_EQ(Field(*f, f->records[3], 0), ENHMETA_STOCK_OBJECT | WHITE_BRUSH);
  EXPECT_EQ(Field(*f, f->records[4], 0), 1u);
  EXPECT_EQ(Field(*f, f->records[13], 0), 2u);  // font at index 2
  // Entry 0 for the metafile itself, then the pen and the font.
  EXPECT_EQ(f->header.nHandles, 3);
  EXPECT_EQ(f->header.rclFrame.right, frame.right);
  EXPECT_EQ(f->header.rclFrame.bottom, frame.bottom);
  // No reference context was given, so the header takes its sizes from the display.
  const auto caps = lw::gdi::DisplayCaps();
  EXPECT_EQ(f->header.szlDevice.cx, caps.horzRes);
  EXPECT_EQ(f->header.szlMillimeters.cy, caps.vertSize);
  // The description: "Leafwright", "Page", each ended by a zero.
  const std::u16string desc(reinterpret_cast<const char16_t*>(f->bytes.data() + f->header.offDescription),
                            f->header.nDescription);
  // The count is 10 + 1 + 4 + 1 = 16. It must be given, since building from the bare literal would
  // stop at the first zero.
  EXPECT_EQ(desc, std::u16string(u"Leafwright\0Page\0", 16));

  // Text: the advances measured on the context when none were given.
  const auto& t1 = f->records[15];
  // Parameter 16 is the offset of the advances, counted from the start of the record and not of
  // the file.
  const uint32_t off_dx = Field(*f, t1, 16);
  ASSERT_NE(off_dx, 0u);
  int32_t adv[2];
  std::memcpy(adv, f->bytes.data() + t1.offset + off_dx, 8);
  // Only the sum is compared: the two advances together must span the width measured for "Hi".
  EXPECT_EQ(adv[0] + adv[1], hi.cx);
  const auto& t2 = f->records[16];
  std::memcpy(adv, f->bytes.data() + t2.offset + Field(*f, t2, 16), 8);
  EXPECT_EQ(adv[0], 7);
  EXPECT_EQ(adv[1], 8);
  // The bitmap travels whole.
  const auto& s = f->records[17];
  // Parameters 12 and 13 hold the offset and the byte count of the pixel data.
  EXPECT_EQ(std::vector<uint8_t>(f->bytes.begin() + s.offset + Field(*f, s, 12),
                                 f->bytes.begin() + s.offset + Field(*f, s, 12) + Field(*f, s, 13)),
            dib.bits);

  // It plays back, and the playback deletes what it made.
  HDC target = CreateCompatibleDC(nullptr);
  // The pen and font used for recording still exist and are part of this count, so equality covers
  // the separate copies the playback creates.
  const size_t live = lw::ObjectTable::instance().size();
  const RECT box{0, 0, 100, 80};
  EXPECT_TRUE(PlayEnhMetaFile(target, emf, &box));
  EXPECT_EQ(lw::ObjectTable::instance().size(), live);
  DeleteDC(target);
  DeleteObject(font);
  DeleteObject(pen);
  DeleteEnhMetaFile(emf);
}

TEST(EnhRecorder, FrameFromTheDrawingsBoundsAndTheFileWritten) {
  const fs::path path = OutputDir() / "bounds.emf";
  // With no frame given, it has to be worked out from the bounds of what is drawn.
  HDC dc = CreateEnhMetaFileA(nullptr, path.c_str(), nullptr, nullptr);
  Rectangle(dc, 10, 20, 106, 116);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  ASSERT_NE(emf, nullptr);
  ENHMETAHEADER h{};
  GetEnhMetaFileHeader(emf, sizeof h, &h);
  EXPECT_EQ(h.rclBounds.left, 10);
  EXPECT_EQ(h.rclBounds.bottom, 116);
  // Hundredths of a millimetre per pixel. At 25.4 mm for 96 pixels this is about 26.458, so a left
  // edge at 10 would give 264.58, rounded to 265.
  const double hx = h.szlMillimeters.cx * 100.0 / h.szlDevice.cx;
  const double hy = h.szlMillimeters.cy * 100.0 / h.szlDevice.cy;
  EXPECT_EQ(h.rclFrame.left, std::lround(10 * hx));
  EXPECT_EQ(h.rclFrame.right, std::lround(106 * hx));
  EXPECT_EQ(h.rclFrame.bottom, std::lround(116 * hy));
  std::vector<uint8_t> file;
  ASSERT_TRUE(lw::read_whole_file(path, &file));
  // The file on disk and the metafile in memory must agree byte for byte.
  EXPECT_EQ(file, BytesOf(emf));
  DeleteEnhMetaFile(emf);
}

std::vector<uint8_t> SampleEmf() {
  testsupport::EmfBuilder e;
  e.set_frame({0, 0, 2999, 1999}).rectangle({1, 1, 50, 50}).ext_text_out_w(5, 5, u"embedded");
  return e.build();
}

// A clipboard picture saved as Part of a conversion does it: a white
// rectangle, the viewport, and the picture's own metafile played into the
// recording context.
TEST(WmfRecorder, PlayMetaFileCopiesRecordsWithObjectsRenumbered) {
  testsupport::WmfBuilder inner;
  int pen = -1, brush = -1, font = -1;
  inner.create_pen(PS_SOLID, 1, 0, &pen).create_brush(BS_SOLID, 0x00FF00, 0, &brush);
  inner.select_object(static_cast<uint16_t>(pen)).select_object(static_cast<uint16_t>(brush));
  // Deleting the pen frees slot 0 of the inner metafile, so the font created next takes that index
  // again.
  inner.rectangle(0, 0, 10, 10).delete_object(static_cast<uint16_t>(pen));
  inner.create_font({}, &font).select_object(static_cast<uint16_t>(font)).ext_text_out(1, 2, 0, "Hi", {5, 6});
  const std::vector<uint8_t> emf = SampleEmf();
  inner.embed_emf(emf, 100);
  const std::vector<uint8_t> inner_bytes = inner.build();
  HMETAFILE inner_mf = SetMetaFileBitsEx(static_cast<UINT>(inner_bytes.size()), inner_bytes.data());
  ASSERT_NE(inner_mf, nullptr);

  const fs::path path = OutputDir() / "picture.wmf";
  HDC dc = CreateMetaFileA(path.c_str());
  ASSERT_NE(dc, nullptr);
  SaveDC(dc);
  SetMapMode(dc, MM_ANISOTROPIC);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  const RECT r{0, 0, 30, 15};
  // FillRect selects the brush, fills and selects the earlier brush again. That last step makes
  // the earlier brush an object of the file too, so slots 0 and 1 are taken before the inner
  // metafile is played.
  FillRect(dc, &r, white);
  SetViewportExtEx(dc, 30, 15, nullptr);
  EXPECT_TRUE(PlayMetaFile(dc, inner_mf));
  RestoreDC(dc, -1);
  HMETAFILE outer = CloseMetaFile(dc);
  ASSERT_NE(outer, nullptr);

  std::vector<uint8_t> file;
  ASSERT_TRUE(lw::read_whole_file(path, &file));
  auto wmf = ParseWmf(file.data(), file.size());
  ASSERT_TRUE(wmf);
  // Function and first parameter of every record but the embedded pieces.
  std::vector<std::pair<WORD, uint16_t>> got;
  // Escape records are left out because they carry the embedded metafile, which is compared as a
  // whole further down.
  for (const auto& rec : wmf->records)
    if (rec.function != META_ESCAPE) got.push_back({rec.function, wmf->word(rec, 0)});
  // WMF parameters are stored in reverse order, so the first word is often the last argument: 15
  // is the viewport's height, 10 the rectangle's bottom, and 0x0021 the low half of the PATCOPY
  // code. Records without parameters appear with 0.
  const std::vector<std::pair<WORD, uint16_t>> expected = {
      {META_SAVEDC, 0},
      {META_SETMAPMODE, MM_ANISOTROPIC},
      {META_CREATEBRUSHINDIRECT, BS_SOLID},  // the white brush: slot 0
      {META_SELECTOBJECT, 0},
      {META_PATBLT, 0x0021},
      {META_CREATEBRUSHINDIRECT, BS_SOLID},  // the brush selected before: slot 1
      {META_SELECTOBJECT, 1},
      {META_SETVIEWPORTEXT, 15},
      {META_CREATEPENINDIRECT, PS_SOLID},  // played: pen 0 -> 2, brush 1 -> 3
      {META_CREATEBRUSHINDIRECT, BS_SOLID},
      {META_SELECTOBJECT, 2},
      {META_SELECTOBJECT, 3},
      {META_RECTANGLE, 10},
      {META_DELETEOBJECT, 2},
      {META_CREATEFONTINDIRECT, static_cast<uint16_t>(-16)},  // font 0 -> the freed slot 2
      {META_SELECTOBJECT, 2},
      {META_EXTTEXTOUT, 2},
      {META_DELETEOBJECT, 2},  // what the played metafile left behind
      {META_DELETEOBJECT, 3},
      {META_RESTOREDC, static_cast<uint16_t>(-1)},
  };
  EXPECT_EQ(got, expected);
  // Counts the slots needed at once and not the creations: five objects are created, but the font
  // reuses slot 2, so 0 to 3 suffice.
  EXPECT_EQ(wmf->header.mtNoObjects, 4);
  // The embedded pieces came along: converting the file gives the EMF.
  EXPECT_EQ(ConvertWmfToEmf(file.data(), file.size(), nullptr), emf);
  DeleteMetaFile(outer);
  DeleteMetaFile(inner_mf);
  DeleteObject(white);
}

TEST(WmfRecorder, TextIsWrittenInTheFontsCodePageAndReadsBack) {
  HDC dc = CreateMetaFileA(nullptr);
  // The charset picks the code page for the 8-bit text a WMF holds; the Cyrillic letters below
  // would not survive in a Western one.
  HFONT font = Font(u"Liberation Sans", -16, RUSSIAN_CHARSET);
  SelectObject(dc, font);
  const INT dx[3] = {11, 12, 13};
  ExtTextOutW(dc, 4, 5, 0, nullptr, u"\u041F\u0440\u0438", 3, dx);
  HMETAFILE mf = CloseMetaFile(dc);
  ASSERT_NE(mf, nullptr);
  std::vector<uint8_t> bytes(GetMetaFileBitsEx(mf, 0, nullptr));
  GetMetaFileBitsEx(mf, static_cast<UINT>(bytes.size()), bytes.data());
  // Reads the text back through the converter, so writer and reader must agree on the code page to
  // give the same letters.
  const std::vector<uint8_t> emf = ConvertWmfToEmf(bytes.data(), bytes.size(), nullptr);
  auto f = ParseEmf(emf.data(), emf.size());
  ASSERT_TRUE(f);
  // Points into the parsed records, so it is good only as long as f lives.
  const EmfRecordRef* text = nullptr;
  for (const auto& r : f->records)
    if (r.type == EMR_EXTTEXTOUTW) text = &r;
  ASSERT_NE(text, nullptr);
  const uint8_t* p = f->bytes.data() + text->offset;
  std::u16string s(3, u'\0');
  // Parameter 10 is the offset of the string; three UTF-16 units take 6 bytes.
  std::memcpy(s.data(), p + Field(*f, *text, 10), 6);
  EXPECT_EQ(s, u"\u041F\u0440\u0438");
  int32_t adv[3];
  std::memcpy(adv, p + Field(*f, *text, 16), 12);
  EXPECT_EQ(adv[0], 11);
  EXPECT_EQ(adv[2], 13);
  DeleteMetaFile(mf);
  DeleteObject(font);
}

TEST(WmfRecorder, PlayMetaFileOnAContextPlaysStateAndObjects) {
  testsupport::WmfBuilder b;
  int pen = -1;
  b.set_map_mode(MM_ANISOTROPIC).set_window_ext(100, 100).set_viewport_ext(300, 300);
  b.create_pen(PS_SOLID, 1, 0x0000FF, &pen).select_object(static_cast<uint16_t>(pen)).line_to(5, 5);
  const std::vector<uint8_t> bytes = b.build();
  HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ before_pen = GetCurrentObject(dc, OBJ_PEN);
  // Unlike the enhanced playback, this one is not undone at the end: the mapping, position and pen
  // set by the records are still there to check.
  EXPECT_TRUE(PlayMetaFile(dc, mf));
  EXPECT_EQ(GetMapMode(dc), MM_ANISOTROPIC);
  POINT pt{10, 10};
  LPtoDP(dc, &pt, 1);
  // 10 * 300 / 100 gives 30.
  EXPECT_EQ(pt.x, 30);
  POINT cur{};
  GetCurrentPositionEx(dc, &cur);
  // line_to moves the current position to its end point, and the getter reports it in logical
  // units, so the scale of 3 does not show.
  EXPECT_EQ(cur.x, 5);
  EXPECT_NE(GetCurrentObject(dc, OBJ_PEN), before_pen);
  DeleteDC(dc);
  DeleteMetaFile(mf);
}

}  // namespace
