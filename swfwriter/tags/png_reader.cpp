// PNG decoder: chunks, zlib's one-call uncompress, the five scanline filters.
#include "swfwriter/tags/png_reader.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>

#include "swfwriter/tags/mem.h"

namespace {

// Decodes a PNG file into rows of four-byte pixels, alpha first. pngread_load first lets
// pngread_header walk the whole file and validate IHDR, then rewinds and walks the chunks again to
// collect palette, transparency and compressed data. The joined data is inflated in one call, and
// each row is unfiltered against the row above it, so rows must be handled from top to bottom.
// Direct colour is unfiltered straight into the result, while the other types go through two row
// buffers that swap roles. A load_state owns every buffer until the finished pixels are handed to
// the caller.
const unsigned char kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};

uint32_t be32(const unsigned char* p) {
  // The casts come before the shifts because a byte of 128 or more shifted left by 24 would not
  // fit in an int.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Bytes left in the file after the current position; 0 when unknown.
uint64_t bytes_left(FILE* f) {
  struct stat st;
  long pos = ftell(f);
  // Returning 0 for an unknown size makes pngread_chunk refuse the chunk, since even an empty one
  // needs 4 bytes of CRC.
  if (pos < 0 || fstat(fileno(f), &st) != 0 || st.st_size < pos) return 0;
  return uint64_t(st.st_size) - uint64_t(pos);
}

bool is_filter_known(int filter) { return filter >= 0 && filter <= 4; }

// Reverses one filter for rows whose source pixels have `srcStep` bytes and
// whose previous and target rows have `dstStep` bytes per pixel; source byte
// k of a pixel lands at target byte map[k].
int unfilter(int filter, const unsigned char* src, const unsigned char* prev, unsigned char* target,
             int width, int srcStep, int dstStep, const int* map) {
  // Testing before the loop means a bad filter value leaves the target row untouched.
  if (!is_filter_known(filter)) return -1;
  if (filter == 0) {
    // An unfiltered row is only spread into the target's channels.
    for (int x = 0; x < width; x++) {
      const unsigned char* s = src + size_t(x) * srcStep;
      unsigned char* t = target + size_t(x) * dstStep;
      for (int k = 0; k < srcStep; k++) t[map[k]] = s[k];
    }
    return 0;
  }
  for (int x = 0; x < width; x++) {
    const unsigned char* s = src + size_t(x) * srcStep;
    unsigned char* t = target + size_t(x) * dstStep;
    const unsigned char* up = prev + size_t(x) * dstStep;
    for (int k = 0; k < srcStep; k++) {
      int d = map[k];
      // The left neighbour is read from the target, not the source, because filters predict from
      // bytes already restored. The index d - dstStep is negative and reaches into the previous
      // pixel, so the first pixel uses 0 instead.
      unsigned char a = x > 0 ? t[d - dstStep] : 0;
      unsigned char b = up[d];
      unsigned char c = x > 0 ? up[d - dstStep] : 0;
      unsigned char v = s[k];
      switch (filter) {
        case 1:
          v = (unsigned char)(v + a);
          break;
        case 2:
          v = (unsigned char)(v + b);
          break;
        case 3:
          // The sum is formed as an int, so it keeps its ninth bit: a = 200 and b = 100 give 150.
          // Adding that to a source byte of 120 gives 270, which wraps to 14 as the filter
          // requires.
          v = (unsigned char)(v + ((a + b) >> 1));
          break;
        case 4:
          v = (unsigned char)(v + pngread_paeth(a, b, c));
          break;
        default:
          break;
      }
      t[d] = v;
    }
  }
  return 0;
}

// Depths a colour type allows in PNG, and which of them this reader decodes.
bool pair_decodable(int mode, int bpp) {
  // PNG also allows 16 bits per sample for some of these types. Refusing them here lets the row
  // code assume that a sample never exceeds one byte.
  switch (mode) {
    case 0:
    case 3:
      return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8;
    case 2:
    case 4:
    case 6:
      return bpp == 8;
    default:
      return false;
  }
}

int channels_of(int mode) {
  switch (mode) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// The working state of one load; released in one place.
struct load_state {
  FILE* file = nullptr;
  unsigned char* idat = nullptr;
  uint64_t idatLen = 0;
  unsigned char* plte = nullptr;
  uint32_t plteLen = 0;
  unsigned char* trns = nullptr;
  uint32_t trnsLen = 0;
  unsigned char* inflated = nullptr;
  unsigned char* rowA = nullptr;
  unsigned char* rowB = nullptr;
  unsigned char* pixels = nullptr;

  // Runs on every return from pngread_load. A member that is released early or given away must
  // therefore be set to null first, or it would be released twice.
  ~load_state() {
    if (file) fclose(file);
    mem_free(idat);
    mem_free(plte);
    mem_free(trns);
    mem_free(inflated);
    mem_free(rowA);
    mem_free(rowB);
    mem_free(pixels);
  }
};

}  // namespace

unsigned char pngread_paeth(unsigned char a, unsigned char b, unsigned char c) {
  // Signed arithmetic is needed because p can run from -255 to 510. For a = 10, b = 20, c = 10, p
  // is 20 and the distances are 10, 0 and 10, so b is returned.
  int p = int(a) + int(b) - int(c);
  int pa = p > a ? p - a : a - p;
  int pb = p > b ? p - b : b - p;
  int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

int pngread_unfilter_1(int filter, const unsigned char* src, const unsigned char* prev,
                       unsigned char* target, int width) {
  static const int map[1] = {0};
  return unfilter(filter, src, prev, target, width, 1, 1, map);
}

int pngread_unfilter_2(int filter, const unsigned char* src, const unsigned char* prev,
                       unsigned char* target, int width) {
  static const int map[2] = {0, 1};
  return unfilter(filter, src, prev, target, width, 2, 2, map);
}

int pngread_unfilter_rgb(int filter, const unsigned char* src, const unsigned char* prev,
                         unsigned char* target, int width) {
  static const int map[3] = {1, 2, 3};
  if (unfilter(filter, src, prev, target, width, 3, 4, map) != 0) return -1;
  // Alpha is filled in afterwards because the map never touches byte 0 of a pixel. For the same
  // reason the alpha of the previous row has no influence on the filters.
  for (int x = 0; x < width; x++) target[size_t(x) * 4] = 255;
  return 0;
}

int pngread_unfilter_rgba(int filter, const unsigned char* src, const unsigned char* prev,
                          unsigned char* target, int width) {
  // Source alpha comes last but is stored first, so source byte 3 maps to target byte 0.
  static const int map[4] = {1, 2, 3, 0};
  return unfilter(filter, src, prev, target, width, 4, 4, map);
}

int pngread_chunk(FILE* file, char type[4], uint32_t* length, unsigned char** data) {
  *length = 0;
  if (data) *data = nullptr;
  unsigned char head[8];
  if (fread(head, 1, 8, file) != 8) return 0;
  // The length comes from the file and may be close to 2^32. Comparing it in 64 bits keeps the
  // added 4 from wrapping, and doing so before mem_alloc matters because a failed allocation ends
  // the process.
  uint32_t len = be32(head);
  // The data and its CRC must lie inside the file.
  if (uint64_t(len) + 4 > bytes_left(file)) return 0;
  // The type is four bytes without a terminating zero, so callers compare it with memcmp.
  memcpy(type, head + 4, 4);
  if (data && len) {
    unsigned char* buf = (unsigned char*)mem_alloc(len);
    if (fread(buf, 1, len, file) != len) {
      mem_free(buf);
      return 0;
    }
    *data = buf;
  } else if (len && fseek(file, long(len), SEEK_CUR) != 0) {
    return 0;
  }
  if (fseek(file, 4, SEEK_CUR) != 0) {
    if (data) {
      mem_free(*data);
      *data = nullptr;
    }
    return 0;
  }
  *length = len;
  return 1;
}

int pngread_header(FILE* file, pngread_header_t* header) {
  unsigned char sig[8];
  if (fread(sig, 1, 8, file) != 8 || memcmp(sig, kSignature, 4) != 0) return 0;
  bool found = false;
  bool ok = false;
  char type[4];
  uint32_t len;
  // Chunks are skipped without reading their data; IHDR's 13 bytes are read
  // back from the file.
  while (pngread_chunk(file, type, &len, nullptr)) {
    if (memcmp(type, "IHDR", 4) == 0 && !found) {
      found = true;
      unsigned char data[13];
      if (len < 13) {
        swf_Print("IHDR chunk too short (%u bytes)\n", len);
        return 0;
      }
      // The position is now past the CRC, so the data starts 4 + len bytes back. For an IHDR right
      // after the signature, next is 33 and the data starts at 33 - 4 - 13 = 16. The last seek
      // returns to next so that the chunk walk continues undisturbed.
      long next = ftell(file);
      if (next < 0 || fseek(file, next - 4 - long(len), SEEK_SET) != 0 ||
          fread(data, 1, 13, file) != 13 || fseek(file, next, SEEK_SET) != 0)
        return 0;
      pngread_header_t h;
      uint32_t w = be32(data), hh = be32(data + 4);
      h.bpp = data[8];
      h.mode = data[9];
      h.compression = data[10];
      h.filter = data[11];
      h.interlace = data[12];
      if (h.mode != 0 && h.mode != 2 && h.mode != 3 && h.mode != 4 && h.mode != 6) {
        swf_Print("Image mode %d not supported!\n", h.mode);
        return 0;
      }
      if (h.mode == 4 && h.bpp != 8) {
        swf_Print("ERROR: mode=4 bpp:%d\n", h.bpp);
        return 0;
      }
      if (!pair_decodable(h.mode, h.bpp)) {
        swf_Print("Bpp %d in mode %d not supported!\n", h.bpp, h.mode);
        return 0;
      }
      if (h.compression != 0) {
        swf_Print("Compression mode %d not supported!\n", h.compression);
        return 0;
      }
      if (h.filter != 0) {
        swf_Print("Filter mode %d not supported!\n", h.filter);
        return 0;
      }
      if (h.interlace != 0) {
        swf_Print("Interlace mode %d not supported!\n", h.interlace);
        return 0;
      }
      // The product is taken in 64 bits, where two 32-bit factors cannot overflow. 8192 x 8192 is
      // exactly the limit and passes. With neither side 0, the limit also bounds each side, so the
      // int conversions below fit.
      if (w == 0 || hh == 0 || uint64_t(w) * hh > PNGREAD_MAX_PIXELS) {
        swf_Print("Image size %ux%u not supported!\n", w, hh);
        return 0;
      }
      h.width = int(w);
      h.height = int(hh);
      *header = h;
      ok = true;
    }
  }
  return found && ok;
}

int pngread_load(const char* path, int* width, int* height, unsigned char** pixels) {
  load_state st;
  st.file = path ? fopen(path, "rb") : nullptr;
  if (!st.file) {
    swf_Print("Couldn't open %s\n", path ? path : "(null)");
    return 0;
  }
  pngread_header_t h;
  if (!pngread_header(st.file, &h)) return 0;
  // pngread_header has read to the end of the chunks, so the second walk restarts just after the
  // 8-byte signature.
  if (fseek(st.file, 8, SEEK_SET) != 0) return 0;

  char type[4];
  uint32_t len;
  unsigned char* data;
  while (pngread_chunk(st.file, type, &len, &data)) {
    if (memcmp(type, "IEND", 4) == 0) {
      mem_free(data);
      break;
    }
    if (memcmp(type, "PLTE", 4) == 0) {
      // A repeated PLTE replaces the earlier one, which is freed first. An empty chunk delivers
      // null data, which leaves the image without a palette.
      mem_free(st.plte);
      st.plte = data;
      st.plteLen = len;
    } else if (memcmp(type, "tRNS", 4) == 0) {
      mem_free(st.trns);
      st.trns = data;
      st.trnsLen = len;
    } else if (memcmp(type, "IDAT", 4) == 0) {
      if (len) {
        // One zlib stream may be split over several IDAT chunks at arbitrary points, so they are
        // joined in file order before uncompress sees them.
        st.idat = (unsigned char*)mem_realloc(st.idat, size_t(st.idatLen + len));
        memcpy(st.idat + st.idatLen, data, len);
        st.idatLen += len;
      }
      mem_free(data);
    } else {
      mem_free(data);
    }
  }

  // What the rows need: a filter byte and the packed samples per row.
  const int channels = channels_of(h.mode);
  // Rows are padded to whole bytes: 5 pixels of 4 bits are 20 bits, and (20 + 7) / 8 gives 3
  // bytes. The filter byte is not part of rowBytes.
  const uint64_t rowBytes = (uint64_t(h.width) * channels * h.bpp + 7) / 8;
  const uint64_t needed = uint64_t(h.height) * (rowBytes + 1);
  bool inflatedOk = false;
  if (st.idatLen) {
    st.inflated = (unsigned char*)mem_alloc(size_t(needed));
    uLongf outLen = uLongf(needed);
    // outLen goes in as the capacity and comes out as the size produced. Demanding exactly the
    // needed size is what lets the row loops below read without further bounds checks.
    int r = uncompress(st.inflated, &outLen, st.idat, uLong(st.idatLen));
    inflatedOk = r == Z_OK && outLen == needed;
  }
  if (!inflatedOk) {
    swf_Print("Couldn't uncompress %s!\n", path);
    return 0;
  }
  fclose(st.file);
  st.file = nullptr;
  mem_free(st.idat);
  st.idat = nullptr;

  const size_t w = size_t(h.width);
  const size_t hgt = size_t(h.height);
  st.pixels = (unsigned char*)mem_alloc(w * hgt * 4);
  const unsigned char* in = st.inflated;

  if (h.mode == 4) {
    // Filters for this type work on two-byte pixels, which the four-byte output no longer holds in
    // that form. The previous row is therefore kept in its own buffer.
    st.rowA = (unsigned char*)mem_calloc(w * 2);  // previous row, zero for the first
    st.rowB = (unsigned char*)mem_alloc(w * 2);
    for (size_t y = 0; y < hgt; y++, in += rowBytes + 1) {
      if (pngread_unfilter_2(in[0], in + 1, st.rowA, st.rowB, h.width) != 0) {
        swf_Print("Unknown filter %d in row %d\n", in[0], int(y));
        return 0;
      }
      unsigned char* t = st.pixels + y * w * 4;
      for (size_t x = 0; x < w; x++) {
        unsigned char grey = st.rowB[x * 2], alpha = st.rowB[x * 2 + 1];
        t[x * 4] = alpha;
        t[x * 4 + 1] = t[x * 4 + 2] = t[x * 4 + 3] = grey;
      }
      // The row just decoded becomes the previous one. The old buffer is reused as the next
      // target, and both stay owned by st.
      unsigned char* tmp = st.rowA;
      st.rowA = st.rowB;
      st.rowB = tmp;
    }
  } else if (h.mode == 2 || h.mode == 6) {
    st.rowA = (unsigned char*)mem_calloc(w * 4);  // zero row above the first
    for (size_t y = 0; y < hgt; y++, in += rowBytes + 1) {
      unsigned char* t = st.pixels + y * w * 4;
      // The output row above doubles as the previous row, so no copy is needed.
      const unsigned char* prev = y ? t - w * 4 : st.rowA;
      int r = h.mode == 2 ? pngread_unfilter_rgb(in[0], in + 1, prev, t, h.width)
                          : pngread_unfilter_rgba(in[0], in + 1, prev, t, h.width);
      if (r != 0) {
        swf_Print("Unknown filter %d in row %d\n", in[0], int(y));
        return 0;
      }
    }
    // This has to wait until all rows are decoded. Clearing a pixel earlier would change the bytes
    // from which the next row is predicted.
    if (h.mode == 2 && st.trns && st.trnsLen >= 6) {
      // The transparent colour: low bytes of the three 16-bit samples.
      unsigned char tr = st.trns[1], tg = st.trns[3], tb = st.trns[5];
      unsigned char* p = st.pixels;
      for (size_t i = 0; i < w * hgt; i++, p += 4) {
        if (p[1] == tr && p[2] == tg && p[3] == tb) p[0] = p[1] = p[2] = p[3] = 0;
      }
    }
  } else {
    // Types 0 and 3: a 256-entry table of decoded pixels; entries past the
    // palette are opaque black.
    unsigned char table[256][4];
    // With all 256 entries set, no index taken from a row can fall outside the table, even when
    // the palette is shorter.
    for (auto& e : table) {
      e[0] = 255;
      e[1] = e[2] = e[3] = 0;
    }
    if (h.mode == 3) {
      if (!st.plte || st.plteLen < 3) {
        swf_Print("Palette image without a palette\n");
        return 0;
      }
      uint32_t n = st.plteLen / 3;
      if (n > 256) n = 256;
      for (uint32_t i = 0; i < n; i++) {
        table[i][1] = st.plte[i * 3];
        table[i][2] = st.plte[i * 3 + 1];
        table[i][3] = st.plte[i * 3 + 2];
      }
      // tRNS holds at most one alpha per palette entry.
      uint32_t na = st.trns ? (st.trnsLen < n ? st.trnsLen : n) : 0;
      for (uint32_t i = 0; i < na; i++) table[i][0] = st.trns[i];
    } else {
      // Grey levels are spread over the full range: at depth 2 there are 4 levels, and dividing by
      // 3 gives 0, 85, 170 and 255.
      int levels = 1 << h.bpp;
      for (int i = 0; i < levels; i++) {
        unsigned char v = (unsigned char)(i * 255 / (levels - 1));
        table[i][1] = table[i][2] = table[i][3] = v;
      }
      if (st.trns && st.trnsLen >= 2) {
        int grey = st.trns[1];
        if (grey < levels) table[grey][0] = 0;
      }
    }
    st.rowA = (unsigned char*)mem_calloc(size_t(rowBytes));
    st.rowB = (unsigned char*)mem_alloc(size_t(rowBytes));
    const int depth = h.bpp;
    const int perByte = 8 / depth;
    const unsigned mask = (1u << depth) - 1;
    for (size_t y = 0; y < hgt; y++, in += rowBytes + 1) {
      // At these depths filters work on packed bytes, not pixels, so the width passed is rowBytes
      // and the samples are unpacked afterwards.
      if (pngread_unfilter_1(in[0], in + 1, st.rowA, st.rowB, int(rowBytes)) != 0) {
        swf_Print("Unknown filter %d in row %d\n", in[0], int(y));
        return 0;
      }
      unsigned char* t = st.pixels + y * w * 4;
      for (size_t x = 0; x < w; x++) {
        unsigned index;
        if (depth == 8) {
          index = st.rowB[x];
        } else {
          unsigned byte = st.rowB[x / perByte];
          // The leftmost pixel sits in the highest bits. At depth 2, x = 5 is in byte 1 at place
          // 1, so the shift is 8 - 2 * 2 = 4.
          int shift = 8 - depth * int(x % perByte + 1);
          index = (byte >> shift) & mask;
        }
        memcpy(t + x * 4, table[index], 4);
      }
      unsigned char* tmp = st.rowA;
      st.rowA = st.rowB;
      st.rowB = tmp;
    }
  }

  *width = h.width;
  *height = h.height;
  *pixels = st.pixels;
  // Ownership has passed to the caller, and null keeps the destructor from freeing the pixels.
  st.pixels = nullptr;
  return 1;
}
