// The swf device's fonts and text: fonts loaded from files or given as
// outlines, characters buffered into text runs, and the DefineText2 tags
// those runs become.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "swfwriter/device/swf_internal.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/font.h"
#include "swfwriter/tags/font_cache.h"
#include "swfwriter/tags/place.h"

namespace {

const char *font_name(const SWFFONT *font) {
  return font && font->name ? font->name : "";
}

swf_fontentry *append_font(swf_internal *i, SWFFONT *font, const char *file) {
  swf_fontentry *entry = (swf_fontentry *)mem_calloc(sizeof(swf_fontentry));
  entry->font = font;
  if (file) {
    size_t n = strlen(file) + 1;
    entry->file = (char *)mem_alloc(n);
    memcpy(entry->file, file, n);
  }
  swf_fontentry **link = &i->fonts;
  while (*link) link = &(*link)->next;
  *link = entry;
  return entry;
}

// The movie's record of a shared font: the shared glyphs, codes and layout,
// with an id and usage of its own.
SWFFONT *font_of_movie(const SWFFONT *shared) {
  SWFFONT *font = (SWFFONT *)mem_alloc(sizeof(SWFFONT));
  *font = *shared;
  font->use = nullptr;
  return font;
}

// Makes `font` the current font; a run of another font ends first.
void select_font(gfxdevice *dev, SWFFONT *font) {
  swf_internal *i = swf_state(dev);
  if (i->current_font == font) return;
  swf_endtext(dev);
  i->current_font = font;
}

// Makes the font named `name` current (fonts given through addfont and
// drawchar are known by their names).
void switch_font(gfxdevice *dev, const char *name) {
  swf_internal *i = swf_state(dev);
  if (i->current_font && !strcmp(font_name(i->current_font), name)) return;
  for (swf_fontentry *f = i->fonts; f; f = f->next) {
    if (!strcmp(font_name(f->font), name)) {
      select_font(dev, f->font);
      return;
    }
  }
  LogMessage("<error> Unknown font id: %s", name);
}

S16 advance_twips(double advance) {
  if (advance >= 1638.4) return 32767;
  int v = swf_trunc(advance * 20);
  return (S16)(v < -32768 ? -32768 : v);
}

// An SWF font from a font given as outlines.
SWFFONT *convert_font(const gfxfont *font, const char *name) {
  SWFFONT *swffont = (SWFFONT *)mem_calloc(sizeof(SWFFONT));
  int n = font->num_glyphs > 0 ? font->num_glyphs : 0;
  swffont->id = 0xFFFF;
  swffont->version = 2;
  size_t namelen = strlen(name) + 1;
  swffont->name = (char *)mem_alloc(namelen);
  memcpy(swffont->name, name, namelen);
  swffont->encoding = 1;
  swffont->numchars = n;
  swffont->maxascii = font->max_unicode > 0 && font->unicode2glyph ? font->max_unicode : 0;
  if (swffont->maxascii) {
    swffont->ascii2glyph = (int *)mem_alloc(sizeof(int) * swffont->maxascii);
    memcpy(swffont->ascii2glyph, font->unicode2glyph, sizeof(int) * swffont->maxascii);
    // A code mapped outside the glyphs maps to none.
    for (int c = 0; c < swffont->maxascii; c++)
      if (swffont->ascii2glyph[c] >= n) swffont->ascii2glyph[c] = -1;
  }
  swffont->layout = (SWFLAYOUT *)mem_calloc(sizeof(SWFLAYOUT));
  swffont->layout->bounds = (SRECT *)mem_calloc(sizeof(SRECT) * (n ? n : 1));
  swffont->glyph2ascii = (U16 *)mem_calloc(sizeof(U16) * (n ? n : 1));
  swffont->glyphs = (SWFGLYPH *)mem_calloc(sizeof(SWFGLYPH) * (n ? n : 1));
  swffont->glyphnames = (char **)mem_calloc(sizeof(char *) * (n ? n : 1));

  SRECT fontbox = {0, 0, 0, 0};
  for (int g = 0; g < n; g++) {
    const gfxglyph &glyph = font->glyphs[g];
    U16 code = (U16)glyph.unicode;
    if (code == 0xFFFF || code == 0) code = (U16)(0xE000 + (g & 0x1FFF));
    swffont->glyph2ascii[g] = code;
    if (glyph.name) {
      size_t len = strlen(glyph.name) + 1;
      swffont->glyphnames[g] = (char *)mem_alloc(len);
      memcpy(swffont->glyphnames[g], glyph.name, len);
    }
    DRAWER draw;
    swf_ShapeDrawerInitGlyph(&draw, nullptr);
    for (gfxline *l = glyph.line; l; l = l->next) {
      FPOINT to = {(float)l->x, (float)l->y};
      if (l->type == gfx_moveTo) {
        draw.MoveTo(&draw, &to);
      } else if (l->type == gfx_lineTo) {
        draw.LineTo(&draw, &to);
      } else if (l->type == gfx_splineTo) {
        FPOINT c = {(float)l->sx, (float)l->sy};
        draw.SplineTo(&draw, &c, &to);
      }
    }
    draw.Finish(&draw);
    swffont->glyphs[g].shape = DrawerToShape(&draw);
    swffont->layout->bounds[g] = swf_ShapeDrawerGetBBox(&draw);
    draw.Destroy(&draw);
    ExpandRectByRect(&fontbox, swffont->layout->bounds[g]);
    swffont->glyphs[g].advance = advance_twips(glyph.advance);
  }
  for (int g = 0; g < n; g++) {
    SRECT &b = swffont->layout->bounds[g];
    if (!b.xmin && !b.ymin && !b.xmax && !b.ymax) b = fontbox;
    S16 &advance = swffont->glyphs[g].advance;
    if (b.xmax > 0 && (advance == 0 || advance > b.xmax * 10)) {
      if (advance)
        LogMessage("<warning> fix bad advance value for char %d: bbox=%.2f, advance=%.2f\n", g,
                   b.xmax / 20.0, advance / 20.0);
      advance = (S16)(b.xmax > 32767 ? 32767 : b.xmax);
    }
  }
  SWFLAYOUT *layout = swffont->layout;
  layout->ascent = (S16)(fontbox.ymin < 0 ? -fontbox.ymin : 0);
  layout->descent = (S16)(fontbox.ymax > 0 ? fontbox.ymax : 0);
  layout->leading = (S16)(fontbox.ymax - fontbox.ymin);
  int ascent = swf_trunc(font->ascent * 20), descent = swf_trunc(font->descent * 20);
  if (ascent > layout->ascent) layout->ascent = (S16)(ascent > 32767 ? 32767 : ascent);
  if (descent > layout->descent) layout->descent = (S16)(descent > 32767 ? 32767 : descent);
  return swffont;
}

// Sets the matrix of the run; a different one ends the open run first.
void set_font_matrix(gfxdevice *dev, double a, double b, double c, double d, double x, double y,
                     bool force) {
  swf_internal *i = swf_state(dev);
  double A = a * 1024, B = b * 1024, C = c * 1024, D = d * 1024;
  if (!force && A == i->font_matrix[0] && B == i->font_matrix[1] && C == i->font_matrix[2] &&
      D == i->font_matrix[3])
    return;
  swf_endtext(dev);
  i->font_matrix[0] = A;
  i->font_matrix[1] = B;
  i->font_matrix[2] = C;
  i->font_matrix[3] = D;
  double size = std::sqrt(A * A + B * B);
  double size2 = std::sqrt(C * C + D * D);
  i->font_size = swf_trunc(size > size2 ? size : size2);
  if (i->font_size < 1) i->font_size = 1;
  i->text_matrix.sx = swf_trunc(A / i->font_size * 65536);
  i->text_matrix.r1 = swf_trunc(C / i->font_size * 65536);
  i->text_matrix.r0 = swf_trunc(B / i->font_size * 65536);
  i->text_matrix.sy = swf_trunc(D / i->font_size * 65536);
  i->text_matrix.tx = swf_trunc(x * 20);
  i->text_matrix.ty = swf_trunc(y * 20);
}

void start_text(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  swf_endshape(dev);
  i->text_id = swf_getnewid(dev);
  i->pen_x = i->pen_y = 0;
}

void put_char(gfxdevice *dev, int fontid, int glyph, int x, int y, int size, RGBA color) {
  swf_internal *i = swf_state(dev);
  if (i->char_count >= SWF_CHAR_BUFFER) {
    LogMessage("<warning> Character buffer too small. SWF will be slightly bigger");
    swf_endtext(dev);
    start_text(dev);
  }
  i->chars[i->char_count++] = swf_charrecord{glyph, fontid, x, y, size, color};
}

// Adds a character to the open run (opening one when needed).
void draw_char_at(gfxdevice *dev, int glyph, int x, int y, RGBA color) {
  swf_internal *i = swf_state(dev);
  swf_endshape(dev);
  if (i->text_id < 0) start_text(dev);
  if (swf_tracing())
    LogMessage("<trace> Drawing char %d in font %d at %d,%d in color %02x%02x%02x%02x", glyph,
               i->current_font->id, x, y, color.r, color.g, color.b, color.a);
  put_char(dev, i->current_font->id, glyph, x, y, i->font_size, color);
  swf_FontUseGlyph(i->current_font, glyph);
}

bool glyph_in_font(const SWFFONT *font, int glyph) {
  if (glyph < 0 || glyph >= font->numchars) {
    LogMessage("<warning> No character %d in font %s (%d chars)", glyph,
               font->name ? font->name : "NULL", font->numchars);
    return false;
  }
  return true;
}

// Glyph of a character code in the font's code table, then among the codes
// of its glyphs; -1 for none.
int glyph_of_code(const SWFFONT *font, int code) {
  if (code >= 0 && code < font->maxascii && font->ascii2glyph && font->ascii2glyph[code] >= 0)
    return font->ascii2glyph[code];
  if (font->glyph2ascii)
    for (int g = 0; g < font->numchars; g++)
      if (font->glyph2ascii[g] == code) return g;
  return -1;
}

// Glyph of a character code: the code itself when the font has it. A code of
// a symbol font's private-use range U+F020..U+F0FF that the font lacks is the
// Symbol font's character of its low byte (U+F0B7 the bullet U+2022), or the
// low byte itself in a font without a Unicode map. Otherwise the code itself
// is taken as a glyph index (symbol fonts).
int glyph_for_code(const SWFFONT *font, int code) {
  int glyph = glyph_of_code(font, code);
  if (glyph >= 0) return glyph;
  if (code >= 0xF020 && code <= 0xF0FF) {
    const int unicode = swf_SymbolToUnicode(code - 0xF000);
    if (unicode && (glyph = glyph_of_code(font, unicode)) >= 0) return glyph;
    if (!(font->encoding & FONT_ENCODING_UNICODE) && (glyph = glyph_of_code(font, code - 0xF000)) >= 0)
      return glyph;
  }
  return code;
}

// Remembers the character a glyph is drawn for when the font's code table
// gives the glyph another one (it serves several characters): the movie's
// text then says the character that was drawn. The first such character of
// a glyph counts.
void note_drawn_code(swf_internal *i, SWFFONT *font, int glyph, int code) {
  if (code <= 0 || code > 0xFFFF || !font->glyph2ascii || font->glyph2ascii[glyph] == code) return;
  if (glyph_of_code(font, code) != glyph) return;  // drawn for another code's glyph (symbol fonts)
  for (swf_fontentry *f = i->fonts; f; f = f->next) {
    if (f->font != font) continue;
    if (!f->file) return;  // fonts given as outlines keep the codes they came with
    if (!f->drawncodes) f->drawncodes = (U16 *)mem_calloc(sizeof(U16) * (size_t)font->numchars);
    if (!f->drawncodes[glyph]) f->drawncodes[glyph] = (U16)code;
    return;
  }
}

// Adds a glyph at (m.tx, m.ty) twips, m.m00 * 0.6 its height: upright in a
// run of the identity matrix, whose positions are absolute; turned or
// stretched ("glyphmatrix") in a run whose matrix is that turn, the
// position given in the run's own space.
void place_char(gfxdevice *dev, int glyph, const gfxmatrix &m, RGBA color) {
  swf_internal *i = swf_state(dev);
  if (!i->glyph_turned) {
    set_font_matrix(dev, 1, 0, 0, 1, 0, 0, false);
    i->font_size = swf_trunc(m.m00 * 0.6);
    draw_char_at(dev, glyph, swf_trunc(m.tx), swf_trunc(m.ty), color);
    return;
  }
  const double *t = i->glyph_turn;
  const double A = t[0] * 1024, B = t[1] * 1024, C = t[2] * 1024, D = t[3] * 1024;
  auto start_run_here = [&] {
    swf_endtext(dev);
    i->font_matrix[0] = A;
    i->font_matrix[1] = B;
    i->font_matrix[2] = C;
    i->font_matrix[3] = D;
    i->text_matrix.sx = swf_trunc(t[0] * 65536);
    i->text_matrix.r1 = swf_trunc(t[2] * 65536);
    i->text_matrix.r0 = swf_trunc(t[1] * 65536);
    i->text_matrix.sy = swf_trunc(t[3] * 65536);
    i->text_matrix.tx = swf_trunc(m.tx);
    i->text_matrix.ty = swf_trunc(m.ty);
  };
  if (A != i->font_matrix[0] || B != i->font_matrix[1] || C != i->font_matrix[2] || D != i->font_matrix[3])
    start_run_here();
  // The glyph's place in the run's space: the run's matrix undone.
  const double det = t[0] * t[3] - t[1] * t[2];
  double dx = m.tx - i->text_matrix.tx, dy = m.ty - i->text_matrix.ty;
  double fx = (t[3] * dx - t[2] * dy) / det, fy = (t[0] * dy - t[1] * dx) / det;
  if (!(fx >= -32768 && fx <= 32767 && fy >= -32768 && fy <= 32767)) {
    start_run_here();
    fx = fy = 0;
  }
  i->font_size = swf_trunc(m.m00 * 0.6);
  draw_char_at(dev, glyph, swf_trunc(fx), swf_trunc(fy), color);
}

// A character given by its code and a matrix in twips, placed as
// place_char places it (upright at its absolute position, or in a run of
// the glyph matrix).
void draw_char_unicode(gfxdevice *dev, SWFFONT *font, int code, RGBA color, const gfxmatrix &m) {
  swf_internal *i = swf_state(dev);
  if (!font) {
    LogMessage("<error> swf_drawchar called (glyph %d) without font", code);
    return;
  }
  int glyph = glyph_for_code(font, code);
  select_font(dev, font);
  if (!glyph_in_font(font, glyph)) return;
  note_drawn_code(i, font, glyph, code);
  place_char(dev, glyph, m, color);
}

// Arabic letters' joined forms and ligatures as characters of their own,
// which faces map their contextual glyphs from.
bool arabic_presentation_form(int code) {
  return (code >= 0xFB50 && code <= 0xFDFF) || (code >= 0xFE70 && code <= 0xFEFF);
}

// A code of the private use area, which says nothing of what a glyph is.
bool private_use(int code) { return code >= 0xE000 && code <= 0xF8FF; }

// A glyph of the font's face given by its index there (a glyph no character
// names: a joined form, a variant, .notdef), drawn as draw_char_unicode
// draws. The movie's text gives a glyph without a code of its own, or one
// whose code is a joined form of an Arabic letter or of the private use
// area, `code`, the character it stands for (the first one drawn); another
// glyph keeps its code, as the glyph of ')' drawn for '(' in right-to-left
// text still says ')' where it is drawn for ')'.
void draw_face_glyph(gfxdevice *dev, SWFFONT *font, int faceGlyph, int code, RGBA color, const gfxmatrix &m) {
  swf_internal *i = swf_state(dev);
  if (!font) {
    LogMessage("<error> swf_drawchar called (glyph %d) without font", faceGlyph);
    return;
  }
  if (!font->face2glyph || faceGlyph < 0 || faceGlyph >= font->numfaceglyphs || font->face2glyph[faceGlyph] < 0) {
    LogMessage("<warning> No glyph %d in the face of font %s", faceGlyph, font->name ? font->name : "NULL");
    return;
  }
  const int glyph = font->face2glyph[faceGlyph];
  select_font(dev, font);
  if (!glyph_in_font(font, glyph)) return;
  // A symbol font's character (U+F020..U+F0FF) is its Symbol character in
  // the text, as where it is drawn by its code.
  int text = code;
  if (code >= 0xF020 && code <= 0xF0FF)
    if (const int unicode = swf_SymbolToUnicode(code - 0xF000)) text = unicode;
  const int own = font->glyph2ascii ? font->glyph2ascii[glyph] : 0;
  if (text > 0 && text <= 0xFFFF && font->glyph2ascii &&
      (!own || (arabic_presentation_form(own) && !arabic_presentation_form(text)) ||
       (private_use(own) && !private_use(text))))
    for (swf_fontentry *f = i->fonts; f; f = f->next) {
      if (f->font != font || !f->file) continue;
      if (!f->drawncodes) f->drawncodes = (U16 *)mem_calloc(sizeof(U16) * (size_t)font->numchars);
      if (!f->drawncodes[glyph]) f->drawncodes[glyph] = (U16)text;
      break;
    }
  place_char(dev, glyph, m, color);
}

bool color_equal(const RGBA &a, const RGBA &b) {
  return a.a == b.a && a.r == b.r && a.g == b.g && a.b == b.b;
}

SWFFONT *font_by_id(swf_internal *i, int id) {
  if (i->current_font && i->current_font->id == id) return i->current_font;
  for (swf_fontentry *f = i->fonts; f; f = f->next)
    if (f->font->id == id) return f->font;
  return i->current_font;
}

// Bounds of the buffered characters in twips.
SRECT text_bbox(swf_internal *i) {
  SRECT box = {0, 0, 0, 0};
  SWFFONT *font = i->current_font;
  for (int k = 0; k < i->char_count; k++) {
    const swf_charrecord &c = i->chars[k];
    if (!font || c.fontid != font->id) {
      LogMessage("<error> Internal error: fontid %d != fontid %d", c.fontid, font ? font->id : -1);
      return box;
    }
    if (!font->layout || c.glyph < 0 || c.glyph >= font->numchars) continue;
    SRECT g = font->layout->bounds[c.glyph];
    auto scale = [&](long long v, long long add) {
      long long r = (v * c.size + add) / 1024;
      return r;
    };
    long long xmin = scale(g.xmin, 0) + c.x - 20, ymin = scale(g.ymin, 0) + c.y - 20;
    long long xmax = scale(g.xmax, 1023) + c.x + 20, ymax = scale(g.ymax, 1023) + c.y + 20;
    auto clamp = [](long long v) {
      return (S32)(v > 2147483647LL ? 2147483647LL : v < -2147483647LL ? -2147483647LL : v);
    };
    SRECT r = {clamp(xmin), clamp(ymin), clamp(xmax), clamp(ymax)};
    ExpandRectByRect(&box, TurnRect(r, &i->text_matrix));
  }
  return box;
}

constexpr int MAX_GLYPHS_PER_RECORD = 127;

// Writes the buffered characters as the text records of `tag`: records of up
// to 127 glyphs, a new one wherever font, size, colour or position breaks
// the flow; glyph and advance bit widths are the smallest that fit the run.
void put_characters(swf_internal *i, TAG *tag) {
  if (tag->id != ST_DEFINETEXT && tag->id != ST_DEFINETEXT2) {
    LogMessage("<error> internal error: putcharacters needs an text tag, not %d\n", tag->id);
    exit(1);
  }
  int n = i->char_count;
  int glyphbits = 1, advancebits = 1;
  if (!n) {
    LogMessage("<warning> putcharacters called with zero characters");
    SetU8(tag, (U8)glyphbits);
    SetU8(tag, (U8)advancebits);
    return;
  }
  int *advances = (int *)mem_alloc(sizeof(int) * n);
  for (int pass = 0; pass < 2; pass++) {
    int lastfont = -1, lastx = 0, lasty = 0, lastsize = -1;
    RGBA lastcolor = i->chars[0].color;
    lastcolor.a ^= 0xFF;
    int start = 0, count = 0;
    if (pass == 1) {
      advancebits++;  // the sign bit
      SetU8(tag, (U8)glyphbits);
      SetU8(tag, (U8)advancebits);
    }
    for (int k = 0; k <= n; k++) {
      const swf_charrecord *c = k < n ? &i->chars[k] : nullptr;
      bool fontchange = c && (c->fontid != lastfont || c->size != lastsize);
      bool colorchange = c && !color_equal(c->color, lastcolor);
      bool poschange = c && (c->x != lastx || c->y != lasty);
      if (!c || fontchange || colorchange || poschange || count == MAX_GLYPHS_PER_RECORD) {
        if (pass == 0) {
          for (int j = start; j < start + count; j++) {
            while (glyphbits < 31 && (long long)i->chars[j].glyph >= (1LL << glyphbits)) glyphbits++;
            while (advancebits < 30 && (long long)advances[j] >= (1LL << advancebits)) advancebits++;
          }
        } else if (count) {
          tag->writeBit = 0;
          SetBits(tag, 0, 1);
          SetBits(tag, (U32)count, 7);
          for (int j = start; j < start + count; j++) {
            SetBits(tag, (U32)i->chars[j].glyph, glyphbits);
            SetBits(tag, (U32)advances[j], advancebits);
          }
        }
        if (c && pass == 1) {
          SWFFONT *font = fontchange ? font_by_id(i, c->fontid) : nullptr;
          RGBA color = c->color;
          int dx = 0, dy = 0;
          if (poschange) {
            dx = c->x ? c->x : SWF_TEXT_OFFSET_ZERO;
            dy = c->y ? c->y : SWF_TEXT_OFFSET_ZERO;
          }
          swf_WriteTextRecordHeader(tag, font, c->size, colorchange ? &color : nullptr, dx, dy);
        }
        if (colorchange) lastcolor = c->color;
        if (c) {
          lastfont = c->fontid;
          lastx = c->x;
          lasty = c->y;
          lastsize = c->size;
        }
        start = k;
        count = 0;
      }
      if (!c) break;
      long long advance = k + 1 < n ? (long long)i->chars[k + 1].x - c->x : 0;
      bool fits = advance >= 0 && (pass == 0 || advance < (1LL << (advancebits - 1)));
      if (!fits) {
        advance = 0;
        lastx = c->x;
      } else {
        lastx = k + 1 < n ? i->chars[k + 1].x : c->x;
      }
      advances[k] = (int)advance;
      count++;
    }
  }
  mem_free(advances);
  i->char_count = 0;
}

}  // namespace

void swf_endtext(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  if (i->text_id < 0) return;
  TAG *tag = swf_inserttag(i, ST_DEFINETEXT2);
  SetU16(tag, (U16)i->text_id);
  SRECT bounds = ClipRect(i->page_clip, text_bbox(i));
  swf_SetRect(tag, &bounds);
  SetMatrix(tag, &i->text_matrix);
  LogMessage("<trace> Placing text (%d characters) as ID %d", i->char_count, i->text_id);
  put_characters(i, tag);
  SetU8(tag, 0);
  if (i->swf->version >= 8) {
    tag = swf_inserttag(i, SWF_TAG_CSMTEXTSETTINGS);
    SetU16(tag, (U16)i->text_id);
    SetU8(tag, 0x48);
    SetU32(tag, 0);
    SetU32(tag, 0);
    SetU8(tag, 0);
  }
  tag = swf_inserttag(i, ST_PLACEOBJECT2);
  swf_PlaceObject(tag, (U16)i->text_id, swf_getnewdepth(dev), &i->page_matrix, nullptr, nullptr);
  i->text_id = -1;
}

void swf_writefonts(swf_internal *i) {
  for (swf_fontentry *f = i->fonts; f; f = f->next) {
    SWFFONT *font = f->font;
    SWFFONT *reduced = nullptr;
    if (!i->storeallcharacters) {
      LogMessage("<debug> Reducing font %s", font_name(font));
      if (f->shared)
        font = reduced = swf_FontCloneUsed(font);
      else
        swf_FontReduce(font);
    }
    // The characters glyphs were drawn for (the shared font's own table
    // stays as it is; a reduced clone or a font of the movie's own takes
    // them).
    if (f->drawncodes && font && font->glyph2ascii && (reduced || !f->shared))
      for (int g = 0; g < font->numchars && g < f->font->numchars; g++)
        if (f->drawncodes[g]) font->glyph2ascii[g] = f->drawncodes[g];
    if (font && font->use && font->use->usedGlyphs) {
      TAG *tag = swf_inserttag_afterfirst(i, ST_DEFINEFONT2);
      swf_WriteDefineFont2(tag, font);
    }
    swf_FontFree(reduced);
  }
}

void swf_freefonts(swf_internal *i) {
  for (swf_fontentry *f = i->fonts; f;) {
    swf_fontentry *next = f->next;
    if (f->shared) {
      swf_FontFreeUsage(f->font);
      mem_free(f->font);
      swf_FontCacheRelease(f->shared);
    } else {
      swf_FontFree(f->font);
    }
    mem_free(f->file);
    mem_free(f->drawncodes);
    mem_free(f);
    f = next;
  }
  i->fonts = nullptr;
  i->current_font = nullptr;
}

int swf_loadfont(gfxdevice *dev, const char *filename, char *name, int *style) {
  swf_internal *i = swf_state(dev);
  if (!filename) return -1;
  SWFFONT *font = nullptr;
  int result = 0;
  // The face of a collection that "faceindex" named counts for this load only.
  const int index = i->next_face_index;
  i->next_face_index = 0;
  for (swf_fontentry *f = i->fonts; f && !font; f = f->next)
    if (f->file && f->face_index == index && !strcmp(f->file, filename)) font = f->font;
  if (!font) {
    const SWFFONT *shared = swf_LoadTrueTypeFontShared(filename, index);
    if (!shared) return -1;
    font = font_of_movie(shared);
    swf_fontentry *entry = append_font(i, font, filename);
    entry->shared = shared;
    entry->face_index = index;
    swf_FontSetID(font, swf_getnewid(dev));
    result = 1;
  }
  if (style) *style = font->style;
  if (name) {
    const char *fontname = font_name(font);
    size_t n = strlen(fontname);
    if (n > 1023) n = 1023;
    memcpy(name, fontname, n);
    name[n] = 0;
  }
  select_font(dev, font);
  return result;
}

void swf_addfont(gfxdevice *dev, gfxfont *font) {
  swf_internal *i = swf_state(dev);
  if (!font) return;
  const char *name = font->id ? font->id : "";
  if (i->current_font && !strcmp(font_name(i->current_font), name)) return;
  for (swf_fontentry *f = i->fonts; f; f = f->next)
    if (!strcmp(font_name(f->font), name)) return;
  SWFFONT *swffont = convert_font(font, name);
  append_font(i, swffont, nullptr);
  swf_FontSetID(swffont, swf_getnewid(dev));
}

void swf_drawchar(gfxdevice *dev, gfxfont *font, int glyph, gfxcolor *color, gfxmatrix *m) {
  swf_internal *i = swf_state(dev);
  if (!font) {
    LogMessage("<error> swf_drawchar called (glyph %d) without font", glyph);
    return;
  }
  if (!m || !color) return;
  if (i->drawonlyshapes) {
    if (glyph < 0 || glyph >= font->num_glyphs) return;
    gfxline *line = gfxline_clone(font->glyphs[glyph].line);
    gfxline_transform(line, m);
    dev->fill(dev, line, color);
    gfxline_free(line);
    return;
  }
  const char *name = font->id ? font->id : "";
  if (!i->current_font || strcmp(font_name(i->current_font), name)) {
    swf_endtext(dev);
    switch_font(dev, name);
  }
  if (!i->current_font) {
    LogMessage("<warning> swf_drawchar: Font is NULL");
    return;
  }
  if (!glyph_in_font(i->current_font, glyph)) return;
  set_font_matrix(dev, m->m00, m->m01, m->m10, m->m11, m->tx, m->ty, false);
  const MATRIX &t = i->text_matrix;
  double det = (t.sx / 65536.0) * (t.sy / 65536.0) - (t.r0 / 65536.0) * (t.r1 / 65536.0);
  if (std::fabs(det) < 0.0005) {
    LogMessage("<verbose> Not drawing invisible character character %d (det=%f, m=[%f %f;%f %f]\n",
               glyph, det, m->m00, m->m10, m->m01, m->m11);
    return;
  }
  double dx = m->tx - t.tx / 20.0, dy = m->ty - t.ty / 20.0;
  double fx = (t.sy * dx - t.r1 * dy) / 65536 * 20 / det;
  double fy = (t.sx * dy - t.r0 * dx) / 65536 * 20 / det;
  int x = swf_trunc(fx), y = swf_trunc(fy);
  if (fx < -32768 || fx > 32767 || fy < -32768 || fy > 32767 || x < -32768 || x > 32767 ||
      y < -32768 || y > 32767) {
    LogMessage("<verbose> Moving character origin to %f %f\n", m->tx, m->ty);
    swf_endtext(dev);
    set_font_matrix(dev, m->m00, m->m01, m->m10, m->m11, m->tx, m->ty, true);
    x = y = 0;
  }
  RGBA c = {color->a, color->r, color->g, color->b};
  draw_char_at(dev, glyph, x, y, c);
}

int swf_drawglyph(gfxdevice *dev, int code, float x, float y, float size, int ignored, int r,
                  int g, int b, float alpha) {
  (void)ignored;
  swf_internal *i = swf_state(dev);
  RGBA color = {(U8)swf_trunc(255 * alpha), (U8)r, (U8)g, (U8)b};
  gfxmatrix m = {};
  m.m00 = m.m11 = size;
  m.tx = x;
  m.ty = y;
  if (i->next_glyph_set) {
    i->next_glyph_set = false;
    draw_face_glyph(dev, i->current_font, i->next_glyph_index, code, color, m);
    return 1;
  }
  draw_char_unicode(dev, i->current_font, code, color, m);
  return 1;
}

int swf_drawtext(gfxdevice *dev, const char *text, int x1, int y1, int x2, int y2) {
  (void)x2;  // the box is only as wide as the text
  swf_internal *i = swf_state(dev);
  if (!text || !*text) return -1;
  int size = (int)(((long long)y2 - y1) / 10);
  RGBA color = {100, 136, 136, 136};
  long long x = x1;
  for (const char *p = text; *p; p++) {
    x += 35LL * size;
    int code = (signed char)*p;
    if (code < 0) continue;  // bytes above 127 draw nothing
    gfxmatrix m = {};
    m.m00 = size;
    m.tx = (double)x;
    m.ty = y2;
    draw_char_unicode(dev, i->current_font, code, color, m);
  }
  return 1;
}
