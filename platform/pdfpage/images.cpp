// Pictures of the page: image XObjects and inline masks decoded to 32-bit
// pixels (every colour kind and depth the office writes, indexed tables,
// soft masks and constant alpha), placed by the transform and cut to the
// clip.
#include "platform/pdfpage/interpreter.h"

namespace lw::pdf {

// Decodes a picture into 0xAARRGGBB rows from its first row; false when
// it is of a kind not read here.
bool Interpreter::DecodeImage(QOH image, int* width, int* height, std::vector<uint32_t>* pixels, bool* alpha) {
  const int w = Int(Key(image, "/Width")), h = Int(Key(image, "/Height"));
  // The sides are bounded before they are multiplied, and the product is taken in size_t.
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
  const size_t count = size_t(w) * size_t(h);
  // `pixels_` holds what earlier pictures kept, so this refuses a picture before its data is
  // decoded or its pixels are allocated.
  if (pixels_ + count > limits_.max_pixels) return false;
  std::string data, why;
  if (!StreamBytes(image, &data, &why)) {
    if (!why.empty()) Warn("a picture is skipped: " + why);
    return false;
  }
  const bool mask = Key(image, "/ImageMask").isBool() && Key(image, "/ImageMask").getBoolValue();
  // A mask is read at one bit per pixel whatever depth its dictionary gives; other pictures
  // default to 8.
  int bpc = mask ? 1 : Int(Key(image, "/BitsPerComponent"), 8);
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) return false;
  QOH space = Key(image, "/ColorSpace");
  // A named space is looked up in the resources first; a name not defined there is passed on as it
  // stands.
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
    // An indexed picture has one sample per pixel, the index; `base_n` is the number of components
    // each table entry holds.
    n = 1;
    if (base_n == 0) return false;
  }
  if (n != 1 && n != 3 && n != 4) return false;
  // Each row is padded to a whole byte: 5 pixels of 3 components at 4 bits are 60 bits, and (60 +
  // 7) / 8 gives 8 bytes.
  const size_t row_bytes = (size_t(w) * size_t(n) * size_t(bpc) + 7) / 8;
  // `sample` does no bounds check of its own, so data too short for all the rows must be refused
  // here.
  if (data.size() < row_bytes * size_t(h)) return false;
  const std::vector<double> decode = Numbers(Key(image, "/Decode"));
  // Only the order of the first pair counts: [1 0] inverts, [0 1] does not.
  const bool inverted = decode.size() >= 2 && decode[0] > decode[1];
  pixels->assign(count, 0);
  const int max = (1 << std::min(bpc, 8)) - 1;
  auto sample = [&](const uint8_t* row, size_t index) -> int {
    if (bpc == 8) return row[index];
    // 16-bit samples are stored high byte first, and only that byte is used, which is why `max`
    // stops at 8 bits and the tables below at 256 entries.
    if (bpc == 16) return row[index * 2];
    const size_t bit = index * size_t(bpc);
    // Samples are packed from the high bit down. At 2 bits, index 5 starts at bit 10: byte 1,
    // shifted right by 8 - 2 - 2 = 4, then masked with 3.
    return (row[bit / 8] >> (8 - bpc - int(bit % 8))) & max;
  };
  // The colour of every sample value, worked out once per picture rather
  // than once per pixel: an index's colour from the lookup table, and a
  // component's level where each colour byte depends on one component.
  const int values = bpc == 16 ? 256 : max + 1;
  std::vector<Color> by_index;
  if (indexed) {
    // One entry for every value a sample can take, so no index in the data can reach past the end.
    // Components missing from a short lookup table count as 0.
    by_index.resize(size_t(values));
    std::vector<double> comps(static_cast<size_t>(base_n));
    for (int v = 0; v < values; ++v) {
      const size_t at = size_t(v) * size_t(base_n);
      for (int k = 0; k < base_n; ++k)
        comps[size_t(k)] = at + size_t(k) < lookup.size() ? uint8_t(lookup[at + size_t(k)]) / 255.0 : 0.0;
      by_index[size_t(v)] = FromComponents(comps);
    }
  }
  auto component = [&](int sampled) {
    // Scales a sample to 0..1: at 4 bits a 5 becomes 5 / 15, or a third, and two thirds when
    // inverted.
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
        // With four components each colour byte may depend on several of them, so the `level`
        // table does not serve and the colour is worked out per pixel.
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
    // A soft mask that is not 8-bit, is too large or is too short is ignored, and the picture
    // stays opaque instead of failing.
    if (mw > 0 && mh > 0 && mw <= kMaxImageSide && mh <= kMaxImageSide && mbpc == 8 && StreamBytes(smask, &mdata) &&
        mdata.size() >= size_t(mw) * size_t(mh)) {
      // A mask may give its values the other way round (Decode [1 0]).
      const std::vector<double> mdecode = Numbers(Key(smask, "/Decode"));
      const bool minverted = mdecode.size() >= 2 && mdecode[0] > mdecode[1];
      for (int y = 0; y < h; ++y) {
        // Takes the nearest earlier mask row: with h = 4 and mh = 2, rows 0 and 1 read mask row 0,
        // rows 2 and 3 read row 1. As y < h, the result stays below mh.
        const size_t my = size_t(int64_t(y) * mh / h);
        for (int x = 0; x < w; ++x) {
          const size_t mx = size_t(int64_t(x) * mw / w);
          const uint32_t value = uint8_t(mdata[my * size_t(mw) + mx]);
          const uint32_t a = minverted ? 255 - value : value;
          uint32_t& p = (*pixels)[size_t(y) * size_t(w) + size_t(x)];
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

// Turns the decoded picture to run left to right and down the page, applies the constant alpha,
// cuts it to the clip and adds it as one mark. The flip must come before the cut, which counts
// columns and rows from the top left of `dest`.
void Interpreter::DrawImage(QOH image) {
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
  // The box's sides are divisors below, so a picture of almost no width or height is dropped.
  if (dest.empty() || dest.right - dest.left < 1e-3 || dest.bottom - dest.top < 1e-3) return;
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
    // Alpha is scaled in 256ths: an opacity of 0.5 gives k = 128, and 255 becomes 255 * 128 >> 8 =
    // 127.
    const uint32_t k = uint32_t(std::lround(state_.fill_alpha * 256));
    for (uint32_t& p : pixels) p = (p & 0x00FFFFFFu) | (((p >> 24) * k) >> 8) << 24;
    alpha = true;
  }
  if (state_.fill_alpha <= 0) return;
  // Cut to the clip rectangle: the columns and rows it keeps.
  const Box keep = dest.Intersect(state_.clip);
  if (keep.empty()) return;
  const double sx = w / (dest.right - dest.left), sy = h / (dest.bottom - dest.top);
  // Rounds outwards so that partly covered pixels are kept: at 2 pixels per unit, a clip from
  // 10.25 to 30.25 units into the picture keeps columns 20 up to, not including, 61. The 1e-6
  // stops rounding noise from adding a column, and the lower bound x0 + 1 keeps at least one.
  const int x0 = std::clamp(ToInt(std::floor((keep.left - dest.left) * sx + 1e-6)), 0, w - 1);
  const int y0 = std::clamp(ToInt(std::floor((keep.top - dest.top) * sy + 1e-6)), 0, h - 1);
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
    // The box is worked out from the whole pixels kept, not from the clip, so the picture keeps
    // its scale and place; it may reach past the clip by part of a pixel.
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
  // Only the pixels left after the cut count towards the limit, and they are counted before the
  // mark is handed over.
  pixels_ += m.pixels.size();
  AddMark(std::move(m));
}


}  // namespace lw::pdf
