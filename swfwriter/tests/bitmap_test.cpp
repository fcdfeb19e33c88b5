// Bitmap tags: format choice, lossless and JPEG bodies decoded back, colour
// statistics, scaling and blur.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "swfwriter/tags/bitmap.h"
#include "swfwriter/tests/swf_test_util.h"
#include "testsupport/swf_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Image = std::vector<RGBA>;

struct Lcg {
  uint32_t state;
  uint8_t next() {
    state = state * 1103515245u + 12345u;
    return uint8_t(state >> 16);
  }
};

Bytes Body(const TAG* t) { return Bytes(t->data, t->data + t->len); }

Bytes InflateAll(const uint8_t* data, size_t size) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(lwtest::Inflate(data, size, &out, &error)) << error;
  return out;
}

// A smooth picture with many colours, opaque.
Image Photo(int w, int h) {
  Image img(size_t(w) * h);
  Lcg rng{7};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      img[size_t(y) * w + x] = RGBA{255, uint8_t(x * 255 / w), uint8_t(y * 255 / h),
                                    uint8_t((x + y) * 127 / (w + h) + (rng.next() & 3))};
  return img;
}

Image Noise(int w, int h, uint32_t seed, bool withAlpha) {
  Image img(size_t(w) * h);
  Lcg rng{seed};
  for (auto& p : img) p = RGBA{withAlpha ? rng.next() : uint8_t(255), rng.next(), rng.next(), rng.next()};
  return img;
}

Image Filled(int w, int h, RGBA c) { return Image(size_t(w) * h, c); }

bool Same(const RGBA& a, const RGBA& b) { return a.a == b.a && a.r == b.r && a.g == b.g && a.b == b.b; }

// ---- Decoding what the writer made

struct JpegImage {
  bool ok = false;
  int width = 0, height = 0;
  Bytes rgb;
};

struct JpegErr {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void JpegErrExit(j_common_ptr c) { longjmp(((JpegErr*)c->err)->jump, 1); }

// Length of the JPEG stream at `data`: SOI, marker segments, EOI; the
// entropy-coded data after SOS is skipped up to the next marker.
size_t StreamLength(const uint8_t* data, size_t size) {
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  size_t p = 2;
  while (p + 4 <= size) {
    if (data[p] != 0xFF) return 0;
    uint8_t m = data[p + 1];
    if (m == 0xD9) return p + 2;
    size_t len = size_t(data[p + 2]) << 8 | data[p + 3];
    p += 2 + len;
    if (m == 0xDA) {
      while (p + 1 < size && !(data[p] == 0xFF && data[p + 1] != 0 && !(data[p + 1] >= 0xD0 && data[p + 1] <= 0xD7)))
        p++;
    }
  }
  return (p + 2 <= size && data[p] == 0xFF && data[p + 1] == 0xD9) ? p + 2 : 0;
}

// The tables stream comes first, then the image stream without tables.
JpegImage DecodeJpeg(const uint8_t* data, size_t size) {
  JpegImage out;
  volatile size_t tablesLen = StreamLength(data, size);
  if (!tablesLen) return out;
  jpeg_decompress_struct d;
  JpegErr err;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    out.ok = false;
    return out;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, (unsigned long)tablesLen);
  if (jpeg_read_header(&d, FALSE) != JPEG_HEADER_TABLES_ONLY) {
    jpeg_destroy_decompress(&d);
    return out;
  }
  jpeg_mem_src(&d, data + tablesLen, (unsigned long)(size - tablesLen));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  out.width = int(d.output_width);
  out.height = int(d.output_height);
  out.rgb.resize(size_t(out.width) * out.height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.rgb.data() + size_t(d.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  out.ok = true;
  return out;
}

int MaxColourError(const JpegImage& j, const Image& img) {
  int worst = 0;
  for (size_t i = 0; i < img.size(); i++) {
    worst = std::max(worst, std::abs(int(j.rgb[i * 3]) - img[i].r));
    worst = std::max(worst, std::abs(int(j.rgb[i * 3 + 1]) - img[i].g));
    worst = std::max(worst, std::abs(int(j.rgb[i * 3 + 2]) - img[i].b));
  }
  return worst;
}

// Decoded lossless body: pixels {a, r, g, b}.
struct Lossless {
  int format = 0, width = 0, height = 0, ncolors = 0;
  Image pixels;
  std::vector<RGBA> palette;
};

Lossless DecodeLossless(const TAG* tag, bool hasId = true) {
  Lossless out;
  lwtest::BitReader r(tag->data, tag->len);
  if (hasId) r.u16();
  out.format = r.u8();
  out.width = r.u16();
  out.height = r.u16();
  if (out.format == 3) out.ncolors = r.u8() + 1;
  Bytes z = InflateAll(tag->data + r.pos(), tag->len - r.pos());
  const bool alpha = tag->id == ST_DEFINEBITSLOSSLESS2;
  size_t p = 0;
  if (out.format == 3) {
    int entry = alpha ? 4 : 3;
    for (int i = 0; i < out.ncolors; i++, p += entry)
      out.palette.push_back(RGBA{alpha ? z[p + 3] : uint8_t(255), z[p], z[p + 1], z[p + 2]});
    size_t rowBytes = (size_t(out.width) + 3) & ~size_t(3);
    EXPECT_EQ(z.size(), p + rowBytes * out.height);
    for (int y = 0; y < out.height; y++)
      for (int x = 0; x < out.width; x++) out.pixels.push_back(out.palette.at(z[p + y * rowBytes + x]));
  } else if (out.format == 5) {
    EXPECT_EQ(z.size(), size_t(out.width) * out.height * 4);
    for (size_t i = 0; i + 3 < z.size(); i += 4) out.pixels.push_back(RGBA{z[i], z[i + 1], z[i + 2], z[i + 3]});
  } else if (out.format == 4) {
    size_t rowBytes = (size_t(out.width) * 2 + 3) & ~size_t(3);
    EXPECT_EQ(z.size(), rowBytes * out.height);
    for (int y = 0; y < out.height; y++)
      for (int x = 0; x < out.width; x++) {
        unsigned v = unsigned(z[y * rowBytes + x * 2]) << 8 | z[y * rowBytes + x * 2 + 1];
        out.pixels.push_back(RGBA{255, uint8_t((v >> 10 & 31) << 3), uint8_t((v >> 5 & 31) << 3),
                                  uint8_t((v & 31) << 3)});
      }
  }
  return out;
}

Image Premultiplied(Image img) {
  for (auto& p : img) {
    p.r = uint8_t(p.r * p.a / 255);
    p.g = uint8_t(p.g * p.a / 255);
    p.b = uint8_t(p.b * p.a / 255);
  }
  return img;
}

// Every tag a test makes goes into one movie for the independent parser.
class MovieCollector {
 public:
  explicit MovieCollector(std::string name) : name_(std::move(name)) {
    swf_ = swf_test::NewMovie();
    last_ = swf_.firstTag = InsertTag(nullptr, ST_SETBACKGROUNDCOLOR);
    RGBA white{255, 255, 255, 255};
    SetRGB(last_, &white);
  }
  // Takes a copy of a tag with its character id replaced.
  void Add(const TAG* t) {
    last_ = InsertTagCopy(last_, t);
    last_->data[0] = uint8_t(nextId_);
    last_->data[1] = uint8_t(nextId_ >> 8);
    nextId_++;
  }
  ~MovieCollector() {
    last_ = InsertTag(last_, ST_SHOWFRAME);
    InsertTag(last_, ST_END);
    int result = 0;
    swf_test::SaveMovie(&swf_, "bitmap_test", name_ + ".swf", &result);
    EXPECT_GT(result, 0);
    FreeTags(&swf_);
  }

 private:
  std::string name_;
  SWF swf_;
  TAG* last_;
  int nextId_ = 1;
};

// ---- Tests

TEST(BitmapTag, ChoosesTheFormatByColoursAlphaAndSize) {
  struct Case {
    const char* name;
    Image img;
    int w, h, quality;
    int alphaClass;  // swf_ImageHasAlpha
    int colours;     // distinct colours, or 0 for more than 256
  };
  const int W = 48, H = 40;
  Image twoAlphaLevels = Photo(W, H);
  for (size_t i = 0; i < twoAlphaLevels.size(); i++) twoAlphaLevels[i].a = (i % 3) ? 255 : 0;
  Image twoColours = Filled(W, H, RGBA{255, 10, 20, 30});
  for (size_t i = 0; i < twoColours.size(); i += 5) twoColours[i] = RGBA{255, 200, 100, 0};
  Image translucent = Photo(W, H);
  for (size_t i = 0; i < translucent.size(); i++) translucent[i].a = uint8_t(40 + i % 200);
  Image paletteAlpha = Filled(W, H, RGBA{128, 200, 100, 50});
  for (size_t i = 0; i < paletteAlpha.size(); i += 3) paletteAlpha[i] = RGBA{255, 1, 2, 3};
  // Pictures large enough that their lossless stream outgrows the JPEG
  // tag long before it ends, and one whose lossless data stays the shorter.
  const int LW = 320, LH = 240;
  Image largeTranslucent = Photo(LW, LH);
  for (size_t i = 0; i < largeTranslucent.size(); i++) largeTranslucent[i].a = uint8_t(40 + i % 200);
  Image largeGradient(size_t(LW) * LH);
  for (int y = 0; y < LH; y++)
    for (int x = 0; x < LW; x++) largeGradient[size_t(y) * LW + x] = RGBA{255, uint8_t(x), uint8_t(x / 2), 7};

  const Case cases[] = {
      {"photo q85", Photo(W, H), W, H, 85, 0, 0},
      {"photo q101", Photo(W, H), W, H, 101, 0, 0},
      {"noise q101", Noise(W, H, 3, false), W, H, 101, 0, 0},
      {"noise q30", Noise(W, H, 4, false), W, H, 30, 0, 0},
      {"one colour", Filled(W, H, RGBA{255, 9, 8, 7}), W, H, 85, 0, 1},
      {"two colours", twoColours, W, H, 85, 0, 2},
      {"alpha 0 and 255", twoAlphaLevels, W, H, 85, 1, 0},
      {"translucent", translucent, W, H, 85, 2, 0},
      {"translucent q101", translucent, W, H, 101, 2, 0},
      {"two colours with alpha", paletteAlpha, W, H, 85, 2, 2},
      {"large photo q85", Photo(LW, LH), LW, LH, 85, 0, 0},
      {"large noise q85", Noise(LW, LH, 5, false), LW, LH, 85, 0, 0},
      {"large translucent", largeTranslucent, LW, LH, 85, 2, 0},
      {"large gradient", largeGradient, LW, LH, 85, 0, 0},
      {"large noise q101", Noise(LW, LH, 6, false), LW, LH, 101, 0, 0},
  };
  MovieCollector movie("format_choice");
  std::set<int> chosenIds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(swf_ImageHasAlpha(c.img.data(), c.w, c.h), c.alphaClass);
    // The two candidates as the chooser sees them.
    Image forLossless = c.img;
    TAG* lossless = InsertTag(nullptr, ST_DEFINEBITSLOSSLESS);
    SetU16(lossless, 1);
    ASSERT_EQ(swf_WriteLosslessImage(lossless, forLossless.data(), c.w, c.h), 0);
    // The JPEG from the plain colours (the player multiplies them by the
    // alpha), the lossless tag from the premultiplied ones.
    TAG* jpeg = InsertTag(nullptr, c.alphaClass ? ST_DEFINEBITSJPEG3 : ST_DEFINEBITSJPEG2);
    SetU16(jpeg, 1);
    ASSERT_EQ(c.alphaClass ? swf_WriteDefineBitsJPEG3(jpeg, c.w, c.h, c.img.data(), c.quality)
                           : swf_WriteDefineBitsJPEG2(jpeg, c.w, c.h, c.img.data(), c.quality),
              0);
    const bool expectJpeg = c.quality <= 100 && lossless->len >= jpeg->len;

    Image pixels = c.img;
    TAG* t = swf_MakeBitmapTag(nullptr, 1, pixels.data(), c.w, c.h, c.quality);
    ASSERT_NE(t, nullptr);
    const Image expected = c.alphaClass ? Premultiplied(c.img) : c.img;
    EXPECT_EQ(Body(t) == Body(expectJpeg ? jpeg : lossless), true);
    if (expectJpeg) {
      EXPECT_EQ(t->id, c.alphaClass ? ST_DEFINEBITSJPEG3 : ST_DEFINEBITSJPEG2);
      size_t start = 2, jlen = t->len - 2;
      if (t->id == ST_DEFINEBITSJPEG3) {
        jlen = t->data[2] | t->data[3] << 8 | t->data[4] << 16 | uint32_t(t->data[5]) << 24;
        start = 6;
        Bytes alpha = InflateAll(t->data + start + jlen, t->len - start - jlen);
        ASSERT_EQ(alpha.size(), expected.size());
        for (size_t i = 0; i < alpha.size(); i++) ASSERT_EQ(alpha[i], expected[i].a);
      }
      JpegImage j = DecodeJpeg(t->data + start, jlen);
      ASSERT_TRUE(j.ok);
      EXPECT_EQ(j.width, c.w);
      EXPECT_EQ(j.height, c.h);
      if (std::string(c.name) == "photo q85") {
        EXPECT_LE(MaxColourError(j, expected), 24);
      }
    } else {
      EXPECT_EQ(t->id, c.alphaClass ? ST_DEFINEBITSLOSSLESS2 : ST_DEFINEBITSLOSSLESS);
      Lossless l = DecodeLossless(t);
      EXPECT_EQ(l.width, c.w);
      EXPECT_EQ(l.height, c.h);
      EXPECT_EQ(l.format, c.colours >= 2 ? 3 : 5);
      if (c.colours >= 2) {
        EXPECT_EQ(l.ncolors, c.colours);
      }
      ASSERT_EQ(l.pixels.size(), expected.size());
      for (size_t i = 0; i < expected.size(); i++) ASSERT_TRUE(Same(l.pixels[i], expected[i])) << i;
    }
    // The caller's pixels are premultiplied when there is alpha.
    for (size_t i = 0; i < expected.size(); i++) ASSERT_TRUE(Same(pixels[i], expected[i])) << i;
    chosenIds.insert(t->id);
    movie.Add(t);
    DeleteTag(nullptr, t);
    DeleteTag(nullptr, lossless);
    DeleteTag(nullptr, jpeg);
  }
  // The table reaches all four tag kinds.
  EXPECT_EQ(chosenIds, (std::set<int>{ST_DEFINEBITSLOSSLESS, ST_DEFINEBITSJPEG2, ST_DEFINEBITSJPEG3,
                                      ST_DEFINEBITSLOSSLESS2}));
}

// A half transparent photograph becomes a JPEG with an alpha plane whose
// colours are the plain ones: the player multiplies them by the alpha, so
// premultiplied ones would come out darker (white over white as grey).
TEST(BitmapTag, ATranslucentJpegKeepsItsPlainColours) {
  Image photo = Photo(64, 64);
  for (RGBA& p : photo) p.a = 204;
  Image pixels = photo;
  TAG* t = swf_MakeBitmapTag(nullptr, 1, pixels.data(), 64, 64, 85);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->id, ST_DEFINEBITSJPEG3);
  const size_t jlen = t->data[2] | t->data[3] << 8 | t->data[4] << 16 | uint32_t(t->data[5]) << 24;
  JpegImage j = DecodeJpeg(t->data + 6, jlen);
  ASSERT_TRUE(j.ok);
  EXPECT_LE(MaxColourError(j, photo), 24);
  EXPECT_GT(MaxColourError(j, Premultiplied(photo)), 24);
  DeleteTag(nullptr, t);
}

TEST(BitmapTag, ExpectedFormatsForTypicalPictures) {
  // The photograph goes to JPEG at quality 85, the flat pictures to lossless,
  // and quality 101 always to lossless.
  Image photo = Photo(64, 64);
  TAG* t = swf_MakeBitmapTag(nullptr, 3, photo.data(), 64, 64, 85);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->id, ST_DEFINEBITSJPEG2);
  DeleteTag(nullptr, t);
  photo = Photo(64, 64);
  t = swf_MakeBitmapTag(nullptr, 3, photo.data(), 64, 64, 101);
  EXPECT_EQ(t->id, ST_DEFINEBITSLOSSLESS);
  DeleteTag(nullptr, t);
  Image flat = Filled(64, 64, RGBA{255, 1, 2, 3});
  t = swf_MakeBitmapTag(nullptr, 3, flat.data(), 64, 64, 85);
  EXPECT_EQ(t->id, ST_DEFINEBITSLOSSLESS);
  EXPECT_EQ(t->data[2], 5);  // one colour: 32-bit, not colour-mapped
  DeleteTag(nullptr, t);
}

// A picture made again through the memo is a tag of the same kind and body
// with its own id, linked in the same way; another picture (or the same one
// at another quality) is made afresh. Pictures with alpha are remembered as
// they were given, before premultiplying.
TEST(BitmapTag, TheMemoMakesAPictureOnce) {
  SWFBITMAPMEMO* memo = swf_BitmapMemoCreate();
  struct Made {
    Bytes body;
    U16 code;
  };
  auto make = [&](Image img, int w, int h, int id, int quality) {
    TAG* t = swf_MakeBitmapTagMemo(memo, nullptr, id, img.data(), w, h, quality);
    EXPECT_NE(t, nullptr);
    Made m{Body(t), t->id};
    DeleteTag(nullptr, t);
    return m;
  };
  const Image photo = Photo(48, 32), seeThrough = Noise(16, 16, 5, true);
  const Made first = make(photo, 48, 32, 3, 85);
  const Made again = make(photo, 48, 32, 7, 85);
  EXPECT_EQ(swf_BitmapMemoHits(memo), 1);
  EXPECT_EQ(again.code, first.code);
  EXPECT_EQ(again.body[0] | again.body[1] << 8, 7);
  EXPECT_TRUE(std::equal(first.body.begin() + 2, first.body.end(), again.body.begin() + 2, again.body.end()));
  // Another quality, size or pixel is another picture.
  make(photo, 48, 32, 8, 101);
  make(photo, 32, 48, 9, 85);
  Image changed = photo;
  changed[100].r ^= 1;
  make(changed, 48, 32, 10, 85);
  EXPECT_EQ(swf_BitmapMemoHits(memo), 1);
  // With alpha: the second drawing gets the first one's bytes.
  const Made alpha = make(seeThrough, 16, 16, 11, 85);
  const Made alphaAgain = make(seeThrough, 16, 16, 12, 85);
  EXPECT_EQ(swf_BitmapMemoHits(memo), 2);
  EXPECT_EQ(alphaAgain.code, alpha.code);
  EXPECT_TRUE(std::equal(alpha.body.begin() + 2, alpha.body.end(), alphaAgain.body.begin() + 2, alphaAgain.body.end()));
  // The same bytes as without the memo.
  Image plain = seeThrough;
  TAG* t = swf_MakeBitmapTag(nullptr, 11, plain.data(), 16, 16, 85);
  EXPECT_EQ(Body(t), alpha.body);
  DeleteTag(nullptr, t);
  // Linked in behind `after` like any bitmap tag.
  TAG* a = InsertTag(nullptr, ST_SETBACKGROUNDCOLOR);
  TAG* b = InsertTag(a, ST_SHOWFRAME);
  Image img = photo;
  TAG* linked = swf_MakeBitmapTagMemo(memo, a, 13, img.data(), 48, 32, 85);
  EXPECT_EQ(a->next, linked);
  EXPECT_EQ(linked->prev, a);
  EXPECT_EQ(linked->next, b);
  EXPECT_EQ(b->prev, linked);
  SWF swf{};
  swf.firstTag = a;
  FreeTags(&swf);
  swf_BitmapMemoFree(memo);
  swf_BitmapMemoFree(nullptr);
  // Without a memo, a plain bitmap tag.
  img = photo;
  t = swf_MakeBitmapTagMemo(nullptr, nullptr, 3, img.data(), 48, 32, 85);
  EXPECT_EQ(Body(t), first.body);
  DeleteTag(nullptr, t);
}

TEST(BitmapTag, IsLinkedInWithoutCuttingTheList) {
  TAG* a = InsertTag(nullptr, ST_SETBACKGROUNDCOLOR);
  TAG* b = InsertTag(a, ST_SHOWFRAME);
  TAG* c = InsertTag(b, ST_END);
  Image img = Filled(4, 4, RGBA{255, 0, 0, 0});
  TAG* t = swf_MakeBitmapTag(a, 1, img.data(), 4, 4, 85);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(a->next, t);
  EXPECT_EQ(t->prev, a);
  EXPECT_EQ(t->next, b);
  EXPECT_EQ(b->prev, t);
  EXPECT_EQ(b->next, c);
  SWF swf{};
  swf.firstTag = a;
  FreeTags(&swf);
}

TEST(BitmapTag, RefusesBadSizesAndSurvivesLibjpegErrors) {
  swf_test::DiagRecorder diag;
  RGBA px{255, 1, 2, 3};
  EXPECT_EQ(swf_MakeBitmapTag(nullptr, 1, &px, 0, 1, 85), nullptr);
  EXPECT_EQ(swf_MakeBitmapTag(nullptr, 1, &px, 1, 65536, 85), nullptr);
  EXPECT_EQ(swf_MakeBitmapTag(nullptr, 1, &px, -5, 1, 85), nullptr);
  EXPECT_NE(diag.text().find("Quillet: bitmap size 0x1 not supported"), std::string::npos);
  TAG* tag = InsertTag(nullptr, ST_DEFINEBITSJPEG2);
  EXPECT_EQ(swf_WriteDefineBitsJPEG2(tag, 70000, 1, &px, 85), -1);
  EXPECT_EQ(swf_JPEGStart(tag, 0, 10, 85), nullptr);
  EXPECT_EQ(tag->len, 0u);
  DeleteTag(nullptr, tag);

  // libjpeg refuses lines longer than 65500 pixels: the JPEG candidate fails
  // with a message, the process goes on and the lossless tag is chosen.
  diag.clear();
  const int w = 65535;
  Image wide = Photo(w, 1);
  tag = InsertTag(nullptr, ST_DEFINEBITSJPEG2);
  EXPECT_EQ(swf_WriteDefineBitsJPEG2(tag, w, 1, wide.data(), 85), -1);
  EXPECT_NE(diag.text().find("Quillet: libjpeg:"), std::string::npos) << diag.text();
  DeleteTag(nullptr, tag);
  TAG* t = swf_MakeBitmapTag(nullptr, 1, wide.data(), w, 1, 85);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->id, ST_DEFINEBITSLOSSLESS);
  Lossless l = DecodeLossless(t);
  EXPECT_EQ(l.width, w);
  DeleteTag(nullptr, t);
}

TEST(BitmapTag, LosslessWriters) {
  swf_test::DiagRecorder diag;
  MovieCollector movie("lossless_writers");
  const int w = 5, h = 3;  // odd width: padded rows
  Image img = Noise(w, h, 11, false);
  {
    TAG* t = InsertTag(nullptr, ST_DEFINEBITSLOSSLESS);
    SetU16(t, 1);
    ASSERT_EQ(swf_WriteDefineBitsLossless(t, w, h, img.data(), 4), 0);
    Lossless l = DecodeLossless(t);
    EXPECT_EQ(l.format, 4);
    for (size_t i = 0; i < img.size(); i++) {
      EXPECT_EQ(l.pixels[i].r, img[i].r & 0xF8);
      EXPECT_EQ(l.pixels[i].g, img[i].g & 0xF8);
      EXPECT_EQ(l.pixels[i].b, img[i].b & 0xF8);
    }
    movie.Add(t);
    DeleteTag(nullptr, t);
  }
  {
    // Format 3 with the grey ramp; lossless2 carries alpha in the palette.
    Bytes indices((w + 3) / 4 * 4 * h, 0);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) indices[y * 8 + x] = uint8_t(y * 40 + x);
    TAG* t = InsertTag(nullptr, ST_DEFINEBITSLOSSLESS2);
    SetU16(t, 1);
    ASSERT_EQ(swf_WriteDefineBitsLossless(t, w, h, indices.data(), 3), 0);
    Lossless l = DecodeLossless(t);
    EXPECT_EQ(l.format, 3);
    EXPECT_EQ(l.ncolors, 256);
    EXPECT_TRUE(Same(l.pixels[7], RGBA{255, 42, 42, 42}));
    movie.Add(t);
    DeleteTag(nullptr, t);
  }
  TAG* t = InsertTag(nullptr, ST_DEFINEBITSLOSSLESS);
  EXPECT_EQ(swf_WriteDefineBitsLossless(t, w, h, img.data(), 6), -1);
  EXPECT_NE(diag.text().find("Quillet: unknown bitmap type 6\n"), std::string::npos);
  Bytes idx(8, 0);
  EXPECT_EQ(swf_WriteDefineBitsLosslessPalette(t, 1, 1, idx.data(), nullptr, 1), -1);
  EXPECT_EQ(swf_WriteDefineBitsLosslessPalette(t, 1, 1, idx.data(), nullptr, 257), -1);
  EXPECT_NE(diag.text().find("Quillet: unsupported number of colors: 257\n"), std::string::npos);
  EXPECT_EQ(t->len, 0u);
  DeleteTag(nullptr, t);
}

TEST(BitmapColours, AlphaClassesAndColourCounts) {
  struct AlphaCase {
    std::vector<uint8_t> alphas;
    int expected;
  };
  const AlphaCase alphaCases[] = {
      {{255, 255}, 0}, {{252, 255}, 0}, {{251, 255}, 2}, {{3, 255}, 1},
      {{0, 255, 0}, 1}, {{4, 0}, 2},    {{0, 0}, 1},     {{255, 0, 128}, 2},
  };
  for (const auto& c : alphaCases) {
    Image img;
    for (uint8_t a : c.alphas) img.push_back(RGBA{a, 1, 2, 3});
    EXPECT_EQ(swf_ImageHasAlpha(img.data(), int(img.size()), 1), c.expected);
  }

  Image one = Filled(3, 3, RGBA{1, 2, 3, 4});
  EXPECT_EQ(swf_ImageCountUpToTwoColors(one.data(), 3, 3), 1);
  Image two = one;
  two[4] = RGBA{1, 2, 3, 5};
  EXPECT_EQ(swf_ImageCountUpToTwoColors(two.data(), 3, 3), 2);
  Image three = two;
  three[8] = RGBA{0, 2, 3, 5};
  EXPECT_EQ(swf_ImageCountUpToTwoColors(three.data(), 3, 3), 9);

  // Colours are equal only when all four bytes are; counting stops at 257.
  Image ramp(256 + 64);
  for (size_t i = 0; i < ramp.size(); i++) ramp[i] = RGBA{uint8_t(i & 1), uint8_t(i >> 1), 0, 0};
  RGBA palette[256];
  EXPECT_EQ(swf_ImageGetPalette(ramp.data(), 256, 1, palette), 256);
  EXPECT_EQ(swf_ImageGetPalette(ramp.data(), 257, 1, palette), 257);
  EXPECT_EQ(swf_ImageGetPalette(ramp.data(), 64, 5, nullptr), 320);
  // The palette holds each colour once.
  swf_ImageGetPalette(ramp.data(), 256, 1, palette);
  for (int i = 0; i < 256; i++)
    for (int j = i + 1; j < 256; j++) ASSERT_FALSE(Same(palette[i], palette[j]));

  Image pre = {RGBA{128, 255, 100, 0}, RGBA{0, 255, 255, 255}, RGBA{255, 7, 8, 9}};
  swf_PremultiplyAlpha(pre.data(), 3, 1);
  EXPECT_TRUE(Same(pre[0], RGBA{128, 128, 50, 0}));
  EXPECT_TRUE(Same(pre[1], RGBA{0, 0, 0, 0}));
  EXPECT_TRUE(Same(pre[2], RGBA{255, 7, 8, 9}));
}

TEST(BitmapScale, AveragesAndRepeats) {
  // 100 x 100 to 50 x 50: each target pixel is its 2 x 2 block with weights
  // of 128 (a quarter, truncated).
  Image src = Noise(100, 100, 5, true);
  RGBA* out = swf_ScaleImage(src.data(), 100, 100, 50, 50);
  ASSERT_NE(out, nullptr);
  for (int y = 0; y < 50; y++)
    for (int x = 0; x < 50; x++) {
      const RGBA* q[4] = {&src[(2 * y) * 100 + 2 * x], &src[(2 * y) * 100 + 2 * x + 1],
                          &src[(2 * y + 1) * 100 + 2 * x], &src[(2 * y + 1) * 100 + 2 * x + 1]};
      auto avg = [&](uint8_t RGBA::*ch) {
        uint32_t s = 0;
        for (auto* p : q) s += (*p).*ch * 128u * 128u;
        return uint8_t(s >> 16);
      };
      const RGBA& o = out[y * 50 + x];
      ASSERT_EQ(o.a, avg(&RGBA::a));
      ASSERT_EQ(o.r, avg(&RGBA::r));
      ASSERT_EQ(o.g, avg(&RGBA::g));
      ASSERT_EQ(o.b, avg(&RGBA::b));
    }
  mem_free(out);

  // 1 x 1 to 2 x 2 repeats the pixel.
  RGBA one{200, 10, 20, 30};
  out = swf_ScaleImage(&one, 1, 1, 2, 2);
  for (int i = 0; i < 4; i++) EXPECT_TRUE(Same(out[i], one));
  mem_free(out);

  // The same size gives the same picture.
  src = Noise(7, 5, 9, true);
  out = swf_ScaleImage(src.data(), 7, 5, 7, 5);
  for (size_t i = 0; i < src.size(); i++) ASSERT_TRUE(Same(out[i], src[i]));
  mem_free(out);

  // Enlarging 3 to 6: positions 0, 0.5, 1, 1.5, 2, 2.5, the right
  // neighbour clamped to the last pixel.
  Image row = {RGBA{255, 0, 0, 0}, RGBA{255, 200, 100, 50}, RGBA{255, 9, 9, 9}};
  out = swf_ScaleImage(row.data(), 3, 1, 6, 1);
  EXPECT_TRUE(Same(out[0], row[0]));
  EXPECT_EQ(out[1].r, uint8_t((0 * 128 + 200 * 128) * 256 >> 16));
  EXPECT_EQ(out[1].b, uint8_t((0 * 128 + 50 * 128) * 256 >> 16));
  EXPECT_TRUE(Same(out[2], row[1]));
  EXPECT_EQ(out[3].g, uint8_t((100 * 128 + 9 * 128) * 256 >> 16));
  EXPECT_TRUE(Same(out[4], row[2]));
  EXPECT_TRUE(Same(out[5], row[2]));
  mem_free(out);

  EXPECT_EQ(swf_ScaleImage(src.data(), 7, 5, 0, 5), nullptr);
  EXPECT_EQ(swf_ScaleImage(src.data(), 7, 5, 3, -1), nullptr);
}

TEST(BitmapScale, TwoColourPicturesAreBlurredWhenShrunkALot) {
  // Black lines on white, 600 x 600 to 100 x 100 (factor 6, radius 7).
  const RGBA black{255, 0, 0, 0}, white{255, 255, 255, 255};
  Image src(600 * 600, white);
  for (int y = 0; y < 600; y++)
    for (int x = 0; x < 600; x++)
      if (x % 50 < 3) src[y * 600 + x] = black;
  src[0] = white;  // the first pixel's colour is c1
  RGBA* out = swf_ScaleImage(src.data(), 600, 600, 100, 100);
  ASSERT_NE(out, nullptr);
  int shades = 0;
  for (int i = 0; i < 100 * 100; i++) {
    // On the line between the two colours.
    ASSERT_EQ(out[i].r, out[i].g);
    ASSERT_EQ(out[i].r, out[i].b);
    if (out[i].r != 0 && out[i].r < 250) shades++;
  }
  EXPECT_GT(shades, 100);
  mem_free(out);
  // The source became a mask: c1 (white) zero bytes, the other 255.
  EXPECT_TRUE(Same(src[0], RGBA{0, 0, 0, 0}));

  // Without the blur (factor 4) a thin line keeps a sharp mix of only the
  // averaged values of its block.
  Image small(40 * 40, white);
  for (int y = 0; y < 40; y++) small[y * 40 + 20] = black;
  out = swf_ScaleImage(small.data(), 40, 40, 10, 10);
  const uint8_t c2weight = uint8_t((255u * 64u * 256u) >> 16);  // one of four columns
  EXPECT_EQ(out[5].r, uint8_t((255 * (255 - c2weight) + 0 * c2weight) >> 8));
  EXPECT_EQ(out[4].r, uint8_t((255 * 255) >> 8));
  mem_free(out);
}

TEST(BitmapScale, BlurKeepsEdgesAndClampsToSmallImages) {
  // Radius larger than the picture: every pixel is an edge pixel and stays.
  Image tiny = Noise(5, 3, 21, true);
  Image before = tiny;
  swf_BlurImage(tiny.data(), 5, 3, 4);
  for (size_t i = 0; i < tiny.size(); i++) ASSERT_TRUE(Same(tiny[i], before[i]));

  // A single bright pixel spreads symmetrically; edges are copied.
  Image img(21 * 21, RGBA{0, 0, 0, 0});
  img[10 * 21 + 10] = RGBA{255, 255, 255, 255};
  swf_BlurImage(img.data(), 21, 21, 3);
  EXPECT_LT(img[10 * 21 + 10].r, 255);
  EXPECT_GT(img[10 * 21 + 10].r, 0);
  EXPECT_EQ(img[10 * 21 + 9].r, img[10 * 21 + 11].r);
  EXPECT_EQ(img[9 * 21 + 10].r, img[11 * 21 + 10].r);
  EXPECT_EQ(img[0].r, 0);
}

}  // namespace
