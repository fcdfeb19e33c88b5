// Tag data I/O: appending values to a tag's body and reading them back, and
// the rectangle and matrix helpers.
#include <cmath>
#include <cstring>

#include "swfwriter/tags/swf.h"

// Appends values to a tag's growing buffer, reads them back, and does the rectangle and matrix
// arithmetic. Byte writes all pass through SetBlock, which enlarges the buffer and ends an open
// bit run; SetBits gets fresh bytes from it and fills them from the top bit down. Reading has its
// own cursor, pos plus readBit, which the writers leave alone. Packed records find their widest
// value with CountBits, store that width and then the values, so each reader must take the fields
// in its writer's order.
U16 GetTagID(const TAG *tag) { return tag ? tag->id : 0; }
TAG *GetNextTag(const TAG *tag) { return tag ? tag->next : nullptr; }
U32 GetTagLen(const TAG *tag) { return tag ? tag->len : 0; }
U32 GetTagPos(const TAG *tag) { return tag ? tag->pos : 0; }

// ---------------------------------------------------------------- writing

int SetBlock(TAG *tag, const U8 *src, int n) {
  if (!tag) return 0;
  // Cleared before the size test, so even a call with n = 0 ends a bit run and makes the next
  // write start on a fresh byte.
  tag->writeBit = 0;
  if (n <= 0) return 0;
  U32 need = tag->len + (U32)n;
  if (need > tag->memsize) {
    // Rounds to a multiple of 128 above the need, so at least one byte stays spare: 100 gives 128,
    // but 128 gives 256.
    U32 size = (need / 128 + 1) * 128;
    tag->data = (U8 *)mem_realloc(tag->data, size);
    tag->memsize = size;
  }
  if (src)
    memcpy(tag->data + tag->len, src, (size_t)n);
  else
    memset(tag->data + tag->len, 0, (size_t)n);
  tag->len = need;
  return n;
}

int SetU8(TAG *tag, U8 v) { return SetBlock(tag, &v, 1) == 1 ? 0 : -1; }

int SetU16(TAG *tag, U16 v) {
  // Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12.
  U8 b[2] = {(U8)(v & 0xff), (U8)(v >> 8)};
  return SetBlock(tag, b, 2) == 2 ? 0 : -1;
}

int SetS16(TAG *tag, int v) {
  // The value is written even after the warning, cut to its low 16 bits: 40000 is stored as
  // 0x9C40, which reads as -25536 when signed.
  if (v < -32768 || v > 32767) swf_Print("Warning: S16 overflow: %d\n", v);
  return SetU16(tag, (U16)(v & 0xffff));
}

int SetU32(TAG *tag, U32 v) {
  U8 b[4] = {(U8)(v & 0xff), (U8)((v >> 8) & 0xff), (U8)((v >> 16) & 0xff), (U8)(v >> 24)};
  return SetBlock(tag, b, 4) == 4 ? 0 : -1;
}

int SetBits(TAG *tag, U32 v, int nbits) {
  if (!tag) return -1;
  if (nbits > 32) nbits = 32;
  // The highest of the nbits goes first. Bits of v above them are ignored, so a negative number
  // cast to U32 is stored as its low two's-complement bits: -2 in 3 bits is 110.
  for (int bit = nbits - 1; bit >= 0; bit--) {
    if (tag->writeBit == 0) {
      // SetU8 resets writeBit through SetBlock, so the mask must be set after this call. The new
      // byte has to start as zero because only ones are ORed in below.
      if (SetU8(tag, 0) != 0) return -1;
      tag->writeBit = 0x80;
    }
    if (v & (1u << bit)) tag->data[tag->len - 1] |= tag->writeBit;
    // After the eighth bit the mask becomes 0, the aligned state, and the next bit opens a new
    // byte.
    tag->writeBit >>= 1;
  }
  return 0;
}

int SetRGB(TAG *tag, const RGBA *color) {
  if (!tag) return -1;
  // A null colour still writes three zero bytes, so the record's length does not depend on the
  // argument.
  U8 b[3] = {0, 0, 0};
  if (color) {
    b[0] = color->r;
    b[1] = color->g;
    b[2] = color->b;
  }
  SetBlock(tag, b, 3);
  return 0;
}

int SetRGBA(TAG *tag, const RGBA *color) {
  if (!tag) return -1;
  U8 b[4] = {0, 0, 0, 0};
  if (color) {
    b[0] = color->r;
    b[1] = color->g;
    b[2] = color->b;
    // Alpha goes last in the tag although it is the first member of RGBA.
    b[3] = color->a;
  }
  SetBlock(tag, b, 4);
  return 0;
}

int swf_SetRect(TAG *tag, const SRECT *r) {
  if (!tag) return -1;
  SRECT z = {0, 0, 0, 0};
  if (!r) r = &z;
  // Each call takes the width so far as its minimum, so nbits ends as the largest of the four. An
  // x range of 0 to 200 and a y range of 0 to 100 need 9 and 8 bits, so every value takes 9 and
  // the record 5 + 4 * 9 = 41 bits.
  int nbits = CountBits(r->xmin, 0);
  nbits = CountBits(r->xmax, nbits);
  nbits = CountBits(r->ymin, nbits);
  nbits = CountBits(r->ymax, nbits);
  // The width is stored in a 5-bit field, which holds 31 at most.
  if (nbits >= 32) {
    swf_Print("Quillet: Warning: num_bits overflow in swf_SetRect\n");
    nbits = 31;
  }
  SetBits(tag, (U32)nbits, 5);
  SetBits(tag, (U32)r->xmin, nbits);
  SetBits(tag, (U32)r->xmax, nbits);
  SetBits(tag, (U32)r->ymin, nbits);
  SetBits(tag, (U32)r->ymax, nbits);
  return 0;
}

namespace {

int matrix_bits(S32 a, S32 b) {
  int nbits = CountBits(b, CountBits(a, 0));
  if (nbits >= 32) {
    swf_Print("Quillet: Error: matrix values too large\n");
    nbits = 31;
  }
  return nbits;
}

// Colour transform values must fit the record's 4-bit count: 15 signed bits.
S16 clamp_cxform_value(S16 v) {
  if (v > 16383 || v < -16384) {
    swf_Print("Warning: CXFORM value %d out of range, clamped\n", (int)v);
    return v > 0 ? 16383 : -16384;
  }
  return v;
}

void align_read(TAG *tag) {
  // A set readBit means data[pos] is partly used, so the rest of that byte is skipped. When it is
  // 0, pos already names an unread byte and must stay.
  if (tag->readBit) {
    tag->readBit = 0;
    if (tag->pos < tag->len) tag->pos++;
  }
}

}  // namespace

int SetMatrix(TAG *tag, const MATRIX *m) {
  if (!tag) return -1;
  MATRIX identity = {65536, 0, 0, 0, 65536, 0};
  if (!m) m = &identity;
  tag->writeBit = 0;
  // Scale and rotation are optional, each behind a flag bit; the translation is always written,
  // with width 0 if both parts are zero. A plain move by (20, 0) takes 1 + 1 + 5 + 2 * 6 = 19
  // bits.
  if (m->sx == 65536 && m->sy == 65536) {
    SetBits(tag, 0, 1);
  } else {
    SetBits(tag, 1, 1);
    int n = matrix_bits(m->sx, m->sy);
    SetBits(tag, (U32)n, 5);
    SetBits(tag, (U32)m->sx, n);
    SetBits(tag, (U32)m->sy, n);
  }
  if (m->r0 == 0 && m->r1 == 0) {
    SetBits(tag, 0, 1);
  } else {
    SetBits(tag, 1, 1);
    int n = matrix_bits(m->r0, m->r1);
    SetBits(tag, (U32)n, 5);
    SetBits(tag, (U32)m->r0, n);
    SetBits(tag, (U32)m->r1, n);
  }
  int n = matrix_bits(m->tx, m->ty);
  SetBits(tag, (U32)n, 5);
  SetBits(tag, (U32)m->tx, n);
  SetBits(tag, (U32)m->ty, n);
  return 0;
}

int SetCXForm(TAG *tag, CXFORM *cx, U8 alpha) {
  if (!tag) return -1;
  CXFORM identity = {256, 0, 256, 0, 256, 0, 256, 0};
  if (!cx) cx = &identity;
  if (!alpha) {
    // This changes the caller's record. Neutral values also keep alpha from raising hasMult or
    // hasAdd below when no alpha field will be written.
    cx->a0 = 256;
    cx->a1 = 0;
  }
  CXFORM v;
  v.a0 = clamp_cxform_value(cx->a0);
  v.a1 = clamp_cxform_value(cx->a1);
  v.r0 = clamp_cxform_value(cx->r0);
  v.r1 = clamp_cxform_value(cx->r1);
  v.g0 = clamp_cxform_value(cx->g0);
  v.g1 = clamp_cxform_value(cx->g1);
  v.b0 = clamp_cxform_value(cx->b0);
  v.b1 = clamp_cxform_value(cx->b1);

  int hasMult = !(v.a0 == 256 && v.r0 == 256 && v.g0 == 256 && v.b0 == 256);
  int hasAdd = v.a1 != 0 || v.r1 != 0 || v.g1 != 0 || v.b1 != 0;
  // Multipliers and addends share one width, taken only from values that will be written. With r0
  // = 128 and the other multipliers at 256 it is 10: nine bits for 256 and one for the sign.
  int nbits = 0;
  if (hasMult) {
    if (alpha) nbits = CountBits(v.a0, nbits);
    nbits = CountBits(v.r0, nbits);
    nbits = CountBits(v.g0, nbits);
    nbits = CountBits(v.b0, nbits);
  }
  if (hasAdd) {
    if (alpha) nbits = CountBits(v.a1, nbits);
    nbits = CountBits(v.r1, nbits);
    nbits = CountBits(v.g1, nbits);
    nbits = CountBits(v.b1, nbits);
  }
  tag->writeBit = 0;
  // The addend flag precedes the multiplier flag, yet the multiplier values precede the addends.
  // GetCXForm depends on both orders.
  SetBits(tag, (U32)hasAdd, 1);
  SetBits(tag, (U32)hasMult, 1);
  SetBits(tag, (U32)nbits, 4);
  if (hasMult) {
    SetBits(tag, (U32)(S32)v.r0, nbits);
    SetBits(tag, (U32)(S32)v.g0, nbits);
    SetBits(tag, (U32)(S32)v.b0, nbits);
    if (alpha) SetBits(tag, (U32)(S32)v.a0, nbits);
  }
  if (hasAdd) {
    SetBits(tag, (U32)(S32)v.r1, nbits);
    SetBits(tag, (U32)(S32)v.g1, nbits);
    SetBits(tag, (U32)(S32)v.b1, nbits);
    if (alpha) SetBits(tag, (U32)(S32)v.a1, nbits);
  }
  return 0;
}

int SetGradient(TAG *tag, GRADIENT *gradient, int alpha) {
  if (!tag) {
    if (gradient) memset(gradient, 0, sizeof *gradient);
    return -1;
  }
  int count = gradient ? gradient->num : 0;
  if (count < 0) count = 0;
  // Entries past the eighth are dropped without a message; the count byte is written after this
  // cut, so it matches the entries that follow.
  if (count > 8) count = 8;
  SetU8(tag, (U8)count);
  for (int i = 0; i < count; i++) {
    SetU8(tag, gradient->ratios[i]);
    if (alpha)
      SetRGBA(tag, &gradient->rgba[i]);
    else
      SetRGB(tag, &gradient->rgba[i]);
  }
  return 0;
}

int SetString(TAG *tag, const char *s) {
  if (!tag) return -1;
  if (!s) return SetU8(tag, 0);
  // The extra byte is the terminating zero, the only mark of the string's end, as no length is
  // stored. A null s gives the same single zero byte as an empty string.
  int n = (int)strlen(s) + 1;
  return SetBlock(tag, (const U8 *)s, n) == n ? 0 : -1;
}

// ---------------------------------------------------------------- reading

void SetTagPos(TAG *tag, U32 pos) {
  if (!tag) return;
  // A pos equal to len is accepted and means the end of the body. A larger one leaves both the
  // byte and the bit cursor unchanged.
  if (pos > tag->len) {
    swf_Print("SetTagPos(%d) out of bounds: TagID = %i\n", (int)pos, tag->id);
    return;
  }
  tag->pos = pos;
  tag->readBit = 0;
}

U8 GetU8(TAG *tag) {
  if (!tag) return 0;
  align_read(tag);
  if (tag->pos >= tag->len) {
    swf_Print("GetU8() out of bounds: TagID = %i\n", tag->id);
    return 0;
  }
  return tag->data[tag->pos++];
}

U16 GetU16(TAG *tag) {
  if (!tag) return 0;
  align_read(tag);
  // Both bytes must be present. With just one left the result is 0 and that byte stays unread.
  if (tag->pos + 2 > tag->len) {
    swf_Print("GetU16() out of bounds: TagID = %i\n", tag->id);
    return 0;
  }
  U16 v = (U16)(tag->data[tag->pos] | (tag->data[tag->pos + 1] << 8));
  tag->pos += 2;
  return v;
}

int GetBlock(TAG *tag, U8 *dst, int n) {
  if (!tag || n <= 0) return 0;
  align_read(tag);
  U32 left = tag->len - tag->pos;
  // Cut to what is left, so the result can be smaller than n. A null dst still advances pos, which
  // skips the bytes.
  U32 count = (U32)n < left ? (U32)n : left;
  if (dst && count) memcpy(dst, tag->data + tag->pos, count);
  tag->pos += count;
  return (int)count;
}

U32 GetBits(TAG *tag, int nbits) {
  if (!tag || nbits <= 0) return 0;
  U32 res = 0;
  if (!tag->readBit) tag->readBit = 0x80;
  while (nbits > 0) {
    if (tag->pos >= tag->len) {
      swf_Print("GetBits() out of bounds: TagID = %i, pos=%d, len=%d\n", tag->id, (int)tag->pos,
                (int)tag->len);
      for (U32 i = 0; i < tag->len && i < 10; i++) swf_Print("(%d)%02x ", (int)i, tag->data[i]);
      swf_Print("\n");
      tag->readBit = 0;
      // Running out returns the bits gathered so far, right-aligned and not padded to nbits.
      return res;
    }
    res <<= 1;
    if (tag->data[tag->pos] & tag->readBit) res |= 1;
    tag->readBit >>= 1;
    nbits--;
    if (!tag->readBit) {
      tag->pos++;
      // When the last wanted bit ends a byte the mask becomes 0, not 0x80: pos already names an
      // unread byte, and align_read would skip it if the mask were set.
      tag->readBit = nbits ? 0x80 : 0;
    }
  }
  return res;
}

S32 GetSBits(TAG *tag, int nbits) {
  U32 res = GetBits(tag, nbits);
  // Copies the sign bit upwards: 1110 read as 4 bits becomes -2. At 32 bits there is nothing to
  // fill, and shifting by 32 would be undefined.
  if (nbits > 0 && nbits < 32 && (res & (1u << (nbits - 1)))) res |= ~0u << nbits;
  return (S32)res;
}

int GetRGB(TAG *tag, RGBA *color) {
  RGBA c;
  c.r = GetU8(tag);
  c.g = GetU8(tag);
  c.b = GetU8(tag);
  c.a = 255;
  if (color) *color = c;
  return 0;
}

int GetRGBA(TAG *tag, RGBA *color) {
  RGBA c;
  c.r = GetU8(tag);
  c.g = GetU8(tag);
  c.b = GetU8(tag);
  c.a = GetU8(tag);
  if (color) *color = c;
  return 0;
}

int GetRect(TAG *tag, SRECT *r) {
  SRECT res = {0, 0, 0, 0};
  if (!tag) {
    if (r) *r = res;
    return 0;
  }
  align_read(tag);
  int nbits = (int)GetBits(tag, 5);
  res.xmin = GetSBits(tag, nbits);
  res.xmax = GetSBits(tag, nbits);
  res.ymin = GetSBits(tag, nbits);
  res.ymax = GetSBits(tag, nbits);
  if (r) *r = res;
  return 0;
}

int GetMatrix(TAG *tag, MATRIX *m) {
  // These defaults remain for whatever the flag bits leave out: scale 1.0 and no rotation.
  MATRIX res = {65536, 0, 0, 0, 65536, 0};
  if (!tag) {
    if (m) *m = res;
    return -1;
  }
  align_read(tag);
  if (GetBits(tag, 1)) {
    int n = (int)GetBits(tag, 5);
    res.sx = GetSBits(tag, n);
    res.sy = GetSBits(tag, n);
  }
  if (GetBits(tag, 1)) {
    int n = (int)GetBits(tag, 5);
    res.r0 = GetSBits(tag, n);
    res.r1 = GetSBits(tag, n);
  }
  int n = (int)GetBits(tag, 5);
  res.tx = GetSBits(tag, n);
  res.ty = GetSBits(tag, n);
  if (m) *m = res;
  return 0;
}

int GetCXForm(TAG *tag, CXFORM *cx, U8 alpha) {
  CXFORM res = {256, 0, 256, 0, 256, 0, 256, 0};
  if (tag) {
    align_read(tag);
    int hasAdd = (int)GetBits(tag, 1);
    int hasMult = (int)GetBits(tag, 1);
    // A 4-bit count allows 15 bits at most, so the casts to S16 below lose nothing.
    int n = (int)GetBits(tag, 4);
    if (hasMult) {
      res.r0 = (S16)GetSBits(tag, n);
      res.g0 = (S16)GetSBits(tag, n);
      res.b0 = (S16)GetSBits(tag, n);
      if (alpha) res.a0 = (S16)GetSBits(tag, n);
    }
    if (hasAdd) {
      res.r1 = (S16)GetSBits(tag, n);
      res.g1 = (S16)GetSBits(tag, n);
      res.b1 = (S16)GetSBits(tag, n);
      if (alpha) res.a1 = (S16)GetSBits(tag, n);
    }
  }
  if (cx) *cx = res;
  return 0;
}

int GetGradient(TAG *tag, GRADIENT *gradient, int alpha) {
  if (!tag) {
    if (gradient) memset(gradient, 0, sizeof *gradient);
    return -1;
  }
  // Only the low four bits count, so at most 15 entries are read.
  int num = GetU8(tag) & 15;
  U8 *ratios = (U8 *)mem_calloc((size_t)num);
  RGBA *rgba = (RGBA *)mem_calloc(sizeof(RGBA) * (size_t)num);
  for (int i = 0; i < num; i++) {
    ratios[i] = GetU8(tag);
    if (alpha)
      GetRGBA(tag, &rgba[i]);
    else
      GetRGB(tag, &rgba[i]);
  }
  if (gradient) {
    // The caller now owns both arrays and releases them with FreeGradient. Old pointers in the
    // record are overwritten, so arrays it still owns must be freed before the call.
    gradient->num = num;
    gradient->ratios = ratios;
    gradient->rgba = rgba;
  } else {
    mem_free(ratios);
    mem_free(rgba);
  }
  return 0;
}

void FreeGradient(GRADIENT *gradient) {
  if (!gradient) return;
  mem_free(gradient->ratios);
  mem_free(gradient->rgba);
  memset(gradient, 0, sizeof *gradient);
}

// ---------------------------------------------------- rectangles, matrices

int CountUBits(U32 v, int nbits) {
  int n = 0;
  // Shifts until nothing is left: 5 (101) gives 3 and 0 gives 0. The result is never below nbits,
  // so calls can be chained to find a maximum.
  while (v) {
    n++;
    v >>= 1;
  }
  return n > nbits ? n : nbits;
}

int CountBits(S32 v, int nbits) {
  int n;
  // Zero takes no bits at all; GetSBits with width 0 gives it back as 0.
  if (v == 0) {
    n = 0;
  } else if (v == -1) {
    n = 1;
  } else {
    U32 u = (U32)v;
    U32 top = v < 0 ? 0x80000000u : 0;
    int lead = 0;
    // Leading bits equal to the sign bit.
    for (U32 mask = 0x80000000u; mask && ((u & mask) ? top : !top); mask >>= 1) lead++;
    // lead counts the sign bit and its copies, and one of them must be kept, hence 33 and not 32.
    // For 5 lead is 29 and n is 4 (0101); for -2 lead is 31 and n is 2 (10).
    n = 33 - lead;
  }
  return n > nbits ? n : nbits;
}

namespace {

bool rect_empty(const SRECT &r) { return !r.xmin && !r.ymin && !r.xmax && !r.ymax; }

S32 clamp(S32 v, S32 lo, S32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

void include_point(SRECT *r, S32 x, S32 y) {
  // There is no test for empty here: r must already hold a real point, or its zeros would count as
  // the origin.
  if (x < r->xmin) r->xmin = x;
  if (y < r->ymin) r->ymin = y;
  if (x > r->xmax) r->xmax = x;
  if (y > r->ymax) r->ymax = y;
}

}  // namespace

SRECT ClipRect(SRECT border, SRECT r) {
  // A rectangle wholly outside the border collapses onto the nearest edge: 150..200 clipped to
  // 0..100 becomes 100..100.
  r.xmin = clamp(r.xmin, border.xmin, border.xmax);
  r.xmax = clamp(r.xmax, border.xmin, border.xmax);
  r.ymin = clamp(r.ymin, border.ymin, border.ymax);
  r.ymax = clamp(r.ymax, border.ymin, border.ymax);
  return r;
}

void ExpandRect(SRECT *r, S32 x, S32 y) {
  if (!r) return;
  if (rect_empty(*r)) {
    r->xmin = r->xmax = x;
    r->ymin = r->ymax = y;
    // A box holding just the origin would be all zero and read as empty, so the next point would
    // replace it. Widening it by one twip keeps it.
    if (x == 0 && y == 0) r->xmax = 1;
    return;
  }
  include_point(r, x, y);
}

void ExpandRectByRect(SRECT *r, SRECT r2) {
  // An empty r2 adds nothing; without this test its zeros would pull r out to the origin.
  if (!r || rect_empty(r2)) return;
  if (rect_empty(*r)) {
    *r = r2;
    return;
  }
  if (r2.xmin < r->xmin) r->xmin = r2.xmin;
  if (r2.ymin < r->ymin) r->ymin = r2.ymin;
  if (r2.xmax > r->xmax) r->xmax = r2.xmax;
  if (r2.ymax > r->ymax) r->ymax = r2.ymax;
}

void ExpandRectByDisc(SRECT *r, S32 x, S32 y, S32 radius) {
  if (!r) return;
  // The disc is handled as its bounding square: centre (10, 10) with radius 4 covers 6..14 on both
  // axes.
  SRECT box = {x - radius, y - radius, x + radius, y + radius};
  if (rect_empty(*r)) {
    *r = box;
    if (x == 0 && y == 0 && radius == 0) r->xmax = 1;
    return;
  }
  ExpandRectByRect(r, box);
}

SPOINT TurnPoint(S32 x, S32 y, const MATRIX *m) {
  SPOINT p = {x, y};
  if (!m) return p;
  p.x = (S32)std::trunc(m->sx / 65536.0 * x + m->r1 / 65536.0 * y + 0.5) + m->tx;
  p.y = (S32)std::trunc(m->r0 / 65536.0 * x + m->sy / 65536.0 * y + 0.5) + m->ty;
  return p;
}

SRECT TurnRect(SRECT r, const MATRIX *m) {
  if (!m) return r;
  // With rotation or a negative scale any corner can become the outermost one, so all four are
  // turned and the result is the upright box around them.
  SPOINT p1 = TurnPoint(r.xmin, r.ymin, m);
  SPOINT p2 = TurnPoint(r.xmax, r.ymin, m);
  SPOINT p3 = TurnPoint(r.xmin, r.ymax, m);
  SPOINT p4 = TurnPoint(r.xmax, r.ymax, m);
  // Start from the first corner itself: growing an all-zero rectangle would
  // treat a corner at (0, 0) as "empty" and lose it.
  SRECT res = {p1.x, p1.y, p1.x, p1.y};
  include_point(&res, p2.x, p2.y);
  include_point(&res, p3.x, p3.y);
  include_point(&res, p4.x, p4.y);
  return res;
}
