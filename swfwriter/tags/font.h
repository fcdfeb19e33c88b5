// Fonts embedded in the movie: the SWFFONT record, loading a font file
// through FreeType with every glyph outline turned into a shape, glyph usage,
// reduction to the used glyphs, the DefineFont2 tag and the style part of a
// text record.
#ifndef LEAFWRIGHT_SWFWRITER_TAGS_FONT_H
#define LEAFWRIGHT_SWFWRITER_TAGS_FONT_H

#include <cstdint>

#include "swfwriter/tags/shape.h"
#include "swfwriter/tags/swf.h"

// `style` bits.
enum { FONT_STYLE_BOLD = 1, FONT_STYLE_ITALIC = 2 };
// `encoding` bits.
enum { FONT_ENCODING_UNICODE = 1, FONT_ENCODING_ANSI = 2, FONT_ENCODING_SHIFTJIS = 4 };

typedef struct SWFGLYPH {
  S16 advance;   // twips
  SHAPE *shape;  // outline without styles (fillbits 1, linebits 0); may be null
} SWFGLYPH;

typedef struct SWFKERNING {
  U16 char1;
  U16 char2;
  S16 adjustment;
} SWFKERNING;

typedef struct SWFLAYOUT {
  S16 ascent;  // twips
  S16 descent;
  S16 leading;
  SRECT *bounds;  // one per glyph
  U16 kerningcount;
  SWFKERNING *kerning;
} SWFLAYOUT;

typedef struct SWFGLYPHUSAGE {
  int *chars;  // per glyph, 1 = used
  int isReduced;
  int usedGlyphs;
} SWFGLYPHUSAGE;

typedef struct SWFFONT {
  U16 id;  // character id of the DefineFont2 tag
  U8 version;
  char *name;         // may be null
  SWFLAYOUT *layout;  // may be null
  int numchars;
  int maxascii;  // entries of ascii2glyph
  U8 style;
  U8 encoding;
  U16 *glyph2ascii;  // per glyph; 0 = no code
  int *ascii2glyph;  // per code; -1 = no glyph
  SWFGLYPH *glyphs;
  char **glyphnames;   // per glyph, may be null; null entries allowed
  SWFGLYPHUSAGE *use;  // may be null
  // Per glyph index of the face the font was loaded from, its position in
  // `glyphs` (-1 for a glyph that could not be drawn); null for fonts not
  // loaded from a file. Lets a glyph that no character names be drawn.
  int *face2glyph;
  int numfaceglyphs;
} SWFFONT;

// Longest font name a DefineFont2 tag can carry (its length byte counts the
// terminating zero).
enum { SWF_FONT_MAX_NAME = 254 };

// Loads the first face of a font file; null when it cannot be opened as a
// face or has no glyphs. Glyphs with a character code or a name come first,
// in the face's order; those with neither (contextual forms, variants,
// .notdef) follow, so that every glyph of the face can be drawn by its index
// (face2glyph). One em is 1280 twips in the glyph shapes. A file
// loaded before and unchanged since comes from the font cache
// (font_cache.h), without the loader's messages.
SWFFONT *swf_LoadTrueTypeFont(const char *path);

// The cached font of one face of a file (its index in a collection, 0 for a
// file of one face) itself, shared with the cache and its other users
// (font_cache.h): read it only, and give it back with swf_FontCacheRelease.
// Null as for swf_LoadTrueTypeFont.
const SWFFONT *swf_LoadTrueTypeFontShared(const char *path, int index = 0);

// A deep copy, to be freed on its own: name, layout, code tables, glyph
// shapes, glyph names and usage, each up to numchars (maxascii for
// ascii2glyph).
SWFFONT *swf_FontClone(const SWFFONT *font);

int swf_FontSetID(SWFFONT *font, U16 id);
// 0; -1 for a null font or when usage exists already.
int swf_FontInitUsage(SWFFONT *font);
// Marks a glyph used (creating the usage record when missing); -1 for a
// glyph outside the font.
int swf_FontUseGlyph(SWFFONT *font, int glyph);
// Drops the unused glyphs (positions stay), the layout, the glyph names and
// the name. -1 without usage or when already reduced.
int swf_FontReduce(SWFFONT *font);

// A font of its own with only the glyphs that `font`'s usage marks, ready to
// be written: what swf_FontReduce leaves of a copy of `font` (the same id,
// style, encoding, glyph positions, codes, advances and shapes, usage marked
// reduced; no name, layout or glyph names), without copying the unused
// glyphs, and without a code-to-glyph table (maxascii 0), which nothing
// reads once a font is reduced. Null for a font without usage.
SWFFONT *swf_FontCloneUsed(const SWFFONT *font);

// The Unicode character of a code of the Symbol font's encoding (0x20 to
// 0xFE; 0xB7 the bullet, 0x61 alpha), 0 where it has none. Documents that
// name a symbol font keep such codes at U+F020 to U+F0FF.
int swf_SymbolToUnicode(int code);

// The body of a DefineFont2 tag.
int swf_WriteDefineFont2(TAG *tag, SWFFONT *font);
// The style part of one text record of a DefineText (11) or DefineText2 (33)
// tag. dx and dy are the offsets in twips, 0 meaning "none";
// SWF_TEXT_OFFSET_ZERO writes an explicit offset of 0. A null font or colour
// leaves them out. -1 for a null tag.
int swf_WriteTextRecordHeader(TAG *tag, SWFFONT *font, int size, const RGBA *color, int dx, int dy);
constexpr int SWF_TEXT_OFFSET_ZERO = INT32_MIN;

void swf_FontFree(SWFFONT *font);
void swf_FontFreeLayout(SWFFONT *font);
void swf_FontFreeGlyphNames(SWFFONT *font);
void swf_FontFreeName(SWFFONT *font);
void swf_FontFreeUsage(SWFFONT *font);

#endif
