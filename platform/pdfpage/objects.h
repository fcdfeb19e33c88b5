// What the page reader's own files share: the limits, the geometry of the
// content's spaces, and qpdf's objects read defensively (every access
// checks the type first). Only for the reader's files: it brings in qpdf.
#pragma once

// qpdf without its old pointer holder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pdfpage/pdf_content.h"

namespace lw::pdf {

using QOH = QPDFObjectHandle;

using QOH = QPDFObjectHandle;

constexpr double kUnitsPerPoint = 2540.0 / 72.0;
constexpr size_t kMaxFonts = 4096;
constexpr size_t kMaxCMapEntries = 1 << 17;
constexpr size_t kMaxStreamBytes = size_t{256} << 20;
// Bytes of embedded font programs a document's fonts read, in all; past
// them a font draws its characters as the installed face maps them.
constexpr size_t kMaxFontProgramBytes = size_t{64} << 20;
constexpr int kMaxImageSide = 16384;
constexpr int kMaxFunctionDepth = 8;
constexpr size_t kMaxArrayItems = 1 << 16;
constexpr size_t kMaxLinks = 1 << 16;  // link annotations read on a page

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Point Apply(double x, double y) const { return {x * a + y * c + e, x * b + y * d + f}; }
  // This one first, then m.
  Matrix Then(const Matrix& m) const {
    return {a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c, c * m.b + d * m.d, e * m.a + f * m.c + m.e,
            e * m.b + f * m.d + m.f};
  }
  bool Invert(Matrix* out) const {
    const double det = a * d - b * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    *out = {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
    return true;
  }
  bool Finite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
           std::isfinite(f);
  }
};

// Keeps polygon points where the renderer's integers can hold them.
constexpr double kFar = 1.0e7;
inline double Tame(double v) { return std::isfinite(v) ? std::clamp(v, -kFar, kFar) : 0.0; }

Box BoxOf(const std::vector<std::vector<Point>>& polys);
// A polygon cut to a convex polygon (its points in either turning order).
std::vector<Point> ClipConvex(const std::vector<Point>& subject, const std::vector<Point>& convex);
std::vector<Point> RectPoly(const Box& b);
// True when the polygon turns one way only (points in a line allowed).
bool IsConvex(const std::vector<Point>& poly);
bool Inside(const Box& inner, const Box& outer);

inline double Num(QOH o, double fallback = 0) {
  if (!o.isNumber()) return fallback;
  const double v = o.getNumericValue();
  return std::isfinite(v) ? v : fallback;
}

// A number as an int, held where an int can hold it.
inline int ToInt(double v) { return std::isfinite(v) ? int(std::clamp(v, -1.0e9, 1.0e9)) : 0; }
inline int Int(QOH o, double fallback = 0) { return ToInt(Num(o, fallback)); }

inline QOH Key(QOH dict, const char* key) {
  if (dict.isStream()) dict = dict.getDict();
  if (!dict.isDictionary()) return QOH::newNull();
  return dict.getKey(key);
}

inline std::string NameOf(QOH o) { return o.isName() ? o.getName() : std::string(); }

inline int ArraySize(QOH o) { return o.isArray() ? std::min(o.getArrayNItems(), int(kMaxArrayItems)) : 0; }

std::vector<double> Numbers(QOH o);

// A stream's decoded bytes; false, with the reason when one is asked for,
// when it is no stream, cannot be decoded or is too long.
bool StreamBytes(QOH stream, std::string* out, std::string* why = nullptr);

inline uint8_t Byte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// A colour from gray, RGB or CMYK components.
Color FromComponents(const std::vector<double>& c);

// Number of components of a colour space; 0 when unknown.
int Components(QOH space, QOH resources, int depth = 0);

// A colour laid by its opacity over another one, or over the white page.
Color Over(Color c, double alpha, Color below);
Color OverWhite(Color c, double alpha);

}  // namespace lw::pdf
