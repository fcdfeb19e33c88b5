#include "pageconv/document/import_rich_edit.h"

#include <algorithm>
#include <cstring>

#include "pageconv/util/printer.h"
#include "platform/core/files.h"
#include "platform/core/muldiv.h"
#include "platform/gdi/gdi.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/recorder.h"

using lw::document::kLineBreak;
using lw::document::kParagraphMark;
using lw::document::kTab;
using lw::document::RichCharFormat;

namespace {

constexpr LONG kTwipsPerInch = 1440;
// Tab stops every half inch.
constexpr LONG kTabTwips = 720;
// The most characters measured in one call.
constexpr size_t kMeasureChunk = 256;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The file, read through a stream-in callback the way the control asks for
// its data: the requested number of bytes at a time.
struct StreamCookie {
  HANDLE file;
};

DWORD StreamInCallback(DWORD_PTR cookie, BYTE* buffer, LONG cb, LONG* read) {
  auto* c = reinterpret_cast<StreamCookie*>(cookie);
  DWORD got = 0;
  if (!ReadFile(c->file, buffer, static_cast<DWORD>(cb), &got, nullptr)) {
    *read = 0;
    return 1;
  }
  *read = static_cast<LONG>(got);
  return 0;
}

}  // namespace

CImportRichEdit::CImportRichEdit() {
  // The control's own default: 10 points.
  m_default.heightTwips = 200;
}

CImportRichEdit::~CImportRichEdit() { FreeFonts(); }

int CImportRichEdit::Create(int isRtf) {
  // A hidden multi-line control of 1 x 1 pixels (no window exists here; the
  // control is the text and its layout).
  if (OnCreate() != 0) return 0;
  m_created = true;
  if (!isRtf) SetFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  return 1;
}

int CImportRichEdit::OnCreate() {
  // Only the face is set; the rest of the default format stays.
  m_default.face = u"Arial";
  return 0;
}

void CImportRichEdit::SetFont(HFONT font) {
  LOGFONTW lf{};
  if (!font || GetObjectW(font, sizeof(lf), &lf) != static_cast<int>(sizeof(lf))) return;
  RichCharFormat f;
  for (size_t i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) f.face.push_back(lf.lfFaceName[i]);
  // The font's height is in the screen's pixels.
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  const LONG height = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  f.heightTwips = height && dpi > 0 ? MulDiv(height, kTwipsPerInch, dpi) : m_default.heightTwips;
  f.bold = lf.lfWeight >= FW_BOLD;
  f.italic = lf.lfItalic != 0;
  f.underline = lf.lfUnderline != 0;
  f.charset = lf.lfCharSet;
  m_default = f;
}

int CImportRichEdit::StreamIn(const char* path, int isRtf) {
  if (!m_created || !path) return 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  StreamCookie cookie{file};
  std::string bytes;
  std::vector<BYTE> buffer(4096);
  for (;;) {
    LONG read = 0;
    if (StreamInCallback(reinterpret_cast<DWORD_PTR>(&cookie), buffer.data(), static_cast<LONG>(buffer.size()),
                         &read) != 0 ||
        read <= 0)
      break;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(read));
  }
  CloseHandle(file);
  FreeFonts();
  m_text = isRtf ? lw::document::ReadRtf(bytes) : lw::document::ReadPlainText(bytes);
  return 1;
}

RichCharFormat CImportRichEdit::Resolve(uint32_t formatIndex) const {
  const RichCharFormat& f = m_text.formats[formatIndex];
  // Plain text carries the default format itself.
  if (f == RichCharFormat()) return m_default;
  RichCharFormat r = f;
  if (r.face.empty()) r.face = m_default.face;
  if (r.heightTwips <= 0) r.heightTwips = m_default.heightTwips;
  return r;
}

HFONT CImportRichEdit::FontFor(uint32_t formatIndex, int dpiY) {
  const auto key = std::make_pair(formatIndex, dpiY);
  if (auto it = m_fonts.find(key); it != m_fonts.end()) return it->second;
  const RichCharFormat f = Resolve(formatIndex);
  LOGFONTW lf{};
  lf.lfHeight = -std::max(1, MulDiv(f.heightTwips, dpiY, kTwipsPerInch));
  lf.lfWeight = f.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = f.italic ? 1 : 0;
  lf.lfUnderline = f.underline ? 1 : 0;
  lf.lfCharSet = f.charset;
  for (size_t i = 0; i < f.face.size() && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = f.face[i];
  HFONT font = CreateFontIndirectW(&lf);
  if (font) m_fonts.emplace(key, font);
  return font;
}

void CImportRichEdit::FreeFonts() {
  for (const auto& [key, font] : m_fonts) DeleteObject(font);
  m_fonts.clear();
}

LONG CImportRichEdit::FormatRange(FORMATRANGE* range, BOOL display) {
  if (!range) {
    FreeFonts();
    return 0;
  }
  const std::u16string& text = m_text.text;
  const LONG length = GetTextLength();
  size_t cp = static_cast<size_t>(std::clamp<LONG>(range->chrg.cpMin, 0, length));
  const size_t end = range->chrg.cpMax < 0 || range->chrg.cpMax > length
                         ? static_cast<size_t>(length)
                         : std::max(cp, static_cast<size_t>(range->chrg.cpMax));
  HDC target = range->hdcTarget ? range->hdcTarget : range->hdc;
  HDC draw = range->hdc;
  if (cp >= end || !target) return static_cast<LONG>(cp);
  const int dpiX = GetDeviceCaps(target, LOGPIXELSX), dpiY = GetDeviceCaps(target, LOGPIXELSY);
  if (dpiX <= 0 || dpiY <= 0) return static_cast<LONG>(cp);
  // Lay out in the target's pixels; draw in the drawing context's.
  const int drawDpiX = draw ? GetDeviceCaps(draw, LOGPIXELSX) : 0, drawDpiY = draw ? GetDeviceCaps(draw, LOGPIXELSY) : 0;
  if (display && (!draw || drawDpiX <= 0 || drawDpiY <= 0)) return static_cast<LONG>(cp);
  auto toDrawX = [&](int x) { return MulDiv(x, drawDpiX, dpiX); };
  auto toDrawY = [&](int y) { return MulDiv(y, drawDpiY, dpiY); };

  const int left = MulDiv(range->rc.left, dpiX, kTwipsPerInch), right = MulDiv(range->rc.right, dpiX, kTwipsPerInch);
  const int top = MulDiv(range->rc.top, dpiY, kTwipsPerInch), bottom = MulDiv(range->rc.bottom, dpiY, kTwipsPerInch);
  if (right <= left || bottom <= top) return static_cast<LONG>(cp);
  const int tabWidth = std::max(1, MulDiv(kTabTwips, dpiX, kTwipsPerInch));

  HGDIOBJ oldTargetFont = GetCurrentObject(target, OBJ_FONT);
  HGDIOBJ oldDrawFont = display ? GetCurrentObject(draw, OBJ_FONT) : nullptr;
  if (display) SetBkMode(draw, TRANSPARENT);
  bool colorSet = false;
  COLORREF currentColor = 0;

  // The font selected for measuring, and its metrics.
  uint32_t measuredFormat = UINT32_MAX;
  TEXTMETRICW tm{};
  auto measureWith = [&](uint32_t format) {
    if (format == measuredFormat) return;
    HFONT font = FontFor(format, dpiY);
    if (font) SelectObject(target, font);
    if (!GetTextMetricsW(target, &tm)) tm = TEXTMETRICW{};
    measuredFormat = format;
  };

  std::vector<int> advance;  // per character of the line, target pixels
  std::vector<int> cumulative(kMeasureChunk);
  int y = top;
  bool firstLine = true;
  while (cp < end) {
    // Find where the line ends.
    advance.clear();
    int x = left;
    size_t pos = cp;
    size_t lastBreak = 0;  // position after the last blank, 0 for none
    while (pos < end) {
      const char16_t c = text[pos];
      if (c == kParagraphMark || c == kLineBreak) {
        advance.push_back(0);
        ++pos;
        break;
      }
      if (c == kTab) {
        const int stop = left + ((x - left) / tabWidth + 1) * tabWidth;
        advance.push_back(stop - x);
        x = stop;
        ++pos;
        lastBreak = pos;
        continue;
      }
      // A run of one format without breaks or tabs, measured in one call.
      const uint32_t format = m_text.formatOfChar[pos];
      size_t runEnd = pos;
      while (runEnd < end && runEnd - pos < kMeasureChunk && m_text.formatOfChar[runEnd] == format &&
             text[runEnd] != kParagraphMark && text[runEnd] != kLineBreak && text[runEnd] != kTab)
        ++runEnd;
      if (runEnd < end && runEnd - pos == kMeasureChunk && IsLowSurrogate(text[runEnd])) --runEnd;
      measureWith(format);
      const int n = static_cast<int>(runEnd - pos);
      SIZE size{};
      if (!GetTextExtentExPointW(target, text.data() + pos, n, 0, nullptr, cumulative.data(), &size))
        std::fill(cumulative.begin(), cumulative.begin() + n, 0);
      bool lineFull = false;
      for (int i = 0; i < n; ++i) {
        const int w = cumulative[i] - (i ? cumulative[i - 1] : 0);
        const char16_t ch = text[pos];
        if (ch == u' ') {
          // Blanks at the end of a line may hang past the right edge.
          advance.push_back(w);
          x += w;
          ++pos;
          lastBreak = pos;
          continue;
        }
        if (x + w > right && !IsLowSurrogate(ch)) {
          if (lastBreak > cp) {
            pos = lastBreak;
          } else if (pos == cp) {
            // A character wider than the line still takes a line of its own.
            advance.push_back(w);
            ++pos;
            if (IsHighSurrogate(ch) && pos < end && IsLowSurrogate(text[pos])) {
              advance.push_back(0);
              ++pos;
            }
          }
          // Otherwise the word is broken before this character.
          lineFull = true;
          break;
        }
        advance.push_back(w);
        x += w;
        ++pos;
      }
      if (lineFull) break;
    }
    advance.resize(pos - cp);

    // The line's height: the tallest ascent and descent of its characters.
    int ascent = 0, descent = 0;
    uint32_t lastFormat = UINT32_MAX;
    for (size_t i = cp; i < pos; ++i) {
      const uint32_t format = m_text.formatOfChar[i];
      if (format == lastFormat) continue;
      lastFormat = format;
      measureWith(format);
      ascent = std::max(ascent, static_cast<int>(tm.tmAscent));
      descent = std::max(descent, static_cast<int>(tm.tmDescent));
    }
    if (!firstLine && y + ascent + descent > bottom) break;

    if (display) {
      // Runs of one format between tabs, drawn from the top of their cell
      // so that all of them share the line's baseline.
      const int baseline = y + ascent;
      int lineX = left;
      size_t i = cp;
      while (i < pos) {
        const char16_t c = text[i];
        if (c == kParagraphMark || c == kLineBreak || c == kTab) {
          lineX += advance[i - cp];
          ++i;
          continue;
        }
        const uint32_t format = m_text.formatOfChar[i];
        size_t j = i;
        while (j < pos && m_text.formatOfChar[j] == format && text[j] != kParagraphMark && text[j] != kLineBreak &&
               text[j] != kTab)
          ++j;
        measureWith(format);
        const RichCharFormat f = Resolve(format);
        const COLORREF color = f.autoColor ? COLORREF{0} : f.color;
        if (!colorSet || color != currentColor) {
          SetTextColor(draw, color);
          currentColor = color;
          colorSet = true;
        }
        HFONT font = FontFor(format, drawDpiY);
        if (font) SelectObject(draw, font);
        // Advances in the drawing context's units, from the mapped
        // positions so that rounding does not add up along the line.
        std::vector<INT> dx(j - i);
        int runX = lineX;
        for (size_t k = i; k < j; ++k) {
          const int next = runX + advance[k - cp];
          dx[k - i] = toDrawX(next) - toDrawX(runX);
          runX = next;
        }
        ExtTextOutW(draw, toDrawX(lineX), toDrawY(baseline - tm.tmAscent), 0, nullptr, text.data() + i,
                    static_cast<UINT>(j - i), dx.data());
        lineX = runX;
        i = j;
      }
    }
    y += ascent + descent;
    cp = pos;
    firstLine = false;
  }

  if (oldTargetFont) SelectObject(target, oldTargetFont);
  if (display && oldDrawFont) SelectObject(draw, oldDrawFont);
  range->rc.bottom = MulDiv(y, kTwipsPerInch, dpiY);
  return static_cast<LONG>(cp);
}

namespace {

// Gives a metafile the reference device of an A4 page of width x height
// pixels: its header is rewritten and the metafile made anew.
HENHMETAFILE WithA4ReferenceDevice(HENHMETAFILE emf, int width, int height) {
  const UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
  if (size < sizeof(ENHMETAHEADER)) return emf;
  std::vector<BYTE> bytes(size);
  if (GetEnhMetaFileBits(emf, size, bytes.data()) != size) return emf;
  ENHMETAHEADER header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  header.szlDevice = {width, height};
  header.szlMillimeters = {210, 297};
  if (header.nSize >= sizeof(ENHMETAHEADER)) header.szlMicrometers = {210000, 297000};
  std::memcpy(bytes.data(), &header, std::min<size_t>(sizeof(header), header.nSize));
  HENHMETAFILE rewritten = SetEnhMetaFileBits(size, bytes.data());
  if (!rewritten) return emf;
  DeleteEnhMetaFile(emf);
  return rewritten;
}

}  // namespace

int RenderRichTextPages(CImportRichEdit& control, std::vector<HENHMETAFILE>& metafiles) {
  // The target device: the default printer, or the screen with an A4 page.
  HDC printer = GetDefaultPrinterDC(nullptr);
  HDC target = printer;
  int width = 0, height = 0;
  if (printer) {
    SetMapMode(printer, MM_TEXT);
    width = GetDeviceCaps(printer, PHYSICALWIDTH);
    height = GetDeviceCaps(printer, PHYSICALHEIGHT);
  } else {
    target = GetDC(nullptr);
    if (!target) return 0;
    width = MulDiv(MulDiv(2100, 96, 254), GetDeviceCaps(target, LOGPIXELSX), 96);
    height = MulDiv(MulDiv(2970, 96, 254), GetDeviceCaps(target, LOGPIXELSY), 96);
  }
  const int dpiX = GetDeviceCaps(target, LOGPIXELSX), dpiY = GetDeviceCaps(target, LOGPIXELSY);
  const int horzRes = GetDeviceCaps(target, HORZRES), vertRes = GetDeviceCaps(target, VERTRES);
  int made = 0;
  if (dpiX > 0 && dpiY > 0 && horzRes > 0 && vertRes > 0) {
    const RECT page{0, 0, MulDiv(width, kTwipsPerInch, dpiX), MulDiv(height, kTwipsPerInch, dpiY)};
    const int margin = MulDiv(250, kTwipsPerInch, 254);
    const RECT layout{page.left + margin, page.top + margin, page.right - margin, page.bottom - margin};
    const RECT frame{0, 0, MulDiv(width, GetDeviceCaps(target, HORZSIZE) * 100, horzRes),
                     MulDiv(height, GetDeviceCaps(target, VERTSIZE) * 100, vertRes)};

    const LONG length = control.GetTextLength();
    LONG position = 0;
    while (position < length) {
      HDC dc = CreateEnhMetaFileA(target, nullptr, &frame, nullptr);
      if (!dc) break;
      FORMATRANGE range{dc, target, layout, page, {position, -1}};
      const LONG next = control.FormatRange(&range, TRUE);
      HENHMETAFILE emf = CloseEnhMetaFile(dc);
      if (!emf) break;
      if (next <= position) {
        // Nothing fitted (the page has no room for text): no page, and no
        // endless loop either.
        DeleteEnhMetaFile(emf);
        break;
      }
      position = next;
      if (!printer) emf = WithA4ReferenceDevice(emf, width, height);
      metafiles.push_back(emf);
      ++made;
    }
  }
  control.FormatRange(nullptr, FALSE);
  if (printer)
    DeleteDC(printer);
  else
    ReleaseDC(nullptr, target);
  return made;
}

int ImportTextToMetafiles(const char* path, std::vector<HENHMETAFILE>& metafiles, int isRtf) {
  CImportRichEdit control;
  if (!control.Create(isRtf)) return 0;
  if (!control.StreamIn(path, isRtf)) return 0;
  return RenderRichTextPages(control, metafiles);
}
