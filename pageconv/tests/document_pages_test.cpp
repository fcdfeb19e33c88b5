#include <cstring>

#include "pageconv/tests/document_test_util.h"
#include "platform/core/muldiv.h"
#include "platform/gdi/dib.h"
#include "platform/gdiplus/codecs.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/win_metafile.h"

using namespace doctest;

namespace {

class DocumentPagesTest : public DocumentTest {
 protected:
  // An image of w x h with a colour per pixel, saved with the encoder.
  std::string WriteImage(const std::string& name, int w, int h, const CLSID& encoder) {
    Gdiplus::Bitmap image(w, h, Gdiplus::PixelFormat24bppRGB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        image.SetPixel(x, y, Gdiplus::Color(static_cast<BYTE>(40 * x), static_cast<BYTE>(30 * y), 200));
    const std::string path = Path(name);
    EXPECT_EQ(image.Save(reinterpret_cast<const WCHAR*>(lw::utf8_to_utf16(path).c_str()), &encoder), Gdiplus::Ok);
    return path;
  }
};

Bytes EmfBytes(HENHMETAFILE emf) {
  const UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
  Bytes out(size);
  if (size) GetEnhMetaFileBits(emf, size, out.data());
  return out;
}

// The one bitmap record of a metafile made from an image, decoded.
bool DecodeOnlyBitmap(HENHMETAFILE emf, lw::gdi::DibImage* dib, EMRSTRETCHDIBITS* rec) {
  auto file = lw::metafile::GetEmfFile(emf);
  if (!file) return false;
  int found = 0;
  for (const auto& ref : file->records) {
    if (ref.type != EMR_STRETCHDIBITS || !ref.valid) continue;
    ++found;
    const BYTE* r = file->bytes.data() + ref.offset;
    std::memcpy(rec, r, sizeof(*rec));
    if (!lw::gdi::DecodeDib(r + rec->offBmiSrc, rec->cbBmiSrc, r + rec->offBitsSrc, rec->cbBitsSrc, DIB_RGB_COLORS,
                            nullptr, 0, dib))
      return false;
  }
  return found == 1;
}

}  // namespace

TEST_F(DocumentPagesTest, OpenFileMakesTheFilePageZero) {
  const Bytes emf = SmallEmf();
  const std::string path = Write("pages/page.emf", emf);
  CEmfDocument doc;
  EXPECT_EQ(doc.OpenFile(path.c_str()), EMFDOC_KIND_EMF);
  ASSERT_EQ(doc.GetPageCount(), 1u);
  EXPECT_EQ(doc.GetPage(0)->GetPath(), path.c_str());
  EXPECT_EQ(doc.GetPage(0)->GetType(), EMFDOC_KIND_EMF);
  EXPECT_EQ(doc.GetDocumentPath(), Path("pages/page.bgp").c_str());
  HENHMETAFILE h = doc.GetPageMetafile(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(EmfBytes(h), emf);
  EXPECT_EQ(doc.GetPageMetafile(0), h);  // kept, not loaded again
  EXPECT_EQ(doc.GetPageMetafile(1), nullptr);
}

TEST_F(DocumentPagesTest, EmfTypeAfterLoadingTellsEmfPlusContent) {
  struct Case {
    EmfPlus plus;
    DWORD type;
  } cases[] = {{EmfPlus::kNone, 0x01}, {EmfPlus::kOnly, 0x11}, {EmfPlus::kDual, 0x21}};
  for (const Case& c : cases) {
    const std::string path = Write("plus" + std::to_string(c.type) + ".emf", SmallEmf(c.plus));
    CEmfDocument doc;
    ASSERT_EQ(doc.OpenFile(path.c_str()), EMFDOC_KIND_EMF);
    ASSERT_NE(doc.GetPageMetafile(0), nullptr);
    EXPECT_EQ(doc.GetPage(0)->GetType(), c.type);
  }
}

// Windows metafiles convert with the screen as reference; a placeable
// header is cut off and gives the picture size in 0.01 mm.
TEST_F(DocumentPagesTest, WindowsMetafilesConvertWithThePlaceablePictureSize) {
  const Bytes placeable = SmallWmf(true), plain = SmallWmf(false);
  METAFILEPICT pict{MM_ANISOTROPIC, MulDiv(1000 - 0, 2540, 1440), MulDiv(500 - 0, 2540, 1440), nullptr};
  HENHMETAFILE expectPlaceable = SetWinMetaFileBits(static_cast<UINT>(placeable.size() - 22), placeable.data() + 22,
                                                    nullptr, &pict);
  HENHMETAFILE expectPlain = SetWinMetaFileBits(static_cast<UINT>(plain.size()), plain.data(), nullptr, nullptr);
  ASSERT_NE(expectPlaceable, nullptr);
  ASSERT_NE(expectPlain, nullptr);

  struct Case {
    const char* name;
    Bytes bytes;
    DWORD code;
    HENHMETAFILE expected;
  } cases[] = {
      {"placeable.wmf", placeable, EMFDOC_KIND_WMF, expectPlaceable},
      {"plain.wmf", plain, EMFDOC_KIND_WMF, expectPlain},
      {"placeable.wmz", Gzip(placeable), EMFDOC_KIND_GZ_WMF, expectPlaceable},
      {"plain.wmz", Gzip(plain, 0x08), EMFDOC_KIND_GZ_WMF, expectPlain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEmfDocument doc;
    ASSERT_EQ(doc.OpenFile(Write(c.name, c.bytes).c_str()), c.code);
    HENHMETAFILE h = doc.GetPageMetafile(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(EmfBytes(h), EmfBytes(c.expected));
  }
  DeleteEnhMetaFile(expectPlaceable);
  DeleteEnhMetaFile(expectPlain);

  // Units per inch 0: no picture size.
  Bytes noInch = placeable;
  noInch[14] = noInch[15] = 0;
  CEmfDocument doc;
  ASSERT_EQ(doc.OpenFile(Write("noinch.wmf", noInch).c_str()), EMFDOC_KIND_WMF);
  HENHMETAFILE h = doc.GetPageMetafile(0);
  ASSERT_NE(h, nullptr);
  HENHMETAFILE unsized = SetWinMetaFileBits(static_cast<UINT>(noInch.size() - 22), noInch.data() + 22, nullptr, nullptr);
  EXPECT_EQ(EmfBytes(h), EmfBytes(unsized));
  DeleteEnhMetaFile(unsized);
}

TEST_F(DocumentPagesTest, GzipEmfLoadsItsDecompressedBytes) {
  const Bytes emf = SmallEmf(EmfPlus::kNone, 300);
  CEmfDocument doc;
  ASSERT_EQ(doc.OpenFile(Write("page.emz", Gzip(emf)).c_str()), EMFDOC_KIND_GZ_EMF);
  HENHMETAFILE h = doc.GetPageMetafile(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(EmfBytes(h), emf);
}

// A corrupt or truncated gzip stream fails the load, and it is tried again.
TEST_F(DocumentPagesTest, DamagedGzipFailsAndIsRetried) {
  // Pages of scattered values, so that the streams are long and their ends
  // lie well beyond what detection decompresses.
  uint32_t state = 1;
  auto next = [&state] { return (state = state * 214013 + 2531011) >> 8; };
  std::vector<uint32_t> pixels(128 * 128);
  for (uint32_t& p : pixels) p = next();
  testsupport::EmfBuilder eb;
  eb.stretch_dibits({0, 0, 128, 128}, {0, 0, 128, 128}, testsupport::make_dib(128, 128, 24, pixels));
  const Bytes emf = Gzip(eb.build());
  testsupport::WmfBuilder wb;
  wb.placeable(0, 0, 1000, 1000, 1440).set_map_mode(8).set_window_ext(1000, 1000);
  for (int i = 0; i < 3000; ++i) {
    const int x = static_cast<int>(next() % 900), y = static_cast<int>(next() % 900);
    wb.rectangle(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + 50),
                 static_cast<int16_t>(y + 50));
  }
  const Bytes wmf = Gzip(wb.build());

  Bytes badCrc = emf;
  badCrc[badCrc.size() - 6] ^= 0xFF;
  struct Case {
    const char* name;
    Bytes bytes;
    DWORD code;
  } cases[] = {
      {"crc.emz", badCrc, EMFDOC_KIND_GZ_EMF},
      // Cut short: zlib ends the data early and says so only in its error
      // state; the part that was read is not a page.
      {"half.emz", Bytes(emf.begin(), emf.begin() + static_cast<ptrdiff_t>(emf.size() / 2)), EMFDOC_KIND_GZ_EMF},
      {"half.wmz", Bytes(wmf.begin(), wmf.begin() + static_cast<ptrdiff_t>(wmf.size() / 2)), EMFDOC_KIND_GZ_WMF},
      {"notrailer.wmz", Bytes(wmf.begin(), wmf.end() - 8), EMFDOC_KIND_GZ_WMF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    CEmfDocument doc;
    ASSERT_EQ(doc.OpenFile(path.c_str()), c.code);
    EXPECT_EQ(doc.GetPageMetafile(0), nullptr);
    EXPECT_EQ(doc.GetPage(0)->GetType() & EMFDOC_FLAG_MASK, 0u);
    WriteBytes(path, c.code == EMFDOC_KIND_GZ_EMF ? emf : wmf);
    EXPECT_NE(doc.GetPageMetafile(0), nullptr);
  }
}

TEST_F(DocumentPagesTest, RasterImagesAreRecordedAsOneBitmap) {
  struct Case {
    const char* name;
    const CLSID* encoder;
    DWORD code;
    bool exact;
  } cases[] = {
      {"photo.png", &Gdiplus::kPngEncoderClsid, 0x114, true},
      {"photo.JPG", &Gdiplus::kJpegEncoderClsid, 0x104, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteImage(c.name, 6, 4, *c.encoder);
    CEmfDocument doc;
    ASSERT_EQ(doc.OpenFile(path.c_str()), c.code);
    HENHMETAFILE h = doc.GetPageMetafile(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(doc.GetPage(0)->GetType(), c.code);
    lw::gdi::DibImage dib;
    EMRSTRETCHDIBITS rec{};
    ASSERT_TRUE(DecodeOnlyBitmap(h, &dib, &rec));
    EXPECT_EQ(rec.xDest, 0);
    EXPECT_EQ(rec.yDest, 0);
    EXPECT_EQ(rec.cxDest, 6);
    EXPECT_EQ(rec.cyDest, 4);
    ASSERT_EQ(dib.width, 6);
    ASSERT_EQ(dib.height, 4);
    Gdiplus::Bitmap back(reinterpret_cast<const WCHAR*>(lw::utf8_to_utf16(path).c_str()));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        Gdiplus::Color color;
        back.GetPixel(x, y, &color);
        EXPECT_EQ(dib.pixels[static_cast<size_t>(y) * 6 + x] & 0xFFFFFFu, color.GetValue() & 0xFFFFFFu);
        if (c.exact) {
          EXPECT_EQ(color.GetR(), static_cast<BYTE>(40 * x));
          EXPECT_EQ(color.GetG(), static_cast<BYTE>(30 * y));
        }
      }
  }
}

// Placeable data too short for its own header and a metafile header fails
// the load instead of reading beyond the data.
TEST_F(DocumentPagesTest, ShortPlaceableDataFailsTheLoad) {
  const Bytes placeable = SmallWmf(true);
  for (size_t size : {size_t{22}, size_t{30}, size_t{22 + 17}}) {
    SCOPED_TRACE(size);
    const Bytes cut(placeable.begin(), placeable.begin() + static_cast<ptrdiff_t>(size));
    CEmfDocument doc;
    ASSERT_EQ(doc.OpenFile(Write("short.wmf", cut).c_str()), EMFDOC_KIND_WMF);
    EXPECT_EQ(doc.GetPageMetafile(0), nullptr);
    CEmfDocument gz;
    ASSERT_EQ(gz.OpenFile(Write("short.wmz", Gzip(cut)).c_str()), EMFDOC_KIND_GZ_WMF);
    EXPECT_EQ(gz.GetPageMetafile(0), nullptr);
  }
}

// Pages whose type is detected only when they are first loaded: an unknown
// kind is reported once and never tried again; a file that cannot be opened
// fails quietly; a failed load of a known kind is tried again.
TEST_F(DocumentPagesTest, FailureFlagsAndRetries) {
  const std::string unknown = Write("notes.dat", Bytes(100, 'x'));
  const std::string missing = Path("missing.emf");
  const std::string garbage = Write("garbage.emf", Bytes(100, 'y'));
  lw::MessageBoxRecorder boxes;
  CEmfDocument doc;
  doc.Reset(4, Path("show.bgp").c_str());
  ASSERT_EQ(doc.SetPage(unknown.c_str(), 0, 0), 1);
  ASSERT_EQ(doc.SetPage(missing.c_str(), 1, 0), 1);
  ASSERT_EQ(doc.SetPage(garbage.c_str(), 2, 0), 1);
  EXPECT_EQ(doc.SetPage(garbage.c_str(), 4, 0), 0);  // out of range
  EXPECT_EQ(doc.GetPage(0)->GetType(), EMFDOC_NOT_DETECTED);

  EXPECT_EQ(doc.GetPageMetafile(0), nullptr);
  EXPECT_EQ(doc.GetPage(0)->GetType(), EMFDOC_LOAD_FAILED);
  EXPECT_EQ(doc.GetPageMetafile(0), nullptr);
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].text, "File type not supported:\n" + unknown);
  EXPECT_EQ(boxes.requests()[0].type & MB_TYPEMASK, MB_OK);

  EXPECT_EQ(doc.GetPageMetafile(1), nullptr);
  EXPECT_EQ(doc.GetPage(1)->GetType(), EMFDOC_LOAD_FAILED);
  WriteBytes(missing, SmallEmf());  // too late: the page is not tried again
  EXPECT_EQ(doc.GetPageMetafile(1), nullptr);

  // Known by its name only and not loadable: detected as nothing, reported.
  EXPECT_EQ(doc.GetPageMetafile(2), nullptr);
  EXPECT_EQ(doc.GetPage(2)->GetType(), EMFDOC_LOAD_FAILED);
  EXPECT_EQ(boxes.requests().size(), 2u);

  EXPECT_EQ(doc.GetPageMetafile(3), nullptr);  // an empty slot

  // A page given a type by its caller is loaded by that type; a failure
  // leaves the type alone, so the next access tries again.
  CEmfDocument typed;
  ASSERT_EQ(typed.OpenSinglePage(garbage.c_str(), EMFDOC_KIND_EMF, 0), 1);
  EXPECT_EQ(typed.GetPageMetafile(0), nullptr);
  EXPECT_EQ(typed.GetPage(0)->GetType(), EMFDOC_KIND_EMF);
  WriteBytes(garbage, SmallEmf());
  EXPECT_NE(typed.GetPageMetafile(0), nullptr);

  // Flags set by a caller: no detection, no load.
  for (DWORD flags : {EMFDOC_CANNOT_OPEN, EMFDOC_NOT_DETECTED | EMFDOC_CANNOT_OPEN, EMFDOC_LOAD_FAILED}) {
    CEmfDocument flagged;
    ASSERT_EQ(flagged.OpenSinglePage(garbage.c_str(), flags | EMFDOC_KIND_EMF, 0), 1);
    EXPECT_EQ(flagged.GetPageMetafile(0), nullptr) << flags;
  }
  EXPECT_EQ(boxes.requests().size(), 2u);
}

TEST_F(DocumentPagesTest, FilesThatDoNotOpenLeaveTheDocumentAsItWas) {
  const std::string page = Write("page.emf", SmallEmf());
  CEmfDocument doc;
  ASSERT_EQ(doc.OpenFile(page.c_str()), EMFDOC_KIND_EMF);
  HENHMETAFILE h = doc.GetPageMetafile(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(doc.OpenFile(Path("missing.wmf").c_str()), EMFDOC_CANNOT_OPEN);
  EXPECT_EQ(doc.OpenFile(Write("page2.emf", Bytes(64, 'z')).c_str()), 0u);
  EXPECT_EQ(doc.OpenFile(Path("missing.txt").c_str()), EMFDOC_CANNOT_OPEN);
  ASSERT_EQ(doc.GetPageCount(), 1u);
  EXPECT_EQ(doc.GetPage(0)->GetPath(), page.c_str());
  EXPECT_EQ(doc.GetPageMetafile(0), h);
}

// The next file replaces the page and deletes its metafile: the old handle
// is dead and never names the new metafile.
TEST_F(DocumentPagesTest, NextOpenFileDeletesThePreviousMetafile) {
  const std::string first = Write("first.emf", SmallEmf(EmfPlus::kNone, 100));
  const std::string second = Write("second.emf", SmallEmf(EmfPlus::kNone, 200));
  CEmfDocument doc;
  ASSERT_EQ(doc.OpenFile(first.c_str()), EMFDOC_KIND_EMF);
  HENHMETAFILE old = doc.GetPageMetafile(0);
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(doc.OpenFile(second.c_str()), EMFDOC_KIND_EMF);
  HENHMETAFILE now = doc.GetPageMetafile(0);
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, old);
  ENHMETAHEADER header{};
  EXPECT_EQ(GetEnhMetaFileHeader(old, sizeof(header), &header), 0u);
  ASSERT_EQ(GetEnhMetaFileHeader(now, sizeof(header), &header), sizeof(header));
  EXPECT_EQ(header.rclBounds.right, 199);
}

TEST_F(DocumentPagesTest, DocumentPathIsTheFirstPageWithTheListExtension) {
  struct Case {
    const char* page;
    const char* documentPath;
  } cases[] = {
      {"/d/page.emf", "/d/page.bgp"},
      {"/d/a.b.emf", "/d/a.b.bgp"},
      {"/d/noext", "/d/noext.bgp"},
      {"/my.docs/page", "/my.docs/page.bgp"},  // never the folder's dot
      {"C:\\my.docs\\page", "C:\\my.docs\\page.bgp"},
      {"relative.wmf", "relative.bgp"},
  };
  for (const Case& c : cases) {
    CEmfDocument doc;
    doc.Reset(1, nullptr);
    ASSERT_EQ(doc.SetPage(c.page, 0, 0), 1);
    EXPECT_EQ(doc.GetDocumentPath(), c.documentPath) << c.page;
  }
}

TEST_F(DocumentPagesTest, SetPageAddPagesResetAndClear) {
  const std::string emf = Write("a.emf", SmallEmf());
  const std::string unknown = Write("b.dat", Bytes(64, 'q'));
  CEmfDocument doc;
  EXPECT_EQ(doc.SetPage(emf.c_str(), 0, 1), 0);  // no slots yet

  // Detection that rejects the kind leaves the page undetected and the
  // document path alone.
  doc.Reset(2, nullptr);
  ASSERT_EQ(doc.SetPage(unknown.c_str(), 0, 1), 1);
  EXPECT_EQ(doc.GetPage(0)->GetType(), EMFDOC_NOT_DETECTED);
  EXPECT_TRUE(doc.GetDocumentPath().IsEmpty());
  ASSERT_EQ(doc.SetPage(emf.c_str(), 1, 1), 1);
  EXPECT_EQ(doc.GetPage(1)->GetType(), EMFDOC_KIND_EMF);
  EXPECT_EQ(doc.GetDocumentPath(), Path("a.bgp").c_str());

  // Appending keeps what is there.
  HENHMETAFILE h1 = doc.GetPageMetafile(1);
  ASSERT_NE(h1, nullptr);
  ASSERT_EQ(doc.OpenSinglePage(emf.c_str(), EMFDOC_KIND_EMF, 1), 1);
  ASSERT_EQ(doc.GetPageCount(), 3u);
  EXPECT_EQ(doc.GetPageMetafile(1), h1);
  EXPECT_NE(doc.GetPageMetafile(2), nullptr);
  EXPECT_EQ(doc.AddPages(2), 1);
  EXPECT_EQ(doc.GetPageCount(), 5u);
  EXPECT_EQ(doc.GetPage(4), nullptr);

  doc.Reset(3, "/x/list.bgp");
  EXPECT_EQ(doc.GetPageCount(), 3u);
  EXPECT_EQ(doc.GetDocumentPath(), "/x/list.bgp");
  EXPECT_EQ(doc.GetPage(0), nullptr);
  ENHMETAHEADER header{};
  EXPECT_EQ(GetEnhMetaFileHeader(h1, sizeof(header), &header), 0u);  // deleted with its page

  doc.Clear();
  EXPECT_EQ(doc.GetPageCount(), 0u);
  EXPECT_TRUE(doc.GetDocumentPath().IsEmpty());
  EXPECT_EQ(doc.GetPageMetafile(0), nullptr);
}

// Pages made elsewhere (text import) give the page its metafile.
TEST_F(DocumentPagesTest, GivenMetafileIsThePages) {
  const Bytes emf = SmallEmf();
  HENHMETAFILE made = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
  ASSERT_NE(made, nullptr);
  CEmfDocument doc;
  doc.Reset(1, nullptr);
  ASSERT_EQ(doc.SetPage("notes_txt_p1.emf", 0, 0), 1);
  doc.GetPage(0)->SetMetafile(made);
  doc.GetPage(0)->SetType(EMFDOC_KIND_EMF);
  EXPECT_EQ(doc.GetPageMetafile(0), made);
  doc.Clear();
  ENHMETAHEADER header{};
  EXPECT_EQ(GetEnhMetaFileHeader(made, sizeof(header), &header), 0u);
}
