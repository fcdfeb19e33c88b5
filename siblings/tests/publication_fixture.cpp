/*
 * Builds a complete page-flipping publication on disk for tests and tells them where things on its
 * pages should appear. MakePublication draws each page as an EMF picture, converts it to a movie
 * under Files, optionally saves a JPEG thumbnail, then writes the settings, has libLoomwork.so
 * make the reader movie and adds the data, music and logo files. The drawing code and the
 * rectangle functions share one set of layout constants and text helpers, so expected positions
 * follow any layout change. Drawing works in picture units, while the rectangles returned to tests
 * are in points.
 */
#include "siblings/tests/publication_fixture.h"

#include <dlfcn.h>

#include <fstream>

#include "pageconv/document/emf_document.h"
#include "pageconv/output/swf_output.h"
#include "pageconv/render/render_objects.h"
#include "pageconv/util/encoder.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/startup.h"
#include "siblings/sibling_api.h"
#include "testsupport/emf_builder.h"

namespace siblingstest {
namespace fs = std::filesystem;
using testsupport::EmfBuilder;
using testsupport::EmfFont;

namespace {

// Decodes UTF-8 by reading the payload bits of the lead byte and then n continuation bytes of six
// bits each. Nothing is validated: a stray continuation byte becomes a character of its own value,
// and a sequence cut off by the end of the string yields whatever bits were gathered.
std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t v = c;
    int n = 0;
    if (c >= 0xF0) { v = c & 0x07; n = 3; }
    else if (c >= 0xE0) { v = c & 0x0F; n = 2; }
    else if (c >= 0xC0) { v = c & 0x1F; n = 1; }
    ++i;
    for (int k = 0; k < n && i < s.size(); ++k, ++i) v = (v << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    // Values above the 16-bit range need a surrogate pair. U+1F600 leaves 0xF600 after the
    // subtraction, giving 0xD83D and 0xDE00.
    if (v >= 0x10000) {
      v -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(v));
    }
  }
  return out;
}

// One fixed advance per UTF-16 unit makes the width of a text independent of the font's own
// metrics, which is what lets TextLineRect and LinkRect compute widths by multiplication.
std::vector<int32_t> Advances(size_t n, int32_t each) { return std::vector<int32_t>(n, each); }

// The page pictures are drawn in units of 0.75 point (816 x 1056 for the
// page), as Word's pictures at 96 dpi are.
constexpr double kPointsPerUnit = 0.75;
constexpr int32_t kBandLeft = 60, kBandTop = 60, kBandRight = 756, kBandBottom = 260;
constexpr int32_t kTextLeft = 100;
constexpr int32_t kTitleBaseline = 200, kTitleAdvance = 58;
constexpr int32_t kLineBaseline = 340, kLineHeight = 20, kLineAdvance = 11;
// The first link's baseline is at 420 and each further one 40 lower. The sixteenth lands at 1020,
// the last that is still inside the 1056-unit page.
constexpr int32_t kLinkBaseline = 420, kLinkStep = 40, kLinkHeight = 20, kLinkAdvance = 12;
const uint32_t kBandColours[] = {0x00C08040, 0x004080C0, 0x0040A040, 0x008040C0};  // Windows colour values

// Used both for drawing and for measuring, so a change of wording moves the expected rectangle
// along with the picture.
std::u16string TextLine(int n) { return u"This is the text of page " + Utf16(std::to_string(n)) + u"."; }
std::u16string LinkText(int to) { return u"page" + Utf16(std::to_string(to)) + u" @"; }

PageRect UnitRect(int32_t left, int32_t top, int32_t width, int32_t height) {
  return {left * kPointsPerUnit, top * kPointsPerUnit, width * kPointsPerUnit, height * kPointsPerUnit};
}

// Page n: a coloured band with "Page n" in large letters, a line of text
// and the page's links.
std::vector<uint8_t> PagePicture(int n, const PublicationSpec& spec) {
  EmfBuilder b;
  // The whole page is the picture, as in the page pictures LibreOffice
  // writes: bounds of 816 x 1056 device pixels (96 dpi), frame in 0.01 mm.
  b.set_frame({0, 0, 21590, 27940}).set_bounds({0, 0, 815, 1055}).set_device(1920, 1080, 508, 286);
  b.record(EmfBuilder::kSetMapMode, {8}).set_window_ext(816, 1056).set_viewport_ext(816, 1056);
  // Page numbers start at 1, and the four colours repeat, so page 5 looks like page 1. BandColour
  // must use the same index.
  b.create_brush(1, 0, kBandColours[(n - 1) % 4]).select_object(1).select_stock(8);
  b.rectangle({kBandLeft, kBandTop, kBandRight, kBandBottom});
  EmfFont big;
  big.height = -96;
  big.weight = 700;
  b.ext_create_font(2, big).select_object(2).set_text_align(24).set_bk_mode(1).set_text_color(0x00FFFFFF);
  std::u16string title = u"Page " + Utf16(std::to_string(n));
  // "Page 1" takes 6 x 58 = 348 units and ends at 448, well inside the band's right edge of 756. A
  // title of more than 11 characters would run past the band.
  b.ext_text_out_w(kTextLeft, kTitleBaseline, title, Advances(title.size(), kTitleAdvance));
  EmfFont body;
  body.height = -kLineHeight;
  b.ext_create_font(3, body).select_object(3).set_text_color(0x00202020);
  std::u16string line = TextLine(n);
  b.ext_text_out_w(kTextLeft, kLineBaseline, line, Advances(line.size(), kLineAdvance));
  int y = kLinkBaseline;
  for (const auto& [from, to] : spec.links) {
    // Only links leaving this page are drawn, one below the other in the order of spec.links.
    // LinkRect counts in the same order, so a link listed twice takes two rows.
    if (from != n) continue;
    std::u16string link = LinkText(to);
    b.set_text_color(0x00FF0000).ext_text_out_w(kTextLeft, y, link, Advances(link.size(), kLinkAdvance));
    y += kLinkStep;
  }
  return b.build();
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Turns one page picture into a movie. Success is judged by the movie file existing afterwards, so
// the target must not be left over from an earlier run; MakePublication clears the folder
// beforehand for this reason.
bool ConvertPage(const fs::path& picture, const fs::path& movie, int n, const PublicationSpec& spec,
                 std::string* error) {
  CEmfDocument doc;
  // Only the low four bits of the result are tested; zero there means the picture did not open.
  if ((doc.OpenFile(picture.string().c_str()) & 0xF) == 0) {
    *error = "page picture not opened: " + picture.string();
    return false;
  }
  {
    // The inner block ends the output object's life before the shared font collection is released
    // and before the movie is looked for. The document is declared outside it and so outlives the
    // output that was given its address.
    CSwfOutput out;
    out.m_outputPath = movie.string().c_str();
    out.m_contentWidth = kPageWidth;
    out.m_contentHeight = kPageHeight;
    out.m_pictureWidth = 21590;
    out.m_pictureHeight = 27940;
    out.m_wordVersion = 11.0f;
    for (const auto& [from, to] : spec.links)
      if (from == n) out.m_links.Add(("page" + std::to_string(to)).c_str());
    out.BeginPage(&doc, kPageWidth, kPageHeight, 0, 0);
    out.RenderPage();
    out.EndPage();
  }
  ReleaseSharedFontCollection();
  if (!fs::exists(movie)) {
    *error = "page movie not written: " + movie.string();
    return false;
  }
  return true;
}

// GDI+ must already be started when this runs. The bitmap is destroyed on return, before the
// caller deletes the picture and shuts GDI+ down.
bool SaveThumbnail(const fs::path& picture, const fs::path& jpeg) {
  CLSID clsid;
  if (GetEncoderClsid(u"image/jpeg", &clsid) < 0) return false;
  std::u16string in = Utf16(picture.string()), out = Utf16(jpeg.string());
  // The cast relies on WCHAR being 16 bits wide, like char16_t.
  Gdiplus::Bitmap bitmap(reinterpret_cast<const WCHAR*>(in.c_str()), FALSE);
  bitmap.Save(reinterpret_cast<const WCHAR*>(out.c_str()), &clsid, nullptr);
  return fs::exists(jpeg);
}

}  // namespace

fs::path ProgramDir() { return LW_PROGRAM_DIR; }

PageRect BandRect() { return UnitRect(kBandLeft, kBandTop, kBandRight - kBandLeft, kBandBottom - kBandTop); }

// Windows colour values hold red in the lowest byte, so red and blue are swapped to give 0xRRGGBB:
// 0x00C08040 for page 1 becomes 0x4080C0.
uint32_t BandColour(int page) {
  uint32_t c = kBandColours[(page - 1) % 4];
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Text is placed by its baseline, so the top lies one line height above it. For page 1 the 27
// characters take 297 units, giving left 75, top 240, width 222.75 and height 15 points.
PageRect TextLineRect(int page) {
  auto width = static_cast<int32_t>(TextLine(page).size()) * kLineAdvance;
  return UnitRect(kTextLeft, kLineBaseline - kLineHeight, width, kLineHeight);
}

// The index is zero-based and counts only the links leaving the given page. Index 1 leading to
// page 3 has its top at 420 + 40 - 20 = 440 units, or 330 points, and a width of 7 x 12 = 84
// units, or 63 points. An index past the last link gives a default PageRect.
PageRect LinkRect(int page, int index, const PublicationSpec& spec) {
  int k = 0;
  for (const auto& [from, to] : spec.links) {
    if (from != page) continue;
    if (k == index) {
      auto width = static_cast<int32_t>(LinkText(to).size()) * kLinkAdvance;
      return UnitRect(kTextLeft, kLinkBaseline + k * kLinkStep - kLinkHeight, width, kLinkHeight);
    }
    ++k;
  }
  return {};
}

// Values are inserted as they are, without XML escaping, so the strings in the spec must already
// be valid as element content. Empty strings still produce their element.
std::string SettingXml(int width, int height, const PublicationSpec& spec) {
  auto el = [](const char* name, const std::string& v) { return std::string("<") + name + ">" + v + "</" + name + ">"; };
  std::string x = "<Brevik information= \"Brevik Leafwright page flipping magazine\">";
  x += el("pagewidth", std::to_string(width)) + el("pageheight", std::to_string(height)) +
       el("pagecount", std::to_string(spec.pages)) + el("pagedir", "Files") + el("logo", spec.logo) +
       el("flipsound", spec.flipSound ? "[default]" : "[mute]") + el("bgsound", spec.music) + el("righttoleft", spec.rightToLeft ? "1" : "0") +
       el("hidesew", "0") + el("print", "1") + el("ad_title", spec.title) + el("ad_author", spec.author) +
       "\t\t\t" + el("thumbnails", spec.thumbnails ? "1" : "0") + el("readmode", spec.continuous ? "1" : "0") +
       "\t\t\t" + el("sharebutton", "1") + el("controlbar", "1") + el("aboutbutton", "1") + "\t\t\t\t" +
       el("logourl", "http://example.com/");
  x += "</Brevik>";
  return x;
}

void WriteSettingXml(const fs::path& folder, int width, int height, const PublicationSpec& spec) {
  std::u16string text = Utf16(SettingXml(width, height, spec));
  // The file is UTF-16 little-endian: the byte order mark comes first, then each unit with its low
  // byte leading, so "B" is stored as 42 00.
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  WriteFile(folder / "setting.xml", bytes);
}

bool MakePublication(const fs::path& folder, const PublicationSpec& spec, std::string* error) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder / "Files");
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  ResetSwfOutputForTests();
  bool ok = true;
  // The loop stops at the first page that fails but still falls through to the reset and the GDI+
  // shutdown below, which is why ok is tested only after them. With zero pages it is skipped and
  // ok stays true.
  for (int n = 1; ok && n <= spec.pages; ++n) {
    fs::path picture = folder / ("page" + std::to_string(n) + ".emf");
    WriteFile(picture, PagePicture(n, spec));
    ok = ConvertPage(picture, folder / "Files" / (std::to_string(n) + ".swf"), n, spec, error);
    if (ok && spec.thumbnails && !SaveThumbnail(picture, folder / "Files" / (std::to_string(n) + ".jpg"))) {
      *error = "thumbnail not saved";
      ok = false;
    }
    fs::remove(picture, ec);
  }
  ResetSwfOutputForTests();
  Gdiplus::GdiplusShutdown(token);
  if (!ok) return false;

  WriteSettingXml(folder, kPageWidth, kPageHeight, spec);
  void* lib = dlopen((ProgramDir() / "libLoomwork.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    *error = std::string("libLoomwork.so: ") + dlerror();
    return false;
  }
  auto powered = reinterpret_cast<LoomworkSetPoweredbyStringFn>(dlsym(lib, "setPoweredbyString"));
  auto entry = reinterpret_cast<LoomworkWorkFn>(dlsym(lib, spec.flipping ? "work" : "work2"));
  // Starts as a failure, so a missing library function ends in the same error as a call that
  // returns nonzero.
  int result = -1;
  if (powered && entry) {
    std::string path = (folder / "Three pages.swf").string();
    powered("Powered by Tamsel");
    result = entry(path.c_str(), kPageWidth, kPageHeight, spec.background);
  }
  dlclose(lib);
  if (result != 0) {
    *error = "the reader movie was not made";
    return false;
  }
  const char* data = spec.flipping ? "data.xml" : "data2.xml";
  // The target name depends only on the flipping mode; spec.dataFile replaces the source, letting
  // a test supply different content under the usual name.
  fs::copy_file(ProgramDir() / (spec.dataFile.empty() ? data : spec.dataFile), folder / data,
                fs::copy_options::overwrite_existing, ec);
  // The music is saved under the same name that SettingXml puts in bgsound, so the setting and the
  // file agree.
  if (!spec.music.empty() && !WriteFile(folder / spec.music, spec.musicBytes)) {
    *error = "music not written";
    return false;
  }
  if (!spec.logoPicture.empty() && !WriteFile(folder / "logo.jpg", spec.logoPicture)) {
    *error = "logo not written";
    return false;
  }
  return true;
}

}  // namespace siblingstest
