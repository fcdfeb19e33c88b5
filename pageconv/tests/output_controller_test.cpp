// The SWF output controller: page start and end through the device chain,
// zoom, the drawing wrappers, font loading and the page's links.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pageconv/document/emf_document.h"
#include "pageconv/output/swf_output.h"
#include "pageconv/tests/output_test_device.h"
#include "platform/core/machine_profile.h"
#include "platform/gdi/gdi.h"
#include "testsupport/emf_builder.h"
#include "testsupport/swf_reader.h"
#include "testsupport/swf_text.h"

using outputtest::Rec;

namespace {

// Drives a CSwfOutput through BeginPage, drawing and EndPage and checks what comes out at the far
// end of the device chain. Most tests put a recording device in place of the real one, so Rec()
// holds the device calls with their arguments and alpha; the last two go back to the swf device
// and parse the file it wrote. The current device, the device init hook, the machine profile and
// the recorder are shared by the whole process, so the fixture resets them for each test. A test
// sets the machine profile before it makes a controller, because construction already fills
// m_osVersion.
class SwfOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSwfOutputForTests();
    lw::ResetMachineProfile();
    outputtest::ResetRecorder();
    // Takes effect at the next BeginPage. A test that wants the real swf device passes nullptr
    // here before it begins its page.
    SetSwfDeviceInit(&outputtest::RecordingDeviceInit);
  }
  void TearDown() override {
    ResetSwfOutputForTests();
    lw::ResetMachineProfile();
  }
  // Copies the profile, changes two fields and stores it back, so a resolution set earlier by
  // SetDpi survives.
  static void SetOs(DWORD major, DWORD minor) {
    lw::MachineProfile p = lw::GetMachineProfile();
    p.os_major = major;
    p.os_minor = minor;
    lw::SetMachineProfile(p);
  }
  static void SetDpi(int dpi) {
    lw::MachineProfile p = lw::GetMachineProfile();
    p.dpi_x = dpi;
    p.dpi_y = dpi;
    lw::SetMachineProfile(p);
  }
};

TEST_F(SwfOutputTest, NewControllerHasItsDefaults) {
  CSwfOutput out;
  EXPECT_EQ(out.m_outputPath, kDefaultSwfOutputPath);
  EXPECT_EQ(out.m_refDpiX, 81);
  EXPECT_EQ(out.m_alpha, 1.0f);
  EXPECT_EQ(out.m_twipsScale, 1.0f);
  EXPECT_EQ(out.m_zoom, 1.0f);
  EXPECT_EQ(out.m_contentWidth, 0.0f);
  EXPECT_EQ(out.m_wordVersion, 0.0f);
  EXPECT_TRUE(out.m_currentFace.IsEmpty());
  EXPECT_EQ(out.m_hDisplayDC, nullptr);
  EXPECT_EQ(out.m_pageMetafile, nullptr);
  // Windows 10.0 in the default machine profile.
  EXPECT_EQ(out.m_osVersion, 10.0f);
  const RenderSettings& s = out.m_renderSettings;
  EXPECT_EQ(s.textRenderingHint, 4);
  EXPECT_EQ(s.interpolationMode, 7);
  EXPECT_EQ(s.paperColor, 0xFFFFFFu);
  EXPECT_EQ(s.transparencyMode, 2);
  EXPECT_EQ(s.pageScale, 1.0f);
  EXPECT_EQ(s.fillBackground, 0);
}

TEST_F(SwfOutputTest, OsVersionComesFromTheMachineProfile) {
  SetOs(5, 1);
  // The minor number counts as tenths, so 5 and 1 give 5.1. The expected value is computed in
  // double and then narrowed to float, because 5.1 has no exact binary form and EXPECT_EQ allows
  // no tolerance.
  EXPECT_EQ(CSwfOutput::GetOsVersion(), static_cast<float>(5 + 1 * 0.1));
  SetOs(5, 0);
  CSwfOutput out;
  EXPECT_EQ(out.m_osVersion, 5.0f);
}

TEST_F(SwfOutputTest, BeginPageStartsTheMovieAndSetsTheGeometry) {
  CSwfOutput out;
  // The content size has to be in place before BeginPage, which derives the extents of the display
  // DC from it.
  out.m_contentWidth = 500.7f;
  out.m_contentHeight = 700.2f;
  // The fractions tell cutting from rounding: 595.9 must become 595 and 36.6 must become 36. The
  // negative offset also tells cutting from flooring, since -12.9 gives -12 one way and -13 the
  // other.
  out.BeginPage(nullptr, 595.9, 842.4, 36.6, -12.9);

  EXPECT_EQ(Rec().Ops(), (std::vector<std::string>{"startpage", "drawbackground"}));
  EXPECT_EQ(Rec().calls[0].args, (std::vector<double>{595, 842}));
  EXPECT_EQ(g_current_device, &g_swf_device);
  // The layer offset is kept twice: with its fraction in the controller, and as whole numbers in
  // the global origin checked below.
  EXPECT_EQ(out.m_layerLeft, static_cast<float>(36.6));
  EXPECT_EQ(out.m_layerTop, static_cast<float>(-12.9));
  // Cut toward zero.
  EXPECT_EQ(g_origin_x, 36);
  EXPECT_EQ(g_origin_y, -12);
  EXPECT_EQ(out.m_pDocument, nullptr);

  ASSERT_NE(out.m_hDisplayDC, nullptr);
  EXPECT_EQ(GetMapMode(out.m_hDisplayDC), MM_ANISOTROPIC);
  SIZE window{}, viewport{};
  GetWindowExtEx(out.m_hDisplayDC, &window);
  GetViewportExtEx(out.m_hDisplayDC, &viewport);
  EXPECT_EQ(window.cx, 500);
  EXPECT_EQ(window.cy, 700);
  // The viewport is worked out from the extent already cut to 500, at 96/72, which gives 666. The
  // uncut 500.7 would give 667.
  EXPECT_EQ(viewport.cx, static_cast<int>(500 * 96 / 72.0));
  EXPECT_EQ(viewport.cy, static_cast<int>(700 * 96 / 72.0));

  // Zoom 1 at the display's 96 dpi.
  EXPECT_EQ(out.m_zoom, 1.0f);
  // A twip is a twentieth of a point, so one pixel at 96 dpi is 72 / 96 * 20 = 15 twips.
  EXPECT_EQ(out.m_twipsScale, static_cast<float>(72.0 / 96 * 20.0));
  out.EndPage();
}

TEST_F(SwfOutputTest, BeginPageTakesTheMetafileOfTheDocumentsFirstPage) {
  // The process id in the name keeps test runs that share the temporary folder from overwriting
  // each other's file.
  std::filesystem::path emf =
      std::filesystem::temp_directory_path() / ("output_controller_test_" + std::to_string(getpid()) + ".emf");
  {
    std::vector<uint8_t> bytes = testsupport::EmfBuilder().rectangle({0, 0, 100, 50}).build();
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before OpenFile reads them.
    std::ofstream(emf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  CEmfDocument doc;
  // The result of OpenFile carries more than the kind, hence the mask before the comparison.
  ASSERT_EQ(doc.OpenFile(emf.string().c_str()) & EMFDOC_KIND_MASK, EMFDOC_KIND_EMF);
  CSwfOutput out;
  out.BeginPage(&doc, 100, 100, 0, 0);
  EXPECT_EQ(out.m_pDocument, &doc);
  EXPECT_NE(out.m_pageMetafile, nullptr);
  // Page indexes start at 0. The controller holds the same handle that the document hands out, so
  // the document has to outlive the page.
  EXPECT_EQ(out.m_pageMetafile, doc.GetPageMetafile(0));
  out.EndPage();
  std::filesystem::remove(emf);
}

TEST_F(SwfOutputTest, SetZoomAppliesTheZoomExceptForOldWordOnWindows2000) {
  struct Case {
    double zoom;
    float wordVersion;
    DWORD osMajor, osMinor;
    float expected;
  } cases[] = {
      {2.0, 11.0f, 10, 0, 30.0f},
      {2.0, 11.0f, 5, 0, 15.0f},  // zoom not applied
      {2.0, 11.0f, 5, 1, 30.0f},
      {2.0, 11.5f, 5, 0, 30.0f},
      {0.5, 0.0f, 6, 1, 7.5f},
  };
  for (const Case& c : cases) {
    SetOs(c.osMajor, c.osMinor);
    CSwfOutput out;
    out.m_wordVersion = c.wordVersion;
    out.m_contentWidth = 100;
    out.m_contentHeight = 100;
    out.BeginPage(nullptr, 100, 100, 0, 0);
    out.SetZoom(c.zoom);
    EXPECT_EQ(out.m_twipsScale, c.expected) << c.zoom << " Word " << c.wordVersion << " OS " << c.osMajor << "."
                                             << c.osMinor;
    // The requested zoom is remembered even in the case where the twips scale ignores it.
    EXPECT_EQ(out.m_zoom, static_cast<float>(c.zoom));
    out.EndPage();
  }
}

TEST_F(SwfOutputTest, SetZoomFollowsTheDisplayResolution) {
  SetDpi(120);
  CSwfOutput out;
  out.m_contentWidth = 100;
  out.m_contentHeight = 100;
  out.BeginPage(nullptr, 100, 100, 0, 0);
  out.SetZoom(1.5);
  // At 120 dpi a pixel is 12 twips, and zoom 1.5 makes that 18. The inner cast repeats the
  // narrowing to float before the zoom is applied.
  EXPECT_EQ(out.m_twipsScale, static_cast<float>(static_cast<float>(72.0 / 120 * 20.0) * 1.5));
  out.EndPage();
  // Without a display context the standard 96 dpi stands in.
  CSwfOutput idle;
  idle.SetZoom(2.0);
  // The profile still says 120 dpi, which would give 24. The result of 30 shows that the profile
  // is not consulted when there is no display context.
  EXPECT_EQ(idle.m_twipsScale, 30.0f);
}

TEST_F(SwfOutputTest, FillWhiteRectIsOpaqueWhateverTheLayerAlpha) {
  CSwfOutput out;
  out.BeginPage(nullptr, 100, 100, 0, 0);
  out.m_alpha = 0.5f;
  out.FillWhiteRect(0, 100, 200, 50);
  const outputtest::Call* c = Rec().Last("fillpolygon");
  ASSERT_NE(c, nullptr);
  // The arguments 0, 100, 200, 50 are left, top, width and height. They arrive as four corners,
  // clockwise from the top left, so the bottom is 100 + 50 = 150; the colour follows.
  EXPECT_EQ(c->args, (std::vector<double>{0, 100, 200, 100, 200, 150, 0, 150, 255, 255, 255}));
  EXPECT_EQ(c->alpha, 1.0f);
  out.EndPage();
}

TEST_F(SwfOutputTest, WrappersPassTheirArgumentsAndTheControllerAlpha) {
  CSwfOutput out;
  out.BeginPage(nullptr, 100, 100, 0, 0);
  out.m_alpha = 0.25f;
  // These fractions, like the alpha of 0.25, are exact in binary, so the float values compare
  // equal to the doubles in the record.
  float xs[3] = {1.5f, 20, 40}, ys[3] = {2, 30.25f, 5};
  out.DrawLine(1, 2, 3, 4, 5.5f, 10, 20, 30);
  out.DrawPolyline(xs, ys, 3, 7, 1, 2, 3);
  out.FillPolygon(xs, ys, 3, 4, 5, 6);
  out.FillPolygonOpaque(xs, ys, 3, 7, 8, 9);
  out.DrawImage(10, 20, 30, 40, "/tmp/picture.png");
  out.DrawGlyph('A', 100, 200, 240, 9, 1, 2, 3);
  Rec().linkrectResult = 7;
  EXPECT_EQ(out.AddLinkRect(1, 2, 3, 4, "http://example.org/"), 7);

  const auto& calls = Rec().calls;
  // Two calls come from BeginPage and seven from the wrappers, which is why the checks start at
  // index 2.
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(calls[2].op, "drawline");
  EXPECT_EQ(calls[2].args, (std::vector<double>{1, 2, 3, 4, 5.5, 10, 20, 30}));
  EXPECT_EQ(calls[2].alpha, 0.25f);
  EXPECT_EQ(calls[3].op, "drawpolyline");
  // The separate x and y arrays reach the device interleaved as point pairs, followed by the line
  // width and the colour.
  EXPECT_EQ(calls[3].args, (std::vector<double>{1.5, 2, 20, 30.25, 40, 5, 7, 1, 2, 3}));
  EXPECT_EQ(calls[3].alpha, 0.25f);
  EXPECT_EQ(calls[4].op, "fillpolygon");
  EXPECT_EQ(calls[4].alpha, 0.25f);
  // The opaque variant uses the same device operation and differs only in its alpha of 1. The
  // image after it is back at 0.25, so the controller's own alpha is untouched.
  EXPECT_EQ(calls[5].op, "fillpolygon");
  EXPECT_EQ(calls[5].args.back(), 9);
  EXPECT_EQ(calls[5].alpha, 1.0f);
  EXPECT_EQ(calls[6].op, "drawimage");
  EXPECT_EQ(calls[6].args, (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(calls[6].text, "/tmp/picture.png");
  EXPECT_EQ(calls[6].alpha, 0.25f);
  EXPECT_EQ(calls[7].op, "drawglyph");
  EXPECT_EQ(calls[7].args, (std::vector<double>{'A', 100, 200, 240, 9, 1, 2, 3}));
  EXPECT_EQ(calls[7].alpha, 0.25f);
  EXPECT_EQ(calls[8].op, "linkrect");
  EXPECT_EQ(calls[8].args, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(calls[8].text, "http://example.org/");
  out.EndPage();
}

// With a Wingdings face in any letter case, a code above 0xF000 loses that base: 0xF041 is drawn
// as 0x41. The base itself and codes below it pass unchanged, as do the codes of other faces.
TEST_F(SwfOutputTest, WingdingsGlyphsLeaveThePrivateUseArea) {
  struct Case {
    const char* face;
    int unicode;
    int drawn;
  } cases[] = {
      {"Wingdings", 0xF041, 0x41},
      {"wingdings", 0xF041, 0x41},
      {"Wingdings", 0xF000, 0xF000},
      {"Wingdings", 0x41, 0x41},
      {"Symbol", 0xF041, 0xF041},
      {"Arial", 0xF041, 0xF041},
      {"", 0xF041, 0xF041},
  };
  CSwfOutput out;
  out.BeginPage(nullptr, 100, 100, 0, 0);
  for (const Case& c : cases) {
    // Setting the face directly is enough, because the rule looks at m_currentFace and needs no
    // loaded font.
    out.m_currentFace = c.face;
    out.DrawGlyph(c.unicode, 0, 0, 200, 0, 0, 0, 0);
    const outputtest::Call* call = Rec().Last("drawglyph");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->args[0], c.drawn) << c.face << " " << std::hex << c.unicode;
  }
  out.EndPage();
}

TEST_F(SwfOutputTest, LoadFontFillsAnEmptyFaceOnly) {
  CSwfOutput out;
  out.BeginPage(nullptr, 100, 100, 0, 0);

  // An empty face takes the family the device reports, and so does the
  // current face.
  CString face;
  int style = 3;
  Rec().loadfontFamily = "Liberation Sans";
  EXPECT_EQ(out.LoadFont("/fonts/a.ttf", &face, &style), 1);
  EXPECT_EQ(face, "Liberation Sans");
  EXPECT_EQ(out.m_currentFace, "Liberation Sans");
  // The recorder joins path and face with a bar, so nothing after the bar means that an empty face
  // was passed.
  EXPECT_EQ(Rec().Last("loadfont")->text, "/fonts/a.ttf|");
  EXPECT_EQ(Rec().Last("loadfont")->args[0], 3);

  // A given face is passed to the device and stays as it was.
  CString named = "Wingdings";
  EXPECT_EQ(out.LoadFont("/fonts/b.ttf", &named, &style), 1);
  EXPECT_EQ(named, "Wingdings");
  // Loading under a given name leaves the current face alone, so it still names the font from the
  // first call.
  EXPECT_EQ(out.m_currentFace, "Liberation Sans");
  EXPECT_EQ(Rec().Last("loadfont")->text, "/fonts/b.ttf|Wingdings");

  // The device's result comes back unchanged.
  Rec().loadfontResult = -1;
  CString other = "Other";
  EXPECT_EQ(out.LoadFont("/fonts/missing.ttf", &other, &style), -1);
  Rec().loadfontResult = 0;
  EXPECT_EQ(out.LoadFont("/fonts/b.ttf", &other, &style), 0);
  out.EndPage();
}

// On a match the output is the whole stored address, and on a miss it is the shortened text. The
// starting value "unchanged" shows that it is written either way.
TEST_F(SwfOutputTest, FindLinkAndHasLinkSearchTheShortenedText) {
  struct Case {
    const char* text;
    int found;
    const char* output;
  } cases[] = {
      // Longer than 6 characters: the last 2 are dropped ("abcdef").
      {"abcdefgh", 1, "http://x/abcdef-page"},
      {"abc", 1, "http://x/abc"},
      {"abcdef", 1, "http://x/abcdef-page"},  // exactly 6: kept whole
      {"zzzzzzzz", 0, "zzzzzz"},
      {"ABC", 0, "ABC"},  // case-sensitive
      {"www.site.org),", 1, "http://www.site.org"},
      // Characters, not bytes: two accented letters dropped whole.
      {"caf\xC3\xA9s-\xC3\xA9\xC3\xA9", 0, "caf\xC3\xA9s-"},
  };
  CSwfOutput out;
  out.m_links.Add("http://x/abc");
  out.m_links.Add("http://x/abcdef-page");
  out.m_links.Add("http://www.site.org");
  for (const Case& c : cases) {
    CString link = "unchanged";
    EXPECT_EQ(out.FindLink(c.text, &link), c.found) << c.text;
    EXPECT_EQ(link, c.output) << c.text;
    EXPECT_EQ(out.HasLink(c.text), c.found) << c.text;
  }
  // The first address that contains the text wins.
  CString link;
  EXPECT_EQ(out.FindLink("http://x/", &link), 1);
  EXPECT_EQ(link, "http://x/abc");
}

TEST_F(SwfOutputTest, EndPageFinishesSavesAndReleases) {
  CSwfOutput out;
  out.m_outputPath = "/tmp/page-7.swf";
  out.BeginPage(nullptr, 100, 100, 0, 0);
  // Kept aside because EndPage clears the member, and the handle is needed to show that the DC
  // itself was deleted.
  HDC dc = out.m_hDisplayDC;
  Rec().calls.clear();
  out.EndPage();
  // The order matters: the movie must be finished before it is saved, and the device is destroyed
  // last because saving still needs it.
  EXPECT_EQ(Rec().Ops(), (std::vector<std::string>{"endclip", "endpage", "finish", "save", "destroy"}));
  EXPECT_EQ(Rec().Last("save")->text, "/tmp/page-7.swf");
  EXPECT_EQ(g_current_device, nullptr);
  EXPECT_EQ(out.m_hDisplayDC, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 0);  // the display DC is gone

  // A controller whose path was never set saves to the default file.
  CSwfOutput unset;
  unset.BeginPage(nullptr, 100, 100, 0, 0);
  unset.EndPage();
  EXPECT_EQ(Rec().Last("save")->text, "c:\\test.swf");

  // A failed save is not examined: the device is still destroyed.
  Rec().saveResult = -1;
  CSwfOutput failing;
  failing.BeginPage(nullptr, 100, 100, 0, 0);
  Rec().calls.clear();
  failing.EndPage();
  EXPECT_EQ(Rec().Ops().back(), "destroy");
}

TEST_F(SwfOutputTest, NothingReachesAMissingDevice) {
  CSwfOutput out;
  // EndPage without BeginPage, and wrappers outside a page, call nothing.
  out.EndPage();
  float xs[3] = {0, 1, 2}, ys[3] = {0, 1, 0};
  out.DrawLine(0, 0, 1, 1, 1, 0, 0, 0);
  out.FillPolygon(xs, ys, 3, 0, 0, 0);
  out.DrawGlyph('A', 0, 0, 10, 0, 0, 0, 0);
  // Outside a page the two wrappers with a result report failure in their own way: 0 for no link,
  // -1 for a font that was not loaded.
  EXPECT_EQ(out.AddLinkRect(0, 0, 1, 1, "x"), 0);
  CString face;
  int style = 0;
  EXPECT_EQ(out.LoadFont("/fonts/a.ttf", &face, &style), -1);
  EXPECT_TRUE(Rec().calls.empty());
  EXPECT_EQ(g_current_device, nullptr);

  // A second EndPage after a page does nothing either.
  out.BeginPage(nullptr, 100, 100, 0, 0);
  out.EndPage();
  size_t n = Rec().calls.size();
  out.EndPage();
  EXPECT_EQ(Rec().calls.size(), n);
}

// Without a path the movie is saved under the system's default name, which
// is a relative name here: the file lands in the current folder.
TEST_F(SwfOutputTest, DefaultOutputFileLandsInTheCurrentFolder) {
  SetSwfDeviceInit(nullptr);
  std::filesystem::path dir = lwtest::TestOutputDir("output_controller_test");
  // Removes the file of an earlier run, which could otherwise let the test pass without anything
  // being saved.
  std::filesystem::remove(dir / "c:\\test.swf");
  std::filesystem::path previous = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is changed only around the page and
  // restored before the checks. EndPage has to run in between, since that is when the relative
  // name is resolved.
  std::filesystem::current_path(dir);
  {
    CSwfOutput out;
    out.BeginPage(nullptr, 50, 40, 0, 0);
    out.EndPage();
  }
  std::filesystem::current_path(previous);
  lwtest::SwfMovie movie;
  std::string error;
  ASSERT_TRUE(lwtest::ReadSwfFile(dir / "c:\\test.swf", &movie, &error)) << error;
  // The frame is in twips, so a page 50 points wide measures 1000.
  EXPECT_EQ(movie.frame.xmax - movie.frame.xmin, 50 * 20);
}

// One page through the real swf device, written to disk and read back.
TEST_F(SwfOutputTest, PageThroughTheSwfDeviceIsAValidMovie) {
  SetSwfDeviceInit(nullptr);
  std::filesystem::path file = lwtest::TestOutputDir("output_controller_test") / "controller_page.swf";
  std::filesystem::remove(file);

  CSwfOutput out;
  out.m_outputPath = file.string().c_str();
  out.m_contentWidth = 300;
  out.m_contentHeight = 200;
  out.m_links.Add("http://example.org/leafwright");
  out.BeginPage(nullptr, 300, 200, 0, 0);
  ASSERT_EQ(out.SelectFont("Arial", 0, 0), 1);
  out.DrawGlyph('L', 400, 1000, 240, 0, 0, 0, 0x80);
  out.DrawGlyph('W', 560, 1000, 240, 0, 0, 0, 0x80);
  out.m_alpha = 0.5f;
  out.FillWhiteRect(200, 1200, 2000, 600);
  out.DrawLine(200, 2000, 4000, 2000, 20, 0xFF, 0, 0);
  CString link;
  // The two trailing letters are there to be dropped by FindLink, and what remains is part of the
  // stored address.
  ASSERT_EQ(out.FindLink("example.org/leafwrightXX", &link), 1);
  EXPECT_EQ(out.AddLinkRect(20, 40, 100, 20, link.GetString()), 1);
  out.EndPage();

  lwtest::SwfMovie movie;
  std::string error;
  ASSERT_TRUE(lwtest::ReadSwfFile(file, &movie, &error)) << error;
  EXPECT_EQ(movie.version, 6);
  EXPECT_EQ(movie.frame.xmax - movie.frame.xmin, 300 * 20);
  EXPECT_EQ(movie.frame.ymax - movie.frame.ymin, 200 * 20);

  std::vector<uint16_t> codes;
  for (const lwtest::SwfTag& t : movie.tags) codes.push_back(t.code);
  auto has = [&](uint16_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  EXPECT_TRUE(has(48));  // DefineFont2 of the selected font
  EXPECT_TRUE(has(33));  // DefineText2 with the glyphs
  EXPECT_TRUE(has(1));   // ShowFrame
  // Tag 0 is the SWF End tag, which must close the file.
  EXPECT_EQ(codes.back(), 0);

  // The link's button carries the address that FindLink gave.
  bool linked = false;
  for (const lwtest::SwfTag& t : movie.tags) {
    // Codes 7 and 34 are DefineButton and DefineButton2. The address sits in the tag body as plain
    // bytes, so a substring search finds it.
    if (t.code != 7 && t.code != 34) continue;
    std::string body(t.body.begin(), t.body.end());
    linked = linked || body.find("http://example.org/leafwright") != std::string::npos;
  }
  EXPECT_TRUE(linked);

  // The white rectangle is opaque although the layer alpha was 0.5.
  bool whiteRect = false;
  for (const lwtest::SwfTag& t : movie.tags) {
    // Codes 2, 22 and 32 are DefineShape, DefineShape2 and DefineShape3.
    if (t.code != 2 && t.code != 22 && t.code != 32) continue;
    lwtest::ShapeTag shape = lwtest::DecodeShapeTag(t);
    ASSERT_TRUE(shape.ok) << shape.error;
    // The rectangle is recognised by its bounds in twips: 200 + 2000 = 2200 across and 1200 + 600
    // = 1800 down. Other shapes, such as the line, are passed over, and the flag makes the test
    // fail if none fits.
    if (shape.bounds.xmin == 200 && shape.bounds.xmax == 2200 && shape.bounds.ymin == 1200 &&
        shape.bounds.ymax == 1800) {
      ASSERT_EQ(shape.fills.size(), 1u);
      EXPECT_EQ(shape.fills[0].color, (lwtest::Rgba{255, 255, 255, 255}));
      whiteRect = true;
    }
  }
  EXPECT_TRUE(whiteRect);

  // The font holds the two glyphs drawn.
  for (const lwtest::SwfTag& t : movie.tags) {
    // This loop would pass without a single font tag; the check for code 48 above rules that out.
    if (t.code != 48) continue;
    lwtest::DefineFont2 font = lwtest::DecodeDefineFont2(t.body);
    ASSERT_TRUE(font.ok) << font.error;
    EXPECT_NE(std::find(font.codes.begin(), font.codes.end(), 'L'), font.codes.end());
    EXPECT_NE(std::find(font.codes.begin(), font.codes.end(), 'W'), font.codes.end());
  }
}

}  // namespace
