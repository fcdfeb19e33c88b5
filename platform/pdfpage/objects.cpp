/*
 * Supplies the geometry, object reading and colour arithmetic the page reader draws on. ClipConvex
 * passes a polygon through ClipHalf once for each edge of a convex cutter, and Box gathers points
 * into bounds and narrows them by intersection. The object readers turn qpdf values into plain
 * numbers, bytes and component counts, giving zero, false or an empty result for input of the
 * wrong type. Colours end as 8-bit RGB, with opacity worked out by mixing with the colour beneath.
 * The free functions keep nothing between calls.
 */
#include "platform/pdfpage/objects.h"

#include <qpdf/Buffer.hh>

#include <exception>

namespace lw::pdf {

namespace {

// Sutherland-Hodgman against one half-plane: points p with
// (p - a) x (b - a) on the inner side (`sign` chooses which).
std::vector<Point> ClipHalf(const std::vector<Point>& in, Point a, Point b, double sign) {
  std::vector<Point> out;
  if (in.empty()) return out;
  auto side = [&](const Point& p) { return sign * ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)); };
  // Starting from the last point makes the closing edge the first one tested, so the ring is cut
  // all the way round.
  Point prev = in.back();
  double sp = side(prev);
  for (const Point& cur : in) {
    const double sc = side(cur);
    if (sc >= 0) {
      if (sp < 0) {
        // Here sp is negative and sc is not, so the divisor cannot be 0: sp = -1 and sc = 3 give t
        // = 0.25, a quarter of the way from prev to cur.
        const double t = sp / (sp - sc);
        out.push_back({prev.x + (cur.x - prev.x) * t, prev.y + (cur.y - prev.y) * t});
      }
      out.push_back(cur);
    } else if (sp >= 0) {
      const double t = sp / (sp - sc);
      out.push_back({prev.x + (cur.x - prev.x) * t, prev.y + (cur.y - prev.y) * t});
    }
    prev = cur;
    sp = sc;
  }
  return out;
}

}  // namespace

Box BoxOf(const std::vector<std::vector<Point>>& polys) {
  Box b;
  for (const auto& poly : polys)
    for (const Point& p : poly) b.Add(p);
  return b;
}

// A polygon cut to a convex polygon (its points in either turning order).
std::vector<Point> ClipConvex(const std::vector<Point>& subject, const std::vector<Point>& convex) {
  if (convex.size() < 3) return {};
  double area = 0;
  for (size_t i = 0; i < convex.size(); ++i) {
    const Point& p = convex[i];
    const Point& q = convex[(i + 1) % convex.size()];
    area += p.x * q.y - q.x * p.y;
  }
  // The sum is twice the signed area: the square (0,0), (2,0), (2,2), (0,2) gives 8, and -8 when
  // listed backwards. The sign makes ClipHalf keep the interior in both cases.
  const double sign = area > 0 ? 1 : -1;
  std::vector<Point> out = subject;
  for (size_t i = 0; i < convex.size() && out.size() >= 3; ++i)
    out = ClipHalf(out, convex[i], convex[(i + 1) % convex.size()], sign);
  if (out.size() < 3) out.clear();
  return out;
}

bool IsConvex(const std::vector<Point>& poly) {
  if (poly.size() < 3) return false;
  int turn = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Point& a = poly[i];
    const Point& b = poly[(i + 1) % poly.size()];
    const Point& c = poly[(i + 2) % poly.size()];
    const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    // Points in a line give a cross near 0 and tell nothing of the turn. When all of them do, turn
    // stays 0 and the polygon does not count as convex.
    if (std::fabs(cross) < 1e-9) continue;
    const int sign = cross > 0 ? 1 : -1;
    if (turn == 0) turn = sign;
    if (sign != turn) return false;
  }
  return turn != 0;
}

std::vector<Point> RectPoly(const Box& b) {
  return {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
}

bool Inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

std::vector<double> Numbers(QOH o) {
  std::vector<double> v;
  const int n = ArraySize(o);
  // An item that is no number becomes 0 instead of being left out, so the later ones keep their
  // places: [1 /X 3] gives 1, 0, 3.
  for (int i = 0; i < n; ++i) v.push_back(Num(o.getArrayItem(i)));
  return v;
}

bool StreamBytes(QOH stream, std::string* out, std::string* why) {
  if (!stream.isStream()) return false;
  try {
    // This level also decodes lossy filters such as DCT. qpdf throws for data it cannot decode,
    // and the catch below turns that into false.
    auto buffer = stream.getStreamData(qpdf_dl_all);
    if (!buffer || buffer->getSize() > kMaxStreamBytes) {
      if (why) *why = "a stream is too long";
      return false;
    }
    out->assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    return true;
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return false;
  }
}

Color FromComponents(const std::vector<double>& c) {
  if (c.size() >= 4) {
    const double k = c[3];
    // The black share darkens each channel: {0, 0.5, 1, 0.2} gives 0.8, 0.4 and 0, that is 204,
    // 102 and 0.
    return {Byte((1 - c[0]) * (1 - k)), Byte((1 - c[1]) * (1 - k)), Byte((1 - c[2]) * (1 - k))};
  }
  if (c.size() >= 3) return {Byte(c[0]), Byte(c[1]), Byte(c[2])};
  if (!c.empty()) return {Byte(c[0]), Byte(c[0]), Byte(c[0])};
  return {};
}

// Number of components of a colour space; 0 when unknown.
int Components(QOH space, QOH resources, int depth) {
  // A named space may lead to another name, even to itself; the depth ends such a chain.
  if (depth > 4) return 0;
  if (space.isName()) {
    const std::string n = space.getName();
    if (n == "/DeviceGray" || n == "/G" || n == "/CalGray") return 1;
    if (n == "/DeviceRGB" || n == "/RGB" || n == "/CalRGB") return 3;
    if (n == "/DeviceCMYK" || n == "/CMYK") return 4;
    QOH named = Key(Key(resources, "/ColorSpace"), n.c_str());
    if (!named.isNull()) return Components(named, resources, depth + 1);
    return 0;
  }
  if (space.isArray() && ArraySize(space) >= 1) {
    const std::string kind = NameOf(space.getArrayItem(0));
    if (kind == "/ICCBased" && ArraySize(space) >= 2) {
      const int n = Int(Key(space.getArrayItem(1), "/N"));
      return (n == 1 || n == 3 || n == 4) ? n : 0;
    }
    if (kind == "/CalRGB" || kind == "/Lab") return 3;
    if (kind == "/CalGray") return 1;
    if (kind == "/Indexed" || kind == "/I" || kind == "/Separation") return 1;
    if (kind == "/DeviceN" && ArraySize(space) >= 2) return ArraySize(space.getArrayItem(1));
  }
  return 0;
}

Color Over(Color c, double alpha, Color below) {
  if (alpha >= 1) return c;
  const double a = std::clamp(alpha, 0.0, 1.0);
  // Black at 0.25 over white gives 255 * 0.75 = 191.25, so 191 in each channel.
  auto mix = [a](uint8_t v, uint8_t under) { return uint8_t(std::lround(v * a + under * (1 - a))); };
  return {mix(c.r, below.r), mix(c.g, below.g), mix(c.b, below.b)};
}

Color OverWhite(Color c, double alpha) { return Over(c, alpha, Color{255, 255, 255}); }

void Box::Add(const Point& p) {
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
  // Two opposite corners are enough to stretch the bounds over the whole box.
  Add(Point{b.left, b.top});
  Add(Point{b.right, b.bottom});
}

Box Box::Intersect(const Box& b) const {
  if (empty() || b.empty()) return Box{};
  Box r{std::max(left, b.left), std::max(top, b.top), std::min(right, b.right), std::min(bottom, b.bottom)};
  return r.empty() ? Box{} : r;
}

}  // namespace lw::pdf
