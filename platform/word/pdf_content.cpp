// qpdf without its old pointer holder.
#define POINTERHOLDER_TRANSITION 4
#include "platform/word/pdf_content.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

namespace lw::word::pdf {

namespace {

using QOH = QPDFObjectHandle;

// Page units are hundredths of a millimetre: an inch is 72 points and 2540 units, so a point is
// about 35.28 units and a page of 612 by 792 points measures 21590 by 27940.
constexpr double kUnitsPerPoint = 2540.0 / 72.0;
constexpr size_t kMaxFonts = 4096;
constexpr size_t kMaxCMapEntries = 1 << 17;
// StreamBytes compares this with the size after decoding and reports a larger stream as
// unreadable.
constexpr size_t kMaxStreamBytes = size_t{256} << 20;
constexpr int kMaxImageSide = 16384;
// Stitching functions hold other functions, so EvalFunction counts its nesting and gives up past
// this depth; a function that contains itself ends there too.
constexpr int kMaxFunctionDepth = 8;
// ArraySize cuts longer arrays to this length, so the items beyond it are ignored and the array as
// a whole is still used.
constexpr size_t kMaxArrayItems = 1 << 16;

// ---------------------------------------------------------------------------
// Geometry

struct Matrix {
  // The defaults are the identity. Points are rows multiplied from the left, as in PDF: x' = a*x +
  // c*y + e and y' = b*x + d*y + f.
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Point Apply(double x, double y) const { return {x * a + y * c + e, x * b + y * d + f}; }
  // This one first, then m.
  Matrix Then(const Matrix& m) const {
    // Order matters. A move by (10, 0) followed by a scaling of 2 gives e = 20, while the scaling
    // followed by the move gives e = 10. The callers put the newer, inner matrix on the left.
    return {a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c, c * m.b + d * m.d, e * m.a + f * m.c + m.e,
            e * m.b + f * m.d + m.f};
  }
  bool Invert(Matrix* out) const {
    const double det = a * d - b * c;
    // A matrix that flattens the plane has no inverse. *out is left untouched then, so callers
    // must look at the result before using it.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    *out = {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
    return true;
  }
  // Callers test a matrix with this before they store it, because one infinite or NaN entry would
  // spread to every point transformed afterwards.
  bool Finite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
           std::isfinite(f);
  }
};

// Keeps polygon points where the renderer's integers can hold them.
constexpr double kFar = 1.0e7;
// NaN and infinities become 0 rather than a limit; finite values are clamped to plus or minus
// kFar. The finite test has to come first, as clamping a NaN gives no usable number.
double Tame(double v) { return std::isfinite(v) ? std::clamp(v, -kFar, kFar) : 0.0; }

Box BoxOf(const std::vector<std::vector<Point>>& polys) {
  Box b;
  for (const auto& poly : polys)
    for (const Point& p : poly) b.Add(p);
  return b;
}

// Sutherland-Hodgman against one half-plane: points p with
// (p - a) x (b - a) on the inner side (`sign` chooses which).
std::vector<Point> ClipHalf(const std::vector<Point>& in, Point a, Point b, double sign) {
  std::vector<Point> out;
  if (in.empty()) return out;
  // The cross product is positive on one side of the line a-b, negative on the other and 0 on it;
  // `sign` flips it so that the inner side is the positive one. Points on the line count as
  // inside.
  auto side = [&](const Point& p) { return sign * ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)); };
  // Starting from the last point makes the closing edge, from last to first, the first edge
  // tested.
  Point prev = in.back();
  double sp = side(prev);
  for (const Point& cur : in) {
    const double sc = side(cur);
    if (sc >= 0) {
      if (sp < 0) {
        // The two sides have different signs here, so the divisor cannot be 0. With sp = -2 and sc
        // = 6, t is 0.25 and the crossing lies a quarter of the way from prev to cur.
        const double t = sp / (sp - sc);
        out.push_back({prev.x + (cur.x - prev.x) * t, prev.y + (cur.y - prev.y) * t});
      }
      out.push_back(cur);
    } else if (sp >= 0) {
      // The edge leaves the half-plane: its crossing point is kept and cur is dropped.
      const double t = sp / (sp - sc);
      out.push_back({prev.x + (cur.x - prev.x) * t, prev.y + (cur.y - prev.y) * t});
    }
    prev = cur;
    sp = sc;
  }
  return out;
}

// A polygon cut to a convex polygon (its points in either turning order).
std::vector<Point> ClipConvex(const std::vector<Point>& subject, const std::vector<Point>& convex) {
  if (convex.size() < 3) return {};
  // The sum is twice the signed area, and its sign tells the turning order. The square (0,0),
  // (1,0), (1,1), (0,1) gives 2, so sign is 1 and its middle has a positive side value for each
  // edge.
  double area = 0;
  for (size_t i = 0; i < convex.size(); ++i) {
    const Point& p = convex[i];
    const Point& q = convex[(i + 1) % convex.size()];
    area += p.x * q.y - q.x * p.y;
  }
  const double sign = area > 0 ? 1 : -1;
  std::vector<Point> out = subject;
  // Each edge of the convex polygon cuts what the edges before it left. The loop ends early once
  // fewer than three points remain, as no area is left to cut.
  for (size_t i = 0; i < convex.size() && out.size() >= 3; ++i)
    out = ClipHalf(out, convex[i], convex[(i + 1) % convex.size()], sign);
  if (out.size() < 3) out.clear();
  return out;
}

// The corners go round the box in order, because ClipConvex takes neighbouring points as edges.
std::vector<Point> RectPoly(const Box& b) {
  return {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
}

// Touching edges count as inside, so a shape that exactly fills the clip needs no cutting.
bool Inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

// ---------------------------------------------------------------------------
// Objects, read defensively: every access checks the type first.

double Num(QOH o, double fallback = 0) {
  // Non-numbers, infinities and NaN all give the fallback, so the arithmetic of the callers starts
  // from finite values.
  if (!o.isNumber()) return fallback;
  const double v = o.getNumericValue();
  return std::isfinite(v) ? v : fallback;
}

// A number as an int, held where an int can hold it.
int ToInt(double v) { return std::isfinite(v) ? int(std::clamp(v, -1.0e9, 1.0e9)) : 0; }
// Fractions are cut towards zero, so 7.9 gives 7, and values past a thousand million are held at
// that limit.
int Int(QOH o, double fallback = 0) { return ToInt(Num(o, fallback)); }

// A stream is read through its dictionary, and anything that is neither stream nor dictionary
// gives null. That lets calls be nested, as in Key(Key(resources_, "/Font"), name), without a test
// at each level.
QOH Key(QOH dict, const char* key) {
  if (dict.isStream()) dict = dict.getDict();
  if (!dict.isDictionary()) return QOH::newNull();
  return dict.getKey(key);
}

// The leading slash stays in the name, so comparisons are written as "/Image"; an object that is
// not a name gives an empty string.
std::string NameOf(QOH o) { return o.isName() ? o.getName() : std::string(); }

int ArraySize(QOH o) { return o.isArray() ? std::min(o.getArrayNItems(), int(kMaxArrayItems)) : 0; }

// An item that is not a number is kept as 0 rather than skipped, so the later items hold their
// places.
std::vector<double> Numbers(QOH o) {
  std::vector<double> v;
  const int n = ArraySize(o);
  for (int i = 0; i < n; ++i) v.push_back(Num(o.getArrayItem(i)));
  return v;
}

bool StreamBytes(QOH stream, std::string* out) {
  if (!stream.isStream()) return false;
  try {
    // All of the stream's filters are undone, the lossy image ones too, so a picture arrives here
    // as raw samples. A filter that qpdf cannot undo throws, and the catch below turns that into
    // false.
    auto buffer = stream.getStreamData(qpdf_dl_all);
    if (!buffer || buffer->getSize() > kMaxStreamBytes) return false;
    out->assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    return true;
  } catch (...) {
    return false;
  }
}

// Clamps to 0..1 first and then rounds to the nearest step, so 0.5 becomes 128.
uint8_t Byte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// The number of components picks the model: four or more are read as CMYK, three as RGB, and one
// or two as a grey taken from the first. CMYK {0, 1, 1, 0} gives (255, 0, 0), and a black of 1
// gives black whatever the other inks are.
Color FromComponents(const std::vector<double>& c) {
  if (c.size() >= 4) {
    const double k = c[3];
    return {Byte((1 - c[0]) * (1 - k)), Byte((1 - c[1]) * (1 - k)), Byte((1 - c[2]) * (1 - k))};
  }
  if (c.size() >= 3) return {Byte(c[0]), Byte(c[1]), Byte(c[2])};
  if (!c.empty()) return {Byte(c[0]), Byte(c[0]), Byte(c[0])};
  return {};
}

// Number of components of a colour space; 0 when unknown.
int Components(QOH space, QOH resources, int depth = 0) {
  // A named space may lead to another name, even back to itself; the depth limit ends such chains
  // with "unknown".
  if (depth > 4) return 0;
  if (space.isName()) {
    const std::string n = space.getName();
    if (n == "/DeviceGray" || n == "/G" || n == "/CalGray") return 1;
    if (n == "/DeviceRGB" || n == "/RGB" || n == "/CalRGB") return 3;
    if (n == "/DeviceCMYK" || n == "/CMYK") return 4;
    // Names other than the built-in ones are looked up in the resources of the content being read.
    QOH named = Key(Key(resources, "/ColorSpace"), n.c_str());
    if (!named.isNull()) return Components(named, resources, depth + 1);
    return 0;
  }
  if (space.isArray() && ArraySize(space) >= 1) {
    const std::string kind = NameOf(space.getArrayItem(0));
    if (kind == "/ICCBased" && ArraySize(space) >= 2) {
      // An ICC profile is not read; only its stated component count is used, and counts other than
      // 1, 3 and 4 are treated as unknown.
      const int n = Int(Key(space.getArrayItem(1), "/N"));
      return (n == 1 || n == 3 || n == 4) ? n : 0;
    }
    if (kind == "/CalRGB" || kind == "/Lab") return 3;
    if (kind == "/CalGray") return 1;
    // Indexed and separation spaces take one number per colour. For an indexed picture DecodeImage
    // asks for the base space's count separately.
    if (kind == "/Indexed" || kind == "/I" || kind == "/Separation") return 1;
    if (kind == "/DeviceN" && ArraySize(space) >= 2) return ArraySize(space.getArrayItem(1));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Functions (shadings' colours)

bool EvalFunction(QOH fn, double t, std::vector<double>* out, int depth = 0);

// A shading may give one function for the whole colour or an array with one function per
// component. From an array the first output of each function is taken, so three functions make an
// RGB colour; at most eight are read.
bool EvalFunctions(QOH fn, double t, std::vector<double>* out) {
  out->clear();
  if (fn.isArray()) {
    const int n = std::min(ArraySize(fn), 8);
    for (int i = 0; i < n; ++i) {
      std::vector<double> one;
      if (!EvalFunction(fn.getArrayItem(i), t, &one) || one.empty()) return false;
      out->push_back(one[0]);
    }
    return !out->empty();
  }
  return EvalFunction(fn, t, out);
}

bool EvalFunction(QOH fn, double t, std::vector<double>* out, int depth) {
  if (depth > kMaxFunctionDepth) return false;
  const std::vector<double> domain = Numbers(Key(fn, "/Domain"));
  // The input is held inside the domain. The two ends are ordered first because std::clamp needs
  // its lower bound to be the smaller one.
  if (domain.size() >= 2) t = std::clamp(t, std::min(domain[0], domain[1]), std::max(domain[0], domain[1]));
  const int type = Int(Key(fn, "/FunctionType"), -1);
  out->clear();
  // Exponential interpolation between two colours. With C0 {1, 0, 0}, C1 {0, 0, 1}, N = 1 and t =
  // 0.25 the result is {0.75, 0, 0.25}.
  if (type == 2) {
    std::vector<double> c0 = Numbers(Key(fn, "/C0")), c1 = Numbers(Key(fn, "/C1"));
    if (c0.empty()) c0 = {0};
    if (c1.empty()) c1 = {1};
    const double n = Num(Key(fn, "/N"), 1);
    // At t = 0, pow would give infinity for a negative exponent and 1 for an exponent of 0; both
    // cases are set to 0, the start colour.
    const double x = t <= 0 && n < 1 ? 0 : std::pow(std::max(t, 0.0), n);
    for (size_t i = 0; i < std::min(c0.size(), c1.size()) && i < 8; ++i) out->push_back(c0[i] + x * (c1[i] - c0[i]));
    return !out->empty();
  }
  // Stitching: the bounds split the domain among k functions, and the input is rescaled for the
  // one whose interval holds it. With domain 0..1, bounds {0.5}, encode {0, 1, 1, 0} and t = 0.75,
  // the second function is called with u = 1 + 0.25 * (0 - 1) / 0.5 = 0.5.
  if (type == 3) {
    QOH fns = Key(fn, "/Functions");
    const int k = ArraySize(fns);
    if (k == 0 || k > 256) return false;
    const std::vector<double> bounds = Numbers(Key(fn, "/Bounds"));
    const std::vector<double> encode = Numbers(Key(fn, "/Encode"));
    const double d0 = domain.size() >= 2 ? domain[0] : 0, d1 = domain.size() >= 2 ? domain[1] : 1;
    // The search moves on while t has reached a bound, so a value exactly on a bound belongs to
    // the interval above it. It also stops at the last function when there are too many bounds.
    int i = 0;
    while (i < k - 1 && i < int(bounds.size()) && t >= bounds[size_t(i)]) ++i;
    const double lo = i == 0 ? d0 : bounds[size_t(i - 1)];
    // The last interval, or one whose bound is missing, runs to the end of the domain.
    const double hi = i < int(bounds.size()) && i < k - 1 ? bounds[size_t(i)] : d1;
    double e0 = 0, e1 = 1;
    // An interval without its own pair in Encode uses 0..1.
    if (encode.size() >= size_t(2 * i + 2)) {
      e0 = encode[size_t(2 * i)];
      e1 = encode[size_t(2 * i + 1)];
    }
    // An interval of no width would divide by zero, so it passes on the start of its encoded
    // range.
    const double u = hi > lo ? e0 + (t - lo) * (e1 - e0) / (hi - lo) : e0;
    return EvalFunction(fns.getArrayItem(i), u, out, depth + 1);
  }
  if (type == 0 && fn.isStream()) {
    const std::vector<double> size = Numbers(Key(fn, "/Size"));
    const std::vector<double> range = Numbers(Key(fn, "/Range"));
    const int bps = Int(Key(fn, "/BitsPerSample"));
    // Tables with one input, 8 or 16 bits per sample and at most eight outputs are read; a range
    // holds two numbers per output. Other tables fail here.
    if (size.size() != 1 || size[0] < 1 || size[0] > 65536 || range.size() < 2 || range.size() > 16 ||
        (bps != 8 && bps != 16))
      return false;
    std::string data;
    if (!StreamBytes(fn, &data)) return false;
    const size_t outs = range.size() / 2, samples = size_t(size[0]), step = size_t(bps / 8);
    // This check, with the clamp of e below, keeps data[pos] within the string.
    if (data.size() < samples * outs * step) return false;
    std::vector<double> encode = Numbers(Key(fn, "/Encode"));
    // Without Encode the domain is spread over the whole table, from the first sample to the last.
    if (encode.size() < 2) encode = {0, size[0] - 1};
    const double d0 = domain.size() >= 2 ? domain[0] : 0, d1 = domain.size() >= 2 ? domain[1] : 1;
    double e = d1 > d0 ? encode[0] + (t - d0) * (encode[1] - encode[0]) / (d1 - d0) : encode[0];
    e = std::clamp(e, 0.0, size[0] - 1);
    // The nearest sample is taken, with no blending between neighbours. For 256 samples over 0..1,
    // t = 0.5 gives e = 127.5 and so sample 128.
    const size_t at = size_t(std::lround(e));
    const double max = bps == 8 ? 255.0 : 65535.0;
    for (size_t o = 0; o < outs; ++o) {
      // The outputs of one sample lie side by side: sample 2 of a three-output, 8-bit table has
      // its second output at byte (2 * 3 + 1) * 1 = 7. Sixteen-bit values have their high byte
      // first.
      const size_t pos = (at * outs + o) * step;
      const double s = bps == 8 ? uint8_t(data[pos]) : (uint8_t(data[pos]) << 8 | uint8_t(data[pos + 1]));
      out->push_back(range[2 * o] + s / max * (range[2 * o + 1] - range[2 * o]));
    }
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Fonts

struct Font {
  std::string face;
  int weight = 400;
  bool italic = false;
  bool two_byte = false;
  double scale = 0.001;  // glyph space to text space (Type 3: its matrix)
  // Character code to text. One code may stand for several characters, such as a ligature, hence a
  // string.
  std::map<uint32_t, std::u16string> to_unicode;
  int first_char = 0;
  // Widths of a simple font, starting at first_char. missing_width serves codes outside the list.
  std::vector<double> widths;
  double missing_width = 0;
  // Widths of a two-byte font, keyed by the code as read from the string; default_width serves
  // codes that are not listed.
  std::map<uint32_t, double> cid_widths;
  double default_width = 1000;
  std::u16string simple_map[256];  // for simple fonts without a ToUnicode map

  // The width is in glyph space, and ShowText multiplies it by `scale`. With first_char 32, code
  // 65 reads widths[33]; a value of 500 then means half the font size.
  double Width(uint32_t code) const {
    if (two_byte) {
      auto it = cid_widths.find(code);
      return it != cid_widths.end() ? it->second : default_width;
    }
    const int i = int(code) - first_char;
    if (i >= 0 && i < int(widths.size())) return widths[size_t(i)];
    return missing_width;
  }
  // The font's own ToUnicode map comes first, even where its entry is an empty string. An empty
  // result means that ShowText moves past the glyph without adding characters.
  std::u16string Unicode(uint32_t code) const {
    auto it = to_unicode.find(code);
    if (it != to_unicode.end()) return it->second;
    if (!two_byte && code < 256) return simple_map[code];
    return {};
  }
};

// Tokens of a CMap: hex strings, numbers, names, keywords and brackets.
struct CMapToken {
  // kEnd is the default, so an empty token returned by the lexer marks the end of the data.
  enum Kind { kHex, kWord, kOpen, kClose, kEnd } kind = kEnd;
  std::string text;
};

// Splits a CMap into tokens, dropping white space and comments. It holds a view and copies
// nothing, so the text given to it must live as long as the lexer.
class CMapLexer {
 public:
  explicit CMapLexer(std::string_view s) : s_(s) {}
  CMapToken Next() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '%') {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else {
        break;
      }
    }
    if (pos_ >= s_.size()) return {};
    const char c = s_[pos_];
    // This must be tested before the single '<', or a dictionary's opening would be read as a hex
    // string.
    if (c == '<' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') {
      pos_ += 2;
      return {CMapToken::kWord, "<<"};
    }
    if (c == '<') {
      std::string bytes;
      int nibble = -1;
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] != '>') {
        const char h = s_[pos_++];
        int v = -1;
        if (h >= '0' && h <= '9') v = h - '0';
        else if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
        else if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
        // Anything that is not a hex digit, such as a space or a line break inside the string, is
        // passed over.
        if (v < 0) continue;
        if (nibble < 0) {
          nibble = v;
        } else {
          bytes.push_back(static_cast<char>(nibble << 4 | v));
          nibble = -1;
        }
      }
      // An odd last digit counts as if a 0 followed it, as in PDF strings: <4> gives the byte
      // 0x40.
      if (nibble >= 0) bytes.push_back(static_cast<char>(nibble << 4));
      // Steps over the '>'. In a string cut short this goes one past the end, which the tests with
      // >= and < still handle.
      ++pos_;
      return {CMapToken::kHex, bytes};
    }
    if (c == '[') {
      ++pos_;
      return {CMapToken::kOpen, "["};
    }
    if (c == ']') {
      ++pos_;
      return {CMapToken::kClose, "]"};
    }
    const size_t start = pos_;
    // The first character is taken whatever it is, so a lone '/' or '>' still moves the lexer
    // forward and the caller's loop ends. A later '/' starts a new word, so "/A/B" gives two.
    ++pos_;
    while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) && s_[pos_] != '<' &&
           s_[pos_] != '[' && s_[pos_] != ']' && s_[pos_] != '/' && s_[pos_] != '%')
      ++pos_;
    return {CMapToken::kWord, std::string(s_.substr(start, pos_ - start))};
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// The bytes are read high first, and those after the fourth are ignored. The string's length is
// not kept: <41> and <0041> are both code 0x41.
uint32_t CodeOf(const std::string& bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) v = v << 8 | uint8_t(bytes[i]);
  return v;
}

// Each pair of bytes is one UTF-16 unit, high byte first. A surrogate pair stays as two units, and
// a single byte left at the end is dropped.
std::u16string Utf16Of(const std::string& bytes) {
  std::u16string s;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) s.push_back(char16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1])));
  return s;
}

// Looks for the two section keywords and skips other tokens, so a CMap's header and code space
// need no parsing. Entries add to the map or replace earlier ones for the same code.
void ParseToUnicode(std::string_view data, std::map<uint32_t, std::u16string>* map) {
  CMapLexer lex(data);
  for (CMapToken t = lex.Next(); t.kind != CMapToken::kEnd && map->size() < kMaxCMapEntries; t = lex.Next()) {
    if (t.kind != CMapToken::kWord) continue;
    if (t.text == "beginbfchar") {
      for (;;) {
        CMapToken src = lex.Next();
        // The section's closing keyword is not a hex string, so it ends the loop; so does any
        // other token out of place.
        if (src.kind != CMapToken::kHex) break;
        CMapToken dst = lex.Next();
        if (dst.kind != CMapToken::kHex) break;
        if (map->size() < kMaxCMapEntries) (*map)[CodeOf(src.text)] = Utf16Of(dst.text);
      }
    } else if (t.text == "beginbfrange") {
      for (;;) {
        CMapToken lo = lex.Next();
        if (lo.kind != CMapToken::kHex) break;
        CMapToken hi = lex.Next();
        if (hi.kind != CMapToken::kHex) break;
        const uint32_t a = CodeOf(lo.text), b = CodeOf(hi.text);
        CMapToken dst = lex.Next();
        if (dst.kind == CMapToken::kHex) {
          std::u16string u = Utf16Of(dst.text);
          // A range that runs backwards, spans more than 65536 codes or has no text is skipped,
          // and reading goes on with the next one.
          if (b < a || b - a > 0xFFFF || u.empty()) continue;
          for (uint32_t code = a; code <= b && map->size() < kMaxCMapEntries; ++code) {
            (*map)[code] = u;
            // Each code's text is the one before with its last unit raised by one: <0041> <0043>
            // <0061> maps 0x41 to "a", 0x42 to "b" and 0x43 to "c".
            ++u.back();
          }
        } else if (dst.kind == CMapToken::kOpen) {
          uint32_t code = a;
          // The array form gives each code its own string. Strings beyond the end of the range are
          // read but not stored, so that the lexer passes the closing bracket and the next range
          // starts in the right place.
          for (CMapToken item = lex.Next(); item.kind == CMapToken::kHex; item = lex.Next()) {
            if (code <= b && map->size() < kMaxCMapEntries) (*map)[code] = Utf16Of(item.text);
            ++code;
          }
        } else {
          break;
        }
      }
    }
  }
}

// Unicode of the glyph names a simple font's Differences may use.
std::u16string GlyphNameUnicode(const std::string& name) {
  // Names keep their slash, so a name of two characters is a single letter or digit: "/A" is "A".
  if (name.size() == 2) return std::u16string(1, char16_t(uint8_t(name[1])));
  static const std::map<std::string, char16_t> kNames = {
      {"/space", u' '},       {"/period", u'.'},      {"/comma", u','},        {"/colon", u':'},
      {"/semicolon", u';'},   {"/hyphen", u'-'},      {"/endash", u'\u2013'},  {"/emdash", u'\u2014'},
      {"/quoteright", u'\u2019'}, {"/quoteleft", u'\u2018'}, {"/quotedbl", u'"'}, {"/quotesingle", u'\''},
      {"/parenleft", u'('},   {"/parenright", u')'},  {"/slash", u'/'},        {"/exclam", u'!'},
      {"/question", u'?'},    {"/bullet", u'\u2022'}, {"/zero", u'0'},         {"/one", u'1'},
      {"/two", u'2'},         {"/three", u'3'},       {"/four", u'4'},         {"/five", u'5'},
      {"/six", u'6'},         {"/seven", u'7'},       {"/eight", u'8'},        {"/nine", u'9'},
      {"/fi", u'\uFB01'},     {"/fl", u'\uFB02'},     {"/at", u'@'},           {"/ampersand", u'&'}};
  auto it = kNames.find(name);
  if (it != kNames.end()) return std::u16string(1, it->second);
  // Handles names such as "/uni20AC", whose four hex digits are the character. The test on *end
  // rejects words that merely start alike: "/uniform" has the right length, but its digits stop at
  // the "o".
  if (name.size() == 8 && name.compare(0, 4, "/uni") == 0) {
    char* end = nullptr;
    const long v = std::strtol(name.c_str() + 4, &end, 16);
    if (end && *end == 0) return std::u16string(1, char16_t(v));
  }
  // LoadFont stores this empty text for an unknown name, so its glyph takes up width but adds no
  // characters.
  return {};
}

}  // namespace

// Splits a font name into family, weight and slant: "/ABCDEF+Serif-BoldItalic" gives the face
// "Serif", weight 700 and italic. The style is read from the part after the first '-' or ',';
// without one the weight stays 400.
void FaceFromFontName(const std::string& name, std::string* face, int* weight, bool* italic) {
  std::string n = name;
  if (!n.empty() && n[0] == '/') n.erase(0, 1);
  // A subset's prefix: six capitals and '+'.
  if (n.size() > 7 && n[6] == '+' &&
      std::all_of(n.begin(), n.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    n.erase(0, 7);
  const size_t cut = n.find_first_of("-,");
  std::string style = cut == std::string::npos ? std::string() : n.substr(cut + 1);
  std::string family = n.substr(0, cut);
  // A name that begins with the separator has no family part, so the whole name serves as the
  // face.
  if (family.empty()) family = n;
  std::string lower = style;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  *weight = 400;
  // The order of these tests matters: "semibold" and "extrabold" both contain "bold" and would
  // come out as 700 if that were tested first.
  if (lower.find("semibold") != std::string::npos || lower.find("demi") != std::string::npos) *weight = 600;
  else if (lower.find("extrabold") != std::string::npos || lower.find("black") != std::string::npos ||
           lower.find("heavy") != std::string::npos) *weight = 900;
  else if (lower.find("bold") != std::string::npos) *weight = 700;
  else if (lower.find("medium") != std::string::npos) *weight = 500;
  else if (lower.find("light") != std::string::npos) *weight = 300;
  *italic = lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
  *face = family;
}

namespace {

// Gathers what ShowText needs from a font dictionary: a face to draw with, the width of each code
// and the text it stands for. The glyph outlines are not read. Missing entries leave the defaults
// of Font in place.
std::shared_ptr<Font> LoadFont(QOH dict) {
  auto font = std::make_shared<Font>();
  const std::string subtype = NameOf(Key(dict, "/Subtype"));
  FaceFromFontName(NameOf(Key(dict, "/BaseFont")), &font->face, &font->weight, &font->italic);
  QOH descriptor = Key(dict, "/FontDescriptor");
  QOH cid_font;
  // A composite font keeps its widths and descriptor in its descendant font, so both are taken
  // from there and the outer dictionary's descriptor is replaced.
  if (subtype == "/Type0") {
    font->two_byte = true;
    QOH descendants = Key(dict, "/DescendantFonts");
    if (ArraySize(descendants) >= 1) cid_font = descendants.getArrayItem(0);
    descriptor = Key(cid_font, "/FontDescriptor");
    font->default_width = Num(Key(cid_font, "/DW"), 1000);
    QOH w = Key(cid_font, "/W");
    const int n = ArraySize(w);
    // The width array mixes two forms: a first code with a list, and a first and last code with
    // one width. [3 [500 250] 10 12 600] gives 500 to 3, 250 to 4, and 600 to 10, 11 and 12. The
    // loop advances by two or three items to match.
    for (int i = 0; i < n && font->cid_widths.size() < kMaxCMapEntries;) {
      const double first = Num(w.getArrayItem(i));
      // The range is tested before the casts, as turning a negative or huge double into uint32_t
      // is undefined.
      if (!(first >= 0 && first <= 0xFFFFFF)) break;
      if (i + 1 < n && w.getArrayItem(i + 1).isArray()) {
        const std::vector<double> list = Numbers(w.getArrayItem(i + 1));
        for (size_t k = 0; k < list.size(); ++k) font->cid_widths[uint32_t(first) + uint32_t(k)] = list[k];
        i += 2;
      } else if (i + 2 < n) {
        const double last = Num(w.getArrayItem(i + 1));
        const double width = Num(w.getArrayItem(i + 2));
        // An overlong or reversed range is passed over, but its three items are still consumed so
        // that the next entry is read from its own start.
        if (last >= first && last - first <= 0xFFFF)
          for (uint32_t c = uint32_t(first); c <= uint32_t(last); ++c) font->cid_widths[c] = width;
        i += 3;
      } else {
        break;
      }
    }
  } else {
    font->first_char = Int(Key(dict, "/FirstChar"));
    font->widths = Numbers(Key(dict, "/Widths"));
    if (font->widths.size() > 256) font->widths.resize(256);
    if (subtype == "/Type3") {
      const std::vector<double> m = Numbers(Key(dict, "/FontMatrix"));
      // A Type 3 font sets its own glyph scale. One close to 0 would leave every glyph without
      // width, so the usual 0.001 stays.
      if (m.size() == 6 && std::fabs(m[0]) > 1e-9) font->scale = m[0];
    }
    // Codes as Latin-1, changed by the encoding's differences.
    for (int c = 32; c < 256; ++c) font->simple_map[c] = std::u16string(1, char16_t(c));
    // Encoding may also be a plain name; Key then gives null and the loop below has no items.
    QOH differences = Key(Key(dict, "/Encoding"), "/Differences");
    int code = 0;
    const int n = ArraySize(differences);
    // A number sets the code and each name after it takes the next one: [65 /one /two] maps 65 to
    // "1" and 66 to "2". A name that is not known replaces the Latin-1 character with nothing.
    for (int i = 0; i < n; ++i) {
      QOH item = differences.getArrayItem(i);
      if (item.isNumber()) {
        code = Int(item);
      } else if (item.isName()) {
        if (code >= 0 && code < 256) font->simple_map[code] = GlyphNameUnicode(item.getName());
        ++code;
      }
    }
  }
  if (descriptor.isDictionary()) {
    const double fw = Num(Key(descriptor, "/FontWeight"), 0);
    // The stated weight counts when the name gave no other than 400, so a name ending in "Bold" is
    // not overruled.
    if (fw >= 100 && fw <= 1000 && font->weight == 400) font->weight = ToInt(fw);
    const int flags = Int(Key(descriptor, "/Flags"), 0);
    // The flags can make a font bolder or slanted but do not take away what the name already said.
    if (flags & (1 << 18)) font->weight = std::max(font->weight, 700);
    if ((flags & (1 << 6)) || std::fabs(Num(Key(descriptor, "/ItalicAngle"), 0)) > 0.5) font->italic = true;
    font->missing_width = Num(Key(descriptor, "/MissingWidth"), 0);
    const std::string family = Key(descriptor, "/FontFamily").isString()
                                   ? Key(descriptor, "/FontFamily").getUTF8Value()
                                   : std::string();
    // The descriptor's family name replaces the one cut from the font name, unless it is 64 bytes
    // or longer.
    if (!family.empty() && family.size() < 64) font->face = family;
  }
  std::string cmap;
  if (StreamBytes(Key(dict, "/ToUnicode"), &cmap)) ParseToUnicode(cmap, &font->to_unicode);
  if (font->face.empty()) font->face = "Liberation Serif";
  return font;
}

// ---------------------------------------------------------------------------
// The interpreter

struct TextState {
  // Null until a Tf finds its font; ShowText then adds no text and does not advance for strings.
  std::shared_ptr<Font> font;
  double size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  // Horizontal scaling as a factor: Tz gives a percentage, and 100 becomes 1.
  double scale = 1;
  double leading = 0;
  double rise = 0;
  int mode = 0;
};

// What q saves and Q brings back, copied as a whole. The path and the text matrices are kept in
// the Interpreter instead, so q and Q leave them alone.
struct State {
  Matrix ctm;
  Color fill, stroke;
  double fill_alpha = 1, stroke_alpha = 1;
  double line_width = 1;
  Box clip;  // page units; a rectangle around the clip path
  // While this holds a pattern, fills use it in place of `fill`. The operators that pick a plain
  // colour or a colour space set it back to an empty handle.
  QOH fill_pattern;
  std::string fill_space = "/DeviceGray", stroke_space = "/DeviceGray";
  TextState text;
};

// A colour blended towards the white page by its opacity.
Color OverWhite(Color c, double alpha) {
  if (alpha >= 1) return c;
  const double a = std::clamp(alpha, 0.0, 1.0);
  // Black at an opacity of 0.25 becomes 255 * 0.75 = 191, a light grey. Fills, strokes and text
  // thus carry solid colours, and what lies beneath them other than white is not taken into
  // account.
  auto mix = [a](uint8_t v) { return uint8_t(std::lround(v * a + 255 * (1 - a))); };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

// Turns a content stream into marks, in painting order. qpdf calls handleObject for each token:
// operands collect in operands_ until an operator comes, and Operator then changes state_, extends
// the path or adds a mark. Forms run through the same object by way of Run, so the limits count
// over the page and its forms together.
class Interpreter : public QOH::ParserCallbacks {
 public:
  Interpreter(QPDF* qpdf, const ContentLimits& limits, PageContent* out, std::map<QPDFObjGen, std::shared_ptr<Font>>* fonts)
      : qpdf_(qpdf), limits_(limits), out_(out), fonts_(fonts) {}

  void Run(QOH content, QOH resources, const State& start, int depth) {
    // The depth limit also ends a form that draws itself.
    if (depth > limits_.max_form_depth || stopped_) return;
    std::vector<State> saved_stack;
    // The content starts with an empty stack, so a surplus Q inside a form cannot pop a state of
    // its caller. The operands are put aside too, because a form runs while the caller's Do is
    // still being handled.
    saved_stack.swap(stack_);
    std::vector<QOH> saved_operands;
    saved_operands.swap(operands_);
    QOH saved_resources = resources_;
    const State saved_state = state_;
    const int saved_depth = depth_;
    state_ = start;
    resources_ = resources;
    depth_ = depth;
    try {
      QOH::parseContentStream(content, this);
    } catch (...) {
      // What was read before the fault stays.
    }
    stack_.swap(saved_stack);
    operands_.swap(saved_operands);
    resources_ = saved_resources;
    state_ = saved_state;
    depth_ = saved_depth;
  }

  void handleObject(QOH obj, size_t, size_t) override {
    // Stop can be called from inside Operator, where the catch below swallows the exception that
    // ends the parse, or inside a form whose caller goes on reading. With this test the remaining
    // tokens then have no effect.
    if (stopped_) return;
    if (obj.isOperator()) {
      // operations_ is not reset by Run, so a small form drawn many times uses up the same budget.
      if (++operations_ > limits_.max_operations) {
        Stop();
        return;
      }
      try {
        Operator(obj.getOperatorValue());
      } catch (...) {
        // A bad operator is skipped.
      }
      // Cleared after a failed operator as well, so its operands cannot slip into the next one.
      operands_.clear();
    } else if (operands_.size() < 64) {
      operands_.push_back(obj);
    }
  }
  void handleEOF() override {}

 private:
  // Ends the reading for good and tells the caller through `truncated` that marks are missing.
  // What was added before stays in the output.
  void Stop() {
    stopped_ = true;
    out_->truncated = true;
    terminateParsing();
  }

  // Counts from the first operand; one that is missing or not a number reads as 0.
  double Op(size_t i) const { return i < operands_.size() ? Num(operands_[i]) : 0.0; }
  // Tests the last n operands. Operators that would do harm with zeros in place of missing numbers
  // ask this first and are skipped when it is false.
  bool Have(size_t n) {
    if (operands_.size() < n) return false;
    for (size_t i = operands_.size() - n; i < operands_.size(); ++i)
      if (!operands_[i].isNumber()) return false;
    return true;
  }
  // The last n operands as numbers.
  std::vector<double> Last(size_t n) const {
    std::vector<double> v;
    for (size_t i = operands_.size() - std::min(n, operands_.size()); i < operands_.size(); ++i)
      v.push_back(Num(operands_[i]));
    return v;
  }

  // False means that the limit was reached and reading has stopped, so code that emits many marks
  // in a loop should leave it then.
  bool AddMark(Mark&& m) {
    if (out_->marks.size() >= limits_.max_marks) {
      Stop();
      return false;
    }
    out_->marks.push_back(std::move(m));
    return true;
  }

  void Operator(const std::string& op) {
    const char c0 = op.empty() ? 0 : op[0];
    switch (c0) {
      // No other operator handled here begins with q or Q, so these two can return at once. A Q
      // with nothing saved is ignored.
      case 'q':
        if (op == "q" && stack_.size() < size_t(limits_.max_state_depth)) stack_.push_back(state_);
        return;
      case 'Q':
        if (op == "Q" && !stack_.empty()) {
          state_ = stack_.back();
          stack_.pop_back();
        }
        return;
      default: break;
    }
    if (op == "cm") {
      if (!Have(6)) return;
      const Matrix m{Op(0), Op(1), Op(2), Op(3), Op(4), Op(5)};
      // The new matrix goes on the left: it acts on coordinates first, and the old transform then
      // takes the result to the page.
      const Matrix next = m.Then(state_.ctm);
      if (next.Finite()) state_.ctm = next;
    } else if (op == "w") {
      if (Have(1)) state_.line_width = std::fabs(Op(0));
    } else if (op == "m") {
      if (!Have(2)) return;
      // Path points go through the transform as they are added, so a later cm does not move them.
      // current_ and subpath_start_ stay in user space, which is where the next curve needs them.
      StartSubpath(state_.ctm.Apply(Op(0), Op(1)));
      current_ = subpath_start_ = {Op(0), Op(1)};
    } else if (op == "l") {
      if (!Have(2)) return;
      LineTo(Op(0), Op(1));
    } else if (op == "c") {
      if (!Have(6)) return;
      CurveTo({Op(0), Op(1)}, {Op(2), Op(3)}, {Op(4), Op(5)});
    } else if (op == "v") {
      if (!Have(4)) return;
      // The current point serves as the first control point.
      CurveTo(current_, {Op(0), Op(1)}, {Op(2), Op(3)});
    } else if (op == "y") {
      if (!Have(4)) return;
      // The end point serves as the second control point too.
      CurveTo({Op(0), Op(1)}, {Op(2), Op(3)}, {Op(2), Op(3)});
    } else if (op == "h") {
      ClosePath();
    } else if (op == "re") {
      if (!Have(4)) return;
      const double x = Op(0), y = Op(1), w = Op(2), h = Op(3);
      StartSubpath(state_.ctm.Apply(x, y));
      current_ = subpath_start_ = {x, y};
      LineTo(x + w, y);
      LineTo(x + w, y + h);
      LineTo(x, y + h);
      ClosePath();
      current_ = {x, y};
    } else if (op == "S" || op == "s") {
      if (op == "s") ClosePath();
      Paint(false, true, false);
    } else if (op == "f" || op == "F" || op == "f*") {
      Paint(true, false, op == "f*");
    } else if (op == "B" || op == "B*" || op == "b" || op == "b*") {
      if (op[0] == 'b') ClosePath();
      Paint(true, true, op.size() == 2);
    } else if (op == "n") {
      // Paints nothing but still has to run: it drops the path and applies a clip asked for by W.
      Paint(false, false, false);
    } else if (op == "W" || op == "W*") {
      // The clip takes effect when the path is next painted or dropped, in Paint. The two winding
      // rules need no distinction, as the clip is kept as a rectangle.
      clip_pending_ = true;
    } else if (op == "g" || op == "G" || op == "rg" || op == "RG" || op == "k" || op == "K") {
      // The letter gives the number of components: g takes 1, k takes 4 and rg takes 3. Capitals
      // set the stroke colour.
      const size_t n = op[0] == 'g' || op[0] == 'G' ? 1 : (op[0] == 'k' || op[0] == 'K') ? 4 : 3;
      if (!Have(n)) return;
      const bool stroke = std::isupper(static_cast<unsigned char>(op[0]));
      (stroke ? state_.stroke : state_.fill) = FromComponents(Last(n));
      if (!stroke) state_.fill_pattern = QOH();
      (stroke ? state_.stroke_space : state_.fill_space) = n == 1 ? "/DeviceGray" : n == 3 ? "/DeviceRGB" : "/DeviceCMYK";
    } else if (op == "cs" || op == "CS") {
      // Choosing a space also resets the colour, so a value from the old space is not reused in
      // the new one.
      if (operands_.empty() || !operands_.back().isName()) return;
      const bool stroke = op == "CS";
      const std::string name = operands_.back().getName();
      (stroke ? state_.stroke_space : state_.fill_space) = name;
      (stroke ? state_.stroke : state_.fill) = Color{};
      if (!stroke) state_.fill_pattern = QOH();
    } else if (op == "sc" || op == "SC" || op == "scn" || op == "SCN") {
      const bool stroke = op[0] == 'S';
      const std::string& space = stroke ? state_.stroke_space : state_.fill_space;
      // A name as last operand picks a pattern. Patterns are followed for fills; for strokes the
      // colour stays as it was.
      if (!operands_.empty() && operands_.back().isName()) {
        // A pattern.
        if (!stroke) state_.fill_pattern = Key(Key(resources_, "/Pattern"), operands_.back().getName().c_str());
        return;
      }
      size_t numbers = 0;
      while (numbers < operands_.size() && operands_[operands_.size() - 1 - numbers].isNumber()) ++numbers;
      int n = Components(QOH::newName(space), resources_);
      // With an unknown space the number of operands decides: three are taken as RGB, four as
      // CMYK.
      if (n == 0) n = int(numbers);
      std::vector<double> v = Last(std::min<size_t>(size_t(n), numbers));
      Color color = FromComponents(v);
      if (n == 1 && space != "/DeviceGray" && space != "/G" && space != "/CalGray" && v.size() == 1) {
        // A tint (separation, indexed): darker as it grows.
        const std::string kind = space;
        QOH named = Key(Key(resources_, "/ColorSpace"), kind.c_str());
        // Full tint gives black and a tint of 0.25 gives a grey of 191; the ink's own colour is
        // not looked up.
        if (named.isArray() && NameOf(named.getArrayItem(0)) == "/Separation") color = FromComponents({1 - v[0]});
      }
      (stroke ? state_.stroke : state_.fill) = color;
    } else if (op == "gs") {
      if (operands_.empty() || !operands_.back().isName()) return;
      QOH gs = Key(Key(resources_, "/ExtGState"), operands_.back().getName().c_str());
      if (!gs.isDictionary()) return;
      // The alpha values are clamped before they are stored, so the painting code can rely on
      // 0..1. Entries that are absent leave the state as it was.
      if (Key(gs, "/ca").isNumber()) state_.fill_alpha = std::clamp(Num(Key(gs, "/ca")), 0.0, 1.0);
      if (Key(gs, "/CA").isNumber()) state_.stroke_alpha = std::clamp(Num(Key(gs, "/CA")), 0.0, 1.0);
      if (Key(gs, "/LW").isNumber()) state_.line_width = std::fabs(Num(Key(gs, "/LW")));
    } else if (op == "BT") {
      text_matrix_ = line_matrix_ = Matrix{};
    } else if (op == "ET") {
    } else if (op == "Tf") {
      if (operands_.size() < 2 || !operands_[0].isName()) return;
      state_.text.font = FontNamed(operands_[0].getName());
      state_.text.size = Op(1);
    } else if (op == "Tc") {
      if (Have(1)) state_.text.char_spacing = Op(0);
    } else if (op == "Tw") {
      if (Have(1)) state_.text.word_spacing = Op(0);
    } else if (op == "Tz") {
      if (Have(1)) state_.text.scale = Op(0) / 100.0;
    } else if (op == "TL") {
      if (Have(1)) state_.text.leading = Op(0);
    } else if (op == "Ts") {
      if (Have(1)) state_.text.rise = Op(0);
    } else if (op == "Tr") {
      if (Have(1)) state_.text.mode = ToInt(Op(0));
    } else if (op == "Td" || op == "TD") {
      if (!Have(2)) return;
      // TD also sets the leading, with the sign turned: "0 -14 TD" moves down by 14 and makes each
      // T* after it do the same.
      if (op == "TD") state_.text.leading = -Op(1);
      // The move counts from the start of the current line, not from where the last glyph ended;
      // that is why line_matrix_ is kept apart from text_matrix_.
      line_matrix_ = Matrix{1, 0, 0, 1, Op(0), Op(1)}.Then(line_matrix_);
      text_matrix_ = line_matrix_;
    } else if (op == "Tm") {
      if (!Have(6)) return;
      const Matrix m{Op(0), Op(1), Op(2), Op(3), Op(4), Op(5)};
      if (!m.Finite()) return;
      text_matrix_ = line_matrix_ = m;
    } else if (op == "T*") {
      NextLine();
    } else if (op == "Tj") {
      if (!operands_.empty() && operands_.back().isString()) ShowText({operands_.back()});
    } else if (op == "'") {
      NextLine();
      if (!operands_.empty() && operands_.back().isString()) ShowText({operands_.back()});
    } else if (op == "\"") {
      if (operands_.size() < 3) return;
      // The three operands are word spacing, character spacing and the string. Both spacings are
      // set before the text is shown, and they stay in force afterwards.
      state_.text.word_spacing = Op(0);
      state_.text.char_spacing = Op(1);
      NextLine();
      if (operands_[2].isString()) ShowText({operands_[2]});
    } else if (op == "TJ") {
      if (operands_.empty() || !operands_.back().isArray()) return;
      ShowText(operands_.back().getArrayAsVector());
    } else if (op == "Do") {
      if (operands_.empty() || !operands_.back().isName()) return;
      DrawXObject(Key(Key(resources_, "/XObject"), operands_.back().getName().c_str()));
    } else if (op == "sh") {
      if (operands_.empty() || !operands_.back().isName()) return;
      QOH shading = Key(Key(resources_, "/Shading"), operands_.back().getName().c_str());
      // The operator has no path, so it fills the whole clip. Its shading is placed by the current
      // transform, unlike a pattern's, which is placed from base_.
      Box region = state_.clip.Intersect(PageBox());
      if (!region.empty()) PaintShading(shading, state_.ctm, {RectPoly(region)}, false);
    }
  }

  Box PageBox() const { return Box{0, 0, out_->width, out_->height}; }

  std::shared_ptr<Font> FontNamed(const std::string& name) {
    QOH dict = Key(Key(resources_, "/Font"), name.c_str());
    if (!dict.isDictionary()) return nullptr;
    const QPDFObjGen id = dict.getObjGen();
    // Object number 0 means a dictionary written in place, which has no identity to look up, so it
    // is loaded anew at each Tf. Other fonts are loaded once and shared through fonts_. When the
    // cache is full, fonts still load but are not stored.
    if (id.getObj() != 0) {
      auto it = fonts_->find(id);
      if (it != fonts_->end()) return it->second;
    }
    auto font = LoadFont(dict);
    if (id.getObj() != 0 && fonts_->size() < kMaxFonts) (*fonts_)[id] = font;
    return font;
  }

  // Paths, in page units as they are made.
  void StartSubpath(Point p) {
    // points_ is not reset between paths, so the limit covers the content as a whole. Once it is
    // reached, new points are dropped and painting goes on with those there are.
    if (points_ >= limits_.max_points) return;
    path_.push_back({p});
    ++points_;
    // closed_ holds one flag per subpath and must grow together with path_; Paint reads both by
    // the same index.
    closed_.push_back(false);
  }
  void AddPoint(Point p) {
    // A line without a starting point begins a subpath at its own end. That may fail at the limit,
    // hence the second test for an empty path.
    if (path_.empty()) StartSubpath(p);
    if (path_.empty() || points_ >= limits_.max_points) return;
    path_.back().push_back(p);
    ++points_;
  }
  void LineTo(double x, double y) {
    AddPoint(state_.ctm.Apply(x, y));
    current_ = {x, y};
  }
  void CurveTo(Point p1, Point p2, Point p3) {
    const Point a = state_.ctm.Apply(current_.x, current_.y), b = state_.ctm.Apply(p1.x, p1.y);
    const Point c = state_.ctm.Apply(p2.x, p2.y), d = state_.ctm.Apply(p3.x, p3.y);
    // The length of the control polygon is never less than that of the curve, so it cannot give
    // too few segments for the size. A length of 500 units makes 500 / 50 + 2 = 12.
    const double length = std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y) +
                           std::hypot(d.x - c.x, d.y - c.y);
    // About a segment per half millimetre, at least 2 and at most 32.
    const int n = std::isfinite(length) ? std::clamp(ToInt(length / 50.0) + 2, 2, 32) : 2;
    // Starts at 1 because the curve's first point is already in the path.
    for (int i = 1; i <= n; ++i) {
      const double t = double(i) / n, u = 1 - t;
      AddPoint({u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y});
    }
    current_ = p3;
  }
  void ClosePath() {
    // Closing sets a flag and adds no point. Fills close themselves, and Paint repeats the first
    // point for strokes.
    if (!path_.empty()) closed_.back() = true;
    current_ = subpath_start_;
  }

  // True when the path is one rectangle with sides along the axes.
  static bool IsRectangle(const std::vector<std::vector<Point>>& path, Box* box) {
    if (path.size() != 1) return false;
    std::vector<Point> p = path[0];
    // A last point that repeats the first is dropped, so a rectangle drawn with five points counts
    // as well.
    if (p.size() == 5 && std::fabs(p[4].x - p[0].x) < 1e-6 && std::fabs(p[4].y - p[0].y) < 1e-6) p.pop_back();
    if (p.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
      const Point& a = p[i];
      const Point& b = p[(i + 1) % 4];
      // A side must be level or upright within a thousandth of a unit; a side where both
      // coordinates change makes the shape something else.
      if (std::fabs(a.x - b.x) > 1e-3 && std::fabs(a.y - b.y) > 1e-3) return false;
    }
    Box b;
    for (const Point& q : p) b.Add(q);
    *box = b;
    return true;
  }

  // The polygons of the path cut to the clip rectangle.
  std::vector<std::vector<Point>> ClippedPolys(const std::vector<std::vector<Point>>& polys) const {
    const Box b = BoxOf(polys);
    // Most of the work is avoided when the shapes lie within the clip: they are returned as they
    // are.
    if (Inside(b, state_.clip)) return polys;
    std::vector<std::vector<Point>> out;
    const std::vector<Point> clip = RectPoly(state_.clip);
    for (const auto& poly : polys) {
      std::vector<Point> cut = ClipConvex(poly, clip);
      if (!cut.empty()) out.push_back(std::move(cut));
    }
    return out;
  }

  // Ends the current path: paints it as asked and then applies a waiting clip. With both `fill`
  // and `stroke`, the fill is added first, so the line lies over it.
  void Paint(bool fill, bool stroke, bool even_odd) {
    std::vector<std::vector<Point>> path;
    // Swapping takes the path out of the members, so the next path starts empty whichever way this
    // one is handled.
    path.swap(path_);
    std::vector<bool> closed;
    closed.swap(closed_);
    for (auto& poly : path)
      for (Point& p : poly) p = {Tame(p.x), Tame(p.y)};
    if (fill && !path.empty()) {
      std::vector<std::vector<Point>> polys;
      for (const auto& poly : path)
        if (poly.size() >= 3) polys.push_back(poly);
      if (state_.fill_pattern.isDictionary() || state_.fill_pattern.isStream()) {
        PaintPattern(polys, even_odd);
      } else if (!polys.empty()) {
        Mark m;
        m.kind = MarkKind::kFill;
        // Each subpath is cut by itself and all of them stay in one mark, so that holes still come
        // out by the winding rule.
        m.polys = ClippedPolys(polys);
        m.even_odd = even_odd;
        m.color = OverWhite(state_.fill, state_.fill_alpha);
        m.box = BoxOf(m.polys);
        if (!m.polys.empty() && state_.fill_alpha > 0) AddMark(std::move(m));
      }
    }
    if (stroke && !path.empty() && state_.stroke_alpha > 0) {
      Mark m;
      m.kind = MarkKind::kStroke;
      for (size_t i = 0; i < path.size(); ++i) {
        std::vector<Point> line = path[i];
        if (line.size() < 2) continue;
        // A closed line gets its first point again at the end, as a stroke does not join its ends
        // by itself.
        if (closed[i]) line.push_back(line.front());
        m.polys.push_back(std::move(line));
      }
      // The pen's width in page units: the user-space width through the
      // transform (its mean scale).
      const Matrix& t = state_.ctm;
      // The square root of the determinant is the mean scale of both directions. With the bare
      // page matrix it is about 35.28, so a line one point wide becomes 35.28 units; thinner lines
      // are raised to at least 1 unit.
      const double scale = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
      m.line_width = Tame(std::max(state_.line_width * scale, 1.0));
      m.color = OverWhite(state_.stroke, state_.stroke_alpha);
      m.box = BoxOf(m.polys);
      if (!m.box.empty()) {
        const double half = m.line_width / 2;
        // The box grows by half the pen on each side. Without that, a level or upright line would
        // have a box of no height or width, and its ink would reach outside it.
        m.box = Box{m.box.left - half, m.box.top - half, m.box.right + half, m.box.bottom + half};
        if (!m.box.Intersect(state_.clip).empty()) AddMark(std::move(m));
      }
    }
    // This comes after the painting, because a path used for both is still painted under the old
    // clip.
    if (clip_pending_) {
      clip_pending_ = false;
      Box b;
      // A path of another shape clips by its bounding box, so more may show than the path itself
      // would allow, but nothing within it is lost.
      if (!IsRectangle(path, &b)) b = BoxOf(path);
      state_.clip = b.empty() ? Box{0, 0, 0, 0} : state_.clip.Intersect(b);
      if (state_.clip.empty()) state_.clip = Box{0, 0, 0, 0};
    }
  }

  void NextLine() {
    // Text space has y pointing up, so the next line lies at minus the leading.
    line_matrix_ = Matrix{1, 0, 0, 1, 0, -state_.text.leading}.Then(line_matrix_);
    text_matrix_ = line_matrix_;
  }

  // Makes one mark from one string or TJ array: each code adds its characters at their page
  // positions and moves text_matrix_ on. The text operators after it continue from that matrix, so
  // it has to advance for hidden text as well.
  void ShowText(std::vector<QOH> items) {
    const TextState& ts = state_.text;
    const Font* font = ts.font.get();
    Mark m;
    m.kind = MarkKind::kText;
    // Modes 3 and 7 draw nothing, and without a font there is nothing to read.
    const bool visible = ts.mode != 3 && ts.mode != 7 && font;
    const bool stroked = ts.mode == 1 || ts.mode == 5;
    m.color = stroked ? OverWhite(state_.stroke, state_.stroke_alpha) : OverWhite(state_.fill, state_.fill_alpha);
    if (font) {
      m.face = font->face;
      m.weight = font->weight;
      m.italic = font->italic;
    }
    // Takes a glyph from a unit em to text space: the font size, the horizontal scaling and the
    // rise. It is applied before the text matrix and the page transform.
    const Matrix base{ts.size * ts.scale, 0, 0, ts.size, 0, ts.rise};
    bool upright = true;
    for (QOH& item : items) {
      if (item.isNumber()) {
        // Numbers in a TJ array are thousandths of the font size, and positive ones pull the next
        // glyph back: 120 at size 10 moves it by -1.2.
        const double tx = -Num(item) / 1000.0 * ts.size * ts.scale;
        text_matrix_ = Matrix{1, 0, 0, 1, tx, 0}.Then(text_matrix_);
        continue;
      }
      if (!item.isString() || !font) continue;
      const std::string bytes = item.getStringValue();
      const size_t step = font->two_byte ? 2 : 1;
      // An odd byte at the end of a two-byte string is dropped.
      for (size_t i = 0; i + step <= bytes.size(); i += step) {
        const uint32_t code = step == 2 ? (uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1])) : uint8_t(bytes[i]);
        const double w0 = font->Width(code) * font->scale;
        const Matrix trm = base.Then(text_matrix_).Then(state_.ctm);
        const Point origin = trm.Apply(0, 0);
        // Where the glyph's own width ends (its characters share it).
        const Point glyph_end = trm.Apply(w0, 0);
        // Past 65536 characters no more are added, but the loop still advances the text matrix.
        if (visible && m.chars.size() < 65536) {
          const std::u16string u = font->Unicode(code);
          if (m.chars.empty()) {
            // The em is the font size times the vertical scale of the text and page transforms:
            // size 12 with plain matrices gives 12 * 35.28 = 423 units. The first character
            // decides it for the whole mark.
            const double em = ts.size * std::hypot(text_matrix_.Then(state_.ctm).c, text_matrix_.Then(state_.ctm).d);
            m.em = Tame(em);
            const Matrix tm = text_matrix_.Then(state_.ctm);
            // Page units have y pointing down, so ordinary text has a positive `a` and a negative
            // `d`, with next to nothing in b and c. Rotated, slanted or mirrored text fails this.
            upright = std::fabs(tm.b) < 1e-6 * std::fabs(tm.a) + 1e-9 && std::fabs(tm.c) < 1e-6 * std::fabs(tm.d) + 1e-9 &&
                      tm.a > 0 && tm.d < 0;
          }
          for (size_t k = 0; k < u.size(); ++k) {
            // The characters of one glyph split its width evenly: a ligature that stands for two
            // puts the second at half the width.
            const double share = double(k) / double(u.size());
            m.chars.push_back(u[k]);
            m.origins.push_back({Tame(origin.x + (glyph_end.x - origin.x) * share),
                                 Tame(origin.y + (glyph_end.y - origin.y) * share)});
          }
          m.end = {Tame(glyph_end.x), Tame(glyph_end.y)};
        }
        // A width of 500 at size 12 with a character spacing of 0.5 moves on by 6.5, before the
        // horizontal scaling. Word spacing is added for code 32 of one-byte fonts, as PDF defines
        // it.
        double tx = w0 * ts.size + ts.char_spacing;
        if (step == 1 && code == 32) tx += ts.word_spacing;
        tx *= ts.scale;
        text_matrix_ = Matrix{1, 0, 0, 1, tx, 0}.Then(text_matrix_);
      }
    }
    // Text without characters or without height leaves no mark; the text matrix has been moved on
    // by then.
    if (m.chars.empty() || !(m.em > 0)) return;
    m.upright = upright;
    // The characters' cells: most faces reach about 0.8 em above the
    // baseline and 0.2 em below it.
    for (const Point& p : m.origins) {
      m.box.Add(Point{p.x, p.y - m.em * 0.8});
      m.box.Add(Point{p.x, p.y + m.em * 0.2});
    }
    m.box.Add(Point{m.end.x, m.end.y});
    // A mark is dropped when it lies wholly outside the clip. One that is partly inside is kept
    // with all its characters.
    if (m.box.Intersect(state_.clip).empty()) return;
    AddMark(std::move(m));
  }

  void DrawXObject(QOH xobject) {
    if (!xobject.isStream()) return;
    const std::string subtype = NameOf(Key(xobject, "/Subtype"));
    if (subtype == "/Image") {
      DrawImage(xobject);
    } else if (subtype == "/Form") {
      // The form starts from a copy of the caller's state, so colours and font carry over. Run
      // restores the caller's own state afterwards.
      State start = state_;
      const std::vector<double> m = Numbers(Key(xobject, "/Matrix"));
      if (m.size() == 6) {
        const Matrix next = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}.Then(state_.ctm);
        if (!next.Finite()) return;
        start.ctm = next;
      }
      const std::vector<double> bbox = Numbers(Key(xobject, "/BBox"));
      if (bbox.size() == 4) {
        Box b;
        // All four corners are needed because a rotated form's box is not spanned by two opposite
        // ones.
        b.Add(start.ctm.Apply(bbox[0], bbox[1]));
        b.Add(start.ctm.Apply(bbox[2], bbox[1]));
        b.Add(start.ctm.Apply(bbox[0], bbox[3]));
        b.Add(start.ctm.Apply(bbox[2], bbox[3]));
        start.clip = start.clip.Intersect(b);
        if (start.clip.empty()) return;
      }
      QOH resources = Key(xobject, "/Resources");
      // A form without resources of its own uses those of the content that draws it.
      if (!resources.isDictionary()) resources = resources_;
      // Run does not save the text matrices and the path, so they are put aside here; without this
      // a form would change the text position or the unfinished path of its caller.
      const Matrix saved_text = text_matrix_, saved_line = line_matrix_;
      std::vector<std::vector<Point>> saved_path;
      saved_path.swap(path_);
      std::vector<bool> saved_closed;
      saved_closed.swap(closed_);
      Run(xobject, resources, start, depth_ + 1);
      path_.swap(saved_path);
      closed_.swap(saved_closed);
      text_matrix_ = saved_text;
      line_matrix_ = saved_line;
    }
  }

  // Decodes a picture into 0xAARRGGBB rows from its first row; false when
  // it is of a kind not read here.
  bool DecodeImage(QOH image, int* width, int* height, std::vector<uint32_t>* pixels, bool* alpha) {
    const int w = Int(Key(image, "/Width")), h = Int(Key(image, "/Height"));
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
    const size_t count = size_t(w) * size_t(h);
    // Tested before the samples are decoded, so a picture over the pixel budget costs little.
    // pixels_ itself grows in DrawImage, by the pixels that are kept.
    if (pixels_ + count > limits_.max_pixels) return false;
    std::string data;
    if (!StreamBytes(image, &data)) return false;
    const bool mask = Key(image, "/ImageMask").isBool() && Key(image, "/ImageMask").getBoolValue();
    // A stencil mask has one bit per sample whatever its dictionary says.
    int bpc = mask ? 1 : Int(Key(image, "/BitsPerComponent"), 8);
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) return false;
    QOH space = Key(image, "/ColorSpace");
    // A named space is replaced by its definition here, because the test for an indexed space
    // below needs to see the array.
    if (space.isName() && !Key(Key(resources_, "/ColorSpace"), space.getName().c_str()).isNull())
      space = Key(Key(resources_, "/ColorSpace"), space.getName().c_str());
    int n = mask ? 1 : Components(space, resources_);
    std::string lookup;
    int base_n = 0;
    const bool indexed = space.isArray() && ArraySize(space) >= 4 &&
                         (NameOf(space.getArrayItem(0)) == "/Indexed" || NameOf(space.getArrayItem(0)) == "/I");
    if (indexed) {
      base_n = Components(space.getArrayItem(1), resources_);
      QOH table = space.getArrayItem(3);
      if (table.isString()) lookup = table.getStringValue();
      else if (!StreamBytes(table, &lookup)) return false;
      // Each pixel is one index, whatever the base space has; base_n is used for the lookup table
      // alone.
      n = 1;
      if (base_n == 0) return false;
    }
    if (n != 1 && n != 3 && n != 4) return false;
    // Rows start on whole bytes: ten one-bit samples take 10 bits and so 2 bytes.
    const size_t row_bytes = (size_t(w) * size_t(n) * size_t(bpc) + 7) / 8;
    // The sample reads below have no bounds tests and rely on this one.
    if (data.size() < row_bytes * size_t(h)) return false;
    const std::vector<double> decode = Numbers(Key(image, "/Decode"));
    // The first pair of Decode stands for all components: [1 0] turns the values round, and other
    // ranges are read as the plain one.
    const bool inverted = decode.size() >= 2 && decode[0] > decode[1];
    pixels->assign(count, 0);
    const int max = (1 << std::min(bpc, 8)) - 1;
    auto sample = [&](const uint8_t* row, size_t index) -> int {
      if (bpc == 8) return row[index];
      // Of a 16-bit sample the high byte is used, so it acts like an 8-bit one from here on.
      if (bpc == 16) return row[index * 2];
      const size_t bit = index * size_t(bpc);
      // Samples are packed from the high bits down. With 2 bits per sample, index 5 starts at bit
      // 10, which is byte 1 shifted right by 8 - 2 - 2 = 4.
      return (row[bit / 8] >> (8 - bpc - int(bit % 8))) & max;
    };
    // The colour of every sample value, worked out once per picture rather
    // than once per pixel: an index's colour from the lookup table, and a
    // component's level where each colour byte depends on one component.
    const int values = bpc == 16 ? 256 : max + 1;
    std::vector<Color> by_index;
    if (indexed) {
      by_index.resize(size_t(values));
      std::vector<double> comps(static_cast<size_t>(base_n));
      for (int v = 0; v < values; ++v) {
        const size_t at = size_t(v) * size_t(base_n);
        // An index beyond the end of the lookup table reads its components as 0.
        for (int k = 0; k < base_n; ++k)
          comps[size_t(k)] = at + size_t(k) < lookup.size() ? uint8_t(lookup[at + size_t(k)]) / 255.0 : 0.0;
        by_index[size_t(v)] = FromComponents(comps);
      }
    }
    auto component = [&](int sampled) {
      double v = double(sampled) / (bpc == 16 ? 255 : max);
      if (inverted) v = 1 - v;
      return v;
    };
    std::vector<uint8_t> level(static_cast<size_t>(values));
    for (int v = 0; v < values; ++v) level[size_t(v)] = Byte(component(v));
    std::vector<double> comps(static_cast<size_t>(n));
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = reinterpret_cast<const uint8_t*>(data.data()) + size_t(y) * row_bytes;
      for (int x = 0; x < w; ++x) {
        uint32_t argb = 0xFF000000u;
        if (mask) {
          int v = sample(row, size_t(x));
          if (inverted) v = 1 - v;
          // 0 paints the fill colour, 1 leaves the page as it is.
          const Color c = state_.fill;
          // The fill colour is stored in both cases and the alpha alone tells painted pixels from
          // clear ones.
          argb = (v == 0 ? 0xFF000000u : 0u) | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        } else if (indexed) {
          const Color c = by_index[size_t(sample(row, size_t(x)))];
          argb |= uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        } else if (n == 3) {
          const size_t at = size_t(x) * 3;
          argb |= uint32_t(level[size_t(sample(row, at))]) << 16 | uint32_t(level[size_t(sample(row, at + 1))]) << 8 |
                  level[size_t(sample(row, at + 2))];
        } else if (n == 1) {
          const uint32_t g = level[size_t(sample(row, size_t(x)))];
          argb |= g << 16 | g << 8 | g;
        } else {
          // CMYK cannot use the level table, as each colour byte depends on its ink and on black
          // together.
          for (int k = 0; k < n; ++k) comps[size_t(k)] = component(sample(row, size_t(x) * size_t(n) + size_t(k)));
          const Color c = FromComponents(comps);
          argb |= uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        }
        (*pixels)[size_t(y) * size_t(w) + size_t(x)] = argb;
      }
    }
    *alpha = mask;
    // A soft mask of its own size, sampled to the picture's.
    QOH smask = Key(image, "/SMask");
    if (!mask && smask.isStream()) {
      const int mw = Int(Key(smask, "/Width")), mh = Int(Key(smask, "/Height"));
      const int mbpc = Int(Key(smask, "/BitsPerComponent"), 8);
      std::string mdata;
      // Masks with 8 bits per sample are read. With any other, or one that is too short, the
      // picture stays opaque.
      if (mw > 0 && mh > 0 && mw <= kMaxImageSide && mh <= kMaxImageSide && mbpc == 8 && StreamBytes(smask, &mdata) &&
          mdata.size() >= size_t(mw) * size_t(mh)) {
        // A mask may give its values the other way round (Decode [1 0]).
        const std::vector<double> mdecode = Numbers(Key(smask, "/Decode"));
        const bool minverted = mdecode.size() >= 2 && mdecode[0] > mdecode[1];
        for (int y = 0; y < h; ++y) {
          // Takes the mask row at the same relative height: row 99 of 100 reads row 49 of a mask
          // with 50 rows. Columns work the same way.
          const size_t my = size_t(int64_t(y) * mh / h);
          for (int x = 0; x < w; ++x) {
            const size_t mx = size_t(int64_t(x) * mw / w);
            const uint32_t value = uint8_t(mdata[my * size_t(mw) + mx]);
            const uint32_t a = minverted ? 255 - value : value;
            uint32_t& p = (*pixels)[size_t(y) * size_t(w) + size_t(x)];
            // The mask's value replaces the opaque alpha and leaves the colour bits as they are.
            p = (p & 0x00FFFFFFu) | a << 24;
          }
        }
        *alpha = true;
      }
    }
    *width = w;
    *height = h;
    return true;
  }

  // Places a decoded picture on the page as an upright box. Mirroring is done by reordering the
  // pixels and clipping by cutting off rows and columns, so the mark's first pixel belongs at the
  // top left of its box.
  void DrawImage(QOH image) {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    bool alpha = false;
    if (!DecodeImage(image, &w, &h, &pixels, &alpha)) return;
    // The unit square's corners: the first row lies at y = 1.
    const Matrix& t = state_.ctm;
    const Point top_left = t.Apply(0, 1), top_right = t.Apply(1, 1), bottom_left = t.Apply(0, 0);
    Box dest;
    dest.Add(top_left);
    dest.Add(top_right);
    dest.Add(bottom_left);
    dest.Add(t.Apply(1, 0));
    // A picture with next to no width or height is dropped, which also keeps the divisions for sx
    // and sy away from 0.
    if (dest.empty() || dest.right - dest.left < 1e-3 || dest.bottom - dest.top < 1e-3) return;
    // On a page the first row normally lies at the top. A negative scale in the transform puts the
    // right edge left of the left one, or the bottom above the top, and the pixels are then turned
    // to match.
    const bool flip_x = top_right.x < top_left.x;
    const bool flip_y = bottom_left.y < top_left.y;
    if (flip_x || flip_y) {
      std::vector<uint32_t> turned(pixels.size());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          turned[size_t(flip_y ? h - 1 - y : y) * size_t(w) + size_t(flip_x ? w - 1 - x : x)] =
              pixels[size_t(y) * size_t(w) + size_t(x)];
      pixels.swap(turned);
    }
    if (state_.fill_alpha < 1) {
      // The opacity is scaled to 256 so that a shift can replace the division: 0.5 gives 128, and
      // an alpha of 255 becomes 255 * 128 >> 8 = 127.
      const uint32_t k = uint32_t(std::lround(state_.fill_alpha * 256));
      for (uint32_t& p : pixels) p = (p & 0x00FFFFFFu) | (((p >> 24) * k) >> 8) << 24;
      alpha = true;
    }
    if (state_.fill_alpha <= 0) return;
    // Cut to the clip rectangle: the columns and rows it keeps.
    const Box keep = dest.Intersect(state_.clip);
    if (keep.empty()) return;
    const double sx = w / (dest.right - dest.left), sy = h / (dest.bottom - dest.top);
    // Rounds outwards so that partly visible pixels stay; the 1e-6 keeps rounding noise from
    // adding one more. A picture 100 pixels wide on 0..1000 with a clip of 250..500 has sx = 0.1
    // and keeps columns 25 to 49, so x0 = 25 and x1 = 50.
    const int x0 = std::clamp(ToInt(std::floor((keep.left - dest.left) * sx + 1e-6)), 0, w - 1);
    const int y0 = std::clamp(ToInt(std::floor((keep.top - dest.top) * sy + 1e-6)), 0, h - 1);
    // The lower limit x0 + 1 keeps at least one column. It cannot pass w, because x0 is at most w
    // - 1.
    const int x1 = std::clamp(ToInt(std::ceil((keep.right - dest.left) * sx - 1e-6)), x0 + 1, w);
    const int y1 = std::clamp(ToInt(std::ceil((keep.bottom - dest.top) * sy - 1e-6)), y0 + 1, h);
    Mark m;
    m.kind = MarkKind::kImage;
    if (x0 != 0 || y0 != 0 || x1 != w || y1 != h) {
      std::vector<uint32_t> cut(size_t(x1 - x0) * size_t(y1 - y0));
      for (int y = y0; y < y1; ++y)
        std::copy_n(pixels.begin() + ptrdiff_t(size_t(y) * size_t(w) + size_t(x0)), x1 - x0,
                    cut.begin() + ptrdiff_t(size_t(y - y0) * size_t(x1 - x0)));
      pixels.swap(cut);
      // The box is worked out again from whole pixels, so the rest of the picture keeps its place
      // and scale. It may reach past the clip by less than a pixel.
      m.box = Box{dest.left + x0 / sx, dest.top + y0 / sy, dest.left + x1 / sx, dest.top + y1 / sy};
      w = x1 - x0;
      h = y1 - y0;
    } else {
      m.box = dest;
    }
    m.image_width = w;
    m.image_height = h;
    m.pixels = std::move(pixels);
    m.has_alpha = alpha;
    pixels_ += m.pixels.size();
    AddMark(std::move(m));
  }

  // Fills the region (page units) with a pattern's shading.
  void PaintPattern(const std::vector<std::vector<Point>>& region, bool even_odd) {
    QOH pattern = state_.fill_pattern;
    // Type 2 is a shading pattern and goes on below; everything else is drawn as flat grey.
    if (Int(Key(pattern, "/PatternType")) != 2) {
      // A tiling pattern: its mean is not known; grey keeps the shape seen.
      Mark m;
      m.kind = MarkKind::kFill;
      m.polys = ClippedPolys(region);
      m.even_odd = even_odd;
      m.color = Color{192, 192, 192};
      m.box = BoxOf(m.polys);
      if (!m.polys.empty()) AddMark(std::move(m));
      return;
    }
    // The pattern's space is the page's default space (of the form it is
    // used in: the start of this content).
    Matrix space = base_;
    const std::vector<double> pm = Numbers(Key(pattern, "/Matrix"));
    // The pattern's matrix is placed on base_ and not on the current transform, so a cm before the
    // fill does not shift the colours.
    if (pm.size() == 6) space = Matrix{pm[0], pm[1], pm[2], pm[3], pm[4], pm[5]}.Then(base_);
    PaintShading(Key(pattern, "/Shading"), space, ClippedPolys(region), even_odd);
  }

  // Axial and radial shadings as bands of solid colour inside the region.
  void PaintShading(QOH shading, const Matrix& space, const std::vector<std::vector<Point>>& region, bool even_odd) {
    // The region has already been cut to the clip by the callers, so the bands need no further
    // clipping.
    if (region.empty() || !space.Finite()) return;
    const int type = Int(Key(shading, "/ShadingType"));
    const std::vector<double> coords = Numbers(Key(shading, "/Coords"));
    QOH function = Key(shading, "/Function");
    std::vector<double> domain = Numbers(Key(shading, "/Domain"));
    if (domain.size() < 2) domain = {0, 1};
    QOH extend = Key(shading, "/Extend");
    const bool extend0 = ArraySize(extend) >= 2 && extend.getArrayItem(0).isBool() && extend.getArrayItem(0).getBoolValue();
    const bool extend1 = ArraySize(extend) >= 2 && extend.getArrayItem(1).isBool() && extend.getArrayItem(1).getBoolValue();
    // `s` runs from 0 to 1 along the shading and is mapped to the function's domain: with {2, 4},
    // 0.5 asks for the value at 3.
    auto color_at = [&](double s) {
      std::vector<double> c;
      EvalFunctions(function, domain[0] + s * (domain[1] - domain[0]), &c);
      return OverWhite(FromComponents(c), state_.fill_alpha);
    };
    const Box region_box = BoxOf(region);
    // Cuts every polygon of the region to one band and adds what is left as a mark. False means
    // that the mark limit stopped the reading; a band that misses the region is no failure.
    auto emit = [&](const std::vector<Point>& convex, Color color) {
      Mark m;
      m.kind = MarkKind::kFill;
      m.even_odd = even_odd;
      m.color = color;
      for (const auto& poly : region) {
        std::vector<Point> cut = ClipConvex(poly, convex);
        if (!cut.empty()) m.polys.push_back(std::move(cut));
      }
      m.box = BoxOf(m.polys);
      if (!m.polys.empty()) return AddMark(std::move(m));
      return true;
    };
    Matrix inverse;
    if (!space.Invert(&inverse)) return;
    // The region's reach in shading space.
    Box reach;
    // The region's box is taken back to shading space by all four corners, since the inverse may
    // rotate it.
    for (const Point& corner : RectPoly(region_box)) reach.Add(inverse.Apply(corner.x, corner.y));
    // The diagonal of that box plus a margin; the axial strips use it as their reach to each side
    // of the axis.
    const double far = std::hypot(reach.right - reach.left, reach.bottom - reach.top) + 1;
    if (type == 2 && coords.size() == 4) {
      const Point p0{coords[0], coords[1]}, p1{coords[2], coords[3]};
      const double dx = p1.x - p0.x, dy = p1.y - p0.y, length = std::hypot(dx, dy);
      // An axis whose ends coincide has no direction and would divide by zero below.
      if (!(length > 0) || !std::isfinite(far)) return;
      const double ux = dx / length, uy = dy / length, nx = -uy, ny = ux;
      // Bands along the axis, about one per half millimetre of page, at
      // most 256; neighbours of one colour are joined.
      const Point a = space.Apply(p0.x, p0.y), b = space.Apply(p1.x, p1.y);
      // An axis 3000 units long on the page, 30 mm, gets 60 bands.
      const int bands = std::clamp(ToInt(std::hypot(b.x - a.x, b.y - a.y) / 50.0), 2, 256);
      // The part of the plane between two positions on the axis, as a four-sided strip across it.
      // The corners go round in order, as ClipConvex requires.
      auto strip = [&](double s0, double s1) {
        const double l0 = s0 * length, l1 = s1 * length;
        const Point c0{p0.x + ux * l0, p0.y + uy * l0}, c1{p0.x + ux * l1, p0.y + uy * l1};
        std::vector<Point> quad = {space.Apply(c0.x + nx * far, c0.y + ny * far), space.Apply(c1.x + nx * far, c1.y + ny * far),
                                   space.Apply(c1.x - nx * far, c1.y - ny * far), space.Apply(c0.x - nx * far, c0.y - ny * far)};
        return quad;
      };
      // How far the region reaches along the axis, in axis units.
      double lo = 0, hi = 1;
      for (const Point& corner : RectPoly(reach)) {
        // The corner's distance along the axis divided by the axis length: 0 is the start, 1 the
        // end, and values outside lie where the extensions apply.
        const double s = ((corner.x - p0.x) * ux + (corner.y - p0.y) * uy) / length;
        lo = std::min(lo, s);
        hi = std::max(hi, s);
      }
      // The extension before the start is one strip in the start colour, reaching a little past
      // the region so that its edge stays covered.
      if (extend0 && lo < 0 && !emit(strip(lo - 0.01, 0), color_at(0))) return;
      int start = 0;
      Color current = color_at(0.5 / bands);
      // Each band takes the colour at its middle. A mark is added when the colour changes,
      // covering the bands since `start`; the extra round at i == bands writes out the last run.
      for (int i = 1; i <= bands; ++i) {
        const Color next = i < bands ? color_at((i + 0.5) / bands) : Color{};
        if (i == bands || next.r != current.r || next.g != current.g || next.b != current.b) {
          if (!emit(strip(double(start) / bands, double(i) / bands), current)) return;
          start = i;
          current = next;
        }
      }
      if (extend1 && hi > 1) emit(strip(1, hi + 0.01), color_at(1));
    } else if (type == 3 && coords.size() == 6) {
      const double x0 = coords[0], y0 = coords[1], r0 = coords[2], x1 = coords[3], y1 = coords[4], r1 = coords[5];
      if (r0 < 0 || r1 < 0) return;
      // The circle at position s, as 64 points. Centre and radius both move evenly from the first
      // circle to the second.
      auto disc = [&](double s) {
        const double cx = x0 + s * (x1 - x0), cy = y0 + s * (y1 - y0), r = r0 + s * (r1 - r0);
        std::vector<Point> poly;
        for (int k = 0; k < 64; ++k) {
          const double angle = k * 2 * M_PI / 64;
          poly.push_back(space.Apply(cx + r * std::cos(angle), cy + r * std::sin(angle)));
        }
        return poly;
      };
      const Point c = space.Apply(x1, y1), e = space.Apply(x1 + std::max(r0, r1), y1);
      const int rings = std::clamp(ToInt(std::hypot(e.x - c.x, e.y - c.y) / 50.0), 2, 128);
      // The extension fills the whole region first, and the discs are then painted over it.
      if (extend1 && !emit(RectPoly(region_box), color_at(1))) return;
      // From the outer circle inwards, each ring over the last.
      const bool outward = r1 >= r0;
      for (int i = rings; i >= 1; --i) {
        // The largest circle must come first or it would hide the smaller ones. With four rings
        // growing outwards, i = 4 draws the disc at s = 1 in the colour of 0.875; when the first
        // circle is the larger, it draws the disc at s = 0 in the colour of 0.125.
        const double s = outward ? double(i) / rings : 1.0 - double(i) / rings;
        if (!emit(disc(s), color_at(outward ? (i - 0.5) / rings : 1.0 - (i - 0.5) / rings))) return;
      }
      (void)extend0;
    }
  }

  QPDF* qpdf_;
  // Held by reference, so the limits must outlive the interpreter.
  const ContentLimits& limits_;
  PageContent* out_;
  // Owned by the caller, so fonts read for one page can serve the next page of the same document.
  std::map<QPDFObjGen, std::shared_ptr<Font>>* fonts_;
  State state_;
  std::vector<State> stack_;
  std::vector<QOH> operands_;
  QOH resources_;
  int depth_ = 0;
  bool stopped_ = false;
  // These three counters run on through nested forms; Run saves the state but leaves them alone.
  size_t operations_ = 0;
  size_t points_ = 0;
  size_t pixels_ = 0;
  std::vector<std::vector<Point>> path_;
  std::vector<bool> closed_;
  Point current_, subpath_start_;  // user space
  bool clip_pending_ = false;
  Matrix text_matrix_, line_matrix_;

 public:
  // Must be set before Run, as Interpret does; shading patterns take their space from it.
  Matrix base_;
};

// The page's space: points from the media box's lower left to page units.
Matrix PageMatrix(double x0, double y1) { return Matrix{kUnitsPerPoint, 0, 0, -kUnitsPerPoint, -x0 * kUnitsPerPoint, y1 * kUnitsPerPoint}; }

}  // namespace

void Box::Add(const Point& p) {
  // The first point sets all four sides; otherwise the box would also stretch to its default
  // corner.
  if (empty()) {
    left = right = p.x;
    top = bottom = p.y;
    return;
  }
  left = std::min(left, p.x);
  right = std::max(right, p.x);
  top = std::min(top, p.y);
  bottom = std::max(bottom, p.y);
}

void Box::Add(const Box& b) {
  if (b.empty()) return;
  Add(Point{b.left, b.top});
  Add(Point{b.right, b.bottom});
}

Box Box::Intersect(const Box& b) const {
  // Boxes that do not overlap give a default Box rather than one with its sides crossed.
  if (empty() || b.empty()) return Box{};
  Box r{std::max(left, b.left), std::max(top, b.top), std::min(right, b.right), std::min(bottom, b.bottom)};
  return r.empty() ? Box{} : r;
}

// Holds an open PDF and what was read from it. The page helpers refer to objects of `qpdf`, and
// the font cache is keyed by this document's object numbers, so neither can be used with another
// document.
class PdfDocument {
 public:
  QPDF qpdf;
  std::vector<QPDFPageObjectHelper> pages;
  // qpdf reads from this buffer without copying it, so it must stay unchanged for as long as the
  // document is open.
  std::vector<uint8_t> bytes;
  std::map<QPDFObjGen, std::shared_ptr<Font>> fonts;
};

// Defined after PdfDocument so that the code which destroys doc_ sees the complete type.
PdfPageReader::PdfPageReader() = default;
PdfPageReader::~PdfPageReader() = default;

namespace {

// Reads from the file when a path is given and from doc->bytes otherwise. `error` may be null.
bool Load(PdfDocument* doc, const std::string* path, std::string* error) {
  try {
    doc->qpdf.setSuppressWarnings(true);
    if (path) {
      doc->qpdf.processFile(path->c_str());
    } else {
      doc->qpdf.processMemoryFile("page document", reinterpret_cast<const char*>(doc->bytes.data()),
                                  doc->bytes.size());
    }
    // Kept inside the try, as a damaged page tree can throw here even after the file itself has
    // opened.
    doc->pages = QPDFPageDocumentHelper(doc->qpdf).getAllPages();
  } catch (const std::exception& e) {
    if (error) *error = std::string("the PDF cannot be read: ") + e.what();
    return false;
  } catch (...) {
    if (error) *error = "the PDF cannot be read";
    return false;
  }
  // Counts as a failure, so a reader that opened has at least one page.
  if (doc->pages.empty()) {
    if (error) *error = "the PDF has no pages";
    return false;
  }
  return true;
}

// Sets the page size, start state and clip and then runs the content. The page matrix turns y
// over: the upper left corner (x0, y1) becomes (0, 0), and the lower edge lies at out->height.
void Interpret(QPDF* qpdf, QOH content, QOH resources, double x0, double y0, double x1, double y1,
               std::map<QPDFObjGen, std::shared_ptr<Font>>* fonts, PageContent* out, const ContentLimits& limits) {
  out->width = (x1 - x0) * kUnitsPerPoint;
  out->height = (y1 - y0) * kUnitsPerPoint;
  Interpreter interpreter(qpdf, limits, out, fonts);
  State start;
  start.ctm = PageMatrix(x0, y1);
  start.clip = Box{0, 0, out->width, out->height};
  interpreter.base_ = start.ctm;
  interpreter.Run(content, resources, start, 0);
}

}  // namespace

bool PdfPageReader::Open(const std::string& path, std::string* error) {
  doc_ = std::make_unique<PdfDocument>();
  if (Load(doc_.get(), &path, error)) return true;
  // A failed open leaves no document, not even one opened before, and PageCount then gives 0.
  doc_.reset();
  return false;
}

bool PdfPageReader::OpenMemory(std::vector<uint8_t> bytes, std::string* error) {
  doc_ = std::make_unique<PdfDocument>();
  // The bytes have to be in place before Load, which hands qpdf a pointer to them.
  doc_->bytes = std::move(bytes);
  if (Load(doc_.get(), nullptr, error)) return true;
  doc_.reset();
  return false;
}

int PdfPageReader::PageCount() const { return doc_ ? int(doc_->pages.size()) : 0; }

bool PdfPageReader::ReadPage(int index, PageContent* out, const ContentLimits& limits) {
  *out = PageContent();
  if (!doc_ || index < 0 || index >= PageCount()) return false;
  try {
    QPDFPageObjectHelper& page = doc_->pages[size_t(index)];
    // The lookup includes values that the page inherits from the page tree, as for the resources
    // below.
    const std::vector<double> box = Numbers(page.getAttribute("/MediaBox", false));
    if (box.size() != 4) return false;
    // The box may name any two opposite corners, so they are put in order first.
    const double x0 = std::min(box[0], box[2]), x1 = std::max(box[0], box[2]);
    const double y0 = std::min(box[1], box[3]), y1 = std::max(box[1], box[3]);
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0) || x1 - x0 > 14400 || y1 - y0 > 14400) return false;
    QOH resources = page.getAttribute("/Resources", false);
    QOH contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isStream() || contents.isArray())
      Interpret(&doc_->qpdf, contents, resources, x0, y0, x1, y1, &doc_->fonts, out, limits);
    else {
      // A page without content is still a page: it has its size and no marks, and the result is
      // true.
      out->width = (x1 - x0) * kUnitsPerPoint;
      out->height = (y1 - y0) * kUnitsPerPoint;
    }
    return true;
  } catch (...) {
    // If something throws after the size is known, the page is returned with the marks gathered so
    // far.
    return out->width > 0 && out->height > 0;
  }
}

// Reads a bare content stream that belongs to no file. An empty PDF is made to hold it, and the
// resources are empty, so fonts, pictures and patterns named in the content are not found; paths
// and plain colours still work.
void InterpretContent(const uint8_t* data, size_t size, double width_pt, double height_pt, PageContent* out,
                      const ContentLimits& limits) {
  *out = PageContent();
  try {
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.emptyPDF();
    QOH stream = QOH::newStream(&qpdf, std::string(reinterpret_cast<const char*>(data), size));
    std::map<QPDFObjGen, std::shared_ptr<Font>> fonts;
    Interpret(&qpdf, stream, QOH::newDictionary(), 0, 0, width_pt, height_pt, &fonts, out, limits);
  } catch (...) {
  }
}

}  // namespace lw::word::pdf
