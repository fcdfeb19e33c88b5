// Fonts: the TrueType loader over FreeType, copies, glyph usage, reduction,
// the DefineFont2 tag and text-record headers.
#include "swfwriter/tags/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <cstdlib>
#include <cstring>
#include <vector>

#include "swfwriter/tags/font_cache.h"

namespace {

// Copies at most max bytes and ends them with a zero in any case, so a longer string is cut, not
// refused.
char *copy_string(const char *s, size_t max) {
  size_t n = strlen(s);
  if (n > max) n = max;
  char *c = (char *)mem_alloc(n + 1);
  memcpy(c, s, n);
  c[n] = 0;
  return c;
}

// ---- Outline callbacks: 26.6 points, y flipped (SWF y grows downwards).

FPOINT to_point(const FT_Vector *v) { return FPOINT{(float)(v->x / 64.0), (float)(-v->y / 64.0)}; }

// Returning 0 from these callbacks lets FT_Outline_Decompose go on; another value would stop it,
// and the glyph would be dropped.
int outline_move(const FT_Vector *to, void *user) {
  DRAWER *d = (DRAWER *)user;
  FPOINT p = to_point(to);
  d->MoveTo(d, &p);
  return 0;
}

int outline_line(const FT_Vector *to, void *user) {
  DRAWER *d = (DRAWER *)user;
  FPOINT p = to_point(to);
  d->LineTo(d, &p);
  return 0;
}

// TrueType curves are quadratic but still go through drawer_conic, which starts from the drawer's
// current position; the callbacks must therefore run in outline order on one drawer.
int outline_conic(const FT_Vector *control, const FT_Vector *to, void *user) {
  FPOINT c = to_point(control), p = to_point(to);
  drawer_conic((DRAWER *)user, &c, &p);
  return 0;
}

int outline_cubic(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user) {
  FPOINT a = to_point(c1), b = to_point(c2), p = to_point(to);
  drawer_cubic((DRAWER *)user, &a, &b, &p);
  return 0;
}

// The two zeros are shift and delta: FreeType passes the coordinates on unscaled, as to_point
// expects.
const FT_Outline_Funcs kOutlineFuncs = {
    outline_move, outline_line, outline_conic, outline_cubic, 0, 0};

// Walks the selected character map: each code up to 0xFFFF (the width of a
// code in the font) whose glyph has none yet gives it that code. Larger
// codes are skipped, not truncated. Returns the number of codes seen.
int walk_charmap(FT_Face face, SWFFONT *font, int numGlyphs) {
  if (!face->charmap) return 0;
  int seen = 0;
  FT_UInt gindex = 0;
  FT_ULong code = FT_Get_First_Char(face, &gindex);
  // A glyph index of 0 is FreeType's sign that the map has no more codes.
  while (gindex != 0) {
    if (code <= 0xFFFF && (int)gindex < numGlyphs) {
      seen++;
      // The first code found stays. Codes come in rising order, so a glyph shared by 0x20 and 0xA0
      // keeps 0x20.
      if (font->glyph2ascii[gindex] == 0) font->glyph2ascii[gindex] = (U16)code;
      // maxascii is one past the highest code, the length ascii2glyph needs: a highest code of
      // 0x7E gives 127.
      if ((int)code + 1 > font->maxascii) font->maxascii = (int)code + 1;
    }
    code = FT_Get_Next_Char(face, code, &gindex);
  }
  return seen;
}

void fill_ascii2glyph(FT_Face face, SWFFONT *font, int numGlyphs) {
  // Without codes ascii2glyph stays null, and loops up to maxascii do not run.
  if (font->maxascii <= 0) {
    font->maxascii = 0;
    return;
  }
  font->ascii2glyph = (int *)mem_alloc(sizeof(int) * (size_t)font->maxascii);
  for (int i = 0; i < font->maxascii; i++) font->ascii2glyph[i] = -1;
  // The same mapping as asking the character map for every code below
  // maxascii, in one walk over the codes it holds.
  FT_UInt gindex = 0;
  FT_ULong code = FT_Get_First_Char(face, &gindex);
  while (gindex != 0) {
    if (code < (FT_ULong)font->maxascii && (int)gindex < numGlyphs) {
      // Still the face's own glyph index; load_truetype_file turns it into a position in the font
      // once the positions are known.
      font->ascii2glyph[code] = (int)gindex;
      if (font->glyph2ascii[gindex] == 0) font->glyph2ascii[gindex] = (U16)code;
    }
    code = FT_Get_Next_Char(face, code, &gindex);
  }
  // Drops unmapped codes at the end, so that the last entry, if there is one, has a glyph.
  int last = font->maxascii - 1;
  while (last >= 0 && font->ascii2glyph[last] < 0) last--;
  font->maxascii = last + 1;
}

// Every glyph of one face of the file as a shape (the loader proper,
// without the cache).
SWFFONT *load_truetype_file(const char *path, int index) {
  if (!path) return nullptr;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) {
    swf_Print("Couldn't init freetype library!\n");
    exit(1);
  }
  FT_Face face = nullptr;
  if (index < 0 || FT_New_Face(library, path, index, &face) || face->num_glyphs < 1) {
    // The face is open here only when it was refused for having no glyphs.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return nullptr;
  }
  // The outlines, boxes and advances below are all measured at this size, 64 pixels or 1280 twips
  // to the em.
  FT_Set_Pixel_Sizes(face, 64, 64);
  const int numGlyphs = (int)face->num_glyphs;

  SWFFONT *font = (SWFFONT *)mem_calloc(sizeof(SWFFONT));
  font->id = 65535;
  font->version = 2;
  font->layout = (SWFLAYOUT *)mem_calloc(sizeof(SWFLAYOUT));
  font->layout->bounds = (SRECT *)mem_calloc(sizeof(SRECT) * (size_t)numGlyphs);
  font->style = (U8)(((face->style_flags & FT_STYLE_FLAG_ITALIC) ? FONT_STYLE_ITALIC : 0) |
                     ((face->style_flags & FT_STYLE_FLAG_BOLD) ? FONT_STYLE_BOLD : 0));
  font->encoding = FONT_ENCODING_UNICODE;
  // Sized for every glyph of the face, since it is indexed by face glyph index first and by
  // position later; numchars may end up smaller.
  font->glyph2ascii = (U16 *)mem_calloc(sizeof(U16) * (size_t)numGlyphs);
  font->glyphs = (SWFGLYPH *)mem_calloc(sizeof(SWFGLYPH) * (size_t)numGlyphs);
  const bool hasNames = FT_HAS_GLYPH_NAMES(face);
  if (hasNames) font->glyphnames = (char **)mem_calloc(sizeof(char *) * (size_t)numGlyphs);

  // The name: family name, else PostScript name; a DefineFont2 tag holds at
  // most 254 bytes of it.
  const char *familyName = face->family_name;
  if (!familyName || !*familyName) familyName = FT_Get_Postscript_Name(face);
  if (familyName) font->name = copy_string(familyName, SWF_FONT_MAX_NAME);

  // Character codes: the selected map, else the others in the face's order.
  if (walk_charmap(face, font, numGlyphs) == 0) {
    // Stays -1 when no map is selected; the loop below then starts at map 0 and tries them all.
    int current = -1;
    for (int i = 0; i < face->num_charmaps; i++)
      if (face->charmaps[i] == face->charmap) current = i;
    for (int k = 1; k <= face->num_charmaps; k++) {
      // Goes round from the map after the current one: with three maps and map 1 selected it tries
      // 2, then 0, and stops on coming back to 1.
      int i = (current + k) % face->num_charmaps;
      if (i == current) break;
      if (FT_Set_Charmap(face, face->charmaps[i])) continue;
      // Codes from another map are not known to be Unicode, so the flag is withdrawn as soon as
      // one is selected, and stays so even if no map yields a code.
      font->encoding = 0;
      if (walk_charmap(face, font, numGlyphs) > 0) break;
    }
  }
  // Reads the map that the search left selected, so it has to come before anything selects another
  // one.
  fill_ascii2glyph(face, font, numGlyphs);

  // Face glyph index -> position in the font.
  int *position = (int *)mem_alloc(sizeof(int) * (size_t)numGlyphs);
  SRECT fontBox = {0, 0, 0, 0};
  int n = 0;
  // Takes glyph g at the next position; false when it cannot be drawn.
  auto take = [&](int g, U16 code, bool named) {
    // Unhinted: the outline is scaled to every size the movie draws, so a
    // grid fitted at 64 pixels would only bend it away from the design.
    FT_Error error = FT_Load_Glyph(face, (FT_UInt)g, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
    FT_Glyph glyph = nullptr;
    if (error) {
      swf_Print("Warning: Glyph %d has return code %d\n", g, (int)error);
    } else if ((error = FT_Get_Glyph(face->glyph, &glyph)) != 0) {
      swf_Print("Couldn't get glyph %d, error:%d\n", g, (int)error);
      glyph = nullptr;
    }
    bool drawn = false;
    DRAWER draw;
    if (glyph) {
      // With no tag given the drawer makes its own, which Destroy deletes again; each glyph starts
      // with an empty one.
      swf_ShapeDrawerInitGlyph(&draw, nullptr);
      // Only outlines can become shapes; a glyph in another format is skipped like one that fails
      // to load.
      if (glyph->format != FT_GLYPH_FORMAT_OUTLINE ||
          FT_Outline_Decompose(&((FT_OutlineGlyph)glyph)->outline, &kOutlineFuncs, &draw) != 0) {
        swf_Print("Couldn't decompose glyph %d\n", g);
        draw.Destroy(&draw);
      } else {
        drawn = true;
      }
    }
    if (!drawn) {
      if (glyph) FT_Done_Glyph(glyph);
      // A glyph that is skipped leaves no name at its position.
      if (named) {
        mem_free(font->glyphnames[n]);
        font->glyphnames[n] = nullptr;
      }
      return false;
    }
    // Has to come before the box and the shape are read: it closes the last contour, writes the
    // end record and gives an empty glyph a zero box.
    draw.Finish(&draw);
    // The advance is in 16.16 pixels: 32.5 pixels is 2129920, and times 20 over 65536 gives 650
    // twips. The wide type leaves room for the product.
    const long long advance = (long long)glyph->advance.x * 20 / 65536;
    font->glyphs[n].advance = (S16)advance;
    font->layout->bounds[n] = swf_ShapeDrawerGetBBox(&draw);
    font->glyphs[n].shape = DrawerToShape(&draw);
    ExpandRectByRect(&fontBox, font->layout->bounds[n]);
    draw.Destroy(&draw);
    FT_Done_Glyph(glyph);
    // Overwrites the array that pass 1 is still reading. This works because n is never above g
    // there and the code of g has already been read; pass 2 reads no codes.
    font->glyph2ascii[n] = code;
    position[g] = n;
    n++;
    font->numchars = n;
    return true;
  };
  // Pass 1: the glyphs a character code or a name gives; pass 2: the rest,
  // which only a glyph index reaches.
  std::vector<bool> later((size_t)numGlyphs, false);
  // Positions follow this order, not the face's. If of four glyphs only 1 and 3 have a code or a
  // name, they get positions 0 and 1, glyphs 0 and 2 get 2 and 3, and position ends as {2, 0, 3,
  // 1}.
  for (int g = 0; g < numGlyphs; g++) {
    position[g] = -1;
    const U16 code = font->glyph2ascii[g];
    bool named = false;
    if (hasNames) {
      char name[128];
      // An empty name stands for none, so a failed lookup leaves the glyph unnamed.
      name[0] = 0;
      if (FT_Get_Glyph_Name(face, (FT_UInt)g, name, sizeof name) == 0) name[127] = 0;
      // A name containing "notdef" does not count, so such a glyph waits for pass 2 unless it has
      // a code.
      if (name[0] && !strstr(name, "notdef")) {
        // Stored at n before the glyph is loaded, because n is the position it gets if take
        // succeeds.
        font->glyphnames[n] = copy_string(name, 127);
        named = true;
      }
    }
    if (!code && !named) {
      later[(size_t)g] = true;
      continue;
    }
    take(g, code, named);
  }
  for (int g = 0; g < numGlyphs; g++)
    if (later[(size_t)g]) take(g, 0, false);
  // Positions past the last glyph keep no code.
  for (int i = n; i < numGlyphs; i++) font->glyph2ascii[i] = 0;

  // With y growing downwards, the part above the baseline is negative: a box from -900 to 200
  // gives ascent 900, descent 200 and leading 1100.
  font->layout->ascent = (S16)(fontBox.ymin < 0 ? -fontBox.ymin : 0);
  font->layout->descent = (S16)(fontBox.ymax > 0 ? fontBox.ymax : 0);
  font->layout->leading = (S16)(fontBox.ymax - fontBox.ymin);

  // Turns face glyph indices into positions. A code whose glyph could not be drawn finds -1 there
  // and becomes unmapped.
  for (int c = 0; c < font->maxascii; c++) {
    int g = font->ascii2glyph[c];
    font->ascii2glyph[c] = g >= 0 ? position[g] : -1;
  }
  // The font now owns the array, and swf_FontFree releases it. It has numfaceglyphs entries, which
  // can be more than numchars when glyphs were skipped.
  font->face2glyph = position;
  font->numfaceglyphs = numGlyphs;

  // Names and shapes have been copied by now, so nothing in the font points into FreeType's
  // memory.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return font;
}

// A copy of `count` elements. A null array stays null; an empty one becomes
// one zeroed element, so that it stays non-null.
void *copy_array(const void *from, size_t count, size_t size) {
  if (!from) return nullptr;
  void *to = mem_calloc((count ? count : 1) * size);
  if (count) memcpy(to, from, count * size);
  return to;
}

SHAPE *copy_shape(const SHAPE *from) {
  if (!from) return nullptr;
  SHAPE *to = nullptr;
  swf_ShapeCreate(&to);
  *to = *from;
  // The fill styles' gradients stay with whoever owns the original's.
  to->linestyles = (LINESTYLE *)copy_array(from->linestyles, (size_t)from->numlinestyles,
                                           sizeof(LINESTYLE));
  to->fillstyles = (FILLSTYLE *)copy_array(from->fillstyles, (size_t)from->numfillstyles,
                                           sizeof(FILLSTYLE));
  // Rounds up to whole bytes: 13 bits take 2.
  const size_t bytes = (from->bitlen + 7) / 8;
  to->data = (U8 *)mem_alloc(bytes);
  if (bytes) memcpy(to->data, from->data, bytes);
  return to;
}

char *copy_name(const char *s) { return s ? copy_string(s, strlen(s)) : nullptr; }

}  // namespace

SWFFONT *swf_LoadTrueTypeFont(const char *path) {
  return swf_FontCacheLoad(path, load_truetype_file);
}

// The result is const because it is shared. Marking or reducing glyphs changes a font, so do that
// on a copy from swf_FontClone.
const SWFFONT *swf_LoadTrueTypeFontShared(const char *path, int index) {
  return swf_FontCacheAcquire(path, load_truetype_file, index);
}

// Copies only the marked glyphs but keeps their indices, so text already written with them stays
// valid. With glyphs 2 and 5 used, numchars is 6, usedGlyphs is 2 and the other four slots are
// empty. Name, layout and ascii2glyph stay null. Null without usage data.
SWFFONT *swf_FontCloneUsed(const SWFFONT *font) {
  if (!font || !font->use || !font->use->chars) return nullptr;
  int last = -1, used = 0;
  for (int i = 0; i < font->numchars; i++)
    if (font->use->chars[i]) {
      last = i;
      used++;
    }
  const int n = last + 1;
  // At least one slot, so the arrays are non-null even when no glyph is used.
  const size_t slots = n ? (size_t)n : 1;
  SWFFONT *c = (SWFFONT *)mem_calloc(sizeof(SWFFONT));
  c->id = font->id;
  c->version = font->version;
  c->style = font->style;
  c->encoding = font->encoding;
  c->numchars = n;
  c->glyph2ascii = (U16 *)mem_calloc(slots * sizeof(U16));
  c->glyphs = (SWFGLYPH *)mem_calloc(slots * sizeof(SWFGLYPH));
  c->use = (SWFGLYPHUSAGE *)mem_calloc(sizeof(SWFGLYPHUSAGE));
  c->use->chars = (int *)mem_calloc(slots * sizeof(int));
  // Marks the copy as already reduced, so swf_FontReduce refuses it.
  c->use->isReduced = 1;
  c->use->usedGlyphs = used;
  for (int i = 0; i < n; i++) {
    if (!font->use->chars[i]) continue;
    c->use->chars[i] = 1;
    c->glyph2ascii[i] = font->glyph2ascii ? font->glyph2ascii[i] : 0;
    if (font->glyphs) {
      c->glyphs[i].advance = font->glyphs[i].advance;
      c->glyphs[i].shape = copy_shape(font->glyphs[i].shape);
    }
  }
  return c;
}

int swf_SymbolToUnicode(int code) {
  // The Symbol font's encoding from 0x20 up; 0 where it has no character.
  // Glyphs that Unicode has only as pieces of larger signs (the radical's
  // bar, arrow extenders) take the nearest whole character.
  static const uint16_t kSymbol[0x100 - 0x20] = {
      // 0x20
      0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B,
      0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
      // 0x30
      0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
      0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
      // 0x40
      0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,
      0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
      // 0x50
      0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,
      0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
      // 0x60
      0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
      0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
      // 0x70
      0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
      0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
      // 0x80
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      // 0x90
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      // 0xA0
      0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,
      0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
      // 0xB0
      0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
      0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
      // 0xC0
      0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
      0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
      // 0xD0
      0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
      0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
      // 0xE0
      0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
      0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
      // 0xF0
      0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
      0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,
  };
  // The table starts at 0x20, so codes outside it must be turned away before indexing; 0x61 reads
  // entry 65. The 0 returned here is also what codes without a character give.
  if (code < 0x20 || code > 0xFF) return 0;
  return kSymbol[code - 0x20];
}

// A deep copy that shares no array with the original. The whole struct is copied first for its
// plain values; then every pointer must be replaced, or freeing one font would leave the other
// with dangling pointers. A pointer field added to SWFFONT needs its own line here.
SWFFONT *swf_FontClone(const SWFFONT *font) {
  if (!font) return nullptr;
  const size_t n = font->numchars > 0 ? (size_t)font->numchars : 0;
  SWFFONT *c = (SWFFONT *)mem_alloc(sizeof(SWFFONT));
  *c = *font;
  c->name = copy_name(font->name);
  if (font->layout) {
    c->layout = (SWFLAYOUT *)mem_alloc(sizeof(SWFLAYOUT));
    *c->layout = *font->layout;
    c->layout->bounds = (SRECT *)copy_array(font->layout->bounds, n, sizeof(SRECT));
    c->layout->kerning = (SWFKERNING *)copy_array(
        font->layout->kerning, font->layout->kerningcount, sizeof(SWFKERNING));
  }
  c->glyph2ascii = (U16 *)copy_array(font->glyph2ascii, n, sizeof(U16));
  // Indexed by character code, so its length is maxascii and not the glyph count; face2glyph
  // likewise has its own length.
  c->ascii2glyph = (int *)copy_array(font->ascii2glyph,
                                     font->maxascii > 0 ? (size_t)font->maxascii : 0, sizeof(int));
  c->glyphs = (SWFGLYPH *)copy_array(font->glyphs, n, sizeof(SWFGLYPH));
  // The copied records still point to the original's shapes until this loop gives each its own.
  if (c->glyphs)
    for (size_t i = 0; i < n; i++) c->glyphs[i].shape = copy_shape(font->glyphs[i].shape);
  c->face2glyph = (int *)copy_array(font->face2glyph,
                                    font->numfaceglyphs > 0 ? (size_t)font->numfaceglyphs : 0, sizeof(int));
  if (font->glyphnames) {
    c->glyphnames = (char **)mem_calloc((n ? n : 1) * sizeof(char *));
    for (size_t i = 0; i < n; i++) c->glyphnames[i] = copy_name(font->glyphnames[i]);
  }
  if (font->use) {
    c->use = (SWFGLYPHUSAGE *)mem_alloc(sizeof(SWFGLYPHUSAGE));
    *c->use = *font->use;
    c->use->chars = (int *)copy_array(font->use->chars, n, sizeof(int));
  }
  return c;
}

int swf_FontSetID(SWFFONT *font, U16 id) {
  if (!font) return -1;
  font->id = id;
  return 0;
}

// Refuses to start over, since that would lose the marks made so far; swf_FontFreeUsage has to
// come first.
int swf_FontInitUsage(SWFFONT *font) {
  if (!font) return -1;
  if (font->use) {
    swf_Print("Usage initialized twice");
    return -1;
  }
  font->use = (SWFGLYPHUSAGE *)mem_calloc(sizeof(SWFGLYPHUSAGE));
  font->use->chars =
      (int *)mem_calloc(sizeof(int) * (size_t)(font->numchars > 0 ? font->numchars : 0));
  return 0;
}

int swf_FontUseGlyph(SWFFONT *font, int glyph) {
  if (!font) return -1;
  // The first use sets up the marks, so callers need not call swf_FontInitUsage.
  if (!font->use) swf_FontInitUsage(font);
  if (glyph < 0 || glyph >= font->numchars) return -1;
  // Counted before the mark is set, so using glyph 7 twice adds one.
  if (!font->use->chars[glyph]) font->use->usedGlyphs++;
  font->use->chars[glyph] = 1;
  return 0;
}

// Empties unused glyphs in place and cuts only the tail, so used glyphs keep their indices: with 2
// and 5 used out of ten, six slots remain, four of them empty. It works once and gives -1
// afterwards or without usage data.
int swf_FontReduce(SWFFONT *font) {
  if (!font || !font->use || font->use->isReduced) return -1;
  swf_FontFreeLayout(font);
  // Must run while numchars still has its old value, because it frees that many names; after the
  // cut the names past the last used glyph would leak.
  swf_FontFreeGlyphNames(font);
  font->use->usedGlyphs = 0;
  int last = -1;
  for (int i = 0; i < font->numchars; i++) {
    if (font->use->chars[i]) {
      font->use->usedGlyphs++;
      last = i;
    } else {
      font->glyph2ascii[i] = 0;
      swf_ShapeDestroy(font->glyphs[i].shape);
      font->glyphs[i].shape = nullptr;
      font->glyphs[i].advance = 0;
    }
  }
  font->numchars = last + 1;
  // Codes of dropped glyphs lose their glyph. maxascii stays: every code is
  // now unmapped or mapped to a used glyph.
  for (int c = 0; c < font->maxascii; c++) {
    int g = font->ascii2glyph[c];
    // Only codes that lead to a kept glyph stay mapped, so a lookup cannot return an emptied slot.
    if (g >= 0 && (g >= font->numchars || !font->use->chars[g])) font->ascii2glyph[c] = -1;
  }
  font->use->isReduced = 1;
  // With the name and the layout gone, swf_WriteDefineFont2 writes an empty name and leaves the
  // layout part out.
  swf_FontFreeName(font);
  return 0;
}

int swf_WriteDefineFont2(TAG *tag, SWFFONT *font) {
  if (!tag || !font) return -1;
  SetU16(tag, font->id);
  U8 flags = 0x08 | 0x04;  // wide offsets, wide codes
  // Announces the metrics written at the end of the tag, so both places have to test the same
  // pointer.
  if (font->layout) flags |= 0x80;
  if (font->style & FONT_STYLE_BOLD) flags |= 0x01;
  if (font->style & FONT_STYLE_ITALIC) flags |= 0x02;
  if (font->encoding & FONT_ENCODING_ANSI) flags |= 0x10;
  if (font->encoding & FONT_ENCODING_UNICODE) flags |= 0x20;
  if (font->encoding & FONT_ENCODING_SHIFTJIS) flags |= 0x40;
  SetU8(tag, flags);
  SetU8(tag, 0);  // language
  if (font->name) {
    size_t len = strlen(font->name);
    if (len > SWF_FONT_MAX_NAME) len = SWF_FONT_MAX_NAME;
    // The length includes the closing zero: a five-letter name gives 6, and the longest, 254
    // bytes, gives 255, which still fits the byte.
    SetU8(tag, (U8)(len + 1));
    SetBlock(tag, (const U8 *)font->name, (int)len);
    SetU8(tag, 0);
  } else {
    SetU8(tag, 1);
    SetU8(tag, 0);
  }
  const int numchars = font->numchars > 0 ? font->numchars : 0;
  SetU16(tag, (U16)numchars);

  // Offsets from the start of the table to each shape and to the code table.
  const U32 table = tag->len;
  // Reserves the table, one entry per glyph and one for the code table; setOffset fills each in
  // when its target is reached.
  SetBlock(tag, nullptr, 4 * (numchars + 1));
  auto setOffset = [&](int i) {
    // Counted from the table itself, so with three glyphs the table takes 16 bytes and the first
    // offset is 16.
    U32 v = tag->len - table;
    // Worked out anew on each call, since writing shapes in between can move the tag's data.
    U8 *p = tag->data + table + 4 * i;
    p[0] = (U8)v;
    p[1] = (U8)(v >> 8);
    p[2] = (U8)(v >> 16);
    p[3] = (U8)(v >> 24);
  };
  // A glyph without a shape still gets an offset and one zero byte, so the table keeps one entry
  // per glyph, as the codes and advances after it do.
  for (int i = 0; i < numchars; i++) {
    setOffset(i);
    if (font->glyphs[i].shape)
      swf_WriteShape(tag, font->glyphs[i].shape);
    else
      SetU8(tag, 0);
  }
  setOffset(numchars);
  for (int i = 0; i < numchars; i++) SetU16(tag, font->glyph2ascii[i]);

  if (font->layout) {
    SetU16(tag, (U16)font->layout->ascent);
    SetU16(tag, (U16)font->layout->descent);
    SetU16(tag, (U16)font->layout->leading);
    for (int i = 0; i < numchars; i++) SetU16(tag, (U16)font->glyphs[i].advance);
    for (int i = 0; i < numchars; i++) {
      tag->writeBit = 0;  // each rectangle starts on a byte
      swf_SetRect(tag, &font->layout->bounds[i]);
    }
    SetU16(tag, font->layout->kerningcount);
    for (int i = 0; i < font->layout->kerningcount; i++) {
      SetU16(tag, font->layout->kerning[i].char1);
      SetU16(tag, font->layout->kerning[i].char2);
      SetU16(tag, (U16)font->layout->kerning[i].adjustment);
    }
  }
  return 0;
}

// Writes the fields in the order the format fixes: font id, colour, x, y and last the size, which
// is present only together with a font. A null font or colour and a zero offset leave their fields
// out.
int swf_WriteTextRecordHeader(TAG *tag, SWFFONT *font, int size, const RGBA *color, int dx,
                              int dy) {
  if (!tag) return -1;
  U8 flags = 0x80;
  if (font) flags |= 0x08;
  if (color) flags |= 0x04;
  if (dy) flags |= 0x02;
  if (dx) flags |= 0x01;
  SetU8(tag, flags);
  if (font) SetU16(tag, font->id);
  if (color) {
    // DefineText2 colours carry alpha; other text tags take three bytes.
    if (tag->id == ST_DEFINETEXT2)
      SetRGBA(tag, color);
    else
      SetRGB(tag, color);
  }
  if (dx) {
    // Zero means no offset, so moving to position 0 needs its own value: SWF_TEXT_OFFSET_ZERO sets
    // the flag above and is written as 0.
    if (dx == SWF_TEXT_OFFSET_ZERO) dx = 0;
    if (dx < -32768 || dx > 32767)
      swf_Print("Warning: Horizontal char position overflow: %d\n", dx);
    SetS16(tag, dx);
  }
  if (dy) {
    if (dy == SWF_TEXT_OFFSET_ZERO) dy = 0;
    if (dy < -32768 || dy > 32767) swf_Print("Warning: Vertical char position overflow: %d\n", dy);
    SetS16(tag, dy);
  }
  if (font) SetU16(tag, (U16)size);
  return 0;
}

void swf_FontFreeLayout(SWFFONT *font) {
  if (!font || !font->layout) return;
  mem_free(font->layout->bounds);
  mem_free(font->layout->kerning);
  mem_free(font->layout);
  // Cleared because other code tests this pointer to see whether there is a layout; a second call
  // then does nothing.
  font->layout = nullptr;
}

void swf_FontFreeGlyphNames(SWFFONT *font) {
  if (!font || !font->glyphnames) return;
  // The array has an entry for every glyph the font was made with; entries
  // past numchars are null.
  for (int i = 0; i < font->numchars; i++) mem_free(font->glyphnames[i]);
  mem_free(font->glyphnames);
  font->glyphnames = nullptr;
}

void swf_FontFreeName(SWFFONT *font) {
  if (!font) return;
  mem_free(font->name);
  font->name = nullptr;
}

void swf_FontFreeUsage(SWFFONT *font) {
  if (!font || !font->use) return;
  mem_free(font->use->chars);
  mem_free(font->use);
  // Allows marking to start afresh: the next swf_FontUseGlyph sets up new usage data.
  font->use = nullptr;
}

void swf_FontFree(SWFFONT *font) {
  if (!font) return;
  if (font->glyphs) {
    // Goes up to numchars only, which is enough after swf_FontReduce too, as that has already
    // destroyed the shapes past it.
    for (int i = 0; i < font->numchars; i++) swf_ShapeDestroy(font->glyphs[i].shape);
    mem_free(font->glyphs);
  }
  mem_free(font->glyph2ascii);
  mem_free(font->ascii2glyph);
  mem_free(font->face2glyph);
  swf_FontFreeName(font);
  swf_FontFreeLayout(font);
  // Needs numchars, so the font itself is freed last.
  swf_FontFreeGlyphNames(font);
  swf_FontFreeUsage(font);
  mem_free(font);
}
