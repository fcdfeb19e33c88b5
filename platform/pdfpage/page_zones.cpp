#include "platform/pdfpage/page_zones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "platform/core/utf.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/objects.h"
#include "platform/metafile/emf_records.h"
#include "platform/metafile/emf_writer.h"
#include "platform/metafile/wmf_records.h"

namespace lw::pdf {

namespace {

using lw::metafile::EmfRecordBuilder;

constexpr double kUnitsPerPoint = 2540.0 / 72.0;
// How far (0.01 mm) a mark may stick out of a float's laid-out rectangle
// and still be part of that float.
constexpr double kFloatSlack = 50;
// How far (0.01 mm) a body's mark may reach over the main text column's
// edge and still lie in it (a line whose descent touches the margin).
constexpr double kColumnSlack = 20;

// The reference device of the pictures: the machine's screen.
constexpr SIZEL kDevicePixels{1920, 1080};
constexpr SIZEL kDeviceMillimeters{508, 286};
constexpr int32_t kPixelsPerInch = 96;

// Object slots of the pictures' handle table.
constexpr uint32_t kFontSlot = 1, kBrushSlot = 2, kPenSlot = 3, kSlots = 4;
// A transparent fill's bitmap: a pixel of 0.1 mm (about a third of a point)
// or larger, at most this many pixels, this many on a side, this much work
// (the edges each line meets) to find its shape, of a shape of at most this
// many edges.
constexpr double kTransparentPixel = 10;
constexpr size_t kMaxTransparentPixels = size_t{1} << 20;
constexpr double kMaxTransparentSide = 8192;
constexpr int kCoverageRows = 4;
constexpr size_t kMaxCoverageWork = size_t{1} << 24;
constexpr size_t kMaxTransparentEdges = size_t{1} << 20;
// The blend function of a picture with alpha: source over, constant alpha
// 255, the source's own alpha (AC_SRC_ALPHA) in its fourth byte.
constexpr uint32_t kSourceAlphaBlend = uint32_t{1} << 24 | uint32_t{255} << 16;

Zone ZoneOf(const Box& box, const PageFrame& s, const PageZoneInfo& info) {
  for (const Box& f : info.floats) {
    if (box.left >= f.left - kFloatSlack && box.top >= f.top - kFloatSlack && box.right <= f.right + kFloatSlack &&
        box.bottom <= f.bottom + kFloatSlack)
      return Zone::kBody;
  }
  const double middle = (box.top + box.bottom) / 2.0;
  if (info.header_on && middle < s.top * kUnitsPerPoint) return Zone::kHeader;
  if (info.footer_on && middle > (s.height - s.bottom) * kUnitsPerPoint) return Zone::kFooter;
  return Zone::kBody;
}

// Whole points around a box of 0.01 mm, inside the page and off its edges,
// so the converter widens the body's box by it.
ZoneRect OuterRect(const Box& box, const PageFrame& s) {
  const double pt = 1.0 / kUnitsPerPoint;
  const int32_t left = std::max<int32_t>(1, int32_t(std::floor(box.left * pt)));
  const int32_t top = std::max<int32_t>(1, int32_t(std::floor(box.top * pt)));
  int32_t right = int32_t(std::ceil(box.right * pt));
  int32_t bottom = int32_t(std::ceil(box.bottom * pt));
  right = std::min(right, int32_t(s.width));
  bottom = std::min(bottom, int32_t(s.height));
  if (float(right) == s.width) --right;
  if (float(bottom) == s.height) --bottom;
  return ZoneRect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// The body's box as the converter computes it (points): the margins
// widened by the page's rectangles; the main text column is skipped, and a
// side at 0 or at the page's edge never widens.
void ContentBox(const PageFrame& s, const std::vector<ZoneRect>& rects, float* L, float* T, float* R, float* B) {
  *L = s.left;
  *T = s.top;
  *R = s.right;
  *B = s.bottom;
  const float W = s.width, H = s.height;
  float left = *L, right = W - *R, bottom = H - *B, top = *T;
  for (const ZoneRect& r : rects) {
    const float rl = float(r.left), rt = float(r.top), rw = float(r.width), rh = float(r.height);
    if (rl == *L && rw + *L + *R == W) continue;
    if (rl < left && rl != 0) left = rl;
    if (rt < top && rt != 0) top = rt;
    if (rl + rw > right && rl + rw != W) right = rl + rw;
    if (rt + rh > bottom && rt + rh != H) bottom = rt + rh;
  }
  if (left < *L) *L = left;
  if (top < *T) *T = top;
  if (H - bottom < *B) *B = H - bottom;
  if (W - right < *R) *R = W - right;
}

// The zone's text: its lines, separated by paragraph marks; a zone of
// pictures only holds one picture's character.
std::string ZoneText(const std::vector<const Mark*>& marks) {
  std::u16string text;
  const Mark* previous = nullptr;
  bool graphics = false;
  for (const Mark* m : marks) {
    if (m->kind != MarkKind::kText) {
      graphics = true;
      continue;
    }
    if (previous && std::fabs(previous->origins.front().y - m->origins.front().y) > m->em / 2) text += u'\r';
    text += m->chars;
    previous = m;
  }
  if (text.empty() && graphics) text.push_back(u'\x01');
  return lw::utf16_to_utf8(text);
}

int32_t Round(double v) { return int32_t(std::lround(std::clamp(v, -1.0e8, 1.0e8))); }

// A colour laid by its opacity over the white page (what a fill that cannot
// be kept transparent shows there).
Color OverWhite(Color c, double alpha) {
  const double a = std::clamp(alpha, 0.0, 1.0);
  auto mix = [a](uint8_t v) { return uint8_t(std::lround(v * a + 255 * (1 - a))); };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

COLORREF Ref(Color c) { return COLORREF(c.r) | COLORREF(c.g) << 8 | COLORREF(c.b) << 16; }

class Recorder {
 public:
  Recorder(double left, double top) : left_(left), top_(top) {}

  void Start() {
    Simple(EMR_SETMAPMODE, MM_ANISOTROPIC);
    Pair(EMR_SETWINDOWEXTEX, 2540, 2540);
    Pair(EMR_SETVIEWPORTEXTEX, kPixelsPerInch, kPixelsPerInch);
    Pair(EMR_SETWINDOWORGEX, 0, 0);
    Pair(EMR_SETVIEWPORTORGEX, 0, 0);
    Simple(EMR_SETBKMODE, TRANSPARENT);
    Simple(EMR_SETTEXTALIGN, TA_BASELINE);
  }

  void Draw(const Mark& m) {
    switch (m.kind) {
      case MarkKind::kFill: Fill(m); break;
      case MarkKind::kStroke: Stroke(m); break;
      case MarkKind::kText: Text(m); break;
      case MarkKind::kImage: Image(m); break;
    }
  }

  std::vector<uint8_t> Finish(int32_t width, int32_t height) {
    lw::metafile::EmfHeaderInfo info;
    info.frame = RECTL{0, 0, width, height};
    const int32_t px = int32_t(int64_t(width) * kPixelsPerInch / 2540), py = int32_t(int64_t(height) * kPixelsPerInch / 2540);
    info.bounds = RECTL{0, 0, px, py};
    info.device = kDevicePixels;
    info.millimeters = kDeviceMillimeters;
    info.handles = kSlots;
    return out_.Finish(info);
  }

 private:
  POINTL P(const Point& p) const { return POINTL{Round(p.x - left_), Round(p.y - top_)}; }

  void Simple(DWORD type, uint32_t value) {
    EmfRecordBuilder r(type);
    r.u32(value);
    out_.Append(r);
  }
  void Pair(DWORD type, int32_t a, int32_t b) {
    EmfRecordBuilder r(type);
    r.i32(a).i32(b);
    out_.Append(r);
  }
  void Select(uint32_t handle) { Simple(EMR_SELECTOBJECT, handle); }
  // A new object in its slot: the slot's old one is put aside first.
  void Replace(uint32_t slot, uint32_t stock, bool* made) {
    if (*made) {
      Select(ENHMETA_STOCK_OBJECT | stock);
      Simple(EMR_DELETEOBJECT, slot);
    }
    *made = true;
  }

  void UseBrush(COLORREF color) {
    if (brush_made_ && brush_ == color && brush_selected_) return;
    if (!(brush_made_ && brush_ == color)) {
      Replace(kBrushSlot, NULL_BRUSH, &brush_made_);
      EmfRecordBuilder r(EMR_CREATEBRUSHINDIRECT);
      r.u32(kBrushSlot).u32(BS_SOLID).u32(color).u32(0);
      out_.Append(r);
      brush_ = color;
    }
    Select(kBrushSlot);
    brush_selected_ = true;
  }
  void NoBrush() {
    if (!brush_selected_ && no_brush_) return;
    Select(ENHMETA_STOCK_OBJECT | NULL_BRUSH);
    brush_selected_ = false;
    no_brush_ = true;
  }
  void UsePen(COLORREF color, int32_t width) {
    if (pen_made_ && pen_ == color && pen_width_ == width && pen_selected_) return;
    if (!(pen_made_ && pen_ == color && pen_width_ == width)) {
      Replace(kPenSlot, NULL_PEN, &pen_made_);
      EmfRecordBuilder r(EMR_CREATEPEN);
      r.u32(kPenSlot).u32(PS_SOLID).i32(width).i32(0).u32(color);
      out_.Append(r);
      pen_ = color;
      pen_width_ = width;
    }
    Select(kPenSlot);
    pen_selected_ = true;
  }
  void NoPen() {
    if (!pen_selected_ && no_pen_) return;
    Select(ENHMETA_STOCK_OBJECT | NULL_PEN);
    pen_selected_ = false;
    no_pen_ = true;
  }

  RECTL Bounds(const Box& b) const {
    return RECTL{Round(b.left - left_), Round(b.top - top_), Round(b.right - left_), Round(b.bottom - top_)};
  }

  void Fill(const Mark& m) {
    if (!(m.alpha > 0)) return;
    if (m.alpha < 1 && TransparentFill(m)) return;
    UseBrush(Ref(OverWhite(m.color, m.alpha)));
    NoPen();
    const int mode = m.even_odd ? ALTERNATE : WINDING;
    if (mode != fill_mode_) {
      Simple(EMR_SETPOLYFILLMODE, uint32_t(mode));
      fill_mode_ = mode;
    }
    size_t total = 0;
    for (const auto& poly : m.polys) total += poly.size();
    if (m.polys.size() == 1) {
      EmfRecordBuilder r(EMR_POLYGON);
      r.rect(Bounds(m.box)).u32(uint32_t(total));
      for (const Point& p : m.polys[0]) {
        const POINTL q = P(p);
        r.i32(q.x).i32(q.y);
      }
      out_.Append(r);
      return;
    }
    EmfRecordBuilder r(EMR_POLYPOLYGON);
    r.rect(Bounds(m.box)).u32(uint32_t(m.polys.size())).u32(uint32_t(total));
    for (const auto& poly : m.polys) r.u32(uint32_t(poly.size()));
    for (const auto& poly : m.polys)
      for (const Point& p : poly) {
        const POINTL q = P(p);
        r.i32(q.x).i32(q.y);
      }
    out_.Append(r);
  }

  void Stroke(const Mark& m) {
    UsePen(Ref(m.color), std::max(1, Round(m.line_width)));
    NoBrush();
    for (const auto& line : m.polys) {
      EmfRecordBuilder r(EMR_POLYLINE);
      Box b;
      for (const Point& p : line) b.Add(p);
      r.rect(Bounds(b)).u32(uint32_t(line.size()));
      for (const Point& p : line) {
        const POINTL q = P(p);
        r.i32(q.x).i32(q.y);
      }
      out_.Append(r);
    }
  }

  void UseFont(const Mark& m) {
    const int32_t height = -std::max(1, Round(m.em));
    // A turned run's font turns its glyphs as much (tenths of a degree); a
    // condensed or stretched one gives its average character width.
    int32_t escapement = 0, width = 0;
    if (m.turn != 0) {
      escapement = Round(m.turn * 1800 / 3.14159265358979323846) % 3600;
      if (escapement < 0) escapement += 3600;
    }
    if (m.width_scale != 1) width = std::max(1, Round(m.width_scale * AverageWidth(m) * -height));
    if (font_made_ && font_height_ == height && font_weight_ == m.weight && font_italic_ == m.italic &&
        font_face_ == m.face && font_escapement_ == escapement && font_width_ == width)
      return;
    Replace(kFontSlot, SYSTEM_FONT, &font_made_);
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = lf.lfOrientation = escapement;
    lf.lfWeight = m.weight;
    lf.lfItalic = m.italic ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    const std::u16string face = lw::utf8_to_utf16(m.face);
    for (size_t i = 0; i < face.size() && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = face[i];
    EmfRecordBuilder r(EMR_EXTCREATEFONTINDIRECTW);
    r.u32(kFontSlot).raw(&lf, sizeof(lf));
    out_.Append(r);
    Select(kFontSlot);
    font_height_ = height;
    font_weight_ = m.weight;
    font_italic_ = m.italic;
    font_face_ = m.face;
    font_escapement_ = escapement;
    font_width_ = width;
  }

  // The face's average character width (what a font's width counts in) per
  // unit of em, as the face the text's font selects has it; 0.5 when no
  // face answers.
  double AverageWidth(const Mark& m) {
    const std::string key = m.face + (m.italic ? "/i" : "/") + std::to_string(m.weight);
    auto it = average_widths_.find(key);
    if (it != average_widths_.end()) return it->second;
    double ratio = 0.5;
    constexpr int kProbeEm = 2048;  // large, so the width is not cut to whole units
    if (HDC dc = CreateCompatibleDC(nullptr)) {
      const std::u16string face = lw::utf8_to_utf16(m.face);
      if (HFONT font = CreateFontW(-kProbeEm, 0, 0, 0, m.weight, m.italic ? 1 : 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                                   0, face.c_str())) {
        const HGDIOBJ previous = SelectObject(dc, font);
        TEXTMETRICW tm{};
        if (GetTextMetricsW(dc, &tm) && tm.tmAveCharWidth > 0) ratio = double(tm.tmAveCharWidth) / kProbeEm;
        SelectObject(dc, previous);
        DeleteObject(font);
      }
      DeleteDC(dc);
    }
    average_widths_.emplace(key, ratio);
    return ratio;
  }

  // One text record; `glyphs` draws glyph indices of the font's face,
  // after a comment that names their characters.
  void TextRecord(const std::u16string& chars, POINTL at, const std::vector<int32_t>& dx, const RECTL& bounds,
                  const std::u16string* glyphs = nullptr) {
    if (glyphs) {
      EmfRecordBuilder c(EMR_GDICOMMENT);
      c.u32(uint32_t(4 + 2 * chars.size())).u32(GLYPH_CHARS_COMMENT);
      for (char16_t u : chars) c.u16(u);
      c.pad4();
      out_.Append(c);
    }
    const std::u16string& drawn = glyphs ? *glyphs : chars;
    EmfRecordBuilder r(EMR_EXTTEXTOUTW);
    const uint32_t n = uint32_t(drawn.size());
    const uint32_t off_string = sizeof(EMREXTTEXTOUTW);
    const uint32_t off_dx = off_string + ((2 * n + 3) & ~3u);
    r.rect(bounds).u32(GM_COMPATIBLE).f32(0).f32(0);
    r.i32(at.x).i32(at.y).u32(n).u32(off_string).u32(glyphs ? ETO_GLYPH_INDEX : 0).rect(RECTL{0, 0, -1, -1}).u32(off_dx);
    for (char16_t c : drawn) r.u16(c);
    r.pad4();
    for (int32_t d : dx) r.i32(d);
    out_.Append(r);
  }

  void Text(const Mark& m) {
    if (m.chars.empty() || m.origins.size() != m.chars.size()) return;
    if (!m.glyphs.empty() && m.glyphs.size() != m.chars.size()) return;
    UseFont(m);
    if (text_color_ != Ref(m.color) || !text_color_set_) {
      Simple(EMR_SETTEXTCOLOR, Ref(m.color));
      text_color_ = Ref(m.color);
      text_color_set_ = true;
    }
    const RECTL bounds = Bounds(m.box);
    // What is drawn: each character as itself, or the glyph the PDF draws
    // for it by its index; characters carried for the text only are not.
    std::vector<size_t> drawn;
    drawn.reserve(m.chars.size());
    for (size_t i = 0; i < m.chars.size(); ++i)
      if (m.glyphs.empty() || m.glyphs[i] != Mark::kTextOnly) drawn.push_back(i);
    auto by_index = [&](size_t i) { return !m.glyphs.empty() && m.glyphs[i] >= 0; };
    auto next_place = [&](size_t k) { return k + 1 < drawn.size() ? m.origins[drawn[k + 1]] : m.end; };
    // Runs of characters drawn alike, each one record (a turned run: one
    // record per character, at its own place).
    for (size_t k = 0; k < drawn.size();) {
      size_t end = k + 1;
      if (m.upright)
        while (end < drawn.size() && by_index(drawn[end]) == by_index(drawn[k])) ++end;
      std::u16string chars, glyphs;
      std::vector<int32_t> dx;
      for (size_t j = k; j < end; ++j) {
        const size_t i = drawn[j];
        chars.push_back(m.chars[i]);
        if (by_index(i)) glyphs.push_back(char16_t(std::min<int32_t>(m.glyphs[i], 0xFFFF)));
        const Point next = next_place(j);
        // Advances between the characters' places, rounded where they lie
        // so a long run does not drift.
        dx.push_back(m.upright ? Round(next.x - left_) - Round(m.origins[i].x - left_)
                               : Round(std::hypot(next.x - m.origins[i].x, next.y - m.origins[i].y)));
      }
      TextRecord(chars, P(m.origins[drawn[k]]), dx, bounds, by_index(drawn[k]) ? &glyphs : nullptr);
      k = end;
    }
  }

  void Image(const Mark& m) {
    const int w = m.image_width, h = m.image_height;
    if (w <= 0 || h <= 0 || m.pixels.size() != size_t(w) * size_t(h)) return;
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = w;
    bih.biHeight = -h;  // rows from the top
    bih.biPlanes = 1;
    bih.biBitCount = 32;
    bih.biCompression = BI_RGB;
    const uint32_t bits = uint32_t(size_t(w) * size_t(h) * 4);
    bih.biSizeImage = bits;
    const POINTL at = P(Point{m.box.left, m.box.top});
    const POINTL to = P(Point{m.box.right, m.box.bottom});
    const int32_t cx = std::max(1, to.x - at.x), cy = std::max(1, to.y - at.y);
    const RECTL bounds{at.x, at.y, at.x + cx, at.y + cy};
    if (!m.has_alpha) {
      EmfRecordBuilder r(EMR_STRETCHDIBITS);
      r.rect(bounds).i32(at.x).i32(at.y).i32(0).i32(0).i32(w).i32(h);
      r.u32(sizeof(EMRSTRETCHDIBITS)).u32(sizeof(BITMAPINFOHEADER));
      r.u32(sizeof(EMRSTRETCHDIBITS) + sizeof(BITMAPINFOHEADER)).u32(bits);
      r.u32(DIB_RGB_COLORS).u32(SRCCOPY).i32(cx).i32(cy);
      r.raw(&bih, sizeof(bih));
      std::vector<uint32_t> opaque(m.pixels.size());
      std::transform(m.pixels.begin(), m.pixels.end(), opaque.begin(), [](uint32_t p) { return p | 0xFF000000u; });
      r.raw(opaque.data(), bits);
      out_.Append(r);
      return;
    }
    // Per-pixel alpha, premultiplied as the blend takes it.
    EmfRecordBuilder r(EMR_ALPHABLEND);
    r.rect(bounds).i32(at.x).i32(at.y).i32(cx).i32(cy);
    r.u32(kSourceAlphaBlend);
    r.i32(0).i32(0);
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    r.raw(identity, sizeof(identity));
    r.u32(0).u32(DIB_RGB_COLORS);
    r.u32(sizeof(EMRALPHABLEND)).u32(sizeof(BITMAPINFOHEADER));
    r.u32(sizeof(EMRALPHABLEND) + sizeof(BITMAPINFOHEADER)).u32(bits);
    r.i32(w).i32(h);
    r.raw(&bih, sizeof(bih));
    std::vector<uint32_t> premultiplied(m.pixels.size());
    std::transform(m.pixels.begin(), m.pixels.end(), premultiplied.begin(), [](uint32_t p) {
      const uint32_t a = p >> 24;
      const uint32_t red = ((p >> 16) & 0xFF) * a / 255, green = ((p >> 8) & 0xFF) * a / 255, blue = (p & 0xFF) * a / 255;
      return a << 24 | red << 16 | green << 8 | blue;
    });
    r.raw(premultiplied.data(), bits);
    out_.Append(r);
  }

  // A fill that lets what lies beneath it show through. A picture's brushes
  // are opaque, so it goes in as an alpha-blended bitmap of its shape: each
  // pixel the fill's colour, its alpha the share of the pixel the shape
  // covers times the fill's opacity. False when the shape has too many
  // edges for that; it is then drawn opaque.
  bool TransparentFill(const Mark& m) {
    const double width = m.box.right - m.box.left, height = m.box.bottom - m.box.top;
    if (m.box.empty() || !(width > 0) || !(height > 0)) return false;
    size_t points = 0;
    for (const auto& poly : m.polys) points += poly.size();
    if (points > kMaxTransparentEdges) return false;
    // The edges that are not level, from their top down.
    std::vector<Edge> edges;
    double reach = 0;  // how far they reach down in all
    for (const auto& poly : m.polys) {
      for (size_t i = 0, n = poly.size(); i < n; ++i) {
        const Point& a = poly[i];
        const Point& b = poly[(i + 1) % n];
        if (a.y == b.y) continue;
        const bool down = b.y > a.y;
        edges.push_back(down ? Edge{a, b, 1} : Edge{b, a, -1});
        reach += std::fabs(b.y - a.y);
      }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top.y < b.top.y; });
    // A pixel of kTransparentPixel units, larger where the bitmap would pass
    // its limits of pixels or of work: each line through the shape meets
    // each edge it crosses.
    const double step = std::max({kTransparentPixel, std::sqrt(width * height / double(kMaxTransparentPixels)),
                                  width / kMaxTransparentSide, height / kMaxTransparentSide,
                                  reach * kCoverageRows / double(kMaxCoverageWork - edges.size())});
    const int w = std::max(1, int(std::ceil(width / step))), h = std::max(1, int(std::ceil(height / step)));
    std::vector<float> cover(size_t(w) * size_t(h), 0.0f);
    Coverage(edges, m.even_odd, Point{m.box.left, m.box.top}, step, w, h, &cover);
    const double opacity = std::clamp(m.alpha, 0.0, 1.0);
    const uint32_t rgb = uint32_t(m.color.r) << 16 | uint32_t(m.color.g) << 8 | m.color.b;
    Mark picture;
    picture.kind = MarkKind::kImage;
    picture.box = Box{m.box.left, m.box.top, m.box.left + w * step, m.box.top + h * step};
    picture.image_width = w;
    picture.image_height = h;
    picture.has_alpha = true;
    picture.pixels.resize(cover.size());
    for (size_t i = 0; i < cover.size(); ++i) {
      const uint32_t a = uint32_t(std::lround(std::clamp(double(cover[i]), 0.0, 1.0) * opacity * 255));
      picture.pixels[i] = a << 24 | rgb;
    }
    Image(picture);
    return true;
  }

  // An edge of a fill from its top down, and whether the polygon runs down
  // (1) or up (-1) along it.
  struct Edge {
    Point top, bottom;
    int direction;
  };

  // The share of each pixel (step units square, from `origin`) that the
  // edges' polygons cover by the fill's rule: kCoverageRows lines a pixel
  // row, each line's spans inside the shape added at their exact width.
  // The edges come sorted by their tops; each line looks at those it meets,
  // kept in the order they cross it (which changes little from a line to
  // the next).
  static void Coverage(const std::vector<Edge>& edges, bool even_odd, Point origin, double step, int w, int h,
                       std::vector<float>* cover) {
    struct Crossing {
      const Edge* edge;
      double x;  // pixels from the origin
    };
    std::vector<Crossing> active;
    size_t next = 0;
    const float weight = 1.0f / kCoverageRows;
    for (int row = 0; row < h; ++row) {
      float* line = cover->data() + size_t(row) * size_t(w);
      for (int k = 0; k < kCoverageRows; ++k) {
        const double y = origin.y + (row + (k + 0.5) / kCoverageRows) * step;
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Crossing& c) { return c.edge->bottom.y <= y; }),
                     active.end());
        while (next < edges.size() && edges[next].top.y <= y) {
          if (edges[next].bottom.y > y) active.push_back({&edges[next], 0});
          ++next;
        }
        for (Crossing& c : active) {
          const Edge& e = *c.edge;
          c.x = (e.top.x + (y - e.top.y) * (e.bottom.x - e.top.x) / (e.bottom.y - e.top.y) - origin.x) / step;
        }
        // Insertion sort: nearly in order already.
        for (size_t i = 1; i < active.size(); ++i)
          for (size_t j = i; j > 0 && active[j].x < active[j - 1].x; --j) std::swap(active[j], active[j - 1]);
        int winding = 0;
        for (size_t i = 0; i + 1 < active.size(); ++i) {
          winding += even_odd ? 1 : active[i].edge->direction;
          const bool inside = even_odd ? winding % 2 != 0 : winding != 0;
          if (!inside) continue;
          const double x0 = std::clamp(active[i].x, 0.0, double(w)), x1 = std::clamp(active[i + 1].x, 0.0, double(w));
          if (!(x1 > x0)) continue;
          const int i0 = int(x0), i1 = int(x1);
          if (i0 == i1) {
            line[std::min(i0, w - 1)] += float(x1 - x0) * weight;
            continue;
          }
          line[i0] += float(i0 + 1 - x0) * weight;
          for (int x = i0 + 1; x < i1; ++x) line[x] += weight;
          if (i1 < w) line[i1] += float(x1 - i1) * weight;
        }
      }
    }
  }

  double left_, top_;
  lw::metafile::EmfWriter out_;
  bool brush_made_ = false, brush_selected_ = false, no_brush_ = false;
  COLORREF brush_ = 0;
  bool pen_made_ = false, pen_selected_ = false, no_pen_ = false;
  COLORREF pen_ = 0;
  int32_t pen_width_ = 0;
  bool font_made_ = false;
  int32_t font_height_ = 0;
  int font_weight_ = 0;
  bool font_italic_ = false;
  std::string font_face_;
  int32_t font_escapement_ = 0, font_width_ = 0;
  std::map<std::string, double> average_widths_;
  COLORREF text_color_ = 0;
  bool text_color_set_ = false;
  int fill_mode_ = 0;  // none set yet
};

}  // namespace

std::vector<uint8_t> RecordMarks(const std::vector<const Mark*>& marks, double left, double top, int32_t width,
                                 int32_t height) {
  Recorder recorder(left, top);
  recorder.Start();
  for (const Mark* m : marks) recorder.Draw(*m);
  return recorder.Finish(width, height);
}

std::vector<uint8_t> WrapEmfInWmf(const std::vector<uint8_t>& emf, size_t piece) {
  piece = std::clamp<size_t>(piece, 1, 0xFFFF - kWmfcPieceHeaderSize);
  std::vector<uint8_t> out(18, 0);
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  auto add16 = [&](uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto add32 = [&](uint32_t v) { add16(uint16_t(v)); add16(uint16_t(v >> 16)); };
  const uint32_t pieces = uint32_t(std::max<size_t>(1, (emf.size() + piece - 1) / piece));
  // Every piece's record head and the end record around the EMF's bytes.
  out.reserve(out.size() + emf.size() + size_t(pieces) * 48 + 8);
  uint32_t largest = 3;
  size_t first_piece = 0;
  for (uint32_t i = 0; i < pieces; ++i) {
    const size_t at = size_t(i) * piece;
    const uint32_t current = uint32_t(std::min(piece, emf.size() - std::min(at, emf.size())));
    const uint32_t count = uint32_t(kWmfcPieceHeaderSize) + current;
    const uint32_t words = 3 + 2 + (count + 1) / 2;
    largest = std::max(largest, words);
    add32(words);
    add16(META_ESCAPE);
    add16(MFCOMMENT);
    add16(uint16_t(count));
    if (i == 0) first_piece = out.size();
    add32(WMFC_IDENTIFIER);
    add32(WMFC_COMMENT_TYPE_EMF);
    add32(WMFC_VERSION);
    add16(0);  // checksum, set below
    add32(0);  // flags
    add32(pieces);
    add32(current);
    add32(uint32_t(emf.size() - at - current));
    add32(uint32_t(emf.size()));
    out.insert(out.end(), emf.begin() + ptrdiff_t(at), emf.begin() + ptrdiff_t(at + current));
    if (count % 2) out.push_back(0);
  }
  add32(3);
  add16(0);  // end of the metafile
  put16(0, 1);       // in memory
  put16(2, 9);       // header words
  put16(4, 0x0300);  // version
  put32(6, uint32_t(out.size() / 2));
  put16(10, 0);
  put32(12, largest);
  put16(16, 0);
  // The first piece's checksum makes the metafile's words add up to 0.
  uint16_t sum = 0;
  for (size_t i = 0; i + 1 < out.size(); i += 2) sum = uint16_t(sum + (out[i] | out[i + 1] << 8));
  put16(first_piece + 12, uint16_t(0x10000 - sum));
  return out;
}

void MakePageZones(const PageContent& content, const PageFrame& s, const PageZoneInfo& info, PageZones* zones) {
  *zones = PageZones();
  const double hm = kUnitsPerPoint;
  const float W = s.width, H = s.height;
  const Box column{s.left * hm, s.top * hm, (W - s.right) * hm, (H - s.bottom) * hm};
  const Box page_box{0, 0, content.width, content.height};
  std::vector<const Mark*> layers[kZoneCount];
  Box overflow;
  for (const Mark& m : content.marks) {
    if (m.box.empty() || m.box.Intersect(page_box).empty()) continue;
    const Zone zone = ZoneOf(m.box, s, info);
    layers[int(zone)].push_back(&m);
    if (zone == Zone::kBody &&
        !(m.box.left >= column.left - kColumnSlack && m.box.top >= column.top - kColumnSlack &&
          m.box.right <= column.right + kColumnSlack && m.box.bottom <= column.bottom + kColumnSlack))
      overflow.Add(m.box.Intersect(page_box));
  }
  // The main text column, rounded inwards so it never widens the box.
  const int32_t column_left = int32_t(std::ceil(s.left)), column_top = int32_t(std::ceil(s.top));
  zones->rects.push_back(ZoneRect{column_left, column_top, int32_t(std::floor(W - s.right)) - column_left,
                                  int32_t(std::floor(H - s.bottom)) - column_top});
  if (!overflow.empty()) {
    ZoneRect r = OuterRect(overflow, s);
    // One as wide as the column and at its left would be taken for the
    // column itself and not widen the box.
    if (float(r.left) == s.left && float(r.width) + s.left + s.right == W) {
      r.left += 1;
      r.width -= 1;
    }
    zones->rects.push_back(r);
  }
  float L, T, R, B;
  ContentBox(s, zones->rects, &L, &T, &R, &B);
  struct Target {
    Zone zone;
    double left, top, right, bottom;  // points
  };
  const Target targets[] = {
      {Zone::kBody, L, T, W - R, H - B},
      {Zone::kHeader, s.left, s.header_distance, W - s.right, s.top},
      {Zone::kFooter, s.left, H - s.bottom, W - s.right, H - s.footer_distance},
  };
  for (const Target& t : targets) {
    const auto& marks = layers[int(t.zone)];
    ZonePicture& picture = zones->pictures[size_t(t.zone)];
    // The body is always drawn (a blank page too); a header or footer only
    // when it shows something.
    if (marks.empty() && t.zone != Zone::kBody) continue;
    const int32_t width = std::max(1, Round((t.right - t.left) * hm));
    const int32_t height = std::max(1, Round((t.bottom - t.top) * hm));
    picture.data = WrapEmfInWmf(RecordMarks(marks, t.left * hm, t.top * hm, width, height));
    picture.width = width;
    picture.height = height;
    if (t.zone != Zone::kBody) zones->texts[size_t(t.zone)] = ZoneText(marks);
  }
}

}  // namespace lw::pdf
