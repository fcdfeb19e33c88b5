/*
 * Draws GDI-style calls with QPainter. A drawing call makes a Canvas for its device context, which
 * finds either the painter registered for a window or the pixels of the bitmap selected into a
 * memory context; logical coordinates are then mapped through LPtoDP and drawn in device pixels.
 * Text is measured with the GDI functions and drawn by Qt in a font of the same em size. Interface
 * contexts are registered in a table when created and must be deleted through DeleteUiDC, which
 * clears that table and the cached wrapper. The shared tables of colours, contexts, fonts and
 * wrappers are each guarded by a mutex. CDC and the CGdiObject classes own their handles unless
 * marked temporary.
 */
#include "platform/ui/paint.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/core/muldiv.h"
#include "platform/core/object_table.h"
#include "platform/core/utf.h"
#include "platform/ui/paint_internal.h"
#include "platform/ui/window.h"

namespace lw::ui::detail {

namespace {

// ---------------------------------------------------------------------------
// System colours: the light scheme of current desktops.

constexpr int kSysColorCount = 31;
// The COLOR_ index selects the entry, so the order must not change. A COLORREF keeps red in its
// low byte: 0xFF9933 is red 0x33, green 0x99 and blue 0xFF.
constexpr COLORREF kSysColors[kSysColorCount] = {
    0xC8C8C8,  // COLOR_SCROLLBAR
    0x000000,  // COLOR_BACKGROUND
    0xD1B499,  // COLOR_ACTIVECAPTION
    0xDBCDBF,  // COLOR_INACTIVECAPTION
    0xF0F0F0,  // COLOR_MENU
    0xFFFFFF,  // COLOR_WINDOW
    0x646464,  // COLOR_WINDOWFRAME
    0x000000,  // COLOR_MENUTEXT
    0x000000,  // COLOR_WINDOWTEXT
    0x000000,  // COLOR_CAPTIONTEXT
    0xB4B4B4,  // COLOR_ACTIVEBORDER
    0xFCF7F4,  // COLOR_INACTIVEBORDER
    0xABABAB,  // COLOR_APPWORKSPACE
    0xFF9933,  // COLOR_HIGHLIGHT
    0xFFFFFF,  // COLOR_HIGHLIGHTTEXT
    0xF0F0F0,  // COLOR_BTNFACE
    0xA0A0A0,  // COLOR_BTNSHADOW
    0x6D6D6D,  // COLOR_GRAYTEXT
    0x000000,  // COLOR_BTNTEXT
    0x544E43,  // COLOR_INACTIVECAPTIONTEXT
    0xFFFFFF,  // COLOR_BTNHIGHLIGHT
    0x696969,  // COLOR_3DDKSHADOW
    0xE3E3E3,  // COLOR_3DLIGHT
    0x000000,  // COLOR_INFOTEXT
    0xE1FFFF,  // COLOR_INFOBK
    0xB5B5B5,  // 25 (unused)
    0xCC6600,  // COLOR_HOTLIGHT
    0xEAD1B9,  // COLOR_GRADIENTACTIVECAPTION
    0xF2E4D7,  // COLOR_GRADIENTINACTIVECAPTION
    0xFF9933,  // COLOR_MENUHILIGHT
    0xF0F0F0,  // COLOR_MENUBAR
};

// Guards the three arrays below. It is not recursive, so code that holds it must not call
// GetSysColor.
std::mutex g_color_mutex;
COLORREF g_color_override[kSysColorCount];
bool g_color_overridden[kSysColorCount] = {};
// Filled on demand by GetSysColorBrush, which replaces an entry once its colour is out of date.
HBRUSH g_sys_brushes[kSysColorCount] = {};

// ---------------------------------------------------------------------------
// Device contexts of the interface

struct PaintTarget {
  QPainter* painter = nullptr;  // null: a window context outside painting
  // Applied as a painter translation, on top of the context's own logical mapping.
  QPoint origin;
  // In the painter's coordinates before the origin is applied.
  QRect clip;
};

std::mutex g_dc_mutex;
// Presence in this table is what makes a context an interface context, even when its painter is
// null.
std::unordered_map<HDC, PaintTarget> g_ui_dcs;

// Returns a copy, so the lock is not held while the caller draws.
std::optional<PaintTarget> TargetOf(HDC dc) {
  std::lock_guard lock(g_dc_mutex);
  auto it = g_ui_dcs.find(dc);
  if (it == g_ui_dcs.end()) return std::nullopt;
  return it->second;
}

// Swaps the byte order as well as adding opaque alpha: COLORREF 0x0000FF, pure red, becomes QRgb
// 0xFFFF0000.
QRgb ToRgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Where a drawing call draws: the painter of a window being painted, or
// the pixels of the bitmap selected into a memory device context.
class Canvas {
 public:
  // Every early return leaves painter_ null, which ok() reports: an unknown context, a window
  // context outside painting, no usable bitmap, a DIB section, or a pixel store whose size does
  // not match the bitmap. Callers must test ok() before they use p().
  explicit Canvas(HDC dc) : dc_(dc) {
    dco_ = gdi::FindDc(dc);
    if (!dco_) return;
    if (auto target = TargetOf(dc)) {
      if (!target->painter) return;
      painter_ = target->painter;
      // The painter belongs to someone else, so its state is saved here and restored in the
      // destructor. The clip is set before the translation because it is given in untranslated
      // coordinates.
      painter_->save();
      painter_->setClipRect(target->clip, Qt::IntersectClip);
      painter_->translate(target->origin);
      saved_ = true;
    } else if (dco_->IsMemoryDc()) {
      bitmap_ = dco_->state.bitmap.as<gdi::BitmapObject>();
      if (!bitmap_ || bitmap_->dibSection || bitmap_->width <= 0 || bitmap_->height <= 0) return;
      const size_t n = size_t(bitmap_->width) * size_t(bitmap_->height);
      if (bitmap_->bitsPixel == 1) {
        if (bitmap_->mono.size() != n) return;
        // A monochrome bitmap stores one element per pixel, which QPainter cannot draw on. It is
        // expanded into a separate black and white image, and the destructor writes the result
        // back.
        image_ = QImage(bitmap_->width, bitmap_->height, QImage::Format_RGB32);
        for (LONG y = 0; y < bitmap_->height; ++y) {
          auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
          for (LONG x = 0; x < bitmap_->width; ++x)
            row[x] = bitmap_->mono[size_t(y) * size_t(bitmap_->width) + size_t(x)] ? 0xFFFFFFFFu : 0xFF000000u;
        }
      } else {
        if (bitmap_->rgb.size() != n) return;
        // The image below uses the bitmap's own pixel store without copying it, so drawing changes
        // the bitmap directly and the store must not be resized while the canvas lives.
        // Format_RGB32 expects 0xFF in the high byte; the destructor clears it again.
        for (auto& p : bitmap_->rgb) p |= 0xFF000000u;
        image_ = QImage(reinterpret_cast<uchar*>(bitmap_->rgb.data()), bitmap_->width, bitmap_->height,
                        bitmap_->width * 4, QImage::Format_RGB32);
      }
      own_.emplace(&image_);
      painter_ = &*own_;
    }
  }
  // At most one of saved_ and own_ is set: the first for a borrowed window painter, the second for
  // a painter on a bitmap. With neither, there is nothing to undo.
  ~Canvas() {
    if (saved_) painter_->restore();
    if (own_) {
      // The painter must end here. It finishes drawing before the pixels are read back, and since
      // image_ is declared after own_ it is destroyed first, so waiting for the painter's own
      // destructor would leave it on an image that is gone.
      own_->end();
      if (bitmap_->bitsPixel == 1) {
        for (LONG y = 0; y < bitmap_->height; ++y) {
          const auto* row = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
          // Only pure white becomes 1. A nearly white pixel such as 0xFEFEFE, which a smoothed
          // edge can leave, turns black.
          for (LONG x = 0; x < bitmap_->width; ++x)
            bitmap_->mono[size_t(y) * size_t(bitmap_->width) + size_t(x)] = (row[x] & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
        }
      } else {
        for (auto& p : bitmap_->rgb) p &= 0xFFFFFFu;
      }
    }
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool ok() const { return painter_ != nullptr; }
  QPainter& p() { return *painter_; }
  const std::shared_ptr<gdi::DcObject>& dc() const { return dco_; }
  // A logical point in device (painter) coordinates.
  QPoint Map(int x, int y) const {
    POINT pt{x, y};
    ::LPtoDP(dc_, &pt, 1);
    return QPoint(pt.x, pt.y);
  }
  // A logical rectangle (right and bottom exclusive) in device coordinates.
  QRect MapRect(const RECT& rc) const {
    // The corners are sorted because the mapping may flip an axis. QRect's right and bottom are
    // inclusive: with no mapping, the rectangle 10, 10, 20, 15 covers columns 10 to 19 and rows 10
    // to 14. Callers that need a RECT again add 1 to right() and bottom().
    QPoint a = Map(rc.left, rc.top), b = Map(rc.right, rc.bottom);
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
  }
  // The pixels of a memory device context (null for a window's).
  QImage* image() { return bitmap_ ? &image_ : nullptr; }

 private:
  HDC dc_;
  std::shared_ptr<gdi::DcObject> dco_;
  QPainter* painter_ = nullptr;
  bool saved_ = false;
  std::optional<QPainter> own_;
  QImage image_;
  // Borrowed from the context that dco_ keeps alive, so the bitmap must stay selected there while
  // the canvas exists.
  gdi::BitmapObject* bitmap_ = nullptr;
};

// The returned 0 is also the colour black, so callers must look at visible to tell a black brush
// from a missing or BS_NULL one.
COLORREF BrushColor(HBRUSH brush, bool* visible) {
  *visible = false;
  const auto b = gdi::GdiTable::FindAs<gdi::BrushObject>(brush, OBJ_BRUSH);
  if (!b || b->style == BS_NULL) return 0;
  *visible = true;
  return b->color;
}

// The selected pen: colour, width (0 for none) and style.
struct PenInfo {
  COLORREF color = 0;
  int width = 1;
  // Drawing code tests this flag and not the width, which CurrentPen keeps at 1 or more even for a
  // PS_NULL pen.
  bool visible = true;
};
// Plain and extended pens are different object types, so each is tried in turn. The width is
// raised to at least 1 because GDI uses 0 for a one-pixel pen. If neither type matches, the
// defaults stand: a visible black pen, one pixel wide.
PenInfo CurrentPen(const gdi::DcObject& d) {
  PenInfo info;
  if (auto* pen = dynamic_cast<gdi::PenObject*>(d.state.pen.get())) {
    info.color = pen->logpen.lopnColor;
    info.width = std::max<int>(1, pen->logpen.lopnWidth.x);
    info.visible = pen->logpen.lopnStyle != PS_NULL;
  } else if (auto* ext = dynamic_cast<gdi::ExtPenObject*>(d.state.pen.get())) {
    info.color = ext->color;
    info.width = std::max<int>(1, static_cast<int>(ext->width));
    info.visible = (ext->style & PS_STYLE_MASK) != PS_NULL;
  }
  return info;
}

void FillPixel(QPainter& p, int x, int y, const QColor& c) { p.fillRect(QRect(x, y, 1, 1), c); }

// A one-pixel line from a to b, b left out, as GDI rasterises it.
void PixelLine(QPainter& p, QPoint a, QPoint b, const QColor& c) {
  int x0 = a.x(), y0 = a.y();
  const int x1 = b.x(), y1 = b.y();
  // Straight lines are filled as one rectangle, with b left out in both directions. From (2,5) to
  // (6,5) columns 2 to 5 are filled; from (6,5) back to (2,5), columns 3 to 6.
  if (y0 == y1) {
    if (x0 == x1) return;
    if (x0 < x1)
      p.fillRect(QRect(x0, y0, x1 - x0, 1), c);
    else
      p.fillRect(QRect(x1 + 1, y0, x0 - x1, 1), c);
    return;
  }
  if (x0 == x1) {
    if (y0 < y1)
      p.fillRect(QRect(x0, y0, 1, y1 - y0), c);
    else
      p.fillRect(QRect(x0, y1 + 1, 1, y0 - y1), c);
    return;
  }
  // Bresenham's algorithm with dy kept negative, so one error term serves both axes. From (0,0) to
  // (3,1), dx is 3, dy is -1 and err starts at 2; the loop draws (0,0), (1,0) and (2,1), then
  // stops on reaching (3,1) without drawing it.
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (!(x0 == x1 && y0 == y1)) {
    FillPixel(p, x0, y0, c);
    // Both tests below must use the error from before this step, so it is saved first. When both
    // pass, the line moves diagonally.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// ---------------------------------------------------------------------------
// Text

struct TextRun {
  std::string text;
  int x = 0;  // offset from the line's start
};
struct TextLine {
  std::vector<TextRun> runs;
  // Where the line ends, in logical units. A trailing tab counts even though it makes no run.
  int width = 0;
};

int Extent(HDC dc, std::string_view s) {
  if (s.empty()) return 0;
  SIZE size{};
  ::GetTextExtentPoint32A(dc, s.data(), static_cast<int>(s.size()), &size);
  return size.cx;
}

// A line with its tabs expanded into runs.
TextLine MakeLine(HDC dc, std::string_view text, bool expand_tabs, int tab_width) {
  TextLine line;
  int x = 0;
  size_t start = 0;
  // Runs one step past the last character, so the final part is stored by the same branch that
  // handles a tab.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || (expand_tabs && text[i] == '\t')) {
      std::string_view part = text.substr(start, i - start);
      if (!part.empty()) {
        line.runs.push_back({std::string(part), x});
        x += Extent(dc, part);
      }
      // Moves to the next stop strictly beyond x. With stops every 56 units, x 30 goes to 56, and
      // x 56 goes on to 112.
      if (i < text.size() && tab_width > 0) x = (x / tab_width + 1) * tab_width;
      start = i + 1;
    }
  }
  line.width = x;
  return line;
}

int LineWidth(HDC dc, std::string_view text, bool expand_tabs, int tab_width) {
  return MakeLine(dc, text, expand_tabs, tab_width).width;
}

// Removes the prefix characters: "&&" stands for "&", a single '&' marks
// the next character (underlined by the platform, left plain here).
std::string StripPrefix(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "Save && E&xit&" becomes "Save & Exit": the pair leaves one '&', while the single ones,
    // including one at the very end, vanish.
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += s[i];
  }
  return out;
}

// Splits text into the lines DrawText shows.
std::vector<std::string> BreakLines(HDC dc, const std::string& text, UINT format, int width, int tab_width) {
  std::vector<std::string> lines;
  const bool expand = format & DT_EXPANDTABS;
  // Line breaks are removed without a blank in their place, so "a\r\nb" becomes "ab". This case
  // comes before word breaking, so DT_SINGLELINE wins over DT_WORDBREAK.
  if (format & DT_SINGLELINE) {
    std::string one;
    for (char c : text)
      if (c != '\r' && c != '\n') one += c;
    lines.push_back(one);
    return lines;
  }
  std::vector<std::string> paragraphs;
  {
    std::string cur;
    // CR, LF and the pair CR LF each end one paragraph. "a\r\nb\n" gives "a", "b" and an empty
    // last paragraph.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' || text[i] == '\n') {
        paragraphs.push_back(cur);
        cur.clear();
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        cur += text[i];
      }
    }
    // Stored even when empty, so the result has at least one line and empty text still has the
    // height of one.
    paragraphs.push_back(cur);
  }
  for (const std::string& para : paragraphs) {
    if (!(format & DT_WORDBREAK) || width <= 0) {
      lines.push_back(para);
      continue;
    }
    // Greedy breaking between words; blanks at a break are dropped, and a
    // word wider than the rectangle stays whole on its own line.
    std::string line;
    size_t i = 0;
    while (i < para.size()) {
      // A piece is a word with the blanks before it, so spacing inside a line survives. If each
      // character were one unit wide and the rectangle 7, "one two three" would grow to "one two",
      // which just fits; adding " three" makes 13, so the line is stored and the next starts with
      // "three".
      size_t word_end = i;
      while (word_end < para.size() && para[word_end] == ' ') ++word_end;
      while (word_end < para.size() && para[word_end] != ' ') ++word_end;
      std::string candidate = line + para.substr(i, word_end - i);
      if (!line.empty() && LineWidth(dc, candidate, expand, tab_width) > width) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
        size_t w = i;
        while (w < para.size() && para[w] == ' ') ++w;
        line = para.substr(w, word_end - w);
      } else {
        line = candidate;
      }
      i = word_end;
    }
    // An empty paragraph skips the loop and is stored here as an empty line, which keeps blank
    // lines in the output.
    lines.push_back(line);
  }
  return lines;
}

HFONT SelectedFont(HDC dc) { return static_cast<HFONT>(::GetCurrentObject(dc, OBJ_FONT)); }

void DrawRuns(Canvas& canvas, HDC dc, const TextLine& line, int x, int y_top, const TEXTMETRICA& tm) {
  QPainter& p = canvas.p();
  p.setFont(QtFont(SelectedFont(dc)));
  p.setPen(QtColor(::GetTextColor(dc)));
  for (const TextRun& run : line.runs) {
    // drawText takes the baseline, so the ascent is added to the top of the line. Each run starts
    // at its measured offset, so a difference between Qt's and GDI's widths does not carry over a
    // tab.
    const QPoint base = canvas.Map(x + run.x, y_top + tm.tmAscent);
    p.drawText(base, QString::fromUtf8(run.text.data(), static_cast<qsizetype>(run.text.size())));
  }
}

// ---------------------------------------------------------------------------
// Pixel helpers for blits

QRgb PixelOf(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

}  // namespace

// ---------------------------------------------------------------------------

HDC CreatePainterDC(QPainter* painter, const QPoint& origin, const QRect& clip) {
  // The painter is borrowed. It must stay active for as long as drawing goes through this context,
  // so delete the context before ending the painter.
  HDC dc = gdi::CreateDcOfType(OBJ_DC, gdi::DisplayCaps());
  std::lock_guard lock(g_dc_mutex);
  g_ui_dcs[dc] = PaintTarget{painter, origin, clip};
  return dc;
}

// Registered without a painter, so a Canvas on it is never ok and nothing is drawn, while
// selecting objects and measuring text use the context as usual.
HDC CreateWindowDC() {
  HDC dc = gdi::CreateDcOfType(OBJ_DC, gdi::DisplayCaps());
  std::lock_guard lock(g_dc_mutex);
  g_ui_dcs[dc] = PaintTarget{};
  return dc;
}

bool IsUiDC(HDC dc) {
  std::lock_guard lock(g_dc_mutex);
  return g_ui_dcs.count(dc) != 0;
}

void ForgetDcWrapper(HDC dc);

// The table entry and the wrapper go before the handle is deleted, so a later context that gets
// the same handle value cannot meet stale entries. The two mutexes are taken one after the other
// and not nested.
void DeleteUiDC(HDC dc) {
  {
    std::lock_guard lock(g_dc_mutex);
    g_ui_dcs.erase(dc);
  }
  ForgetDcWrapper(dc);
  ::DeleteDC(dc);
}

QColor QtColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

namespace {
std::mutex g_font_mutex;
std::map<std::string, QString> g_font_families;  // file -> family registered with the toolkit

// Registers a font file with Qt on first use and remembers the family. An empty answer is
// remembered too, so a file that fails is not tried again; the first call for a file must
// therefore come after the application object exists.
QString FamilyOfFile(const std::string& file) {
  std::lock_guard lock(g_font_mutex);
  auto it = g_font_families.find(file);
  if (it != g_font_families.end()) return it->second;
  QString family;
  if (QGuiApplication::instance()) {
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(file));
    if (id >= 0) family = QFontDatabase::applicationFontFamilies(id).value(0);
  }
  g_font_families[file] = family;
  return family;
}
}  // namespace

QFont QtFontOf(const LOGFONTW& lf) {
  QFont font;
  gdi::ResolvedFont resolved;
  if (gdi::ResolveFont(lf, &resolved)) {
    // Register the regular and bold faces of an alias together, so the
    // toolkit picks the real bold face rather than emboldening.
    for (const auto& alias : gdi::FontAliasTable()) {
      if ((alias.file && resolved.file == alias.file) || (alias.boldFile && resolved.file == alias.boldFile)) {
        if (alias.file) FamilyOfFile(alias.file);
        if (alias.boldFile) FamilyOfFile(alias.boldFile);
      }
    }
    // A family that could not be registered leaves Qt's default one in place, while size, weight
    // and style below still apply.
    const QString family = FamilyOfFile(resolved.file);
    if (!family.isEmpty()) font.setFamilies({family});
  }
  // Qt wants the em height in pixels. A negative lfHeight is that already: -16 gives 16. Otherwise
  // the value is a cell height or 0 for the default, so the font is selected into a temporary
  // context and its internal leading taken off: a height of 20 with 4 of leading also gives 16.
  int em = 0;
  if (lf.lfHeight < 0) {
    em = -lf.lfHeight;
  } else {
    HDC dc = gdi::CreateDcOfType(OBJ_DC, gdi::DisplayCaps());
    HFONT h = ::CreateFontIndirectW(&lf);
    HGDIOBJ old = ::SelectObject(dc, h);
    TEXTMETRICW tm{};
    if (::GetTextMetricsW(dc, &tm)) em = tm.tmHeight - tm.tmInternalLeading;
    ::SelectObject(dc, old);
    ::DeleteObject(h);
    ::DeleteDC(dc);
  }
  // Qt accepts pixel sizes above zero only, so a failed measurement or a tiny font ends at 1.
  font.setPixelSize(std::max(1, em));
  // Weight 0 means "don't care" in GDI and becomes normal. Other values are held to 1 to 1000, the
  // range Qt's font weights accept.
  const int weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 1, 1000);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  font.setStrikeOut(lf.lfStrikeOut != 0);
  // GDI text output applies no pair kerning of its own, so Qt's is switched off to keep the glyphs
  // near their measured places.
  font.setKerning(false);
  return font;
}

// A null handle, or one that cannot be read as a font, falls back to the system font.
QFont QtFont(HFONT font) {
  LOGFONTW lf{};
  if (!font || ::GetObjectW(font, sizeof(lf), &lf) == 0) {
    ::GetObjectW(::GetStockObject(SYSTEM_FONT), sizeof(lf), &lf);
  }
  return QtFontOf(lf);
}

// Makes an independent copy with opaque pixels, so later drawing on the bitmap does not change it.
// Failure gives a null image, which callers test with isNull().
QImage ImageOfBitmap(HBITMAP bitmap) {
  gdi::DibImage dib;
  if (!gdi::GetBitmapImage(bitmap, &dib) || dib.width <= 0 || dib.height <= 0) return QImage();
  QImage image(dib.width, dib.height, QImage::Format_RGB32);
  for (LONG y = 0; y < dib.height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (LONG x = 0; x < dib.width; ++x) row[x] = dib.pixels[size_t(y) * size_t(dib.width) + size_t(x)] | 0xFF000000u;
  }
  return image;
}

HBITMAP BitmapOfImage(const QImage& source) {
  if (source.isNull()) return nullptr;
  // Converting first lets the loop read the rows of any source format as 32-bit pixels.
  // Transparency is not kept: each stored pixel gets 0xFF in its high byte.
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  gdi::DibImage dib;
  dib.width = image.width();
  dib.height = image.height();
  dib.bitCount = 32;
  dib.pixels.resize(size_t(dib.width) * size_t(dib.height));
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) dib.pixels[size_t(y) * size_t(dib.width) + size_t(x)] = row[x] | 0xFF000000u;
  }
  return gdi::CreateBitmapFromImage(dib, false);
}

// Icons and cursors are stored under different kinds but share one data type, so a handle of
// either sort is accepted. The cast relies on both kinds holding IconData, as InsertIcon stores
// them. Null when neither kind matches.
std::shared_ptr<IconData> FindIcon(HICON icon) {
  auto& table = ObjectTable::instance();
  const auto h = reinterpret_cast<uintptr_t>(icon);
  auto found = table.find(h, ObjectKind::kIcon);
  if (!found) found = table.find(h, ObjectKind::kCursor);
  return std::static_pointer_cast<IconData>(found);
}

HICON InsertIcon(std::shared_ptr<IconData> data) {
  // The kind is read before data is moved into the table, and data must not be null.
  const ObjectKind kind = data->cursor ? ObjectKind::kCursor : ObjectKind::kIcon;
  return reinterpret_cast<HICON>(ObjectTable::instance().insert(kind, std::move(data)));
}

// The result says whether the context exists, not whether anything was drawn: a window context
// outside painting also gives true.
bool DrawImageOn(HDC dc, int x, int y, const QImage& image) {
  if (!lw::gdi::FindDc(dc)) return false;
  Canvas canvas(dc);
  if (canvas.ok()) canvas.p().drawImage(canvas.Map(x, y), image);
  return true;
}

void PaintEdge(QPainter& p, RECT rc, UINT edge, UINT flags) {
  // Each border is one pixel: the top and left lines in the first colour,
  // the bottom and right lines (reaching the far corners) in the second.
  auto border = [&](const RECT& r, COLORREF top_left, COLORREF bottom_right) {
    const QColor tl = QtColor(top_left), br = QtColor(bottom_right);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    // The top and left lines stop one pixel short, so the top right and bottom left corners take
    // the second colour. For a 10 by 6 rectangle at 0,0 the top line covers columns 0 to 8 and the
    // bottom line columns 0 to 9.
    if (flags & BF_TOP) p.fillRect(QRect(r.left, r.top, std::max(0, w - 1), 1), tl);
    if (flags & BF_LEFT) p.fillRect(QRect(r.left, r.top, 1, std::max(0, h - 1)), tl);
    if (flags & BF_BOTTOM) p.fillRect(QRect(r.left, r.bottom - 1, w, 1), br);
    if (flags & BF_RIGHT) p.fillRect(QRect(r.right - 1, r.top, 1, h), br);
  };
  // BF_SOFT swaps the two light colours of a raised edge, which puts the highlight outermost.
  // Sunken edges look the same with or without it.
  const bool soft = flags & BF_SOFT;
  // BF_MONO is tested before BF_FLAT, and both draw a single border whatever the edge bits say.
  if (flags & BF_MONO) {
    border(rc, GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME));
  } else if (flags & BF_FLAT) {
    border(rc, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
  } else {
    const UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
    if (outer == BDR_RAISEDOUTER)
      border(rc, GetSysColor(soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    else if (outer == BDR_SUNKENOUTER)
      border(rc, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    RECT in = rc;
    // The inner border moves in only on sides where an outer line was drawn, so a partial edge
    // leaves no gap on its open sides. Without an outer edge it takes the outermost pixels itself.
    if (outer) {
      if (flags & BF_LEFT) ++in.left;
      if (flags & BF_TOP) ++in.top;
      if (flags & BF_RIGHT) --in.right;
      if (flags & BF_BOTTOM) --in.bottom;
    }
    if (inner == BDR_RAISEDINNER)
      border(in, GetSysColor(soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    else if (inner == BDR_SUNKENINNER)
      border(in, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
  }
}

// ---------------------------------------------------------------------------
// Wrappers of handles this code does not own (FromHandle)

namespace {
// Guards both wrapper tables. CDC::FromHandle and WrapperOf hold it while they search, sweep and
// insert.
std::mutex g_wrapper_mutex;
// These wrappers are marked temporary, so destroying one leaves the handle alone. A pointer from
// FromHandle lasts only until its entry is dropped or replaced.
std::unordered_map<HDC, std::unique_ptr<CDC>> g_dc_wrappers;
std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> g_object_wrappers;
}  // namespace

void ForgetDcWrapper(HDC dc) {
  // Declared before the lock so that it is destroyed after the lock is released: the wrapper's
  // destructor then runs without the mutex held.
  std::unique_ptr<CDC> doomed;
  std::lock_guard lock(g_wrapper_mutex);
  auto it = g_dc_wrappers.find(dc);
  if (it == g_dc_wrappers.end()) return;
  doomed = std::move(it->second);
  g_dc_wrappers.erase(it);
}

}  // namespace lw::ui::detail

using namespace lw::ui::detail;
using lw::gdi::GdiTable;

// ---------------------------------------------------------------------------
// System colours

DWORD GetSysColor(int index) {
  if (index < 0 || index >= kSysColorCount) return 0;
  std::lock_guard lock(g_color_mutex);
  return g_color_overridden[index] ? g_color_override[index] : kSysColors[index];
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kSysColorCount) return nullptr;
  // Read before the lock below, since GetSysColor takes the same mutex and would block forever
  // inside it.
  const COLORREF color = GetSysColor(index);
  std::lock_guard lock(g_color_mutex);
  HBRUSH& brush = g_sys_brushes[index];
  bool visible = false;
  // The cached brush is reused only if it still exists and still has the current colour, so a
  // colour changed by SetSysColorForTests gives a new brush on the next call.
  if (brush && GdiTable::Find(brush, OBJ_BRUSH) && BrushColor(brush, &visible) == color) return brush;
  brush = ::CreateSolidBrush(color);
  // One brush is handed to all callers of an index, so it is marked as a stock object, which
  // callers are not meant to delete.
  if (auto obj = GdiTable::Find(brush, OBJ_BRUSH)) GdiTable::MarkStock(*obj);
  return brush;
}

namespace lw::ui {
void SetSysColorForTests(int index, COLORREF color) {
  if (index < 0 || index >= kSysColorCount) return;
  std::lock_guard lock(g_color_mutex);
  // 0xFFFFFFFF is no valid colour and serves to remove the override, after which the built-in
  // table answers again.
  g_color_overridden[index] = color != 0xFFFFFFFFu;
  g_color_override[index] = color;
}
}  // namespace lw::ui

// ---------------------------------------------------------------------------
// Drawing calls

int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rc, UINT format) {
  if (!dc || !text || !rc || !lw::gdi::FindDc(dc)) return 0;
  // A negative count means the text ends at its null character. Otherwise exactly count bytes are
  // read, so the buffer must hold that many.
  std::string s = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
  if (!(format & DT_NOPREFIX)) s = StripPrefix(s);
  TEXTMETRICA tm{};
  ::GetTextMetricsA(dc, &tm);
  const int line_height = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  // The default tab stop is eight average characters: a font averaging 7 units has stops every 56.
  const int tab_width = 8 * std::max<int>(1, tm.tmAveCharWidth);
  const int width = rc->right - rc->left;
  const std::vector<std::string> lines = BreakLines(dc, s, format, width, tab_width);
  const bool expand = format & DT_EXPANDTABS;
  std::vector<TextLine> laid;
  int widest = 0;
  for (const std::string& l : lines) {
    laid.push_back(MakeLine(dc, l, expand, tab_width));
    widest = std::max(widest, laid.back().width);
  }
  const int total = line_height * static_cast<int>(laid.size());
  // Only measures and returns before a canvas is made. Without word breaking the right edge moves
  // to the widest line. With it, the given width stays unless a single word is wider or the text
  // fits on one line: in a width of 100, lines of 80 and 60 leave the right edge alone, while one
  // line of 60 pulls it in.
  if (format & DT_CALCRECT) {
    if (!(format & DT_WORDBREAK) || widest > width || laid.size() <= 1) rc->right = rc->left + widest;
    rc->bottom = rc->top + total;
    return total;
  }
  int y = rc->top;
  // Vertical alignment applies to DT_SINGLELINE alone; other text starts at the top. A 16-unit
  // line centred in a 30-unit rectangle starts 7 below the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rc->top + (rc->bottom - rc->top - line_height) / 2;
    else if (format & DT_BOTTOM) y = rc->bottom - line_height;
  }
  Canvas canvas(dc);
  // The text has been laid out, so its height is returned even when there is nowhere to draw it.
  if (!canvas.ok()) return total;
  // Narrows the painter's existing clip instead of replacing it, so text cannot leave the area
  // being painted. The clip ends with the canvas.
  if (!(format & DT_NOCLIP)) canvas.p().setClipRect(canvas.MapRect(*rc), Qt::IntersectClip);
  const bool opaque = ::GetBkMode(dc) == OPAQUE;
  for (const TextLine& line : laid) {
    int x = rc->left;
    if (format & DT_CENTER) x = rc->left + (width - line.width) / 2;
    else if (format & DT_RIGHT) x = rc->right - line.width;
    // The background is filled per line and only as wide as the text, not over the whole
    // rectangle. It must come before the runs, which it would otherwise cover.
    if (opaque && line.width > 0)
      canvas.p().fillRect(canvas.MapRect(RECT{x, y, x + line.width, y + line_height}), QtColor(::GetBkColor(dc)));
    DrawRuns(canvas, dc, line, x, y, tm);
    y += line_height;
  }
  return total;
}

BOOL DrawEdge(HDC dc, LPRECT rc, UINT edge, UINT flags) {
  if (!rc) return FALSE;
  {
    Canvas canvas(dc);
    if (canvas.ok()) {
      const QRect r = canvas.MapRect(*rc);
      if (flags & BF_MIDDLE) {
        // Adding 1 turns the inclusive QRect edges back into a RECT. The face colour starts two
        // pixels in, the room that an outer and an inner border take together.
        RECT inner = {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        InflateRect(&inner, -2, -2);
        canvas.p().fillRect(QRect(inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top),
                            QtColor(GetSysColor(COLOR_BTNFACE)));
      }
      PaintEdge(canvas.p(), RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, edge, flags);
    } else if (!lw::gdi::FindDc(dc)) {
      return FALSE;
    }
  }
  // Shrinks the caller's rectangle by one unit per border, in logical units and even when nothing
  // was drawn. With both borders and BF_RECT, 0, 0, 50, 20 becomes 2, 2, 48, 18.
  if (flags & BF_ADJUST) {
    const int w = ((edge & BDR_OUTER) ? 1 : 0) + ((edge & BDR_INNER) ? 1 : 0);
    if (flags & BF_LEFT) rc->left += w;
    if (flags & BF_TOP) rc->top += w;
    if (flags & BF_RIGHT) rc->right -= w;
    if (flags & BF_BOTTOM) rc->bottom -= w;
  }
  return TRUE;
}

BOOL DrawFrameControl(HDC dc, LPRECT rc, UINT type, UINT state) {
  if (!rc || !lw::gdi::FindDc(dc)) return FALSE;
  if (type != DFC_BUTTON) return FALSE;
  // Push buttons get the face colour and an edge; DFCS_FLAT is tested before DFCS_PUSHED and wins
  // if both are set. Other button states fall through to the box below.
  if (state & (DFCS_BUTTONPUSH)) {
    Canvas canvas(dc);
    if (canvas.ok()) {
      const QRect r = canvas.MapRect(*rc);
      canvas.p().fillRect(r, QtColor(GetSysColor(COLOR_BTNFACE)));
      const RECT box{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
      if (state & DFCS_FLAT)
        PaintEdge(canvas.p(), box, BDR_SUNKENOUTER, BF_RECT | BF_FLAT);
      else if (state & DFCS_PUSHED)
        PaintEdge(canvas.p(), box, EDGE_SUNKEN, BF_RECT);
      else
        PaintEdge(canvas.p(), box, EDGE_RAISED, BF_RECT | BF_SOFT);
    }
    return TRUE;
  }
  // Check boxes and radio buttons: a sunken white box, a mark when checked.
  Canvas canvas(dc);
  if (canvas.ok()) {
    const QRect r = canvas.MapRect(*rc);
    // The box is a square of the shorter side, placed at the top left of the rectangle.
    const int side = std::min(r.width(), r.height());
    const QRect box(r.left(), r.top(), side, side);
    canvas.p().fillRect(box, QtColor(GetSysColor((state & DFCS_INACTIVE) ? COLOR_BTNFACE : COLOR_WINDOW)));
    PaintEdge(canvas.p(), RECT{box.left(), box.top(), box.right() + 1, box.bottom() + 1}, EDGE_SUNKEN, BF_RECT);
    // The mark is inset by a quarter of the side plus one pixel: a 13-pixel box has an inset of 4
    // and a mark 5 pixels wide.
    if (state & DFCS_CHECKED)
      canvas.p().fillRect(box.adjusted(side / 4 + 1, side / 4 + 1, -side / 4 - 1, -side / 4 - 1),
                          QtColor(GetSysColor(COLOR_WINDOWTEXT)));
  }
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rc) {
  if (!rc || !lw::gdi::FindDc(dc)) return FALSE;
  Canvas canvas(dc);
  if (!canvas.ok()) return TRUE;
  const QRect r = canvas.MapRect(*rc);
  QPainter& p = canvas.p();
  // XOR with white inverts the pixels, so drawing the same rectangle a second time removes it.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  auto dot = [&](int x, int y) {
    if (((x + y) & 1) == 0) p.fillRect(QRect(x, y, 1, 1), Qt::white);
  };
  // Each pixel must be touched once, because a second XOR would cancel the first. The corners
  // therefore belong to this loop, the side loop leaves out the first and last rows, and the tests
  // for equal edges cover rectangles one pixel high or wide.
  for (int x = r.left(); x <= r.right(); ++x) {
    dot(x, r.top());
    if (r.bottom() != r.top()) dot(x, r.bottom());
  }
  for (int y = r.top() + 1; y < r.bottom(); ++y) {
    dot(r.left(), y);
    if (r.right() != r.left()) dot(r.right(), y);
  }
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  return TRUE;
}

BOOL FrameRect(HDC dc, const RECT* rc, HBRUSH brush) {
  bool visible = false;
  const COLORREF color = BrushColor(brush, &visible);
  if (!rc || !lw::gdi::FindDc(dc)) return FALSE;
  // A null or BS_NULL brush counts as success with nothing drawn, while a missing rectangle or
  // context has already failed above.
  if (!visible) return TRUE;
  Canvas canvas(dc);
  if (!canvas.ok()) return TRUE;
  const QRect r = canvas.MapRect(*rc);
  if (r.isEmpty()) return TRUE;
  const QColor c = QtColor(color);
  QPainter& p = canvas.p();
  // Four one-pixel strips just inside the rectangle. They overlap at the corners, which does not
  // show with a solid colour.
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
  return TRUE;
}

BOOL InvertRect(HDC dc, const RECT* rc) {
  if (!rc || !lw::gdi::FindDc(dc)) return FALSE;
  Canvas canvas(dc);
  if (!canvas.ok()) return TRUE;
  // XOR with white flips every colour bit: 0x112233 becomes 0xEEDDCC, and a second call brings it
  // back.
  canvas.p().setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  canvas.p().fillRect(canvas.MapRect(*rc), Qt::white);
  return TRUE;
}

namespace {

// The dark pixels of a picture: a monochrome bitmap's black bits, a colour
// picture's pixels that are not white, an icon's opaque pixels.
QImage InkOf(const QImage& picture, bool icon) {
  // The result serves as a mask: opaque black where there is ink, fully transparent elsewhere,
  // ready for Tinted to colour.
  QImage ink(picture.size(), QImage::Format_ARGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb p = picture.pixel(x, y);
      const bool dark = icon ? qAlpha(p) >= 128 : (p & 0xFFFFFF) != 0xFFFFFF;
      ink.setPixel(x, y, dark ? 0xFF000000u : 0u);
    }
  }
  return ink;
}

QImage Tinted(const QImage& ink, COLORREF color) {
  // The copy detaches from ink on the first changed pixel, so the caller can tint the same mask
  // again in another colour.
  QImage out = ink;
  const QRgb c = ToRgb(color);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      if (qAlpha(out.pixel(x, y))) out.setPixel(x, y, c);
  return out;
}

}  // namespace

BOOL DrawStateA(HDC dc, HBRUSH, DRAWSTATEPROC, LPARAM data, WPARAM, int x, int y, int cx, int cy, UINT flags) {
  if (!lw::gdi::FindDc(dc)) return FALSE;
  // The low four bits hold the picture type; the DSS_ state flags sit above them. Types other than
  // bitmap and icon are refused.
  const UINT type = flags & 0xF;
  QImage picture;
  bool icon = false;
  if (type == DST_BITMAP) {
    picture = ImageOfBitmap(reinterpret_cast<HBITMAP>(data));
  } else if (type == DST_ICON) {
    auto ic = FindIcon(reinterpret_cast<HICON>(data));
    if (ic) picture = ic->image;
    icon = true;
  } else {
    return FALSE;
  }
  if (picture.isNull()) return FALSE;
  // A given size cuts and does not scale: 16 by 16 of a 32 by 32 picture is its top left quarter.
  // Zero for either side keeps the whole picture.
  if (cx > 0 && cy > 0 && (cx != picture.width() || cy != picture.height()))
    picture = picture.copy(0, 0, cx, cy);
  Canvas canvas(dc);
  if (!canvas.ok()) return TRUE;
  const QPoint at = canvas.Map(x, y);
  if (flags & DSS_DISABLED) {
    // The embossed look of a disabled picture: a highlight copy one pixel down and right, then the
    // shadow copy over it. In the other order the highlight would cover the shadow.
    const QImage ink = InkOf(picture, icon);
    canvas.p().drawImage(at + QPoint(1, 1), Tinted(ink, GetSysColor(COLOR_BTNHIGHLIGHT)));
    canvas.p().drawImage(at, Tinted(ink, GetSysColor(COLOR_BTNSHADOW)));
  } else if (flags & DSS_MONO) {
    canvas.p().drawImage(at, Tinted(InkOf(picture, icon), ::GetTextColor(dc)));
  } else {
    canvas.p().drawImage(at, picture);
  }
  return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
  auto data = FindIcon(icon);
  if (!data || !lw::gdi::FindDc(dc)) return FALSE;
  // A zero side takes the system icon size with DI_DEFAULTSIZE, or else the image's own size. Each
  // side is decided separately, and the image is then scaled to fit, unlike in DrawStateA.
  if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? ::GetSystemMetrics(SM_CXICON) : data->image.width();
  if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? ::GetSystemMetrics(SM_CYICON) : data->image.height();
  Canvas canvas(dc);
  if (!canvas.ok()) return TRUE;
  QImage image = data->image;
  if (image.width() != cx || image.height() != cy)
    image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  canvas.p().drawImage(canvas.Map(x, y), image);
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  return DrawIconEx(dc, x, y, icon, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0, nullptr,
                    DI_NORMAL);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  if (!lw::gdi::FindDc(dc)) return CLR_INVALID;
  Canvas canvas(dc);
  if (!canvas.ok()) return CLR_INVALID;
  FillPixel(canvas.p(), canvas.Map(x, y).x(), canvas.Map(x, y).y(), QtColor(color));
  // Returns the colour without its high byte, as a plain RGB value. CLR_INVALID above tells the
  // caller that no pixel was set.
  return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  // A window's painter gives no access to pixels already drawn, so interface contexts have no
  // answer. Memory contexts read theirs from the canvas image.
  if (TargetOf(dc)) return CLR_INVALID;
  Canvas canvas(dc);
  if (!canvas.ok() || !canvas.image()) return CLR_INVALID;
  const QPoint at = canvas.Map(x, y);
  const QImage* img = canvas.image();
  if (!img->rect().contains(at)) return CLR_INVALID;
  const QRgb p = img->pixel(at);
  return RGB(qRed(p), qGreen(p), qBlue(p));
}

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys, DWORD rop) {
  auto ddc = lw::gdi::FindDc(dst);
  if (!ddc) return FALSE;
  // These four operations use only the destination or its brush, so src may be null for them.
  // Anything else needs a memory context as its source.
  const bool needs_source = rop != BLACKNESS && rop != WHITENESS && rop != DSTINVERT && rop != PATCOPY;
  if (!needs_source) {
    Canvas canvas(dst);
    if (!canvas.ok()) return TRUE;
    const QRect r = canvas.MapRect(RECT{x, y, x + cx, y + cy});
    if (rop == BLACKNESS) canvas.p().fillRect(r, Qt::black);
    else if (rop == WHITENESS) canvas.p().fillRect(r, Qt::white);
    else if (rop == DSTINVERT) {
      canvas.p().setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      canvas.p().fillRect(r, Qt::white);
    } else {
      bool visible = false;
      const COLORREF c = BrushColor(static_cast<HBRUSH>(::GetCurrentObject(dst, OBJ_BRUSH)), &visible);
      if (visible) canvas.p().fillRect(r, QtColor(c));
    }
    return TRUE;
  }
  auto sdc = lw::gdi::FindDc(src);
  if (!sdc || !sdc->IsMemoryDc()) return FALSE;  // a window's pixels cannot be read back
  auto* sbm = sdc->state.bitmap.as<lw::gdi::BitmapObject>();
  if (!sbm) return FALSE;
  // A separate copy, taken before the destination canvas exists. Source and destination may
  // therefore be the same bitmap with overlapping areas.
  QImage source = ImageOfBitmap(static_cast<HBITMAP>(sdc->state.bitmap.handle()));
  if (source.isNull()) return FALSE;
  POINT so{xs, ys};
  ::LPtoDP(src, &so, 1);
  // The source point has gone through the source context's own mapping, while cx and cy are taken
  // as pixels. Parts outside the source image come out black.
  QImage part = source.copy(so.x, so.y, cx, cy);
  auto* dbm = ddc->IsMemoryDc() ? ddc->state.bitmap.as<lw::gdi::BitmapObject>() : nullptr;
  // Pixels are converted only when one side is monochrome and the other is not. The colours then
  // come from the source context on the way to monochrome, and from the destination context on the
  // way to colour.
  const bool src_mono = sbm->bitsPixel == 1;
  const bool dst_mono = dbm && dbm->bitsPixel == 1;
  if (!src_mono && dst_mono) {
    // Colour to monochrome: the source's background colour gives white.
    const QRgb bk = ToRgb(::GetBkColor(src)) | 0xFF000000u;
    for (int j = 0; j < part.height(); ++j)
      for (int i = 0; i < part.width(); ++i) part.setPixel(i, j, PixelOf(part, i, j) == bk ? 0xFFFFFFFFu : 0xFF000000u);
  } else if (src_mono && !dst_mono) {
    // Monochrome to colour: black takes the text colour, white the background.
    const QRgb fg = ToRgb(::GetTextColor(dst)), bg = ToRgb(::GetBkColor(dst));
    for (int j = 0; j < part.height(); ++j)
      for (int i = 0; i < part.width(); ++i) part.setPixel(i, j, (PixelOf(part, i, j) & 0xFFFFFF) ? bg : fg);
  }
  // Inverted after the depth conversion; the switch below then copies the result like SRCCOPY.
  if (rop == NOTSRCCOPY) part.invertPixels();
  Canvas canvas(dst);
  if (!canvas.ok()) return TRUE;
  QPainter& p = canvas.p();
  // The raster operations work bit by bit. With SRCAND a white source pixel keeps the destination
  // and a black one clears it, and SRCPAINT can then add a picture in the cleared area. Operations
  // not listed replace the destination.
  switch (rop) {
    case SRCAND: p.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case SRCPAINT: p.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case SRCINVERT: p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    default: p.setCompositionMode(QPainter::CompositionMode_Source); break;
  }
  p.drawImage(canvas.Map(x, y), part);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Graphics objects

CGdiObject::~CGdiObject() {
  if (!temporary_) DeleteObject();
}

// Does not delete a handle held before, so delete or detach that one first. A null handle, as from
// a failed creation, changes nothing and gives FALSE.
BOOL CGdiObject::Attach(HGDIOBJ h) {
  if (!h) return FALSE;
  m_hObject = h;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // The member is cleared before the handle is deleted, so the destructor finds nothing left to
  // delete.
  HGDIOBJ h = Detach();
  return ::DeleteObject(h);
}

// The stock handle is held like an owned one, so the destructor passes it to DeleteObject, which
// GDI documents as harmless for stock objects.
BOOL CGdiObject::CreateStockObject(int index) { return Attach(::GetStockObject(index)); }

// Wrappers that FromHandle makes do not own their handles.
struct GdiTemporaries {
  // Sets the flag that the destructor checks before deleting the handle.
  static void Mark(CGdiObject* object) { object->temporary_ = true; }
};

namespace {
template <typename T>
T* WrapperOf(HGDIOBJ h) {
  if (!h) return nullptr;
  std::lock_guard lock(g_wrapper_mutex);
  // Wrappers of deleted handles are cleared out only once the table passes 256 entries, which
  // keeps ordinary lookups cheap. The sweep destroys those wrappers, so callers must not keep the
  // pointers for long.
  if (g_object_wrappers.size() > 256) {
    for (auto it = g_object_wrappers.begin(); it != g_object_wrappers.end();) {
      if (!GdiTable::Find(it->first)) {
        it->second->m_hObject = nullptr;
        it = g_object_wrappers.erase(it);
      } else {
        ++it;
      }
    }
  }
  auto& slot = g_object_wrappers[h];
  // A handle value can come back for an object of another kind. If the cached wrapper is not a T
  // it is replaced, which ends the life of the old one.
  if (!slot || !dynamic_cast<T*>(slot.get())) {
    auto w = std::make_unique<T>();
    w->m_hObject = h;
    GdiTemporaries::Mark(w.get());
    slot = std::move(w);
  }
  return static_cast<T*>(slot.get());
}
}  // namespace

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) {
  // The object's real type picks the wrapper class, so the result can be cast to it. Plain and
  // extended pens both become CPen.
  switch (GdiTable::TypeOf(h)) {
    case OBJ_PEN:
    case OBJ_EXTPEN: return WrapperOf<CPen>(h);
    case OBJ_BRUSH: return WrapperOf<CBrush>(h);
    case OBJ_FONT: return WrapperOf<CFont>(h);
    case OBJ_BITMAP: return WrapperOf<CBitmap>(h);
    default: return WrapperOf<CGdiObject>(h);
  }
}
CPen* CPen::FromHandle(HPEN h) { return WrapperOf<CPen>(h); }
CBrush* CBrush::FromHandle(HBRUSH h) { return WrapperOf<CBrush>(h); }
CFont* CFont::FromHandle(HFONT h) { return WrapperOf<CFont>(h); }
CBitmap* CBitmap::FromHandle(HBITMAP h) { return WrapperOf<CBitmap>(h); }

BOOL CPen::CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
// Makes a brush of its own instead of taking the shared one from GetSysColorBrush, because this
// object deletes its handle. The colour is fixed here and does not follow later changes.
BOOL CBrush::CreateSysColorBrush(int index) { return Attach(::CreateSolidBrush(GetSysColor(index))); }

BOOL CFont::CreateFontIndirect(const LOGFONTA* lf) { return Attach(::CreateFontIndirectA(lf)); }

BOOL CFont::CreatePointFont(int point_size_tenths, LPCSTR face, CDC* dc) {
  LOGFONTA lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  // Holds tenths of a point for now; CreatePointFontIndirect turns it into a font height. The
  // struct is zeroed, so copying at most LF_FACESIZE - 1 characters below leaves the name
  // terminated.
  lf.lfHeight = point_size_tenths;
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreatePointFontIndirect(&lf, dc);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTA* lf, CDC* dc) {
  if (!lf) return FALSE;
  LOGFONTA copy = *lf;
  HDC hdc = dc ? dc->m_hDC : lw::gdi::CreateDcOfType(OBJ_DC, lw::gdi::DisplayCaps());
  // 720 is 72 points to the inch times ten. At 96 dots per inch, 90 tenths of a point give 96 * 90
  // / 720 = 12 pixels.
  POINT pt{0, MulDiv(::GetDeviceCaps(hdc, LOGPIXELSY), copy.lfHeight, 720)};
  POINT origin{0, 0};
  ::DPtoLP(hdc, &pt, 1);
  ::DPtoLP(hdc, &origin, 1);
  // Taking the mapped origin away removes any shift of the viewport and leaves a pure length. The
  // minus sign asks for an em height, so the example above ends as -12.
  copy.lfHeight = -std::abs(pt.y - origin.y);
  if (!dc) ::DeleteDC(hdc);
  return CreateFontIndirect(&copy);
}

int CFont::GetLogFont(LOGFONTA* lf) const { return ::GetObjectA(m_hObject, sizeof(LOGFONTA), lf); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}
BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bits, const void* data) {
  return Attach(::CreateBitmap(width, height, planes, bits, data));
}
int CBitmap::GetBitmap(BITMAP* bm) const { return ::GetObjectA(m_hObject, sizeof(BITMAP), bm); }

// ---------------------------------------------------------------------------
// Device contexts

CDC::~CDC() {
  // Wrappers made by FromHandle are temporary and leave the context to its owner.
  if (!temporary_ && m_hDC) DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
  if (!dc) return FALSE;
  m_hDC = dc;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  // Detached first because DeleteUiDC drops the cached wrapper of this context, which may be this
  // very object. After that call no member may be touched.
  HDC dc = Detach();
  if (IsUiDC(dc)) {
    DeleteUiDC(dc);
    return TRUE;
  }
  return ::DeleteDC(dc);
}

CDC* CDC::FromHandle(HDC dc) {
  if (!dc) return nullptr;
  std::lock_guard lock(g_wrapper_mutex);
  // Wrappers of contexts that are gone are cleared out once there are more than 64. Until then a
  // handle keeps getting the same wrapper.
  if (g_dc_wrappers.size() > 64) {
    for (auto it = g_dc_wrappers.begin(); it != g_dc_wrappers.end();) {
      if (!lw::gdi::FindDc(it->first)) {
        it->second->m_hDC = nullptr;
        it = g_dc_wrappers.erase(it);
      } else {
        ++it;
      }
    }
  }
  auto& slot = g_dc_wrappers[dc];
  if (!slot) {
    slot = std::make_unique<CDC>();
    slot->m_hDC = dc;
    slot->temporary_ = true;
  }
  return slot.get();
}

// Returns the object selected before, so the caller can select it back when done. The wrapper is
// temporary and does not own that object; the typed overloads below work the same way.
CGdiObject* CDC::SelectStockObject(int index) { return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index))); }
CPen* CDC::SelectObject(CPen* pen) {
  return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr)));
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr)));
}
CFont* CDC::SelectObject(CFont* font) {
  return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font ? font->m_hObject : nullptr)));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap ? bitmap->m_hObject : nullptr)));
}
HGDIOBJ CDC::SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }

// Returns the previous origin, which the caller can pass back to undo the change.
CPoint CDC::SetViewportOrg(int x, int y) {
  POINT old{};
  ::SetViewportOrgEx(m_hDC, x, y, &old);
  return CPoint(old);
}
CPoint CDC::GetViewportOrg() const {
  POINT p{};
  ::GetViewportOrgEx(m_hDC, &p);
  return CPoint(p);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{};
  ::MoveToEx(m_hDC, x, y, &old);
  return CPoint(old);
}

BOOL CDC::LineTo(int x, int y) {
  auto d = lw::gdi::FindDc(m_hDC);
  if (!d) return FALSE;
  POINT from{};
  ::GetCurrentPositionEx(m_hDC, &from);
  const PenInfo pen = CurrentPen(*d);
  // Without a visible pen or a usable canvas nothing is drawn, yet the current position still
  // moves to the end point below, so a chain of calls stays in step.
  if (pen.visible) {
    Canvas canvas(m_hDC);
    if (canvas.ok()) {
      const QPoint a = canvas.Map(from.x, from.y), b = canvas.Map(x, y);
      // Thin lines leave out their end point, as GDI does, so joined segments do not draw a pixel
      // twice: after a line to (5,0), that pixel is drawn by the next segment starting there.
      // Wider pens go to Qt, with the width in device pixels.
      if (pen.width <= 1) {
        PixelLine(canvas.p(), a, b, QtColor(pen.color));
      } else {
        QPen qpen(QtColor(pen.color), pen.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        canvas.p().setPen(qpen);
        canvas.p().drawLine(a, b);
      }
    }
  }
  ::MoveToEx(m_hDC, x, y, nullptr);
  return TRUE;
}

BOOL CDC::Rectangle(int l, int t, int r, int b) {
  auto d = lw::gdi::FindDc(m_hDC);
  if (!d) return FALSE;
  bool fill = false;
  const COLORREF fill_color = BrushColor(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH)), &fill);
  const PenInfo pen = CurrentPen(*d);
  Canvas canvas(m_hDC);
  if (!canvas.ok()) return TRUE;
  const QRect box = canvas.MapRect(RECT{l, t, r, b});
  // Filled before the outline, which then covers the border pixels. Right and bottom are
  // exclusive: from 0 to 10 the outline lies on columns 0 and 9.
  if (fill) canvas.p().fillRect(box, QtColor(fill_color));
  if (pen.visible) {
    const QColor c = QtColor(pen.color);
    QPainter& p = canvas.p();
    p.fillRect(QRect(box.left(), box.top(), box.width(), 1), c);
    p.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), c);
    p.fillRect(QRect(box.left(), box.top(), 1, box.height()), c);
    p.fillRect(QRect(box.right(), box.top(), 1, box.height()), c);
  }
  return TRUE;
}

void CDC::FillRect(const RECT* rc, CBrush* brush) {
  bool visible = false;
  const COLORREF color = BrushColor(brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr, &visible);
  // A null brush pointer reaches BrushColor as a null handle, which is reported as not visible, so
  // nothing is drawn.
  if (!rc || !visible) return;
  Canvas canvas(m_hDC);
  if (canvas.ok()) canvas.p().fillRect(canvas.MapRect(*rc), QtColor(color));
}

void CDC::FillSolidRect(const RECT* rc, COLORREF c) {
  // As the class library does it: the background colour stays changed.
  ::SetBkColor(m_hDC, c);
  if (!rc) return;
  Canvas canvas(m_hDC);
  if (canvas.ok()) canvas.p().fillRect(canvas.MapRect(*rc), QtColor(c));
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c) {
  const RECT rc{x, y, x + cx, y + cy};
  FillSolidRect(&rc, c);
}

void CDC::FrameRect(const RECT* rc, CBrush* brush) {
  ::FrameRect(m_hDC, rc, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr);
}

BOOL CDC::DrawState(CPoint pt, CSize size, HBITMAP bitmap, UINT flags, HBRUSH brush) {
  // The caller's type bits are replaced, since the overload already says what the picture is; only
  // the state flags pass through.
  return ::DrawStateA(m_hDC, brush, nullptr, reinterpret_cast<LPARAM>(bitmap), 0, pt.x, pt.y, size.cx, size.cy,
                      (flags & ~0xFu) | DST_BITMAP);
}
BOOL CDC::DrawState(CPoint pt, CSize size, CBitmap* bitmap, UINT flags, HBRUSH brush) {
  return DrawState(pt, size, bitmap ? static_cast<HBITMAP>(bitmap->m_hObject) : nullptr, flags, brush);
}
BOOL CDC::DrawState(CPoint pt, CSize size, HICON icon, UINT flags, HBRUSH brush) {
  return ::DrawStateA(m_hDC, brush, nullptr, reinterpret_cast<LPARAM>(icon), 0, pt.x, pt.y, size.cx, size.cy,
                      (flags & ~0xFu) | DST_ICON);
}

int CDC::DrawText(const CString& text, LPRECT rc, UINT format) {
  return ::DrawTextA(m_hDC, text.GetString(), text.GetLength(), rc, format);
}

BOOL CDC::TextOut(int x, int y, const CString& text) {
  if (!lw::gdi::FindDc(m_hDC)) return FALSE;
  TEXTMETRICA tm{};
  ::GetTextMetricsA(m_hDC, &tm);
  // Tabs are not expanded here, so the text forms a single run.
  const TextLine line = MakeLine(m_hDC, text.view(), false, 0);
  const UINT align = ::GetTextAlign(m_hDC);
  int left = x, top = y;
  // TA_CENTER (6) contains the bit of TA_RIGHT (2), and TA_BASELINE (24) that of TA_BOTTOM (8).
  // The wider value must be compared whole and first, or centred text would be taken for
  // right-aligned.
  if ((align & TA_CENTER) == TA_CENTER) left = x - line.width / 2;
  else if (align & TA_RIGHT) left = x - line.width;
  if ((align & TA_BASELINE) == TA_BASELINE) top = y - tm.tmAscent;
  else if (align & TA_BOTTOM) top = y - tm.tmHeight;
  Canvas canvas(m_hDC);
  if (!canvas.ok()) return TRUE;
  if (::GetBkMode(m_hDC) == OPAQUE)
    canvas.p().fillRect(canvas.MapRect(RECT{left, top, left + line.width, top + tm.tmHeight}),
                        QtColor(::GetBkColor(m_hDC)));
  DrawRuns(canvas, m_hDC, line, left, top, tm);
  return TRUE;
}

CSize CDC::GetTextExtent(const CString& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }
CSize CDC::GetTextExtent(LPCSTR text, int count) const {
  SIZE s{};
  ::GetTextExtentPoint32A(m_hDC, text, count, &s);
  return CSize(s);
}

BOOL CDC::BitBlt(int x, int y, int cx, int cy, CDC* src, int xs, int ys, DWORD rop) {
  // A null source suits only the raster operations that read no source, such as PATCOPY or
  // BLACKNESS.
  return ::BitBlt(m_hDC, x, y, cx, cy, src ? src->m_hDC : nullptr, xs, ys, rop);
}

