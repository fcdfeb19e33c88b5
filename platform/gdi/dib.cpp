/*
 * Turns device-independent bitmaps held in memory into top-down 32-bit pixels, and measures
 * bitmaps whose bits directly follow their header and colour table. ParseDibInfo is the gate: it
 * checks the header and computes the layout (masks, table size, stride, image size) that the
 * decoding and measuring functions work from. DecodeDib then builds the colour table and either
 * unpacks rows itself or hands run-length data to DecodeRle. The packed variants use the parsed
 * infoSize to find where the bits begin. Results are built in locals and stored through the output
 * pointer only on success, so a failed call leaves the caller's object unchanged.
 */
#include "platform/gdi/dib.h"

#include <cstring>
#include <limits>

namespace lw::gdi {

namespace {

// Copies through memcpy because header fields and pixels may sit at any byte offset, where a
// direct DWORD load could be misaligned.
DWORD ReadDword(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}
WORD ReadWord(const BYTE* p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}

bool KnownHeaderSize(DWORD s) {
  return s == 12 || s == 40 || s == 52 || s == 56 || s == 108 || s == 124;
}

// Extracts a colour component through a bit mask, scaled to 0..255.
uint32_t Component(uint32_t value, uint32_t mask) {
  // A zero mask means the component is absent; without this return the shift loop below would
  // never find a set bit.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1u)) ++shift;
  uint64_t max = mask >> shift;
  uint64_t v = (value & mask) >> shift;
  // Adding max / 2 rounds to nearest. With a 5-bit mask max is 31, so 16 becomes (4080 + 15) / 31
  // = 132 and 31 becomes 255.
  return static_cast<uint32_t>((v * 255 + max / 2) / max);
}

// Packs as 0x00RRGGBB, the reverse byte order of a COLORREF; the alpha byte is left zero for
// callers to fill.
uint32_t Rgb(BYTE r, BYTE g, BYTE b) { return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b; }

// Run-length decoding of 4- and 8-bit bitmaps (always bottom-up). Pixels
// outside the bitmap are dropped; decoding ends at the end-of-bitmap code,
// at the end of the data or past the top row.
void DecodeRle(const BYTE* src, size_t size, const DibLayout& l, DibImage* img) {
  const bool four = l.compression == BI_RLE4;
  LONG x = 0, y = 0;  // y counts rows from the bottom
  size_t pos = 0;
  auto put = [&](uint8_t index) {
    if (x >= 0 && x < l.width && y >= 0 && y < l.height) {
      // Flips the bottom-up row to the top-down output: with height 4, y = 0 lands in row 3.
      size_t at = static_cast<size_t>(l.height - 1 - y) * static_cast<size_t>(l.width) + static_cast<size_t>(x);
      img->indices[at] = index;
      img->pixels[at] = 0xFF000000u | (index < img->colors.size() ? img->colors[index] : 0);
    }
    // Advances even when the pixel was dropped, so x keeps following the encoded position.
    ++x;
  };
  while (pos + 2 <= size && y < l.height) {
    BYTE count = src[pos], value = src[pos + 1];
    pos += 2;
    if (count > 0) {
      // In 4-bit runs the two nibbles of the value alternate, high nibble first: count 3 with
      // value 0x12 gives 1, 2, 1.
      for (int i = 0; i < count && x < l.width; ++i) put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (pos + 2 > size) break;
      x += src[pos];
      y += src[pos + 1];
      pos += 2;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      // Two 4-bit pixels share a byte, rounded up: 5 pixels take 3 bytes, and the padding below
      // moves pos on by 4.
      size_t bytes = four ? (size_t{value} + 1) / 2 : value;
      if (pos + bytes > size) break;
      for (int i = 0; i < value; ++i) {
        BYTE b = src[pos + (four ? static_cast<size_t>(i / 2) : static_cast<size_t>(i))];
        put(four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
      }
      pos += bytes + (bytes & 1);
    }
  }
}

}  // namespace

// With shortTable set, a colour table cut off by the end of the data is accepted with fewer
// entries; otherwise it is an error. Only the header and masks are read here, never the table or
// the bits.
bool ParseDibInfo(const void* info, size_t size, UINT usage, DibLayout* out, bool shortTable) {
  if (!info || size < 4 || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return false;
  const BYTE* p = static_cast<const BYTE*>(info);
  DibLayout l;
  l.headerSize = ReadDword(p);
  if (!KnownHeaderSize(l.headerSize) || size < l.headerSize) return false;
  DWORD clrUsed = 0;
  if (l.headerSize == 12) {
    l.width = ReadWord(p + 4);
    l.height = ReadWord(p + 6);
    l.bitCount = ReadWord(p + 10);
    if (l.bitCount != 1 && l.bitCount != 4 && l.bitCount != 8 && l.bitCount != 24) return false;
  } else {
    LONG h;
    std::memcpy(&l.width, p + 4, 4);
    std::memcpy(&h, p + 8, 4);
    l.bitCount = ReadWord(p + 14);
    l.compression = ReadDword(p + 16);
    l.sizeImage = ReadDword(p + 20);
    clrUsed = ReadDword(p + 32);
    // The most negative height has no positive counterpart, so negating it below would overflow.
    if (h == std::numeric_limits<LONG>::min()) return false;
    l.topDown = h < 0;
    l.height = h < 0 ? -h : h;
  }
  if (l.width <= 0 || l.height <= 0) return false;
  switch (l.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  switch (l.compression) {
    case BI_RGB: break;
    case BI_RLE8: if (l.bitCount != 8 || l.topDown) return false; break;
    case BI_RLE4: if (l.bitCount != 4 || l.topDown) return false; break;
    case BI_BITFIELDS: if (l.bitCount != 16 && l.bitCount != 32) return false; break;
    default: return false;
  }
  // Multiplied in 64 bits so that large dimensions cannot wrap past the limit check.
  uint64_t pixels = uint64_t(l.width) * uint64_t(l.height);
  if (pixels > kMaxDibPixels) return false;

  size_t at = l.headerSize;
  if (l.compression == BI_BITFIELDS) {
    // A 40-byte header has no room for masks, so they follow it and push the colour table back by
    // 12 bytes. Longer headers hold them at offset 40, and from 56 bytes on an alpha mask too.
    if (l.headerSize == 40) {
      if (size - at < 12) return false;
      for (int i = 0; i < 3; ++i) l.masks[i] = ReadDword(p + at + 4 * i);
      at += 12;
    } else {
      for (int i = 0; i < 3; ++i) l.masks[i] = ReadDword(p + 40 + 4 * i);
      if (l.headerSize >= 56) {
        l.masks[3] = ReadDword(p + 52);
        l.alphaMask = true;
      }
    }
  } else if (l.bitCount == 16) {
    l.masks[0] = 0x7C00;
    l.masks[1] = 0x03E0;
    l.masks[2] = 0x001F;
  } else if (l.bitCount == 32) {
    l.masks[0] = 0x00FF0000;
    l.masks[1] = 0x0000FF00;
    l.masks[2] = 0x000000FF;
    l.masks[3] = 0xFF000000;
    l.alphaMask = true;
  }

  const DWORD maxColors = l.bitCount <= 8 ? (1u << l.bitCount) : 0;
  if (l.bitCount <= 8) {
    l.tableEntries = (clrUsed == 0 || clrUsed > maxColors) ? maxColors : clrUsed;
    l.colorCount = l.tableEntries;
  } else {
    l.tableEntries = clrUsed;  // an optional palette the pixels do not use
  }
  size_t entrySize = usage == DIB_PAL_COLORS ? 2 : (l.headerSize == 12 ? 3 : 4);
  // Dividing the remaining space avoids overflow from a huge entry count. For example, 100 bytes
  // left with 4-byte entries shortens a 256-entry table to 25.
  if (l.tableEntries > (size - at) / entrySize) {
    if (!shortTable || l.bitCount > 8) return false;
    l.tableEntries = static_cast<DWORD>((size - at) / entrySize);
    l.colorCount = l.tableEntries;
  }
  l.infoSize = at + l.tableEntries * entrySize;

  // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, giving a stride of 12.
  uint64_t stride = ((uint64_t(l.width) * l.bitCount + 31) / 32) * 4;
  l.stride = static_cast<size_t>(stride);
  if (l.compression == BI_RLE4 || l.compression == BI_RLE8) {
    // The size of run-length data cannot be derived from the dimensions, so the header's value is
    // taken as it is, including zero.
    l.imageSize = l.sizeImage;
  } else {
    l.imageSize = static_cast<size_t>(stride * uint64_t(l.height));
  }
  *out = l;
  return true;
}

bool DecodeDib(const void* info, size_t infoSize, const void* bits, size_t bitsSize, UINT usage,
               const PALETTEENTRY* palette, size_t paletteCount, DibImage* out) {
  DibLayout l;
  if (!ParseDibInfo(info, infoSize, usage, &l, true) || !bits) return false;
  const bool rle = l.compression == BI_RLE4 || l.compression == BI_RLE8;
  if (!rle && bitsSize < l.imageSize) return false;
  const BYTE* ip = static_cast<const BYTE*>(info);
  const BYTE* src = static_cast<const BYTE*>(bits);

  DibImage img;
  img.width = l.width;
  img.height = l.height;
  img.bitCount = l.bitCount;
  const size_t count = size_t(l.width) * size_t(l.height);

  if (l.bitCount <= 8) {
    size_t tableAt = l.headerSize;
    // Sized for every index the bit depth can express, so pixels pointing past a short table, or
    // at entries missing from the palette, read black instead of running off the end.
    img.colors.assign(size_t{1} << l.bitCount, 0);
    for (DWORD i = 0; i < l.colorCount; ++i) {
      if (usage == DIB_PAL_COLORS) {
        WORD idx = ReadWord(ip + tableAt + 2 * i);
        if (palette && idx < paletteCount)
          img.colors[i] = Rgb(palette[idx].peRed, palette[idx].peGreen, palette[idx].peBlue);
      } else if (l.headerSize == 12) {
        const BYTE* e = ip + tableAt + 3 * i;
        img.colors[i] = Rgb(e[2], e[1], e[0]);
      } else {
        const BYTE* e = ip + tableAt + 4 * i;
        img.colors[i] = Rgb(e[2], e[1], e[0]);
      }
    }
    img.indices.assign(count, 0);
  }

  if (rle) {
    // Pixels the run-length data skips keep the value 0, alpha included, while written ones get
    // alpha 0xFF.
    img.pixels.assign(count, 0);
    size_t limit = bitsSize;
    if (l.sizeImage != 0 && l.sizeImage < limit) limit = l.sizeImage;
    DecodeRle(src, limit, l, &img);
    *out = std::move(img);
    return true;
  }

  img.pixels.resize(count);
  bool anyAlpha = false;
  for (LONG y = 0; y < l.height; ++y) {
    const BYTE* row = src + size_t(l.topDown ? y : l.height - 1 - y) * l.stride;
    uint32_t* dst = img.pixels.data() + size_t(y) * size_t(l.width);
    uint8_t* idx = img.indices.empty() ? nullptr : img.indices.data() + size_t(y) * size_t(l.width);
    for (LONG x = 0; x < l.width; ++x) {
      switch (l.bitCount) {
        case 1:
        case 4:
        case 8: {
          size_t bit = size_t(x) * l.bitCount;
          BYTE b = row[bit / 8];
          // The leftmost pixel is in the highest bits: at 4 bits, x = 3 gives bit 12, hence byte 1
          // and shift 0, the low nibble.
          unsigned shift = 8 - l.bitCount - (bit % 8);
          uint8_t index = static_cast<uint8_t>((b >> shift) & ((1u << l.bitCount) - 1));
          idx[x] = index;
          dst[x] = 0xFF000000u | img.colors[index];
          break;
        }
        case 16: {
          uint32_t v = ReadWord(row + 2 * size_t(x));
          dst[x] = 0xFF000000u | (Component(v, l.masks[0]) << 16) | (Component(v, l.masks[1]) << 8) |
                   Component(v, l.masks[2]);
          break;
        }
        case 24: {
          const BYTE* e = row + 3 * size_t(x);
          dst[x] = 0xFF000000u | Rgb(e[2], e[1], e[0]);
          break;
        }
        case 32: {
          uint32_t v = ReadDword(row + 4 * size_t(x));
          uint32_t a = l.alphaMask ? Component(v, l.masks[3]) : 0xFF;
          if (l.alphaMask && a) anyAlpha = true;
          dst[x] = (a << 24) | (Component(v, l.masks[0]) << 16) | (Component(v, l.masks[1]) << 8) |
                   Component(v, l.masks[2]);
          break;
        }
      }
    }
  }
  // Stays false when every alpha value is zero, although the pixels themselves still carry that
  // zero alpha.
  img.hasAlpha = anyAlpha;
  *out = std::move(img);
  return true;
}

// Returns 0 when the header is invalid or the bits would run past the available bytes.
size_t PackedDibSize(const void* packed, size_t available, UINT usage) {
  DibLayout l;
  if (!ParseDibInfo(packed, available, usage, &l)) return 0;
  size_t bits = l.imageSize;
  const bool rle = l.compression == BI_RLE4 || l.compression == BI_RLE8;
  if (rle && bits == 0) bits = available - l.infoSize;  // the rest of the buffer
  if (bits > available - l.infoSize) return 0;
  return l.infoSize + bits;
}

bool DecodePackedDib(const void* packed, size_t size, UINT usage, const PALETTEENTRY* palette,
                     size_t paletteCount, DibImage* out) {
  DibLayout l;
  if (!ParseDibInfo(packed, size, usage, &l)) return false;
  const BYTE* p = static_cast<const BYTE*>(packed);
  // Passing infoSize as the header length makes the second parse stop exactly where the bits
  // begin.
  return DecodeDib(packed, l.infoSize, p + l.infoSize, size - l.infoSize, usage, palette, paletteCount, out);
}

size_t TrustedPackedDibSize(const void* packed, UINT usage) {
  if (!packed) return 0;
  DWORD headerSize = ReadDword(static_cast<const BYTE*>(packed));
  if (!KnownHeaderSize(headerSize)) return 0;
  // The header and (for 40-byte headers) the masks can be read; the colour
  // table and bits are counted, not read.
  DibLayout l;
  // No buffer length is known here, so a huge one stands in to satisfy the size checks; the caller
  // must guarantee that the whole header and any masks are readable.
  if (!ParseDibInfo(packed, std::numeric_limits<size_t>::max() / 2, usage, &l)) return 0;
  const bool rle = l.compression == BI_RLE4 || l.compression == BI_RLE8;
  // Without a recorded size, the end of run-length data cannot be found by counting.
  if (rle && l.imageSize == 0) return 0;
  return l.infoSize + l.imageSize;
}

const PALETTEENTRY* DefaultPaletteEntries() {
  static const PALETTEENTRY kEntries[kDefaultPaletteSize] = {
      {0x00, 0x00, 0x00, 0}, {0x80, 0x00, 0x00, 0}, {0x00, 0x80, 0x00, 0}, {0x80, 0x80, 0x00, 0},
      {0x00, 0x00, 0x80, 0}, {0x80, 0x00, 0x80, 0}, {0x00, 0x80, 0x80, 0}, {0xC0, 0xC0, 0xC0, 0},
      {0xC0, 0xDC, 0xC0, 0}, {0xA6, 0xCA, 0xF0, 0}, {0xFF, 0xFB, 0xF0, 0}, {0xA0, 0xA0, 0xA4, 0},
      {0x80, 0x80, 0x80, 0}, {0xFF, 0x00, 0x00, 0}, {0x00, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0x00, 0},
      {0x00, 0x00, 0xFF, 0}, {0xFF, 0x00, 0xFF, 0}, {0x00, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
  };
  return kEntries;
}

}  // namespace lw::gdi
