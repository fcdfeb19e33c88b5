// Decoders of the font and text tags for tests: DefineFont2 with its glyph
// shapes, code table and layout, and the text records of DefineText and
// DefineText2. Malformed data gives `ok == false` with a reason.
#ifndef LEAFWRIGHT_TESTSUPPORT_SWF_TEXT_H
#define LEAFWRIGHT_TESTSUPPORT_SWF_TEXT_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/swf_decoders.h"
#include "testsupport/swf_reader.h"

namespace lwtest {

struct FontKerning {
  uint16_t char1 = 0, char2 = 0;
  int16_t adjustment = 0;
};

struct FontLayout {
  int16_t ascent = 0, descent = 0, leading = 0;
  std::vector<int16_t> advances;
  std::vector<Rect> bounds;
  std::vector<FontKerning> kerning;
};

struct DefineFont2 {
  bool ok = true;
  std::string error;
  uint16_t id = 0;
  uint8_t flags = 0;
  uint8_t language = 0;
  Bytes name;  // as stored, the terminating zero included when present
  std::vector<uint32_t> offsets;  // numglyphs + 1 (the last: code table)
  // Each glyph's shape: the raw bytes and the decoded records (fill and line
  // bit widths from its first byte). A glyph of the single byte 0 is an
  // empty glyph without records.
  std::vector<Bytes> shape_bytes;
  std::vector<ShapeRecords> shapes;
  std::vector<uint16_t> codes;
  std::optional<FontLayout> layout;
  size_t end_pos = 0;  // bytes of the body read
};
// `body` is the tag body (DefineFont2, code 48).
DefineFont2 DecodeDefineFont2(const Bytes &body);

struct TextGlyph {
  uint32_t index = 0;
  int32_t advance = 0;
};

struct TextRecord {
  uint8_t flags = 0;  // the style byte (0x80 | has font 8 | colour 4 | y 2 | x 1)
  std::optional<uint16_t> font_id;
  std::optional<Rgba> color;
  std::optional<int16_t> x, y;
  std::optional<uint16_t> height;
  std::vector<TextGlyph> glyphs;
};

struct DefineText {
  bool ok = true;
  std::string error;
  uint16_t id = 0;
  Rect bounds;
  Matrix matrix;
  int glyph_bits = 0, advance_bits = 0;
  std::vector<TextRecord> records;
  size_t end_pos = 0;
};
// `code` is 11 (DefineText, RGB colours) or 33 (DefineText2, RGBA).
DefineText DecodeDefineText(const Bytes &body, uint16_t code);

// One text record (style byte, its fields, glyph count and entries) at the
// reader's position; false with a reason when it is malformed. A style byte
// of 0 (end of records) is not a record.
bool DecodeTextRecord(BitReader &r, bool alpha, int glyphBits, int advanceBits, TextRecord *out,
                      std::string *error);

// A glyph of a movie's text: its character (from its font's code table),
// its origin in twips, its text height and its font's bold and italic flags.
struct PlacedGlyph {
  uint32_t code = 0;
  int64_t x = 0, y = 0;
  int height = 0;
  bool bold = false, italic = false;
};

// Every glyph of the movie's DefineText and DefineText2 tags, in the order
// the tags and records hold them.
std::vector<PlacedGlyph> PlacedGlyphs(const SwfMovie &movie);

// A character of a movie's text where the movie shows it: its code (from
// its font's code table; '?' when the table has none for the glyph) and
// its origin, the left and the baseline in twips of the page, through the
// text's matrix and the matrix it is placed with.
struct PlacedChar {
  char16_t code = 0;
  int32_t left = 0, baseline = 0;
};

// The characters of every DefineText and DefineText2 the movie places, in
// the order it places them and their records hold them.
std::vector<PlacedChar> PlacedChars(const SwfMovie &movie);

// The text a movie shows: the codes of its placed characters.
std::u16string MovieText(const SwfMovie &movie);
// The same of a movie file; "<unreadable>" when it cannot be read.
std::u16string MovieText(const std::filesystem::path &movie);

// A point through a matrix (16.16 scale and rotation, translation in
// twips).
void TransformPoint(const Matrix &m, int64_t x, int64_t y, int64_t *ox, int64_t *oy);

}  // namespace lwtest

#endif
