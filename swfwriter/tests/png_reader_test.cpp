// The PNG reader on files made here: every colour type, depth and filter,
// transparency, and malformed files that must be refused cleanly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/png_reader.h"
#include "swfwriter/tests/swf_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic sample bytes.
struct Lcg {
  // Set by the caller as the seed. Unsigned arithmetic wraps at 32 bits, so a seed gives the same
  // bytes on every platform.
  uint32_t state;
  // Returns bits 16 to 23, since the low bits of such a generator repeat after short periods. Seed
  // 1 becomes 1103527590, whose returned byte is 198.
  uint8_t next() {
    state = state * 1103515245u + 12345u;
    return uint8_t(state >> 16);
  }
};

// PNG integers are stored high byte first, so 13 becomes 0, 0, 0, 13.
void Put32(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// Appends length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data, so start is taken after the length has been written. Exactly four characters of type
// are used.
void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  Put32(out, uint32_t(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
  Put32(out, uint32_t(crc));
}

// Gives the 13 data bytes of the header without checking them, so the tests for refused files can
// ask for impossible depths, modes or sizes.
Bytes Ihdr(uint32_t w, uint32_t h, int depth, int mode, int compression = 0, int filter = 0,
           int interlace = 0) {
  Bytes d;
  Put32(d, w);
  Put32(d, h);
  d.push_back(uint8_t(depth));
  d.push_back(uint8_t(mode));
  d.push_back(uint8_t(compression));
  d.push_back(uint8_t(filter));
  d.push_back(uint8_t(interlace));
  return d;
}

// The test's own predictor, kept apart from the reader's pngread_paeth so that the two check each
// other. It works in int because a + b - c can leave the byte range. The order of the comparisons
// settles ties: a before b, b before c.
uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  if (pb <= pc) return uint8_t(b);
  return uint8_t(c);
}

// Filters raw rows (rowBytes each) with the given filter per row; step is
// the distance to the byte of the pixel on the left.
Bytes FilterRows(const Bytes& raw, size_t rowBytes, int step, const std::vector<int>& filters) {
  Bytes out;
  size_t rows = raw.size() / rowBytes;
  for (size_t y = 0; y < rows; y++) {
    // A filter list shorter than the picture is repeated, so {1, 4} alternates between the two.
    int f = filters[y % filters.size()];
    out.push_back(uint8_t(f));
    const uint8_t* row = &raw[y * rowBytes];
    // The first row has no row above and the first pixel none to its left; both count as zero.
    // Predictions use the raw rows, not the filtered output, because a decoder has rebuilt those
    // neighbours by the time it needs them.
    const uint8_t* up = y ? row - rowBytes : nullptr;
    for (size_t x = 0; x < rowBytes; x++) {
      int a = x >= size_t(step) ? row[x - step] : 0;
      int b = up ? up[x] : 0;
      int c = (up && x >= size_t(step)) ? up[x - step] : 0;
      int pred = 0;
      switch (f) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        // The sum is taken in int, up to 510, so it does not wrap before it is halved.
        case 3: pred = (a + b) >> 1; break;
        case 4: pred = Paeth(a, b, c); break;
        default: break;
      }
      // The difference is kept modulo 256: a sample of 5 predicted as 10 is stored as 251, and
      // adding 10 brings back 5.
      out.push_back(uint8_t(row[x] - pred));
    }
  }
  return out;
}

Bytes Deflate(const Bytes& data) {
  // Starts as the worst-case size, which compress needs as the room available, and comes back as
  // the real size. The buffer is then cut to it.
  uLongf len = compressBound(uLong(data.size()));
  Bytes out(len);
  EXPECT_EQ(compress(out.data(), &len, data.data(), uLong(data.size())), Z_OK);
  out.resize(len);
  return out;
}

// Describes the picture to build. The defaults are a 7 by 5 picture of 8-bit RGB with unfiltered
// rows; an empty plte or trns means that the chunk is left out.
struct PngSpec {
  int width = 7, height = 5, depth = 8, mode = 2;
  std::vector<int> filters = {0};
  Bytes plte, trns;
};

// A PNG file of the given spec with rows of packed samples `raw`.
Bytes BuildPng(const PngSpec& s, const Bytes& raw) {
  // Indexed by PNG colour type; types 1 and 5 do not exist and hold 0.
  static const int channels[] = {1, 0, 3, 1, 2, 0, 4};
  // Rows are padded to whole bytes: 13 pixels of 2 bits are 26 bits and take 4 bytes.
  size_t rowBytes = (size_t(s.width) * channels[s.mode] * s.depth + 7) / 8;
  // Below 8 bits a pixel the division gives 0, and PNG filters then use the byte before, hence the
  // minimum of 1. For 8-bit RGBA it is 4.
  int step = std::max(1, channels[s.mode] * s.depth / 8);
  Bytes png = {137, 'P', 'N', 'G', 13, 10, 26, 10};
  PutChunk(png, "IHDR", Ihdr(s.width, s.height, s.depth, s.mode));
  // An optional chunk the reader has no use for, which it must step over.
  PutChunk(png, "tEXt", Bytes{'C', 0, 'x'});
  // The palette goes before its transparency and both before the image data, the order PNG
  // requires.
  if (!s.plte.empty()) PutChunk(png, "PLTE", s.plte);
  if (!s.trns.empty()) PutChunk(png, "tRNS", s.trns);
  Bytes z = Deflate(FilterRows(raw, rowBytes, step, s.filters));
  // Two IDAT chunks, to show they are joined.
  size_t half = z.size() / 2;
  PutChunk(png, "IDAT", Bytes(z.begin(), z.begin() + half));
  PutChunk(png, "IDAT", Bytes(z.begin() + half, z.end()));
  PutChunk(png, "IEND", {});
  return png;
}

std::string WriteFile(const std::string& name, const Bytes& bytes) {
  auto path = lwtest::TestOutputDir("png_reader_test") / name;
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before a
  // caller opens the file.
  std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), bytes.size());
  return path.string();
}

struct Decoded {
  int ok = 0, width = 0, height = 0;
  Bytes pixels;
};

// Copies the reader's buffer, four bytes per pixel, into a vector and releases it with mem_free,
// so tests need not clean up. On failure pixels stays empty, and width and height should not be
// relied on.
Decoded Load(const std::string& path) {
  Decoded d;
  unsigned char* px = nullptr;
  d.ok = pngread_load(path.c_str(), &d.width, &d.height, &px);
  if (d.ok) {
    d.pixels.assign(px, px + size_t(d.width) * d.height * 4);
    mem_free(px);
  }
  return d;
}

// The sample at pixel x of a packed row, most significant bits first.
unsigned Sample(const uint8_t* row, int x, int depth) {
  if (depth == 8) return row[x];
  int perByte = 8 / depth;
  // For the byte 00011000 at depth 2, pixel 1 shifts by 8 - 2 * 2 = 4 and masks with 3, giving 1;
  // pixel 2 shifts by 2 and gives 2.
  return (row[x / perByte] >> (8 - depth * (x % perByte + 1))) & ((1u << depth) - 1);
}

// What the reader must give for raw samples of a spec, written from the
// PNG format's rules: {alpha, red, green, blue} per pixel.
Bytes Expected(const PngSpec& s, const Bytes& raw) {
  static const int channels[] = {1, 0, 3, 1, 2, 0, 4};
  size_t rowBytes = (size_t(s.width) * channels[s.mode] * s.depth + 7) / 8;
  Bytes out;
  for (int y = 0; y < s.height; y++) {
    const uint8_t* row = &raw[y * rowBytes];
    for (int x = 0; x < s.width; x++) {
      uint8_t a = 255, r = 0, g = 0, b = 0;
      switch (s.mode) {
        case 0: {
          unsigned v = Sample(row, x, s.depth);
          // Stretches a level to 0..255. The division is exact at every depth used: level 7 of 4
          // bits gives 7 * 255 / 15 = 119.
          r = g = b = uint8_t(v * 255 / ((1u << s.depth) - 1));
          // tRNS stores 16-bit values high byte first, so the low byte at index 1 is compared.
          // Only alpha is cleared here; the grey stays, unlike the RGB case, where the whole pixel
          // becomes zero.
          if (s.trns.size() >= 2 && s.trns[1] == v) a = 0;
          break;
        }
        case 2:
          r = row[x * 3], g = row[x * 3 + 1], b = row[x * 3 + 2];
          if (s.trns.size() >= 6 && r == s.trns[1] && g == s.trns[3] && b == s.trns[5])
            a = r = g = b = 0;
          break;
        case 3: {
          unsigned i = Sample(row, x, s.depth);
          if (i * 3 + 2 < s.plte.size()) r = s.plte[i * 3], g = s.plte[i * 3 + 1], b = s.plte[i * 3 + 2];
          // An index past the palette keeps alpha 255 even if tRNS has an entry for it.
          if (i < s.trns.size() && i * 3 + 2 < s.plte.size()) a = s.trns[i];
          break;
        }
        case 4: r = g = b = row[x * 2], a = row[x * 2 + 1]; break;
        case 6: r = row[x * 4], g = row[x * 4 + 1], b = row[x * 4 + 2], a = row[x * 4 + 3]; break;
      }
      out.insert(out.end(), {a, r, g, b});
    }
  }
  return out;
}

// Fills whole rows, so the unused bits at the end of a row are random too. Expected never looks at
// them, and the reader must ignore them as well.
Bytes RandomRows(const PngSpec& s, uint32_t seed) {
  static const int channels[] = {1, 0, 3, 1, 2, 0, 4};
  size_t rowBytes = (size_t(s.width) * channels[s.mode] * s.depth + 7) / 8;
  Lcg rng{seed};
  Bytes raw(rowBytes * s.height);
  for (auto& v : raw) v = rng.next();
  return raw;
}

TEST(PngReader, DecodesEveryColourTypeDepthAndFilter) {
  struct Kind {
    int mode, depth;
  };
  const Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {2, 8}, {3, 1},
                        {3, 2}, {3, 4}, {3, 8}, {4, 8}, {6, 8}};
  // Each filter alone, then a mix with one filter per row of the six-row picture, the fifth being
  // unfiltered and the sixth starting over.
  const std::vector<std::vector<int>> filterSets = {{0}, {1}, {2}, {3}, {4}, {1, 4, 3, 2, 0}};
  uint32_t seed = 1;
  for (const Kind& k : kinds) {
    for (const auto& filters : filterSets) {
      PngSpec s;
      s.mode = k.mode;
      s.depth = k.depth;
      s.filters = filters;
      s.width = 13;  // odd widths leave partly used bytes at depths below 8
      s.height = 6;
      if (k.mode == 3) {
        Lcg rng{seed * 7};
        // Three bytes for each of the 2^depth entries, 12 at depth 2, so every random index has a
        // colour here. Short palettes are tested separately.
        s.plte.resize(3 << k.depth);
        for (auto& v : s.plte) v = rng.next();
      }
      Bytes raw = RandomRows(s, seed++);
      // The set's size is part of the name because two sets begin with filter 1: they end in _f11
      // and _f15.
      std::string name = "valid_m" + std::to_string(k.mode) + "_d" + std::to_string(k.depth) +
                         "_f" + std::to_string(filters[0]) + std::to_string(filters.size()) +
                         ".png";
      Decoded d = Load(WriteFile(name, BuildPng(s, raw)));
      ASSERT_EQ(d.ok, 1) << name;
      EXPECT_EQ(d.width, s.width);
      EXPECT_EQ(d.height, s.height);
      EXPECT_EQ(d.pixels, Expected(s, raw)) << name;
    }
  }
}

TEST(PngReader, TransparencyChunks) {
  // RGB with a transparent colour: matching pixels become all zero bytes.
  {
    PngSpec s;
    s.mode = 2, s.width = 3, s.height = 2;
    s.trns = {0, 10, 0, 20, 0, 30};
    // The second pixel differs from the transparent colour by one in blue and must stay opaque, so
    // all three channels have to match.
    Bytes raw = {10, 20, 30, 10, 20, 31, 1, 2, 3, 10, 20, 30, 9, 9, 9, 255, 255, 255};
    Decoded d = Load(WriteFile("trns_rgb.png", BuildPng(s, raw)));
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.pixels, Expected(s, raw));
    EXPECT_EQ(Bytes(d.pixels.begin(), d.pixels.begin() + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(d.pixels.begin() + 4, d.pixels.begin() + 8), (Bytes{255, 10, 20, 31}));
  }
  // Palette whose tRNS is shorter than the palette: the rest stays opaque;
  // a tRNS longer than the palette is cut to it; an index past the palette
  // is opaque black.
  {
    PngSpec s;
    s.mode = 3, s.depth = 8, s.width = 5, s.height = 1;
    s.plte = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    s.trns = {0, 128, 77, 66, 55};
    Bytes raw = {0, 1, 2, 3, 200};
    Decoded d = Load(WriteFile("trns_palette.png", BuildPng(s, raw)));
    ASSERT_EQ(d.ok, 1);
    // Spelled out instead of calling Expected, so a wrong rule in that function cannot confirm
    // itself. The entries 66 and 55 have no palette colour and do not show up.
    EXPECT_EQ(d.pixels, (Bytes{0, 1, 2, 3, 128, 4, 5, 6, 77, 7, 8, 9, 255, 0, 0, 0, 255, 0, 0, 0}));
  }
  {
    PngSpec s;
    s.mode = 3, s.depth = 2, s.width = 3, s.height = 1;
    s.plte = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    s.trns = {9};
    Bytes raw = {0b00011000};  // indices 0, 1, 2
    Decoded d = Load(WriteFile("trns_palette_short.png", BuildPng(s, raw)));
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.pixels, (Bytes{9, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9}));
  }
  // 4-bit grey: level 15 is 255, level 1 is 17; a transparent grey level.
  {
    PngSpec s;
    s.mode = 0, s.depth = 4, s.width = 3, s.height = 1;
    s.trns = {0, 7};
    // Three 4-bit samples, 15, 1 and 7, fill one and a half bytes; the last four bits are padding.
    Bytes raw = {0xF1, 0x70};
    Decoded d = Load(WriteFile("grey4.png", BuildPng(s, raw)));
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.pixels, (Bytes{255, 255, 255, 255, 255, 17, 17, 17, 0, 119, 119, 119}));
  }
}

TEST(PngReader, GfxImageTakesThePixels) {
  PngSpec s;
  s.mode = 6, s.width = 4, s.height = 3, s.filters = {1, 4};
  Bytes raw = RandomRows(s, 99);
  std::string path = WriteFile("gfximage.png", BuildPng(s, raw));
  gfximage* img = gfximage_loadpng(path.c_str());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 4);
  EXPECT_EQ(img->height, 3);
  Bytes expected = Expected(s, raw);
  // The image holds its pixels in the same alpha, red, green, blue byte order as the reader, so
  // the memory can be compared directly.
  EXPECT_EQ(0, memcmp(img->data, expected.data(), expected.size()));
  gfximage_free(img);
}

// A valid 2x2 RGB file, split so single parts can be broken.
struct Parts {
  Bytes ihdr = Ihdr(2, 2, 8, 2);
  // Two rows of a filter byte and six samples, 14 bytes in all. Index 7 is the filter byte of the
  // second row, which a case below changes.
  Bytes rows = {0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12};
  Bytes extraBefore, extraAfter;
  bool idat = true, iend = true;
  Bytes idatData;  // replaces the deflated rows when not empty
};

Bytes Assemble(const Parts& p) {
  Bytes png = {137, 'P', 'N', 'G', 13, 10, 26, 10};
  PutChunk(png, "IHDR", p.ihdr);
  png.insert(png.end(), p.extraBefore.begin(), p.extraBefore.end());
  // Given idatData goes in as it is, without deflating, which allows a stream that is not valid
  // zlib data.
  if (p.idat) PutChunk(png, "IDAT", p.idatData.empty() ? Deflate(p.rows) : p.idatData);
  png.insert(png.end(), p.extraAfter.begin(), p.extraAfter.end());
  if (p.iend) PutChunk(png, "IEND", {});
  return png;
}

// Each case breaks one part of a file that otherwise loads. The untouched reference is loaded too;
// without it, a fault in Assemble could make every refusal look right.
TEST(PngReader, RefusesMalformedFiles) {
  struct Case {
    const char* name;
    Bytes file;
    const char* message;  // expected diagnostic, or null
  };
  std::vector<Case> cases;
  // Applies a change to fresh Parts and assembles them, so no case inherits damage from another.
  auto with = [](auto change) {
    Parts p;
    change(p);
    return Assemble(p);
  };
  {
    Parts p;
    cases.push_back({"reference", Assemble(p), nullptr});  // checked to load below
  }
  cases.push_back({"signature", [] { Bytes b = Assemble(Parts()); b[1] = 'X'; return b; }(), nullptr});
  cases.push_back({"empty", Bytes{}, nullptr});
  // Drops the last header byte, the interlace method; the chunk's length and CRC still fit the
  // shorter data.
  cases.push_back({"ihdr short", with([](Parts& p) { p.ihdr.resize(12); }), nullptr});
  cases.push_back({"no ihdr", [] {
                     Bytes b = {137, 'P', 'N', 'G', 13, 10, 26, 10};
                     PutChunk(b, "IEND", {});
                     return b;
                   }(), nullptr});
  cases.push_back({"mode 5", with([](Parts& p) { p.ihdr = Ihdr(2, 2, 8, 5); }),
                   "Image mode 5 not supported!\n"});
  cases.push_back({"16-bit rgb", with([](Parts& p) { p.ihdr = Ihdr(2, 2, 16, 2); }),
                   "Bpp 16 in mode 2 not supported!\n"});
  cases.push_back({"16-bit rgba", with([](Parts& p) { p.ihdr = Ihdr(2, 2, 16, 6); }),
                   "Bpp 16 in mode 6 not supported!\n"});
  cases.push_back({"16-bit grey", with([](Parts& p) { p.ihdr = Ihdr(2, 2, 16, 0); }),
                   "Bpp 16 in mode 0 not supported!\n"});
  cases.push_back({"3-bit grey", with([](Parts& p) { p.ihdr = Ihdr(2, 2, 3, 0); }),
                   "Bpp 3 in mode 0 not supported!\n"});
  cases.push_back({"16-bit palette", with([](Parts& p) { p.ihdr = Ihdr(2, 2, 16, 3); }),
                   "Bpp 16 in mode 3 not supported!\n"});
  cases.push_back({"16-bit grey alpha", with([](Parts& p) { p.ihdr = Ihdr(2, 2, 16, 4); }),
                   "ERROR: mode=4 bpp:16\n"});
  cases.push_back({"compression 1", with([](Parts& p) { p.ihdr = Ihdr(2, 2, 8, 2, 1); }),
                   "Compression mode 1 not supported!\n"});
  cases.push_back({"filter method 1", with([](Parts& p) { p.ihdr = Ihdr(2, 2, 8, 2, 0, 1); }),
                   "Filter mode 1 not supported!\n"});
  cases.push_back({"interlaced", with([](Parts& p) { p.ihdr = Ihdr(2, 2, 8, 2, 0, 0, 1); }),
                   "Interlace mode 1 not supported!\n"});
  cases.push_back({"zero width", with([](Parts& p) { p.ihdr = Ihdr(0, 2, 8, 2); }), nullptr});
  cases.push_back({"zero height", with([](Parts& p) { p.ihdr = Ihdr(2, 0, 8, 2); }), nullptr});
  // Sizes whose products overflow 32 bits, and one just over the cap.
  cases.push_back({"huge", with([](Parts& p) { p.ihdr = Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 8, 6); }), nullptr});
  // A row needs 0x40000001 * 4 bytes, which wraps to 4 in 32 bits and would lead to a far too
  // small buffer.
  cases.push_back({"wrapping rows", with([](Parts& p) { p.ihdr = Ihdr(0x40000001, 4, 8, 6); }), nullptr});
  cases.push_back({"over the cap", with([](Parts& p) {
                     // Half the cap plus one, times two rows, is just above the cap.
                     p.ihdr = Ihdr(uint32_t(PNGREAD_MAX_PIXELS / 2 + 1), 2, 8, 0);
                   }), nullptr});
  cases.push_back({"no idat", with([](Parts& p) { p.idat = false; }), "Couldn't uncompress"});
  cases.push_back({"garbage idat", with([](Parts& p) { p.idatData = {1, 2, 3, 4, 5}; }),
                   "Couldn't uncompress"});
  // 10 of the 14 bytes the header calls for; the next case has 20000. The stream itself is valid
  // in both, so it is the unpacked size that must be checked.
  cases.push_back({"rows too short", with([](Parts& p) { p.rows.resize(10); }), "Couldn't uncompress"});
  cases.push_back({"rows too long", with([](Parts& p) { p.rows.resize(20000, 0); }),
                   "Couldn't uncompress"});
  cases.push_back({"unknown filter", with([](Parts& p) { p.rows[7] = 5; }), nullptr});
  cases.push_back({"palette without PLTE", with([](Parts& p) {
                     p.ihdr = Ihdr(2, 2, 8, 3);
                     // One byte per pixel now, so a row is a filter byte and two indices.
                     p.rows = {0, 0, 0, 0, 0, 0};
                   }), nullptr});
  cases.push_back({"chunk longer than the file", [] {
                     Bytes b = Assemble(Parts());
                     // IDAT's length (right after IHDR) made huge.
                     size_t at = 8 + 12 + 13;
                     // 8 bytes of signature, 12 of chunk framing and 13 of header data put the
                     // IDAT length at 33. Changing its high byte makes the length over two
                     // thousand million.
                     b[at] = 0x7F;
                     return b;
                   }(), "Couldn't uncompress"});
  cases.push_back({"truncated", [] {
                     Bytes b = Assemble(Parts());
                     // The closing IEND chunk takes 12 bytes; the other 8 are the CRC of IDAT and
                     // the last 4 bytes of its data, so the zlib stream is left incomplete.
                     b.resize(b.size() - 20);
                     return b;
                   }(), "Couldn't uncompress"});
  cases.push_back({"truncated in ihdr", [] {
                     Bytes b = Assemble(Parts());
                     // Leaves the signature, the chunk's length and type, and 4 of the 13 header
                     // bytes.
                     b.resize(20);
                     return b;
                   }(), nullptr});

  for (const Case& c : cases) {
    // Made anew for each case, so a message cannot be credited to a later one.
    swf_test::DiagRecorder diag;
    std::string name = std::string("bad_") + c.name + ".png";
    for (char& ch : name)
      if (ch == ' ') ch = '_';
    std::string path = WriteFile(name, c.file);
    Decoded d = Load(path);
    if (std::string(c.name) == "reference") {
      EXPECT_EQ(d.ok, 1);
      EXPECT_EQ(d.pixels, (Bytes{255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12}));
      continue;
    }
    EXPECT_EQ(d.ok, 0) << c.name;
    // A null message means that the text is not checked, not that the reader must be silent.
    if (c.message) {
      EXPECT_TRUE((diag.text().find(c.message) != std::string::npos)) << c.name << ": " << diag.text();
    }
  }
}

// Damaged copies of valid files (the CRC is not checked, so damage reaches
// the header, the lengths and the image data): each is refused or decoded
// to a picture of the declared size, never read out of bounds.
TEST(PngReader, SurvivesDamagedFiles) {
  std::vector<Bytes> originals;
  {
    PngSpec s;
    // Packed indices with a palette and tRNS here, and plain RGBA below, so damage can reach both
    // the table lookups and the direct copy.
    s.mode = 3, s.depth = 2, s.width = 9, s.height = 4, s.filters = {4, 1, 3, 2};
    s.plte = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    s.trns = {9, 8};
    originals.push_back(BuildPng(s, RandomRows(s, 31)));
  }
  {
    PngSpec s;
    s.mode = 6, s.width = 6, s.height = 5, s.filters = {1, 4, 2, 3, 0};
    originals.push_back(BuildPng(s, RandomRows(s, 32)));
  }
  Lcg rng{77};
  swf_test::DiagRecorder quiet;
  int decoded = 0;
  for (const Bytes& original : originals) {
    for (int round = 0; round < 400; round++) {
      Bytes b = original;
      int edits = 1 + rng.next() % 3;
      for (int e = 0; e < edits; e++) {
        size_t at = (size_t(rng.next()) << 8 | rng.next()) % b.size();
        b[at] = rng.next();
      }
      // About one file in eight also loses 1 to 16 bytes from its end.
      if (rng.next() % 8 == 0) b.resize(b.size() - 1 - rng.next() % 16);
      Decoded d = Load(WriteFile("damaged.png", b));
      if (d.ok) {
        decoded++;
        ASSERT_GT(d.width, 0);
        ASSERT_GT(d.height, 0);
        // Load copies width * height * 4 bytes out of the reader's buffer, so a declared size
        // larger than the buffer would already be read past its end there, which a memory checker
        // can catch.
        ASSERT_EQ(d.pixels.size(), size_t(d.width) * d.height * 4);
      }
    }
  }
  // Ensures that the size checks above ran at least once and that not every file was refused.
  EXPECT_GT(decoded, 0);  // damage to pixel data alone still decodes
}

TEST(PngReader, MissingFileAndUnfilterContract) {
  {
    swf_test::DiagRecorder diag;
    int w, h;
    unsigned char* px = nullptr;
    EXPECT_EQ(pngread_load("/nonexistent/x.png", &w, &h, &px), 0);
    // A failed load leaves the pointer null, so the caller has nothing to free.
    EXPECT_EQ(px, nullptr);
    EXPECT_TRUE((diag.text().find("Couldn't open /nonexistent/x.png\n") != std::string::npos));
  }
  // An unknown filter leaves the target untouched.
  unsigned char src[4] = {1, 2, 3, 4}, prev[4] = {0}, target[4] = {9, 9, 9, 9};
  // The -1 is how a caller learns of a bad filter byte, and the target must not have been partly
  // written by then.
  EXPECT_EQ(pngread_unfilter_1(5, src, prev, target, 4), -1);
  EXPECT_EQ(target[0], 9);
  // Paeth: nearest of a, b, c to a + b - c; a tie of b and c goes to b.
  EXPECT_EQ(pngread_paeth(10, 10, 10), 10);
  EXPECT_EQ(pngread_paeth(1, 5, 1), 5);  // p = 5: b exact
  EXPECT_EQ(pngread_paeth(5, 11, 7), 11);    // pb = pc = 2: b wins
  EXPECT_EQ(pngread_paeth(5, 9, 8), 5);  // p = 6: pa 1, pb 3, pc 2
  EXPECT_EQ(pngread_paeth(2, 9, 6), 6);  // p = 5: pa 3, pb 4, pc 1
}

}  // namespace
