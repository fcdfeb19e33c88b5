// Bitmap tags: JPEG through libjpeg, lossless through zlib, scaling and blur.
#include "swfwriter/tags/bitmap.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

// Encodes RGBA pictures into SWF bitmap tags, as JPEG through libjpeg or as a lossless zlib
// stream, and also blurs and scales pictures. Both encoders work row by row and append to the tag
// through SetBlock: libjpeg by way of the destination callbacks, the zlib paths by way of
// swf_DeflateIntoTag. swf_MakeBitmapTag encodes a picture both ways and keeps one result, and
// swf_MakeBitmapTagMemo puts a cache in front of it. Premultiplying overwrites the caller's
// pixels, so the order in which the steps read them matters.
const int kOutBufSize = 32768;

bool size_ok(int width, int height) {
  return width >= 1 && height >= 1 && width <= SWF_BITMAP_MAX_SIZE && height <= SWF_BITMAP_MAX_SIZE;
}

void refuse_size(int width, int height) {
  swf_Print("Quillet: bitmap size %dx%d not supported\n", width, height);
}

// Alpha lands in the low byte, then red, green and blue: alpha 255 with colour 1, 2, 3 gives
// 0x030201FF. The word feeds bucket_of, so its layout also decides the palette order.
U32 color_word(const RGBA &c) {
  return U32(c.a) | (U32(c.r) << 8) | (U32(c.g) << 16) | (U32(c.b) << 24);
}

bool same(const RGBA &a, const RGBA &b) {
  return a.a == b.a && a.r == b.r && a.g == b.g && a.b == b.b;
}

// Opaque black is 0xFF, which gives (0 + 1) & 255 = bucket 1. Opaque white is 0xFFFFFFFF, where h
// becomes 0xFFFF8000 and the bucket 129.
int bucket_of(U32 v) {
  U32 h = v ^ (v >> 17);
  return int(((h >> 8) + 1) & 255);
}

// Up to 256 colours in 256 buckets, each bucket in the order first seen.
struct ColorTable {
  RGBA colors[256];
  // Links the colours of one bucket by table index; -1 ends a chain, and in head and tail it marks
  // an empty bucket.
  int next[256];
  int head[256];
  int tail[256];
  int count = 0;

  ColorTable() {
    for (int i = 0; i < 256; i++) head[i] = tail[i] = -1;
  }
  int find(const RGBA &c, int bucket) const {
    for (int i = head[bucket]; i >= 0; i = next[i])
      if (same(colors[i], c)) return i;
    return -1;
  }
  // false when a 257th colour was met.
  bool add(const RGBA &c) {
    int b = bucket_of(color_word(c));
    // The lookup comes before the limit check, so a full table still accepts a colour it already
    // holds.
    if (find(c, b) >= 0) return true;
    if (count == 256) return false;
    colors[count] = c;
    next[count] = -1;
    // Linking at the tail instead of the head is what keeps a bucket in first-seen order, and with
    // it the palette that order() produces.
    if (tail[b] < 0)
      head[b] = count;
    else
      next[tail[b]] = count;
    tail[b] = count;
    count++;
    return true;
  }
  // Order of the palette: bucket by bucket. order[k] is the table index of
  // palette entry k; rank[i] the palette entry of table index i.
  void order(int *orderOut, int *rankOut) const {
    // If white is added before black, white has table index 0 and black 1. Black's bucket 1 comes
    // before white's 129, so order becomes {1, 0} and rank {1, 0}.
    int k = 0;
    for (int b = 0; b < 256; b++)
      for (int i = head[b]; i >= 0; i = next[i]) {
        orderOut[k] = i;
        rankOut[i] = k;
        k++;
      }
  }
};

// ---- JPEG

struct error_mgr {
  // Must stay the first member, because error_exit casts libjpeg's pointer to `pub` back to the
  // whole error_mgr.
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  // libjpeg does not expect error_exit to return. The jump lands in the latest setjmp, so a
  // function here that calls into libjpeg arms its own first: a buffer set by a function that has
  // since returned is invalid.
  longjmp(((error_mgr *)cinfo->err)->jump, 1);
}

// Takes the place of libjpeg's default, which prints to stderr.
void output_message(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  swf_Print("Quillet: libjpeg: %s\n", text);
}

}  // namespace

// One JPEG in progress, kept from swf_JPEGStart to swf_JPEGFinish. libjpeg holds pointers to `err`
// and `dest`, so they live in the record beside cinfo and the record must stay where it is.
struct JPEGBITS {
  jpeg_compress_struct cinfo;
  error_mgr err;
  jpeg_destination_mgr dest;
  TAG *tag;
  U8 *buffer;  // current output buffer, null between streams
  U8 *row;     // one row of RGB bytes
  int width;
  int failed;
  int created;  // cinfo needs jpeg_destroy_compress
};

namespace {

// Runs once for the tables and once for the image. dest_term drops the buffer in between, so the
// second stream allocates a new one.
void dest_init(j_compress_ptr cinfo) {
  JPEGBITS *j = (JPEGBITS *)cinfo->client_data;
  if (!j->buffer) j->buffer = (U8 *)mem_alloc(kOutBufSize);
  j->dest.next_output_byte = j->buffer;
  j->dest.free_in_buffer = kOutBufSize;
}

boolean dest_empty(j_compress_ptr cinfo) {
  JPEGBITS *j = (JPEGBITS *)cinfo->client_data;
  // libjpeg calls this when the buffer is to be emptied as a whole, so the full size is written
  // without looking at free_in_buffer. Returning TRUE tells it that there is room again.
  SetBlock(j->tag, j->buffer, kOutBufSize);
  j->dest.next_output_byte = j->buffer;
  j->dest.free_in_buffer = kOutBufSize;
  return TRUE;
}

void dest_term(j_compress_ptr cinfo) {
  JPEGBITS *j = (JPEGBITS *)cinfo->client_data;
  // Writes the part filled since the last emptying: with 32000 bytes still free, the last 768.
  SetBlock(j->tag, j->buffer, int(kOutBufSize - j->dest.free_in_buffer));
  mem_free(j->buffer);
  j->buffer = nullptr;
}

// Ends libjpeg's part after a failure; the record stays for swf_JPEGFinish.
void jpeg_abandon(JPEGBITS *j) {
  // Clearing `created` and `buffer` here keeps jpeg_release from destroying or freeing them a
  // second time.
  if (j->created) jpeg_destroy_compress(&j->cinfo);
  j->created = 0;
  mem_free(j->buffer);
  j->buffer = nullptr;
  j->failed = 1;
}

void jpeg_release(JPEGBITS *j) {
  if (j->created) jpeg_destroy_compress(&j->cinfo);
  mem_free(j->buffer);
  mem_free(j->row);
  mem_free(j);
}

}  // namespace

JPEGBITS *swf_JPEGStart(TAG *tag, int width, int height, int quality) {
  if (!tag || !size_ok(width, height)) {
    refuse_size(width, height);
    return nullptr;
  }
  // The zeroed record has `created` 0 and no buffer, so jpeg_release can tell how far the setup
  // got if a libjpeg call below fails.
  JPEGBITS *j = (JPEGBITS *)mem_calloc(sizeof(JPEGBITS));
  j->tag = tag;
  j->width = width;
  j->row = (U8 *)mem_alloc(size_t(width) * 3);
  j->cinfo.err = jpeg_std_error(&j->err.pub);
  j->err.pub.error_exit = error_exit;
  j->err.pub.output_message = output_message;
  // Has to be armed before the first libjpeg call that can fail. An error in the setup below comes
  // back here with a non-zero value, and the half-built record is released.
  if (setjmp(j->err.jump)) {
    jpeg_release(j);
    return nullptr;
  }
  jpeg_create_compress(&j->cinfo);
  j->created = 1;
  // The callbacks receive nothing but cinfo, so this is their way back to the record. It must be
  // set before jpeg_write_tables, which already calls dest_init.
  j->cinfo.client_data = j;
  j->dest.init_destination = dest_init;
  j->dest.empty_output_buffer = dest_empty;
  j->dest.term_destination = dest_term;
  j->cinfo.dest = &j->dest;
  j->cinfo.image_width = JDIMENSION(width);
  j->cinfo.image_height = JDIMENSION(height);
  j->cinfo.input_components = 3;
  j->cinfo.in_color_space = JCS_RGB;
  // Reads in_color_space to choose its settings, so the input format has to be set first; the
  // quality then replaces the default tables and must come before they are written.
  jpeg_set_defaults(&j->cinfo);
  jpeg_set_quality(&j->cinfo, quality, TRUE);
  // Tables first in a stream of their own, then the image without them, as
  // the DefineBitsJPEG2 and DefineBitsJPEG3 formats expect.
  jpeg_write_tables(&j->cinfo);
  jpeg_suppress_tables(&j->cinfo, TRUE);
  // FALSE leaves the tables marked as already written; TRUE would put them into the image stream
  // again.
  jpeg_start_compress(&j->cinfo, FALSE);
  return j;
}

int swf_JPEGWriteLine(JPEGBITS *j, const RGBA *row) {
  // `failed` stays set after the first error, so later rows return here without touching the
  // destroyed compressor.
  if (!j || !row || j->failed) return -1;
  // Alpha is left out, as the compressor was set up for three components; swf_WriteDefineBitsJPEG3
  // stores it separately.
  for (int x = 0; x < j->width; x++) {
    j->row[x * 3] = row[x].r;
    j->row[x * 3 + 1] = row[x].g;
    j->row[x * 3 + 2] = row[x].b;
  }
  if (setjmp(j->err.jump)) {
    jpeg_abandon(j);
    return -1;
  }
  JSAMPROW rows[1] = {j->row};
  jpeg_write_scanlines(&j->cinfo, rows, 1);
  return 0;
}

// Releases the record whatever the outcome, so `j` must not be used afterwards. The result covers
// the whole image, including a row that failed earlier.
int swf_JPEGFinish(JPEGBITS *j) {
  if (!j) return -1;
  if (!j->failed) {
    if (setjmp(j->err.jump)) {
      // This branch is reached by a jump out of jpeg_finish_compress; it sets `failed`, which the
      // result below is taken from.
      jpeg_abandon(j);
    } else {
      jpeg_finish_compress(&j->cinfo);
    }
  }
  int result = j->failed ? -1 : 0;
  jpeg_release(j);
  return result;
}

namespace {

int write_jpeg(TAG *tag, int width, int height, const RGBA *pixels, int quality) {
  JPEGBITS *j = swf_JPEGStart(tag, width, height, quality);
  if (!j) return -1;
  // The row results can be ignored: a failure stays recorded in the record, and swf_JPEGFinish
  // returns -1 for it.
  for (int y = 0; y < height; y++) swf_JPEGWriteLine(j, pixels + size_t(y) * width);
  return swf_JPEGFinish(j);
}

}  // namespace

int swf_WriteDefineBitsJPEG2(TAG *tag, int width, int height, const RGBA *pixels, int quality) {
  if (!tag || !pixels) return -1;
  return write_jpeg(tag, width, height, pixels, quality);
}

// Compresses the input set in next_in and avail_in and appends the output to the tag. The caller
// initialises and ends the stream, and may call this many times with finish 0 before a last call
// with finish 1. Returns 0, or zlib's code on failure.
int swf_DeflateIntoTag(TAG *tag, z_stream *zs, int finish) {
  U8 out[kOutBufSize];
  for (;;) {
    zs->next_out = out;
    zs->avail_out = kOutBufSize;
    int r = deflate(zs, finish ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR with an untouched output buffer means there was nothing left to do. That happens
    // when the round before used up the input and filled the buffer exactly.
    if (r != Z_OK && r != Z_STREAM_END && !(r == Z_BUF_ERROR && zs->avail_out == kOutBufSize)) {
      swf_Print("Quillet: zlib compression error (%i)\n", r);
      return r;
    }
    int produced = kOutBufSize - int(zs->avail_out);
    if (produced) SetBlock(tag, out, produced);
    // Without finish, the input must be used up and the buffer left partly empty, since a full one
    // may hide pending output. With finish, zlib itself reports the end.
    if (finish) {
      if (r == Z_STREAM_END) return 0;
    } else if (zs->avail_in == 0 && zs->avail_out != 0) {
      return 0;
    }
  }
}

int swf_WriteDefineBitsJPEG3(TAG *tag, int width, int height, const RGBA *pixels, int quality) {
  if (!tag || !pixels) return -1;
  if (!size_ok(width, height)) {
    refuse_size(width, height);
    return -1;
  }
  // Remembers where the 4-byte JPEG length goes. It is unknown until the JPEG is written, so zeros
  // hold its place.
  U32 at = tag->len;
  SetU32(tag, 0);
  // On failure the placeholder and possibly some JPEG bytes remain in the tag; swf_MakeBitmapTag
  // deletes such a tag.
  if (write_jpeg(tag, width, height, pixels, quality) != 0) return -1;
  // The 4 placeholder bytes are not part of the length. With at = 2 and a tag length of 5006 the
  // JPEG has 5000 bytes, stored low byte first as 88 13 00 00.
  U32 jpegLen = tag->len - at - 4;
  tag->data[at] = U8(jpegLen);
  tag->data[at + 1] = U8(jpegLen >> 8);
  tag->data[at + 2] = U8(jpegLen >> 16);
  tag->data[at + 3] = U8(jpegLen >> 24);

  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
    swf_Print("Quillet: zlib compression failed");
    return -3;
  }
  U8 *alpha = (U8 *)mem_alloc(size_t(width));
  int result = 0;
  // The alpha plane is one zlib stream across the rows, one byte per pixel and without row
  // padding.
  for (int y = 0; y < height && result == 0; y++) {
    const RGBA *row = pixels + size_t(y) * width;
    for (int x = 0; x < width; x++) alpha[x] = row[x].a;
    zs.next_in = alpha;
    zs.avail_in = uInt(width);
    if (swf_DeflateIntoTag(tag, &zs, 0) != 0) result = -4;
  }
  // Ends the stream with no new input, which brings out what zlib still holds back.
  if (result == 0 && swf_DeflateIntoTag(tag, &zs, 1) != 0) result = -5;
  if (result != 0) swf_Print("Quillet: zlib compression failed");
  deflateEnd(&zs);
  mem_free(alpha);
  return result;
}

// ---- Lossless

namespace {

// What deflate_lossless returns when the tag reached `giveUpAt` bytes.
constexpr int kLosslessLonger = 1;

// The body after the header: one zlib stream of `prefix` (palette) and then
// the rows, each `rowBytes` long, produced by `row`. With `giveUpAt` above
// 0 the stream is abandoned (kLosslessLonger) once the tag holds that many
// bytes: the tag only grows, so it could end no shorter.
template <typename RowFn>
int deflate_lossless(TAG *tag, const U8 *prefix, size_t prefixLen, int height, size_t rowBytes,
                     RowFn row, U32 giveUpAt = 0) {
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
    swf_Print("Quillet: zlib compression error (%i)\n", Z_STREAM_ERROR);
    return -3;
  }
  // A non-zero result stops the row loop and skips the finishing call, but deflateEnd still runs,
  // so an abandoned stream frees its memory too.
  int result = 0;
  if (prefixLen) {
    zs.next_in = (Bytef *)prefix;
    zs.avail_in = uInt(prefixLen);
    if (swf_DeflateIntoTag(tag, &zs, 0) != 0) result = -3;
  }
  for (int y = 0; y < height && result == 0; y++) {
    // The row is consumed before the next one is requested, so `row` may return the same buffer
    // each time, as the 15-bit format does.
    zs.next_in = (Bytef *)row(y);
    zs.avail_in = uInt(rowBytes);
    if (swf_DeflateIntoTag(tag, &zs, 0) != 0) result = -3;
    else if (giveUpAt && tag->len >= giveUpAt) result = kLosslessLonger;
  }
  // The final bytes come out here without another length check. A result of 0 can therefore still
  // mean a tag of giveUpAt bytes or more, and swf_MakeBitmapTag compares the lengths itself.
  if (result == 0 && swf_DeflateIntoTag(tag, &zs, 1) != 0) result = -3;
  deflateEnd(&zs);
  return result;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t padded(size_t n) { return (n + 3) & ~size_t(3); }

// Rows of `indices` must already be padded to a multiple of 4 bytes, as the stream is fed straight
// from them. A null palette stands for opaque greys, entry i having the value i.
int write_palette_body(TAG *tag, int width, int height, const U8 *indices, const RGBA *palette,
                       int ncolors, U32 giveUpAt = 0) {
  SetU8(tag, 3);
  SetU16(tag, U16(width));
  SetU16(tag, U16(height));
  // Stored as one less than the count, so that 256 colours fit the byte as 255.
  SetU8(tag, U8(ncolors - 1));
  // The tag's id decides between 3 and 4 bytes per palette entry, so the id must be set before
  // this runs.
  const bool withAlpha = tag->id == ST_DEFINEBITSLOSSLESS2;
  const int entry = withAlpha ? 4 : 3;
  U8 pal[256 * 4];
  for (int i = 0; i < ncolors; i++) {
    RGBA c = palette ? palette[i] : RGBA{255, U8(i), U8(i), U8(i)};
    pal[i * entry] = c.r;
    pal[i * entry + 1] = c.g;
    pal[i * entry + 2] = c.b;
    if (withAlpha) pal[i * entry + 3] = c.a;
  }
  const size_t rowBytes = padded(size_t(width));
  return deflate_lossless(
      tag, pal, size_t(ncolors) * entry, height, rowBytes,
      [&](int y) { return indices + size_t(y) * rowBytes; }, giveUpAt);
}

}  // namespace

int swf_WriteDefineBitsLossless(TAG *tag, int width, int height, const void *data, int format) {
  if (!tag || !data) return -1;
  if (!size_ok(width, height)) {
    refuse_size(width, height);
    return -1;
  }
  // Format 3 reads `data` as rows of grey indices padded to 4 bytes; formats 4 and 5 read it as
  // RGBA pixels without padding.
  if (format == 3) return write_palette_body(tag, width, height, (const U8 *)data, nullptr, 256);
  if (format != 4 && format != 5) {
    swf_Print("Quillet: unknown bitmap type %d\n", format);
    return -1;
  }
  SetU8(tag, U8(format));
  SetU16(tag, U16(width));
  SetU16(tag, U16(height));
  const RGBA *pixels = (const RGBA *)data;
  if (format == 5) {
    return deflate_lossless(tag, nullptr, 0, height, size_t(width) * 4,
                            [&](int y) { return (const U8 *)(pixels + size_t(y) * width); });
  }
  // 15-bit colours: a zero bit, then 5 bits each of red, green and blue.
  const size_t rowBytes = padded(size_t(width) * 2);
  // Zeroed so that the padding has a fixed value: a row of 3 pixels uses 6 of its 8 bytes and the
  // last two stay 0.
  U8 *row = (U8 *)mem_calloc(rowBytes);
  int r = deflate_lossless(tag, nullptr, 0, height, rowBytes, [&](int y) {
    const RGBA *src = pixels + size_t(y) * width;
    for (int x = 0; x < width; x++) {
      // The low three bits of each colour are dropped. Red 255, green 128 and blue 8 become 31, 16
      // and 1, which makes 0x7E01, written high byte first as 7E 01.
      unsigned v = unsigned(src[x].r >> 3) << 10 | unsigned(src[x].g >> 3) << 5 | (src[x].b >> 3);
      row[x * 2] = U8(v >> 8);
      row[x * 2 + 1] = U8(v);
    }
    return (const U8 *)row;
  });
  mem_free(row);
  return r;
}

int swf_WriteDefineBitsLosslessPalette(TAG *tag, int width, int height, const U8 *indices,
                                       const RGBA *palette, int ncolors) {
  if (!tag || !indices) return -1;
  // The lower limit is 2, so a single-colour palette is refused here.
  if (ncolors < 2 || ncolors > 256) {
    swf_Print("Quillet: unsupported number of colors: %d\n", ncolors);
    return -1;
  }
  if (!size_ok(width, height)) {
    refuse_size(width, height);
    return -1;
  }
  return write_palette_body(tag, width, height, indices, palette, ncolors);
}

// Returns 0 for an opaque picture, 1 if the alphas are all close to 0 or 255 with at least one
// near 0, and 2 once a value between is met. Alphas 255 and 2 give 1; a single 128 gives 2. Values
// from 252 up count as opaque.
int swf_ImageHasAlpha(const RGBA *pixels, int width, int height) {
  const size_t n = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
  int result = 0;
  for (size_t i = 0; i < n; i++) {
    U8 a = pixels[i].a;
    if (a >= 4 && a < 252) return 2;
    if (a < 4) result = 1;
  }
  return result;
}

// Returns the number of colours, or width * height when there are more than 256, in which case
// `palette` is left untouched. `palette` may be null to get just the count; otherwise it needs
// room for up to 256 entries.
int swf_ImageGetPalette(const RGBA *pixels, int width, int height, RGBA *palette) {
  const size_t n = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
  ColorTable table;
  bool many = false;
  for (size_t i = 0; i < n && !many; i++) {
    // A pixel equal to the one before is already in the table, so runs of one colour skip the
    // lookup.
    if (i && same(pixels[i], pixels[i - 1])) continue;
    if (!table.add(pixels[i])) many = true;
  }
  int result = many ? width * height : table.count;
  if (!many && palette) {
    int order[256], rank[256];
    table.order(order, rank);
    for (int k = 0; k < table.count; k++) palette[k] = table.colors[order[k]];
  }
  return result;
}

// Returns 1 or 2 for that many colours, otherwise width * height: a 10x10 picture with three
// colours gives 100. The scan stops at the third colour.
int swf_ImageCountUpToTwoColors(const RGBA *pixels, int width, int height) {
  const size_t n = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
  if (n == 0) return width * height;
  const RGBA c1 = pixels[0];
  RGBA c2{};
  bool second = false;
  for (size_t i = 1; i < n; i++) {
    if (same(pixels[i], c1)) continue;
    if (!second) {
      c2 = pixels[i];
      second = true;
    } else if (!same(pixels[i], c2)) {
      return width * height;
    }
  }
  return second ? 2 : 1;
}

// Changes the pixels in place, rounding down: red 200 with alpha 128 becomes 100. A second pass
// would darken it again to 50, so a picture must go through this once.
void swf_PremultiplyAlpha(RGBA *pixels, int width, int height) {
  const size_t n = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
  for (size_t i = 0; i < n; i++) {
    RGBA &p = pixels[i];
    p.r = U8(p.r * p.a / 255);
    p.g = U8(p.g * p.a / 255);
    p.b = U8(p.b * p.a / 255);
  }
}

namespace {

// swf_WriteLosslessImage's work on pixels already premultiplied where they
// have alpha, given up (kLosslessLonger) once the tag holds `giveUpAt`
// bytes when that is above 0.
int write_lossless_image(TAG *tag, const RGBA *pixels, int width, int height, int alpha,
                         U32 giveUpAt) {
  // Set before the body is written, because write_palette_body reads the id to choose its entry
  // size.
  tag->id = alpha ? ST_DEFINEBITSLOSSLESS2 : ST_DEFINEBITSLOSSLESS;
  ColorTable table;
  const size_t n = size_t(width) * size_t(height);
  bool many = false;
  for (size_t i = 0; i < n && !many; i++) {
    if (i && same(pixels[i], pixels[i - 1])) continue;
    if (!table.add(pixels[i])) many = true;
  }
  // Pictures of a single colour take the 32-bit form as well, not just those with more than 256.
  if (many || table.count < 2) {
    SetU8(tag, 5);
    SetU16(tag, U16(width));
    SetU16(tag, U16(height));
    return deflate_lossless(
        tag, nullptr, 0, height, size_t(width) * 4,
        [&](int y) { return (const U8 *)(pixels + size_t(y) * width); }, giveUpAt);
  }
  int order[256], rank[256];
  table.order(order, rank);
  RGBA palette[256];
  for (int k = 0; k < table.count; k++) palette[k] = table.colors[order[k]];

  const size_t rowBytes = padded(size_t(width));
  // Zeroed, so the padding bytes at the row ends go out as 0.
  U8 *indices = (U8 *)mem_calloc(rowBytes * size_t(height));
  int last = -1;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const size_t i = size_t(y) * width + x;
      // `last` also carries over from the end of one row to the start of the next, since i counts
      // pixels without padding. At width 5, the first pixel of row 1 is pixel 5 but its index goes
      // to byte 8.
      if (!(i && last >= 0 && same(pixels[i], pixels[i - 1]))) {
        int t = table.find(pixels[i], bucket_of(color_word(pixels[i])));
        if (t < 0) {
          swf_Print(
              "Internal error: Couldn't find color %02x%02x%02x%02x in palette (%d entries)\n",
              pixels[i].r, pixels[i].g, pixels[i].b, pixels[i].a, table.count);
          last = 0;
        } else {
          // The table index is turned into a palette position, because the palette is written in
          // bucket order and not in the order the colours were found.
          last = rank[t];
        }
      }
      indices[size_t(y) * rowBytes + x] = U8(last);
    }
  }
  int r = write_palette_body(tag, width, height, indices, palette, table.count, giveUpAt);
  mem_free(indices);
  return r;
}

}  // namespace

// Overwrites the caller's pixels with premultiplied ones when the picture has alpha, so they
// should not be passed in a second time.
int swf_WriteLosslessImage(TAG *tag, RGBA *pixels, int width, int height) {
  if (!tag || !pixels) return -1;
  if (!size_ok(width, height)) {
    refuse_size(width, height);
    return -1;
  }
  const int alpha = swf_ImageHasAlpha(pixels, width, height);
  if (alpha) swf_PremultiplyAlpha(pixels, width, height);
  return write_lossless_image(tag, pixels, width, height, alpha, 0);
}

// Returns the chosen tag, linked behind `after` if that is given, or null if the size is refused
// or both encodings fail. If the picture has alpha, the caller's pixels are premultiplied on
// return.
TAG *swf_MakeBitmapTag(TAG *after, int id, RGBA *pixels, int width, int height, int quality) {
  if (!pixels || !size_ok(width, height)) {
    refuse_size(width, height);
    return nullptr;
  }
  const int alpha = swf_ImageHasAlpha(pixels, width, height);

  // The JPEG keeps the plain colours: the player multiplies a JPEG's
  // colours by its alpha itself (made from premultiplied ones, a half
  // transparent picture would come out darker, multiplied twice). The
  // lossless tag's colours are premultiplied, as that tag gives them.
  TAG *jpeg = InsertTag(nullptr, alpha ? ST_DEFINEBITSJPEG3 : ST_DEFINEBITSJPEG2);
  SetU16(jpeg, U16(id));
  const bool jpegOk = (alpha ? swf_WriteDefineBitsJPEG3(jpeg, width, height, pixels, quality)
                             : swf_WriteDefineBitsJPEG2(jpeg, width, height, pixels, quality)) == 0;
  // Has to stay between the two encodings: earlier it would change the JPEG's colours, later the
  // lossless tag would get plain ones.
  if (alpha) swf_PremultiplyAlpha(pixels, width, height);

  // The JPEG wins whenever the lossless tag is not shorter, so the lossless
  // stream stops as soon as it is as long as the JPEG tag (a photograph's
  // lossless data is many times its JPEG's): the tag chosen is the same.
  const bool jpegCanWin = jpegOk && quality <= 100;
  TAG *lossless = InsertTag(nullptr, ST_DEFINEBITSLOSSLESS);
  SetU16(lossless, U16(id));
  const bool losslessOk =
      write_lossless_image(lossless, pixels, width, height, alpha, jpegCanWin ? jpeg->len : 0) == 0;

  // A candidate that failed (or was given up as longer) is never chosen.
  TAG *chosen;
  if (losslessOk && jpegOk)
    chosen = (quality <= 100 && lossless->len >= jpeg->len) ? jpeg : lossless;
  else if (losslessOk)
    chosen = lossless;
  else if (jpegOk)
    chosen = jpeg;
  else
    chosen = nullptr;
  // With nothing chosen, both candidates are deleted.
  if (chosen != lossless) DeleteTag(nullptr, lossless);
  if (chosen != jpeg) DeleteTag(nullptr, jpeg);
  if (!chosen) return nullptr;

  if (after) {
    chosen->prev = after;
    // after->next has to be read before it is overwritten below, or the rest of the list would be
    // lost.
    chosen->next = after->next;
    if (after->next) after->next->prev = chosen;
    after->next = chosen;
  }
  return chosen;
}

// ---- Pictures made before

namespace {

// A movie keeps at most this much of the pictures it made (pixels and
// tag bodies); later ones are made without being remembered.
constexpr size_t kBitmapMemoMaxBytes = (size_t)16 << 20;

// An entry owns its pixel copy and its tag body. The character id is kept out of the body so that
// a later hit can be written with an id of its own.
struct memo_entry {
  int width, height, quality;
  unsigned long long hash;
  RGBA *pixels;  // as given, before premultiplying
  U16 tagid;     // the chosen tag's code
  U8 *body;      // the tag body after its 2-byte character id
  U32 bodylen;
  memo_entry *next;
};

// 64-bit FNV-1a over the pixel bytes, eight at a time.
unsigned long long pixel_hash(const RGBA *pixels, size_t count) {
  const U8 *p = (const U8 *)pixels;
  size_t n = count * sizeof(RGBA);
  unsigned long long h = 0xcbf29ce484222325ULL;
  for (; n >= 8; n -= 8, p += 8) {
    unsigned long long v;
    // Copying the bytes into v avoids reading a 64-bit value from an address that may not be
    // aligned for it.
    memcpy(&v, p, 8);
    h = (h ^ v) * 0x100000001b3ULL;
    // A multiplication carries changes upwards only; the shift brings the high bits back down, so
    // they affect the low ones too.
    h ^= h >> 29;
  }
  for (; n; n--, p++) h = (h ^ *p) * 0x100000001b3ULL;
  return h;
}

}  // namespace

// `bytes` adds up the pixel copies and tag bodies held by the entries, without the entry records
// themselves.
struct SWFBITMAPMEMO {
  memo_entry *entries;
  size_t bytes;
  int hits;
};

SWFBITMAPMEMO *swf_BitmapMemoCreate(void) {
  return (SWFBITMAPMEMO *)mem_calloc(sizeof(SWFBITMAPMEMO));
}

void swf_BitmapMemoFree(SWFBITMAPMEMO *memo) {
  if (!memo) return;
  for (memo_entry *e = memo->entries; e;) {
    memo_entry *next = e->next;
    mem_free(e->pixels);
    mem_free(e->body);
    mem_free(e);
    e = next;
  }
  mem_free(memo);
}

int swf_BitmapMemoHits(const SWFBITMAPMEMO *memo) { return memo ? memo->hits : 0; }

// Reuses the tag body of an identical picture made before at the same quality, and otherwise makes
// the tag and may remember it. Without a memo, pixels or a supported size it behaves as
// swf_MakeBitmapTag. A hit leaves the caller's pixels as they are, while making the tag
// premultiplies them if there is alpha.
TAG *swf_MakeBitmapTagMemo(SWFBITMAPMEMO *memo, TAG *after, int id, RGBA *pixels, int width,
                           int height, int quality) {
  if (!memo || !pixels || !size_ok(width, height))
    return swf_MakeBitmapTag(after, id, pixels, width, height, quality);
  const size_t count = (size_t)width * (size_t)height;
  const unsigned long long hash = pixel_hash(pixels, count);
  for (memo_entry *e = memo->entries; e; e = e->next) {
    // The cheap comparisons come first, and the memcmp then settles it, so two pictures that share
    // a hash are not mixed up.
    if (e->hash != hash || e->width != width || e->height != height || e->quality != quality ||
        memcmp(e->pixels, pixels, count * sizeof(RGBA)))
      continue;
    TAG *tag = InsertTag(after, e->tagid);
    SetU16(tag, U16(id));
    SetBlock(tag, e->body, (int)e->bodylen);
    memo->hits++;
    return tag;
  }
  const size_t pixelBytes = count * sizeof(RGBA);
  RGBA *given = nullptr;
  if (memo->bytes + pixelBytes <= kBitmapMemoMaxBytes) {
    // The copy must be taken before swf_MakeBitmapTag, which may premultiply the pixels; a copy
    // taken later would not match the same picture when it comes again.
    given = (RGBA *)mem_alloc(pixelBytes);
    memcpy(given, pixels, pixelBytes);
  }
  TAG *tag = swf_MakeBitmapTag(after, id, pixels, width, height, quality);
  if (!given) return tag;
  // The tag's size is known only now, so the limit is checked again. A 2048x2048 picture has
  // 16777216 pixel bytes, which passes the first check in an empty memo but fails here. The tag is
  // returned all the same.
  if (!tag || tag->len < 2 || memo->bytes + pixelBytes + tag->len > kBitmapMemoMaxBytes) {
    mem_free(given);
    return tag;
  }
  memo_entry *e = (memo_entry *)mem_calloc(sizeof(memo_entry));
  e->width = width;
  e->height = height;
  e->quality = quality;
  e->hash = hash;
  e->pixels = given;
  e->tagid = tag->id;
  e->bodylen = tag->len - 2;
  // Asks for at least one byte, so that an empty body does not lead to a request of size 0.
  e->body = (U8 *)mem_alloc(e->bodylen ? e->bodylen : 1);
  if (e->bodylen) memcpy(e->body, tag->data + 2, e->bodylen);
  e->next = memo->entries;
  memo->entries = e;
  memo->bytes += pixelBytes + e->bodylen;
  return tag;
}

// ---- Scaling

namespace {

struct Weight {
  int index;
  int weight;  // of 256
};

// For each target position the source indices and their weights.
struct WeightList {
  int *start;  // first entry of target i; start[n] = total
  Weight *entries;
};

// Computes, for one axis, which source positions make up each target position; the weights of one
// target add up to 256. Shrinking 4 to 2 gives target 0 the weights 128, 128 and 0 on sources 0 to
// 2, and target 1 gets 128 each on sources 2 and 3.
WeightList make_weights(int source, int target) {
  WeightList list;
  list.start = (int *)mem_alloc(sizeof(int) * (size_t(target) + 1));
  // At most ceil(r) + 2 entries per target when shrinking, 2 when enlarging.
  const size_t perTarget = target > source ? 2 : size_t(source / target) + 3;
  list.entries = (Weight *)mem_alloc(sizeof(Weight) * perTarget * size_t(target));
  const double r = double(source) / double(target);
  double pos = 0;
  int k = 0;
  for (int i = 0; i < target; i++) {
    list.start[i] = k;
    if (target > source) {
      int p = int(pos);
      // At the last source position the neighbour is clamped to the same index, so both weights
      // fall on it. Enlarging 2 to 4 gives target 1 half of each source pixel, while targets 2 and
      // 3 take source 1 alone.
      int q = p + 1 < source ? p + 1 : source - 1;
      double frac = pos - p;
      int w = int((1 - frac) * 256);
      list.entries[k++] = {p, w};
      list.entries[k++] = {q, 256 - w};
    } else {
      int s = int(pos);
      int e = int(pos + r);
      if (e > source - 1) e = source - 1;
      if (s == e) {
        list.entries[k++] = {s, 256};
      } else {
        // The first source pixel counts for the part of it that lies right of pos. Shrinking 3 to
        // 2 has r = 1.5, so target 1 starts at 1.5 and gives source 1 the weight int(0.5 * 256 /
        // 1.5) = 85.
        int sum = int((s + 1 - pos) * 256 / r);
        list.entries[k++] = {s, sum};
        const int middle = int(256 / r);
        for (int m = s + 1; m < e; m++) {
          list.entries[k++] = {m, middle};
          sum += middle;
        }
        // The last pixel takes what is left, so truncated weights still add up to 256: in that
        // example source 2 gets 171.
        list.entries[k++] = {e, 256 - sum};
      }
    }
    pos += r;
  }
  // This extra entry lets the scaling loops use start[i + 1] as the end for the last target as
  // well.
  list.start[target] = k;
  return list;
}

void free_weights(WeightList &list) {
  mem_free(list.start);
  mem_free(list.entries);
}

}  // namespace

// Blurs in place with a Gaussian in two passes, first along the rows into scratch and then down
// the columns back into `pixels`. The window has 2r taps, from r positions before the pixel to r -
// 1 after it. Invalid sizes or a radius below 1 leave the picture unchanged.
void swf_BlurImage(RGBA *pixels, int width, int height, int r) {
  if (!pixels || width < 1 || height < 1 || r < 1) return;
  const int taps = 2 * r;
  double *weights = (double *)mem_alloc(sizeof(double) * taps);
  int *kernel = (int *)mem_alloc(sizeof(int) * taps);
  double sum = 0;
  for (int k = 0; k < taps; k++) {
    double x = double(k - r) / r;
    weights[k] = exp(-0.5 * x * x);
    sum += weights[k];
  }
  // Turns the weights into fractions of 65536, rounded down. For r = 1 they are 24742 and 40793,
  // together 65535, so a sum over 8-bit values stays within 32 bits.
  for (int k = 0; k < taps; k++) kernel[k] = int(weights[k] * 65536.0001 / sum);
  const size_t n = size_t(width) * height;
  RGBA *scratch = (RGBA *)mem_alloc(sizeof(RGBA) * n);

  // The first and last r pixels of a line are copied, clamped to the line.
  const int edgeX = r < width ? r : width;
  const int edgeY = r < height ? r : height;
  for (int y = 0; y < height; y++) {
    const RGBA *src = pixels + size_t(y) * width;
    RGBA *dst = scratch + size_t(y) * width;
    for (int x = 0; x < edgeX; x++) dst[x] = src[x];
    for (int x = width - edgeX; x < width; x++) dst[x] = src[x];
    for (int x = r; x <= width - r - 1; x++) {
      U32 a = 0, cr = 0, cg = 0, cb = 0;
      for (int k = 0; k < taps; k++) {
        const RGBA &p = src[x - r + k];
        a += p.a * U32(kernel[k]);
        cr += p.r * U32(kernel[k]);
        cg += p.g * U32(kernel[k]);
        cb += p.b * U32(kernel[k]);
      }
      dst[x] = RGBA{U8(a >> 16), U8(cr >> 16), U8(cg >> 16), U8(cb >> 16)};
    }
  }
  // Reads from scratch alone, so writing to `pixels` cannot disturb the rows still needed further
  // down.
  for (int x = 0; x < width; x++) {
    for (int y = 0; y < edgeY; y++) pixels[size_t(y) * width + x] = scratch[size_t(y) * width + x];
    for (int y = height - edgeY; y < height; y++)
      pixels[size_t(y) * width + x] = scratch[size_t(y) * width + x];
    for (int y = r; y <= height - r - 1; y++) {
      U32 a = 0, cr = 0, cg = 0, cb = 0;
      for (int k = 0; k < taps; k++) {
        const RGBA &p = scratch[size_t(y - r + k) * width + x];
        a += p.a * U32(kernel[k]);
        cr += p.r * U32(kernel[k]);
        cg += p.g * U32(kernel[k]);
        cb += p.b * U32(kernel[k]);
      }
      pixels[size_t(y) * width + x] = RGBA{U8(a >> 16), U8(cr >> 16), U8(cg >> 16), U8(cb >> 16)};
    }
  }
  mem_free(scratch);
  mem_free(kernel);
  mem_free(weights);
}

// Returns a new picture that the caller has to free, or null for a missing picture or a size below
// 1. A picture of exactly two colours is scaled as a mask and coloured again at the end; its
// source pixels are overwritten on the way.
RGBA *swf_ScaleImage(RGBA *pixels, int width, int height, int newWidth, int newHeight) {
  if (!pixels || width < 1 || height < 1 || newWidth < 1 || newHeight < 1) return nullptr;
  const size_t n = size_t(width) * height;

  bool twoColors = false;
  RGBA c1{}, c2{};
  if (swf_ImageCountUpToTwoColors(pixels, width, height) == 2) {
    // A mask: the first pixel's colour becomes 0, the other 255.
    twoColors = true;
    c1 = pixels[0];
    bool haveC2 = false;
    for (size_t i = 0; i < n; i++) {
      if (same(pixels[i], c1)) {
        pixels[i] = RGBA{0, 0, 0, 0};
      } else {
        if (!haveC2) {
          c2 = pixels[i];
          haveC2 = true;
        }
        pixels[i] = RGBA{255, 255, 255, 255};
      }
    }
    int fx = width / newWidth, fy = height / newHeight;
    int f = fx < fy ? fx : fy;
    // Blurs just when the smaller of the two shrink factors is above 4. Going from 100x100 to
    // 10x20 gives factors 10 and 5, so f is 5 and the radius 6.
    if (f > 4) swf_BlurImage(pixels, width, height, f + 1);
  }

  WeightList cols = make_weights(width, newWidth);
  WeightList rows = make_weights(height, newHeight);
  RGBA *out = (RGBA *)mem_alloc(sizeof(RGBA) * size_t(newWidth) * newHeight);
  // Holds one source-width row of sums, four channels per column: the source rows are blended into
  // it first, then its columns are blended into the target pixels.
  U32 *acc = (U32 *)mem_alloc(sizeof(U32) * 4 * size_t(width));
  for (int y = 0; y < newHeight; y++) {
    memset(acc, 0, sizeof(U32) * 4 * size_t(width));
    for (int k = rows.start[y]; k < rows.start[y + 1]; k++) {
      const RGBA *src = pixels + size_t(rows.entries[k].index) * width;
      const U32 w = U32(rows.entries[k].weight);
      for (int x = 0; x < width; x++) {
        acc[x * 4] += src[x].a * w;
        acc[x * 4 + 1] += src[x].r * w;
        acc[x * 4 + 2] += src[x].g * w;
        acc[x * 4 + 3] += src[x].b * w;
      }
    }
    RGBA *dst = out + size_t(y) * newWidth;
    for (int x = 0; x < newWidth; x++) {
      U32 a = 0, r = 0, g = 0, b = 0;
      for (int k = cols.start[x]; k < cols.start[x + 1]; k++) {
        const U32 *s = acc + size_t(cols.entries[k].index) * 4;
        const U32 w = U32(cols.entries[k].weight);
        a += s[0] * w;
        r += s[1] * w;
        g += s[2] * w;
        b += s[3] * w;
      }
      // Both weights are out of 256, so the product is scaled by 65536 and the shift removes it.
      // The largest sum, 255 * 65536, fits 32 bits.
      dst[x] = RGBA{U8(a >> 16), U8(r >> 16), U8(g >> 16), U8(b >> 16)};
    }
  }
  mem_free(acc);
  free_weights(cols);
  free_weights(rows);

  if (twoColors) {
    const size_t m = size_t(newWidth) * newHeight;
    for (size_t i = 0; i < m; i++) {
      // The mask had equal values in its four channels and they were scaled alike, so red alone
      // tells how far the pixel lies between c1 at 0 and c2 at 255.
      const int v = out[i].r;
      out[i] = RGBA{U8((c1.a * (255 - v) + c2.a * v) >> 8), U8((c1.r * (255 - v) + c2.r * v) >> 8),
                    U8((c1.g * (255 - v) + c2.g * v) >> 8), U8((c1.b * (255 - v) + c2.b * v) >> 8)};
    }
  }
  return out;
}
