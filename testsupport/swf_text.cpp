// Decoders of DefineFont2 and of DefineText/DefineText2 records.
#include "testsupport/swf_text.h"

#include <map>
#include <utility>

namespace lwtest {

// Reads the fixed header, the offset table, the glyph shapes, the code table and the optional
// layout in turn. A failure returns what was decoded up to that point together with the reason,
// because fail hands back a copy of the partly filled result.
DefineFont2 DecodeDefineFont2(const Bytes &body) {
  DefineFont2 out;
  auto fail = [&](const std::string &why) {
    out.ok = false;
    out.error = why;
    return out;
  };
  BitReader r(body);
  out.id = r.u16();
  out.flags = r.u8();
  out.language = r.u8();
  uint8_t nameLen = r.u8();
  out.name = r.bytes(nameLen);
  uint16_t numGlyphs = r.u16();
  if (r.overrun()) return fail("header past the end");
  const bool wideOffsets = out.flags & 0x08;
  const bool wideCodes = out.flags & 0x04;
  // The offsets count from the first byte of the offset table, not from the start of the body.
  // With two glyphs and 16-bit offsets the table holds three entries, so shapes that follow it
  // directly start at offset 6.
  const size_t tableStart = r.pos();
  // With no glyphs the code table offset is still present.
  for (int i = 0; i <= numGlyphs; i++) out.offsets.push_back(wideOffsets ? r.u32() : r.u16());
  if (r.overrun()) return fail("offset table past the end");
  for (int i = 0; i < numGlyphs; i++) {
    size_t start = tableStart + out.offsets[i];
    size_t end = tableStart + out.offsets[i + 1];
    // Both bounds are checked before the slice below is copied, since a reversed or overlong range
    // would give invalid iterators.
    if (start > end || end > body.size()) return fail("glyph " + std::to_string(i) + " outside the tag");
    out.shape_bytes.emplace_back(body.begin() + start, body.begin() + end);
    // An empty glyph still gets a default entry, which keeps shapes, shape_bytes and codes
    // parallel by glyph index. Sent to the decoder, its one byte would be used up by the two bit
    // widths and no end record would follow.
    if (end - start == 1 && body[start] == 0) {
      out.shapes.emplace_back();
      continue;
    }
    // The reader's size is the glyph's end, so a shape without an end record overruns instead of
    // running on into the next glyph. Its positions still count from the start of the body, which
    // lets rec.end_pos be compared with end.
    BitReader s(body.data(), end, start);
    // The high four bits are the fill width and the low four the line width: 0x10 gives 1 and 0.
    int fillbits = (int)s.ubits(4), linebits = (int)s.ubits(4);
    ShapeRecords rec = DecodeShapeRecords(s, fillbits, linebits);
    if (!rec.ok) return fail("glyph " + std::to_string(i) + ": " + rec.error);
    if (s.overrun()) return fail("glyph " + std::to_string(i) + " has no end record");
    if (rec.end_pos != end) return fail("glyph " + std::to_string(i) + " has bytes after its end record");
    out.shapes.push_back(rec);
  }
  // The extra last offset locates the code table, so it is found even when there are no glyphs.
  BitReader c(body, tableStart + out.offsets[numGlyphs]);
  for (int i = 0; i < numGlyphs; i++) out.codes.push_back(wideCodes ? c.u16() : c.u8());
  if (c.overrun()) return fail("code table past the end");
  if (out.flags & 0x80) {
    FontLayout l;
    l.ascent = (int16_t)c.u16();
    l.descent = (int16_t)c.u16();
    l.leading = (int16_t)c.u16();
    for (int i = 0; i < numGlyphs; i++) l.advances.push_back((int16_t)c.u16());
    for (int i = 0; i < numGlyphs; i++) l.bounds.push_back(c.rect());
    c.align();
    uint16_t kerningCount = c.u16();
    // The overrun test stops a large count in cut-off data from appending thousands of zero pairs.
    for (int i = 0; i < kerningCount && !c.overrun(); i++) {
      FontKerning k;
      k.char1 = wideCodes ? c.u16() : c.u8();
      k.char2 = wideCodes ? c.u16() : c.u8();
      k.adjustment = (int16_t)c.u16();
      l.kerning.push_back(k);
    }
    if (c.overrun()) return fail("layout past the end");
    out.layout = l;
  }
  out.end_pos = c.pos();
  return out;
}

// Appends glyphs and sets only the fields whose flag is present, so the caller passes a fresh
// record and carries missing values over from earlier ones itself.
bool DecodeTextRecord(BitReader &r, bool alpha, int glyphBits, int advanceBits, TextRecord *out,
                      std::string *error) {
  r.align();
  out->flags = r.u8();
  if (!(out->flags & 0x80)) {
    *error = "text record without the record type bit";
    return false;
  }
  if (out->flags & 0x70) {
    *error = "reserved style bits set";
    return false;
  }
  // Flag 0x08 covers two fields that are stored apart: the font id comes first and the height
  // last. A style byte of 0x8F therefore reads id, colour, x, y, height.
  if (out->flags & 0x08) out->font_id = r.u16();
  if (out->flags & 0x04) out->color = alpha ? r.rgba() : r.rgb();
  if (out->flags & 0x01) out->x = (int16_t)r.u16();
  if (out->flags & 0x02) out->y = (int16_t)r.u16();
  if (out->flags & 0x08) out->height = r.u16();
  uint8_t count = r.u8();
  for (int i = 0; i < count; i++) {
    TextGlyph g;
    // Entries are packed without alignment between them. With widths 4 and 10, two glyphs take 28
    // bits, and the align after the loop skips the other 4.
    g.index = r.ubits(glyphBits);
    g.advance = r.sbits(advanceBits);
    out->glyphs.push_back(g);
  }
  r.align();
  if (r.overrun()) {
    *error = "text record past the end";
    return false;
  }
  return true;
}

DefineText DecodeDefineText(const Bytes &body, uint16_t code) {
  DefineText out;
  BitReader r(body);
  out.id = r.u16();
  out.bounds = r.rect();
  out.matrix = r.matrix();
  r.align();
  out.glyph_bits = r.u8();
  out.advance_bits = r.u8();
  while (!r.overrun()) {
    size_t at = r.pos();
    if (at >= body.size()) {
      out.ok = false;
      out.error = "no end of records";
      return out;
    }
    // Peeks at the style byte without consuming it, as DecodeTextRecord reads it again. A zero
    // ends the list and is consumed so that end_pos includes it.
    if (body[at] == 0) {
      r.u8();
      out.end_pos = r.pos();
      return out;
    }
    TextRecord rec;
    std::string error;
    if (!DecodeTextRecord(r, code == 33, out.glyph_bits, out.advance_bits, &rec, &error)) {
      out.ok = false;
      out.error = error;
      return out;
    }
    out.records.push_back(rec);
  }
  // Reached only when the header reads overran, since an overrun inside a record has already
  // returned above.
  out.ok = false;
  out.error = "header past the end";
  return out;
}

// Collects all fonts before any text, so a text may come before its font in the tag order. Only
// the translation of the text's matrix is added, and placements are ignored; PlacedChars applies
// both matrices in full.
std::vector<PlacedGlyph> PlacedGlyphs(const SwfMovie &movie) {
  std::map<uint16_t, DefineFont2> fonts;
  for (const auto &tag : movie.tags)
    if (tag.code == 48) {
      DefineFont2 font = DecodeDefineFont2(tag.body);
      fonts[font.id] = std::move(font);
    }
  std::vector<PlacedGlyph> glyphs;
  for (const auto &tag : movie.tags) {
    if (tag.code != 11 && tag.code != 33) continue;
    const DefineText text = DecodeDefineText(tag.body, tag.code);
    int x = 0, y = 0, height = 0;
    uint16_t fontId = 0;
    // Font, height and pen position last from record to record until a record sets them again, so
    // a record without x continues where the previous glyphs ended.
    for (const TextRecord &record : text.records) {
      if (record.font_id) fontId = *record.font_id;
      if (record.height) height = *record.height;
      if (record.x) x = *record.x;
      if (record.y) y = *record.y;
      // An unknown font id yields an empty font here, and its glyphs then get code 0 and no style
      // flags.
      const DefineFont2 &font = fonts[fontId];
      for (const TextGlyph &g : record.glyphs) {
        PlacedGlyph glyph;
        glyph.code = g.index < font.codes.size() ? font.codes[g.index] : 0u;
        glyph.x = int64_t{text.matrix.tx} + x;
        glyph.y = int64_t{text.matrix.ty} + y;
        glyph.height = height;
        glyph.bold = (font.flags & 0x01) != 0;
        glyph.italic = (font.flags & 0x02) != 0;
        glyphs.push_back(glyph);
        x += g.advance;
      }
    }
  }
  return glyphs;
}

// In 16.16 the value 65536 is 1.0: sx 131072, x 100 and tx 20 give 220 when y is 0. The inputs are
// passed by value, so the outputs may be the same variables, as PlacedChars relies on. The
// division truncates toward zero.
void TransformPoint(const Matrix &m, int64_t x, int64_t y, int64_t *ox, int64_t *oy) {
  *ox = (m.sx * x + m.r1 * y) / 65536 + m.tx;
  *oy = (m.r0 * x + m.sy * y) / 65536 + m.ty;
}

// Works in a single pass, so a placement sees only the fonts and texts defined before it. A text
// placed twice contributes its characters twice, and a placement without an id adds none.
std::vector<PlacedChar> PlacedChars(const SwfMovie &movie) {
  std::map<uint16_t, std::vector<uint16_t>> fontCodes;
  std::map<uint16_t, DefineText> texts;
  std::vector<PlacedChar> chars;
  for (const SwfTag &tag : movie.tags) {
    if (tag.code == 48) {
      const DefineFont2 font = DecodeDefineFont2(tag.body);
      if (font.ok) fontCodes[font.id] = font.codes;
    } else if (tag.code == 11 || tag.code == 33) {
      DefineText text = DecodeDefineText(tag.body, tag.code);
      if (text.ok) texts[text.id] = std::move(text);
    } else if (tag.code == 26) {
      const PlaceObject2 place = DecodePlaceObject2(tag.body);
      if (!place.ok || !place.id) continue;
      const auto t = texts.find(*place.id);
      if (t == texts.end()) continue;
      const Matrix at = place.matrix.value_or(Matrix{});
      const DefineText &text = t->second;
      uint16_t font = 0;
      int64_t x = 0, y = 0;
      for (const TextRecord &record : text.records) {
        if (record.font_id) font = *record.font_id;
        if (record.x) x = *record.x;
        if (record.y) y = *record.y;
        const std::vector<uint16_t> &codes = fontCodes[font];
        // The pen advances in the text's own units and each origin is transformed afresh, first by
        // the text's matrix and then by the placement's, so both scale the advances too.
        for (const TextGlyph &glyph : record.glyphs) {
          int64_t left, baseline;
          TransformPoint(text.matrix, x, y, &left, &baseline);
          TransformPoint(at, left, baseline, &left, &baseline);
          const char16_t code = glyph.index < codes.size() ? static_cast<char16_t>(codes[glyph.index]) : u'?';
          chars.push_back({code, static_cast<int32_t>(left), static_cast<int32_t>(baseline)});
          x += glyph.advance;
        }
      }
    }
  }
  return chars;
}

// Joins the codes without any separator between records or texts.
std::u16string MovieText(const SwfMovie &movie) {
  std::u16string text;
  for (const PlacedChar &c : PlacedChars(movie)) text += c.code;
  return text;
}

std::u16string MovieText(const std::filesystem::path &movie) {
  SwfMovie swf;
  std::string error;
  if (!ReadSwfFile(movie, &swf, &error)) return u"<unreadable>";
  return MovieText(swf);
}

}  // namespace lwtest
