// Shadings and patterns: axial and radial shadings (with their sampled,
// exponential and stitching functions) as bands of solid colour inside the
// region they fill; a tiling pattern as a grey of its shape.
#include "platform/pdfpage/interpreter.h"

namespace lw::pdf {

namespace {

// Declared ahead because EvalFunctions calls it and it also calls itself; the default depth of 0
// is for outside callers.
bool EvalFunction(QOH fn, double t, std::vector<double>* out, int depth = 0);

// Colour components at `t`. An array holds one function per component, of which the first output
// is taken, up to 8; a single function gives all the components itself. On failure `out` may hold
// the components found before it.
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

// Evaluates one function of a single input by its type: 2 exponential, 3 stitching, 0 sampled. Any
// other type gives false.
bool EvalFunction(QOH fn, double t, std::vector<double>* out, int depth) {
  if (depth > kMaxFunctionDepth) return false;
  const std::vector<double> domain = Numbers(Key(fn, "/Domain"));
  // The domain's ends are sorted because std::clamp is undefined when its lower bound exceeds the
  // upper.
  if (domain.size() >= 2) t = std::clamp(t, std::min(domain[0], domain[1]), std::max(domain[0], domain[1]));
  const int type = Int(Key(fn, "/FunctionType"), -1);
  out->clear();
  if (type == 2) {
    std::vector<double> c0 = Numbers(Key(fn, "/C0")), c1 = Numbers(Key(fn, "/C1"));
    if (c0.empty()) c0 = {0};
    if (c1.empty()) c1 = {1};
    const double n = Num(Key(fn, "/N"), 1);
    // Zero raised to a negative power would be infinite, so exponents below 1 take 0 there.
    // Otherwise, with N = 2 and t = 0.5, x is 0.25, a quarter of the way from C0 to C1.
    const double x = t <= 0 && n < 1 ? 0 : std::pow(std::max(t, 0.0), n);
    for (size_t i = 0; i < std::min(c0.size(), c1.size()) && i < 8; ++i) out->push_back(c0[i] + x * (c1[i] - c0[i]));
    return !out->empty();
  }
  if (type == 3) {
    QOH fns = Key(fn, "/Functions");
    const int k = ArraySize(fns);
    if (k == 0 || k > 256) return false;
    const std::vector<double> bounds = Numbers(Key(fn, "/Bounds"));
    const std::vector<double> encode = Numbers(Key(fn, "/Encode"));
    const double d0 = domain.size() >= 2 ? domain[0] : 0, d1 = domain.size() >= 2 ? domain[1] : 1;
    // Finds the piece that holds `t`; a value equal to a bound belongs to the piece after it. With
    // two functions and the bound 0.5, t = 0.5 picks the second.
    int i = 0;
    while (i < k - 1 && i < int(bounds.size()) && t >= bounds[size_t(i)]) ++i;
    const double lo = i == 0 ? d0 : bounds[size_t(i - 1)];
    const double hi = i < int(bounds.size()) && i < k - 1 ? bounds[size_t(i)] : d1;
    double e0 = 0, e1 = 1;
    if (encode.size() >= size_t(2 * i + 2)) {
      e0 = encode[size_t(2 * i)];
      e1 = encode[size_t(2 * i + 1)];
    }
    // Maps the piece onto its encode pair: for the piece 0.5 to 1 encoded as 1 to 0, t = 0.6 gives
    // 1 - 0.1 / 0.5 = 0.8. A piece of no width takes e0, which avoids dividing by zero.
    const double u = hi > lo ? e0 + (t - lo) * (e1 - e0) / (hi - lo) : e0;
    // The depth grows with each nesting, so a stitching function that contains itself ends in
    // false and not in endless recursion.
    return EvalFunction(fns.getArrayItem(i), u, out, depth + 1);
  }
  if (type == 0 && fn.isStream()) {
    const std::vector<double> size = Numbers(Key(fn, "/Size"));
    const std::vector<double> range = Numbers(Key(fn, "/Range"));
    const int bps = Int(Key(fn, "/BitsPerSample"));
    // Only tables with one input, whole-byte samples and at most 8 outputs are read.
    if (size.size() != 1 || size[0] < 1 || size[0] > 65536 || range.size() < 2 || range.size() > 16 ||
        (bps != 8 && bps != 16))
      return false;
    std::string data;
    if (!StreamBytes(fn, &data)) return false;
    const size_t outs = range.size() / 2, samples = size_t(size[0]), step = size_t(bps / 8);
    // This length check is what lets sample() index the data without a check of its own.
    if (data.size() < samples * outs * step) return false;
    std::vector<double> encode = Numbers(Key(fn, "/Encode"));
    if (encode.size() < 2) encode = {0, size[0] - 1};
    const double d0 = domain.size() >= 2 ? domain[0] : 0, d1 = domain.size() >= 2 ? domain[1] : 1;
    double e = d1 > d0 ? encode[0] + (t - d0) * (encode[1] - encode[0]) / (d1 - d0) : encode[0];
    // Keeps the position inside the table before it becomes an index, since the encode pair may
    // point beyond the samples.
    e = std::clamp(e, 0.0, size[0] - 1);
    // Between two samples, the value in between them (a gradient of two
    // samples is smooth, not two halves).
    const size_t at = size_t(std::floor(e)), next = std::min(at + 1, samples - 1);
    // With two 8-bit samples 0 and 255 and a position of 0.25, the value is 63.75, which a range
    // of 0 to 1 turns into 0.25.
    const double part = e - double(at);
    const double max = bps == 8 ? 255.0 : 65535.0;
    auto sample = [&](size_t index, size_t o) {
      // The outputs of one sample lie side by side: with 3 outputs of 16 bits, output 1 of sample
      // 2 starts at byte (2 * 3 + 1) * 2 = 14. Two-byte samples have the high byte first.
      const size_t pos = (index * outs + o) * step;
      return double(bps == 8 ? uint8_t(data[pos]) : (uint8_t(data[pos]) << 8 | uint8_t(data[pos + 1])));
    };
    for (size_t o = 0; o < outs; ++o) {
      const double s = sample(at, o) + (sample(next, o) - sample(at, o)) * part;
      out->push_back(range[2 * o] + s / max * (range[2 * o + 1] - range[2 * o]));
    }
    return true;
  }
  return false;
}

}  // namespace

// Fills `region` with the current fill pattern, cut to the clip: a shading pattern goes on to
// PaintShading, anything else becomes one grey fill.
void Interpreter::PaintPattern(const std::vector<std::vector<Point>>& region, bool even_odd) {
  QOH pattern = state_.fill_pattern;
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
  // The pattern's own matrix applies first, then the base. The current transformation is left out,
  // so a gradient keeps its place on the page when the drawing matrix changes.
  if (pm.size() == 6) space = Matrix{pm[0], pm[1], pm[2], pm[3], pm[4], pm[5]}.Then(base_);
  PaintShading(Key(pattern, "/Shading"), space, ClippedPolys(region), even_odd);
}

// Axial and radial shadings as bands of solid colour inside the region.
void Interpreter::PaintShading(QOH shading, const Matrix& space, const std::vector<std::vector<Point>>& region, bool even_odd) {
  if (region.empty() || !space.Finite()) return;
  // Only axial (2) and radial (3) shadings with the right number of coordinates paint below; any
  // other leaves no mark.
  const int type = Int(Key(shading, "/ShadingType"));
  const std::vector<double> coords = Numbers(Key(shading, "/Coords"));
  QOH function = Key(shading, "/Function");
  std::vector<double> domain = Numbers(Key(shading, "/Domain"));
  if (domain.size() < 2) domain = {0, 1};
  QOH extend = Key(shading, "/Extend");
  const bool extend0 = ArraySize(extend) >= 2 && extend.getArrayItem(0).isBool() && extend.getArrayItem(0).getBoolValue();
  const bool extend1 = ArraySize(extend) >= 2 && extend.getArrayItem(1).isBool() && extend.getArrayItem(1).getBoolValue();
  // `s` runs from 0 to 1 between the shading's two ends and is mapped to the domain: for a domain
  // of 0 to 2, s = 0.5 evaluates the function at 1.
  auto color_at = [&](double s) {
    std::vector<double> c;
    EvalFunctions(function, domain[0] + s * (domain[1] - domain[0]), &c);
    return FromComponents(c);
  };
  const Box region_box = BoxOf(region);
  // Adds the part of the region inside one convex shape as a single mark. The region's polygons
  // are cut one by one but stay together under its fill rule, so holes remain holes. A shape that
  // misses the region counts as success; a false from AddMark makes the callers stop painting.
  auto emit = [&](const std::vector<Point>& convex, Color color) {
    Mark m;
    m.kind = MarkKind::kFill;
    m.even_odd = even_odd;
    m.color = color;
    m.alpha = state_.fill_alpha;
    for (const auto& poly : region) {
      std::vector<Point> cut = ClipConvex(poly, convex);
      if (!cut.empty()) m.polys.push_back(std::move(cut));
    }
    m.box = BoxOf(m.polys);
    if (!m.polys.empty()) return AddMark(std::move(m));
    return true;
  };
  Matrix inverse;
  // The region must be carried back into shading space, which a matrix without an inverse does not
  // allow.
  if (!space.Invert(&inverse)) return;
  // The region's reach in shading space.
  Box reach;
  for (const Point& corner : RectPoly(region_box)) reach.Add(inverse.Apply(corner.x, corner.y));
  const double far = std::hypot(reach.right - reach.left, reach.bottom - reach.top) + 1;
  if (type == 2 && coords.size() == 4) {
    const Point p0{coords[0], coords[1]}, p1{coords[2], coords[3]};
    const double dx = p1.x - p0.x, dy = p1.y - p0.y, length = std::hypot(dx, dy);
    // An axis of no length has no direction, and the divisions below would fail.
    if (!(length > 0) || !std::isfinite(far)) return;
    const double ux = dx / length, uy = dy / length, nx = -uy, ny = ux;
    // Bands along the axis, about one per half millimetre of page, at
    // most 256; neighbours of one colour are joined.
    const Point a = space.Apply(p0.x, p0.y), b = space.Apply(p1.x, p1.y);
    // An axis of 100 mm on the page is 10000 units and gets 200 bands; one of 200 mm would need
    // 400 and is held to 256.
    const int bands = std::clamp(ToInt(std::hypot(b.x - a.x, b.y - a.y) / 50.0), 2, 256);
    // The quadrilateral between two places on the axis, given as fractions of its length. It is
    // built square to the axis in shading space and only then mapped to the page, so a skewing
    // matrix slants the bands as it should.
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
      // Projects the corner onto the axis: for an axis from x = 100 to 300, a corner at x = 350
      // gives 1.25.
      const double s = ((corner.x - p0.x) * ux + (corner.y - p0.y) * uy) / length;
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
    if (extend0 && lo < 0 && !emit(strip(lo - 0.01, 0), color_at(0))) return;
    int start = 0;
    // Each band takes the colour at its middle: with 4 bands the first is sampled at 0.125.
    Color current = color_at(0.5 / bands);
    for (int i = 1; i <= bands; ++i) {
      // Past the last band there is no next colour; the placeholder is never painted, as the test
      // below closes the run at i == bands whatever the colours are.
      const Color next = i < bands ? color_at((i + 0.5) / bands) : Color{};
      if (i == bands || next.r != current.r || next.g != current.g || next.b != current.b) {
        // Paints the whole run of equal bands at once: if bands 0 and 1 of 4 share a colour, i = 2
        // emits the strip from 0 to 0.5.
        if (!emit(strip(double(start) / bands, double(i) / bands), current)) return;
        start = i;
        current = next;
      }
    }
    if (extend1 && hi > 1) emit(strip(1, hi + 0.01), color_at(1));
  } else if (type == 3 && coords.size() == 6) {
    const double x0 = coords[0], y0 = coords[1], r0 = coords[2], x1 = coords[3], y1 = coords[4], r1 = coords[5];
    if (r0 < 0 || r1 < 0) return;
    // The circle at `s`, its centre and radius interpolated between the two given circles, as a
    // polygon of 64 corners. It is mapped point by point, so it may become an ellipse on the page.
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
    // One ring for about each half millimetre of the larger radius as measured on the page: 20 mm
    // gives 40 rings.
    const int rings = std::clamp(ToInt(std::hypot(e.x - c.x, e.y - c.y) / 50.0), 2, 128);
    // Painted first, because the discs that follow go on top of it.
    if (extend1 && !emit(RectPoly(region_box), color_at(1))) return;
    // From the outer circle inwards, each ring over the last.
    const bool outward = r1 >= r0;
    for (int i = rings; i >= 1; --i) {
      const double s = outward ? double(i) / rings : 1.0 - double(i) / rings;
      // Each smaller disc covers the middle of the one before and leaves a ring showing, which has
      // the colour at its own middle. With 4 rings growing outwards, the first disc is at s = 1
      // with the colour at 0.875, the next at 0.75 with the colour at 0.625.
      if (!emit(disc(s), color_at(outward ? (i - 0.5) / rings : 1.0 - (i - 0.5) / rings))) return;
    }
    (void)extend0;
  }
}

}  // namespace lw::pdf
