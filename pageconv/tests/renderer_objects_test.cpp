// Renderer objects: holders and the shared font collection, pen, extended
// pen, brush and font selection (through the output controller in output
// mode), the face table, the fallback font and packed-DIB checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pageconv/render/emf_renderer.h"
#include "pageconv/tests/player_test_support.h"

namespace {

using playertest::DeviceLog;

// Reports its own destruction through a flag that lives outside the object, so the flag can still
// be read once the object is gone.
struct Probe {
  explicit Probe(bool* destroyed) : destroyed(destroyed) {}
  virtual ~Probe() { *destroyed = true; }
  bool* destroyed;
};

TEST(RendererHolders, CountStartsAtOneAndTheLastReleaseDestroys) {
  bool destroyed = false;
  auto* holder = new CGdiObjectRef<Probe>(new Probe(&destroyed));
  EXPECT_EQ(holder->RefCount(), 1);
  EXPECT_EQ(holder->AddRef(), 2);
  EXPECT_EQ(holder->Release(), 1);
  EXPECT_FALSE(destroyed);
  // The holder deletes itself along with the probe here, so only the outside flag may be looked at
  // afterwards.
  EXPECT_EQ(holder->Release(), 0);
  EXPECT_TRUE(destroyed);
}

TEST(RendererHolders, BrushInfoCanBeHandedOver) {
  playertest::GdiplusScope gdiplus;
  auto* info = new CBrushInfo{nullptr, TRUE};
  auto* holder = new CBrushRef(new Gdiplus::SolidBrush(Gdiplus::Color(1, 2, 3)), info);
  // DetachInfo passes ownership to the caller and leaves the holder with null. The Release below
  // then destroys the brush but not the info, which the test has to delete itself.
  EXPECT_EQ(holder->DetachInfo(), info);
  EXPECT_EQ(holder->GetInfo(), nullptr);
  holder->Release();
  EXPECT_TRUE(info->bUsesDeviceColors);  // still ours
  delete info;
}

// The global collection counts one reference of its own plus one for each living renderer: 2 with
// the first, 3 with the second, back to 2, then 1 when both are gone. Only
// ReleaseSharedFontCollection gives up that last one and clears both globals. Leftovers of earlier
// tests are released first, or the counts would start too high.
TEST(RendererHolders, SharedFontCollectionLifetime) {
  playertest::GdiplusScope gdiplus;
  while (g_pSharedFontCollectionRef) ReleaseSharedFontCollection();
  {
    CEmfRenderer first;
    ASSERT_NE(g_pSharedFontCollectionRef, nullptr);
    ASSERT_NE(g_pSharedFontCollection, nullptr);
    EXPECT_EQ(g_pSharedFontCollectionRef->RefCount(), 2);
    Gdiplus::PrivateFontCollection* collection = g_pSharedFontCollection;
    {
      CEmfRenderer second;
      EXPECT_EQ(g_pSharedFontCollectionRef->RefCount(), 3);
      EXPECT_EQ(g_pSharedFontCollection, collection);
    }
    EXPECT_EQ(g_pSharedFontCollectionRef->RefCount(), 2);
  }
  ASSERT_NE(g_pSharedFontCollectionRef, nullptr) << "fonts stay until the driver loads the next file";
  EXPECT_EQ(g_pSharedFontCollectionRef->RefCount(), 1);
  ReleaseSharedFontCollection();
  EXPECT_EQ(g_pSharedFontCollectionRef, nullptr);
  EXPECT_EQ(g_pSharedFontCollection, nullptr);
  ReleaseSharedFontCollection();  // a second call does nothing
  EXPECT_EQ(g_pSharedFontCollectionRef, nullptr);
  {
    CEmfRenderer fresh;  // starts afresh
    EXPECT_EQ(g_pSharedFontCollectionRef->RefCount(), 2);
  }
  ReleaseSharedFontCollection();
}

// Gives each test a renderer in output mode that has already begun playing on the display device
// context, with an output controller whose device calls are logged. Tests select GDI objects
// through R() and then look at the renderer's fields or at the font loads the controller asked
// for.
class RendererObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    output_.CreateDevice();
    renderer_ = std::make_unique<CEmfRenderer>();
    renderer_->m_pOutput = &output_;
    renderer_->m_bOutputMode = TRUE;
    renderer_->BeginPlay(dc_, dc_);
    // Anything logged while the device was created and the context's own objects were captured is
    // dropped, so Loads() shows what the test itself causes.
    DeviceLog().clear();
  }
  void TearDown() override {
    // The renderer goes first, while the controller it points to, the device context and the GDI
    // handles still exist.
    renderer_.reset();
    for (HGDIOBJ h : made_) DeleteObject(h);
    DeleteDC(dc_);
  }
  // Hands a GDI handle to the fixture, which deletes it in TearDown after the renderer is gone. It
  // returns the handle, so creation and selection fit in one expression.
  template <class H>
  H Keep(H h) {
    made_.push_back(h);
    return h;
  }
  CEmfRenderer& R() { return *renderer_; }
  // The font loads logged since the last clear, copied in order, so a test can index them while
  // the log goes on changing.
  std::vector<playertest::DeviceCall> Loads() const {
    std::vector<playertest::DeviceCall> loads;
    for (const auto& c : DeviceLog())
      if (c.op == "loadfont") loads.push_back(c);
    return loads;
  }

  // Members are destroyed in reverse order, so GDI+ is declared first and outlives the controller
  // and the device scope.
  playertest::GdiplusScope gdiplus_;
  playertest::RecordingDeviceScope device_;
  HDC dc_ = nullptr;
  CSwfOutput output_;
  std::unique_ptr<CEmfRenderer> renderer_;
  std::vector<HGDIOBJ> made_;
};

TEST_F(RendererObjects, PenStyles) {
  // One row for each pen style: whether a GDI+ pen results, and its dash style and alignment.
  // PS_INSIDEFRAME is a solid line whose width is kept inside the outline, hence the inset
  // alignment.
  struct Case {
    int style;
    bool pen;
    Gdiplus::DashStyle dash;
    Gdiplus::PenAlignment alignment;
  } cases[] = {
      {PS_SOLID, true, Gdiplus::DashStyleSolid, Gdiplus::PenAlignmentCenter},
      {PS_DASH, true, Gdiplus::DashStyleDash, Gdiplus::PenAlignmentCenter},
      {PS_DOT, true, Gdiplus::DashStyleDot, Gdiplus::PenAlignmentCenter},
      {PS_DASHDOT, true, Gdiplus::DashStyleDashDot, Gdiplus::PenAlignmentCenter},
      {PS_DASHDOTDOT, true, Gdiplus::DashStyleDashDotDot, Gdiplus::PenAlignmentCenter},
      {PS_INSIDEFRAME, true, Gdiplus::DashStyleSolid, Gdiplus::PenAlignmentInset},
      {PS_NULL, false, Gdiplus::DashStyleSolid, Gdiplus::PenAlignmentCenter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // Colour and width are the same in each case, so they are cleared first. Otherwise the null
    // pen would pass on values left by the case before it.
    R().m_crPen = 0;
    R().m_nPenWidth = 0;
    R().SelectPen(Keep(CreatePen(c.style, 4, 0x00336699)));
    // Output mode draws with these, a null pen included.
    EXPECT_EQ(R().m_crPen, 0x00336699u);
    EXPECT_EQ(R().m_nPenWidth, 4);
    ASSERT_EQ(R().m_pPen != nullptr, c.pen);
    EXPECT_EQ(R().m_pPenRef != nullptr, c.pen);
    if (!c.pen) continue;
    EXPECT_EQ(R().m_pPen->GetDashStyle(), c.dash);
    EXPECT_EQ(R().m_pPen->GetAlignment(), c.alignment);
    EXPECT_EQ(R().m_pPen->GetWidth(), 4.0f);
    Gdiplus::Color color;
    R().m_pPen->GetColor(&color);
    // A COLORREF is laid out as 0x00BBGGRR and GDI+ takes alpha, red, green, blue: 0x00336699
    // becomes red 0x99, green 0x66, blue 0x33.
    EXPECT_EQ(color.GetValue(), Gdiplus::Color(255, 0x99, 0x66, 0x33).GetValue());
  }
  // A handle that cannot be read leaves no pen and the values as they were.
  HPEN gone = CreatePen(PS_SOLID, 1, 0);
  DeleteObject(gone);
  R().SelectPen(gone);
  EXPECT_EQ(R().m_pPen, nullptr);
  EXPECT_EQ(R().m_crPen, 0x00336699u);
}

TEST_F(RendererObjects, ExtendedPens) {
  LOGBRUSH solid{BS_SOLID, 0x000080, 0};
  R().SelectExtPen(Keep(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE | PS_JOIN_BEVEL, 6, &solid, 0,
                                     nullptr)));
  ASSERT_NE(R().m_pPen, nullptr);
  EXPECT_EQ(R().m_crPen, 0x000080u) << "output mode draws with the extended pen's colour";
  EXPECT_EQ(R().m_nPenWidth, 6);
  EXPECT_EQ(R().m_pPen->GetWidth(), 6.0f);
  EXPECT_EQ(R().m_pPen->GetLineJoin(), Gdiplus::LineJoinBevel);
  EXPECT_EQ(R().m_pPen->GetStartCap(), Gdiplus::LineCapSquare);
  // GDI+ has no square dash cap, so the square end cap reaches the line ends but the dashes stay
  // flat.
  EXPECT_EQ(R().m_pPen->GetDashCap(), Gdiplus::DashCapFlat);

  const DWORD dashes[] = {8, 4, 2, 4};
  R().SelectExtPen(Keep(ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 4, &solid, 4, dashes)));
  ASSERT_NE(R().m_pPen, nullptr);
  ASSERT_EQ(R().m_pPen->GetDashPatternCount(), 4);
  float pattern[4];
  R().m_pPen->GetDashPattern(pattern, 4);
  // GDI gives the lengths of a user style in units, GDI+ wants multiples of the pen width: with
  // width 4 the lengths 8 and 4 become 2 and 1.
  EXPECT_EQ(pattern[0], 8.0f / 4);
  EXPECT_EQ(pattern[1], 4.0f / 4);
  // PS_JOIN_ROUND and PS_ENDCAP_ROUND are both zero, so a style that names neither join nor cap
  // means round.
  EXPECT_EQ(R().m_pPen->GetLineJoin(), Gdiplus::LineJoinRound);
  EXPECT_EQ(R().m_pPen->GetEndCap(), Gdiplus::LineCapRound);

  // A cosmetic pen is one unit wide.
  R().SelectExtPen(Keep(ExtCreatePen(PS_COSMETIC | PS_DOT, 1, &solid, 0, nullptr)));
  ASSERT_NE(R().m_pPen, nullptr);
  EXPECT_EQ(R().m_pPen->GetWidth(), 1.0f);
  EXPECT_EQ(R().m_pPen->GetDashStyle(), Gdiplus::DashStyleDot);

  // A hatched geometric pen gets a hatch brush.
  LOGBRUSH hatched{BS_HATCHED, 0x00FF00, HS_CROSS};
  R().SelectExtPen(Keep(ExtCreatePen(PS_GEOMETRIC | PS_SOLID, 3, &hatched, 0, nullptr)));
  ASSERT_NE(R().m_pPen, nullptr);
  EXPECT_EQ(R().m_pPen->GetPenType(), Gdiplus::PenTypeHatchFill);
  EXPECT_EQ(R().m_crPen, 0x00FF00u);

  // A null extended pen drops the hatched pen selected before it, as PS_NULL does for a simple
  // pen.
  R().SelectExtPen(Keep(ExtCreatePen(PS_GEOMETRIC | PS_NULL, 3, &solid, 0, nullptr)));
  EXPECT_EQ(R().m_pPen, nullptr);
}

TEST_F(RendererObjects, SolidAndHatchedBrushes) {
  R().SelectBrush(Keep(CreateSolidBrush(0x00123456)));
  ASSERT_NE(R().m_pBrush, nullptr);
  EXPECT_EQ(R().m_crBrush, 0x00123456u);
  EXPECT_EQ(R().m_pBrush->GetType(), Gdiplus::BrushTypeSolidColor);

  // A hatched brush fills in its own colour in output mode.
  R().SetBkColor(0x00C0C0C0);
  R().SetBkMode(TRANSPARENT);
  R().SelectBrush(Keep(CreateHatchBrush(HS_DIAGCROSS, 0x000000FF)));
  ASSERT_NE(R().m_pBrush, nullptr);
  EXPECT_EQ(R().m_crBrush, 0x000000FFu);
  auto* hatch = static_cast<Gdiplus::HatchBrush*>(R().m_pBrush);
  EXPECT_EQ(hatch->GetHatchStyle(), Gdiplus::HatchStyleDiagonalCross);
  Gdiplus::Color back;
  hatch->GetBackgroundColor(&back);
  // Transparent mode shows in the alpha alone: it is 0 while the red part keeps the 0xC0 of the
  // background colour. Opaque mode below turns the alpha to 255.
  EXPECT_EQ(back.GetA(), 0);
  EXPECT_EQ(back.GetR(), 0xC0);

  // The background mode rebuilds the hatch keeping the brush info.
  CBrushInfo* info = R().m_pBrushRef->GetInfo();
  R().SetBkMode(OPAQUE);
  // The pointer is fetched again, since the change of mode may have replaced the brush object
  // behind the old one.
  hatch = static_cast<Gdiplus::HatchBrush*>(R().m_pBrush);
  hatch->GetBackgroundColor(&back);
  EXPECT_EQ(back.GetA(), 255);
  EXPECT_EQ(R().m_pBrushRef->GetInfo(), info);
  // m_pBrush is a plain copy of the pointer inside the holder. A rebuild has to update both, or
  // drawing would use a brush that has been freed.
  EXPECT_EQ(R().m_pBrush, R().m_pBrushRef->Get());
  R().SetBkMode(TRANSPARENT);
  static_cast<Gdiplus::HatchBrush*>(R().m_pBrush)->GetBackgroundColor(&back);
  EXPECT_EQ(back.GetA(), 0);

  R().SelectBrush(static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
  EXPECT_EQ(R().m_pBrush, nullptr);
  EXPECT_EQ(R().m_pBrushRef, nullptr);
  // The null brush clears the brush and its holder but not the colour, which is still that of the
  // hatch.
  EXPECT_EQ(R().m_crBrush, 0x000000FFu);
}

TEST_F(RendererObjects, MonochromePatternFollowsTheTextAndBackgroundColours) {
  // Puts a known colour into m_crBrush, so that the check below can tell whether the pattern brush
  // touched it.
  R().SelectBrush(Keep(CreateSolidBrush(0x00ABCDEF)));
  // CreateBitmap expects scan lines padded to 16 bits, so 8 rows of 8 one-bit pixels take 16
  // bytes.
  const BYTE rows[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
  HBITMAP bitmap = Keep(CreateBitmap(8, 8, 1, 1, rows));
  R().SetTextColor(0x000000FF);
  R().SetBkColor(0x0000FF00);
  R().SelectBrush(Keep(CreatePatternBrush(bitmap)));
  ASSERT_NE(R().m_pBrush, nullptr);
  EXPECT_EQ(R().m_pBrush->GetType(), Gdiplus::BrushTypeTextureFill);
  EXPECT_EQ(R().m_crBrush, 0x00ABCDEFu) << "a pattern brush keeps the last solid colour";
  // This flag marks a brush whose colours come from the device context. It is what tells such a
  // pattern from one with colours of its own.
  ASSERT_TRUE(R().m_pBrushRef->GetInfo()->bUsesDeviceColors);

  // Reads the first two palette entries of the texture behind a brush. ColorPalette ends in a
  // variable array, so it is laid over a byte buffer with room for the entries.
  auto palette_of = [&](Gdiplus::Brush* brush) {
    Gdiplus::Image* image = static_cast<Gdiplus::TextureBrush*>(brush)->GetImage();
    std::vector<BYTE> storage(sizeof(Gdiplus::ColorPalette) + 4 * sizeof(Gdiplus::ARGB));
    auto* p = reinterpret_cast<Gdiplus::ColorPalette*>(storage.data());
    EXPECT_EQ(image->GetPalette(p, static_cast<INT>(storage.size())), Gdiplus::Ok);
    return std::vector<Gdiplus::ARGB>{p->Entries[0], p->Entries[1]};
  };
  // In a monochrome pattern bit 0 takes the text colour and bit 1 the background colour. Text
  // 0x000000FF is red, so entry 0 is 0xFFFF0000; background 0x0000FF00 is green, so entry 1 is
  // 0xFF00FF00.
  EXPECT_EQ(palette_of(R().m_pBrush),
            (std::vector<Gdiplus::ARGB>{0xFFFF0000u, 0xFF00FF00u}));
  // A new text colour rebuilds the pattern.
  R().SetTextColor(0x00FF0000);
  ASSERT_NE(R().m_pBrush, nullptr);
  // The brush is read from the renderer again, not kept from before the colour change. 0x00FF0000
  // is blue as a COLORREF, which GDI+ writes as 0xFF0000FF.
  EXPECT_EQ(palette_of(R().m_pBrush)[0], 0xFF0000FFu);
}

TEST_F(RendererObjects, DibPatternBrushes) {
  const testsupport::Dib dib = testsupport::make_dib(2, 2, 24, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  // A packed DIB is one block of memory with the header and colour table first and the pixel bits
  // directly after them, which is what CreateDIBPatternBrushPt reads.
  std::vector<BYTE> packed(dib.info.begin(), dib.info.end());
  packed.insert(packed.end(), dib.bits.begin(), dib.bits.end());
  R().SelectBrush(Keep(CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS)));
  ASSERT_NE(R().m_pBrush, nullptr);
  EXPECT_EQ(R().m_pBrush->GetType(), Gdiplus::BrushTypeTextureFill);
  auto* image = static_cast<Gdiplus::TextureBrush*>(R().m_pBrush)->GetImage();
  EXPECT_EQ(image->GetWidth(), 2u);
}

TEST(RendererDib, PackedDibChecks) {
  const testsupport::Dib good = testsupport::make_dib(3, 2, 8, {0, 1, 2, 3, 4, 5}, {0, 0xFF, 0xFF00, 0xFF0000});
  std::vector<BYTE> base(good.info.begin(), good.info.end());
  base.insert(base.end(), good.bits.begin(), good.bits.end());
  size_t bits_at = 0;
  ASSERT_TRUE(CheckPackedDib(base.data(), base.size(), DIB_RGB_COLORS, &bits_at));
  // The offset handed back is where the header and the colour table end, so a caller can find the
  // bits without working out the table size again.
  EXPECT_EQ(bits_at, good.info.size());

  // Returns a copy of the good DIB with four bytes overwritten, so each bad case starts from valid
  // data. Among the BITMAPINFOHEADER offsets used, 0 is biSize, 4 biWidth, 8 biHeight, 16
  // biCompression and 32 biClrUsed.
  auto with = [&](size_t offset, uint32_t value) {
    std::vector<BYTE> v = base;
    std::memcpy(v.data() + offset, &value, 4);
    return v;
  };
  // The size is separate from the data, so a case can claim fewer bytes than it holds. A row of
  // three 8-bit pixels is padded to 4 bytes, so two rows need 8 and one byte less must fail. With
  // the height 0x7FFFFFFF the same row length asks for more than 8 GB, which must not wrap round
  // to a small number.
  struct Case {
    const char* what;
    std::vector<BYTE> dib;
    size_t size;
  } cases[] = {
      {"header size 20", with(0, 20), base.size()},
      {"300 colours", with(32, 300), base.size()},
      {"bits short by one byte", base, base.size() - 1},
      {"header only", base, 40},
      {"bit count 7", with(14, 0x00070001), base.size()},
      {"width 0", with(4, 0), base.size()},
      {"RLE compression", with(16, BI_RLE8), base.size()},
      {"height far too large", with(8, 0x7FFFFFFF), base.size()},
  };
  // The last argument may be null when the caller does not want the offset of the bits.
  for (const Case& c : cases) EXPECT_FALSE(CheckPackedDib(c.dib.data(), c.size, DIB_RGB_COLORS, nullptr)) << c.what;
  EXPECT_FALSE(CheckPackedDib(nullptr, 100, DIB_RGB_COLORS, nullptr));
}

// A nonzero biClrUsed wins, so 8 bits with 17 used gives 17 and 24 bits with 5 used gives 5. With
// zero used, depths up to 8 give two to the power of the depth and deeper ones give 0.
TEST(RendererDib, ColourCount) {
  BITMAPINFOHEADER info{};
  info.biSize = 40;
  BITMAPCOREHEADER core{};
  core.bcSize = 12;
  struct Case {
    WORD bits;
    DWORD used;
    UINT expected;
  } cases[] = {{1, 0, 2}, {4, 0, 16}, {8, 0, 256}, {24, 0, 0}, {32, 0, 0}, {8, 17, 17}, {24, 5, 5}};
  for (const Case& c : cases) {
    info.biBitCount = c.bits;
    info.biClrUsed = c.used;
    EXPECT_EQ(DibColorCount(&info), c.expected) << c.bits << " " << c.used;
    // The core header has no field for the colours used, so it is compared just in the cases where
    // that number is zero.
    if (c.used == 0) {
      core.bcBitCount = c.bits;
      EXPECT_EQ(DibColorCount(&core), c.expected) << "core " << c.bits;
    }
  }
}

// The bits are the family part of lfPitchAndFamily, where 0x10 is FF_ROMAN, 0x20 FF_SWISS and 0x30
// FF_MODERN. The whole name has to match whatever its case: "COURIER" is found, "Courier New" is
// not, and an unlisted or empty name gives 0.
TEST(RendererFonts, FaceFamilyTable) {
  struct Case {
    const char* face;
    BYTE bits;
  } cases[] = {
      {"courier", 0x10}, {"COURIER", 0x10}, {"Courier", 0x10}, {"Courier New", 0}, {"modern", 0x30},
      {"Roman", 0x10},   {"script", 0},     {"MS Sans Serif", 0x20}, {"ms serif", 0x10}, {"Small Fonts", 0x20},
      {"Symbol", 0},     {"System", 0x20},  {"Terminal", 0x20}, {"fixedsys", 0x20}, {"Arial", 0}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFaceFamily(c.face), c.bits) << c.face;
}

TEST(RendererFonts, FallbackFontLeavesTheDeviceContextsFont) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  LOGFONTA own{};
  own.lfHeight = -20;
  std::strcpy(own.lfFaceName, "Times New Roman");
  HFONT selected = CreateFontIndirectA(&own);
  HGDIOBJ original = SelectObject(dc, selected);

  LOGFONTA lf{};
  lf.lfHeight = -14;
  std::strcpy(lf.lfFaceName, "courier");
  HFONT made = FallbackFont(&lf, dc);
  ASSERT_NE(made, nullptr);
  // FallbackFont writes its choices back into the caller's description: TrueType only, the family
  // bits of the face table (0x10 for "courier") and, further down, the face that was really
  // chosen.
  EXPECT_EQ(lf.lfOutPrecision, OUT_TT_ONLY_PRECIS);
  EXPECT_EQ(lf.lfPitchAndFamily & 0xF0, FF_ROMAN);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), selected) << "the previous font is selected back";
  // The face Windows chose for the description.
  HGDIOBJ before = SelectObject(dc, made);
  char chosen[LF_FACESIZE] = {};
  GetTextFaceA(dc, LF_FACESIZE, chosen);
  SelectObject(dc, before);
  EXPECT_STREQ(lf.lfFaceName, chosen);

  // Without a device context the screen's is used and given back.
  LOGFONTA screen{};
  std::strcpy(screen.lfFaceName, "Arial");
  HFONT made2 = FallbackFont(&screen, nullptr);
  EXPECT_NE(made2, nullptr);

  DeleteObject(made);
  DeleteObject(made2);
  // The original font is selected back first, because GDI does not delete a font properly while a
  // device context still holds it.
  SelectObject(dc, original);
  DeleteObject(selected);
  DeleteDC(dc);
}

TEST_F(RendererObjects, FontSelectionAsksTheControllerForTheFace) {
  // The expected height is the absolute value of lfHeight. In the style, bit 1 is bold and bit 2
  // italic, so weight 700 with italic gives 3, while weight 500 is still regular.
  struct Case {
    const char* face;
    LONG height;
    LONG weight;
    BYTE italic;
    int expectedHeight;
    int style;  // what the device is asked to load
  } cases[] = {
      {"Arial", -16, 400, 0, 16, 0},
      {"Arial", 16, 600, 0, 16, 1},  // weights above 500 are bold for the controller
      {"Times New Roman", -20, 700, 1, 20, 3},
      {"Arial", -10, 500, 0, 10, 0},
      {"Arial", INT32_MIN, 400, 0, INT32_MAX, 0},  // no positive counterpart: the largest height
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.weight));
    DeviceLog().clear();
    LOGFONTA lf{};
    lf.lfHeight = c.height;
    lf.lfWeight = c.weight;
    lf.lfItalic = c.italic;
    lf.lfUnderline = 1;
    std::strcpy(lf.lfFaceName, c.face);
    HFONT font = Keep(CreateFontIndirectA(&lf));
    // The font is current in the reference device context during SelectFont, since the renderer
    // takes the metrics from there. It is taken out again so that TearDown can delete it.
    HGDIOBJ old = SelectObject(dc_, font);
    R().SelectFont(font);
    SelectObject(dc_, old);
    EXPECT_EQ(R().m_strFaceName, CString(c.face));
    EXPECT_EQ(R().m_nFontHeight, c.expectedHeight);
    ASSERT_NE(R().m_pFont, nullptr);
    // Underline counts 1 in the decorations and strikeout 2, as the next test shows.
    EXPECT_EQ(R().m_pFont->m_nDecorations, 1);
    const auto loads = Loads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].style, c.style);
    CString name;
    int index = -1;
    // The expected file is looked up with the same function and not written down, so the test does
    // not depend on where fonts are installed.
    const CString file = FindFontFile(c.face, c.style & 1, c.style & 2, &name, &index);
    EXPECT_EQ(loads[0].path, std::string(file.GetString()));
  }
}

// The missing face leads to a single load, that of Arial in the requested weight: 700 gives the
// bold file and style 1. The renderer still remembers the name the metafile asked for.
TEST_F(RendererObjects, UnknownFaceIsRequestedAgainAsArial) {
  LOGFONTA lf{};
  lf.lfHeight = -18;
  lf.lfWeight = 700;
  lf.lfStrikeOut = 1;
  std::strcpy(lf.lfFaceName, "No Such Face Anywhere");
  HFONT font = Keep(CreateFontIndirectA(&lf));
  HGDIOBJ old = SelectObject(dc_, font);
  R().SelectFont(font);
  SelectObject(dc_, old);
  const auto loads = Loads();
  ASSERT_EQ(loads.size(), 1u);
  CString name;
  int index = -1;
  EXPECT_EQ(loads[0].path, std::string(FindFontFile("Arial", 1, 0, &name, &index).GetString()));
  EXPECT_EQ(loads[0].style, 1);
  EXPECT_EQ(R().m_strFaceName, CString("No Such Face Anywhere"));
  ASSERT_NE(R().m_pFont, nullptr);
  EXPECT_EQ(R().m_pFont->m_nDecorations, 2);

  // A handle that is no font leaves no current font.
  R().SelectFont(reinterpret_cast<HFONT>(Keep(CreateSolidBrush(0))));
  EXPECT_EQ(R().m_pFont, nullptr);
  EXPECT_EQ(R().m_pFontRef, nullptr);
}

TEST_F(RendererObjects, FaceUnknownToGdiplusComesFromTheSharedCollection) {
  // GDI+ cannot take the face by name, so the font file selected on the
  // reference device context goes into the private collection. Weight 600
  // is bold for the controller but regular for that font; 700 is both.
  struct Case {
    LONG weight;
    int deviceStyle;
    bool bold;
  } cases[] = {{600, 1, false}, {700, 1, true}, {400, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    DeviceLog().clear();
    LOGFONTA lf{};
    lf.lfHeight = -24;
    lf.lfWeight = c.weight;
    std::strcpy(lf.lfFaceName, "No Such Face Anywhere");
    HFONT font = Keep(CreateFontIndirectA(&lf));
    HGDIOBJ old = SelectObject(dc_, font);
    {
      Gdiplus::Font direct(dc_, &lf);
      // If GDI+ accepts the made-up name by itself, the shared collection is not needed and there
      // is nothing to test.
      if (direct.IsAvailable()) GTEST_SKIP() << "GDI+ takes any face here";
    }
    R().SelectFont(font);
    // The metrics have to be read before the old font is selected back, or they would describe the
    // wrong font.
    TEXTMETRICA tm{};
    GetTextMetricsA(dc_, &tm);
    SelectObject(dc_, old);
    ASSERT_NE(R().m_pFont, nullptr);
    EXPECT_GT(g_pSharedFontCollection->GetFamilyCount(), 0);
    EXPECT_EQ((R().m_pFont->GetStyle() & Gdiplus::FontStyleBold) != 0, c.bold);
    // The cell height less the internal leading is the em height, which is what GDI+ means by the
    // size of a font in pixels.
    EXPECT_EQ(R().m_pFont->GetSize(), static_cast<float>(tm.tmHeight - tm.tmInternalLeading));
    EXPECT_EQ(R().m_pFont->GetUnit(), Gdiplus::UnitPixel);
    ASSERT_EQ(Loads().size(), 1u);
    EXPECT_EQ(Loads()[0].style, c.deviceStyle);
  }
}

TEST_F(RendererObjects, FontMetricsComeFromTheReferenceDeviceContext) {
  LOGFONTA lf{};
  lf.lfHeight = -32;
  lf.lfEscapement = 900;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT font = Keep(CreateFontIndirectA(&lf));
  HGDIOBJ old = SelectObject(dc_, font);
  R().SelectFont(font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc_, &tm);
  SelectObject(dc_, old);
  ASSERT_NE(R().m_pFont, nullptr);
  EXPECT_EQ(R().m_pFont->m_nHeight, tm.tmHeight);
  EXPECT_EQ(R().m_pFont->m_nAscent, tm.tmAscent);
  EXPECT_EQ(R().m_pFont->m_nDescent, tm.tmDescent);
  // The leading is the sum of the internal and the external part. Expected values are read from
  // the device context, because they depend on the installed font.
  EXPECT_EQ(R().m_pFont->m_nLeading, tm.tmInternalLeading + tm.tmExternalLeading);
  // Escapement is kept in tenths of a degree, as in LOGFONT, so 900 is a quarter turn.
  EXPECT_EQ(R().m_pFont->m_nEscapement, 900);
  EXPECT_EQ(R().m_pFont->m_nDecorations, 0);
}

}  // namespace
