// The page reader's fonts: what a text run needs of a PDF font (its face,
// weight and style, each code's width and its Unicode text from the
// ToUnicode CMap or a simple font's encoding).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdfpage/glyph_match.h"
#include "platform/pdfpage/objects.h"

namespace lw::pdf {

struct Font {
  std::string face;
  int weight = 400;
  bool italic = false;
  bool two_byte = false;
  double scale = 0.001;  // glyph space to text space (Type 3: its matrix)
  std::map<uint32_t, std::u16string> to_unicode;
  int first_char = 0;
  std::vector<double> widths;
  double missing_width = 0;
  std::map<uint32_t, double> cid_widths;
  double default_width = 1000;
  std::u16string simple_map[256];  // for simple fonts without a ToUnicode map
  // The embedded program and the installed face it is a subset of; null
  // when either is missing.
  std::shared_ptr<GlyphSource> glyphs;

  double Width(uint32_t code) const {
    if (two_byte) {
      auto it = cid_widths.find(code);
      return it != cid_widths.end() ? it->second : default_width;
    }
    const int i = int(code) - first_char;
    if (i >= 0 && i < int(widths.size())) return widths[size_t(i)];
    return missing_width;
  }
  std::u16string Unicode(uint32_t code) const {
    auto it = to_unicode.find(code);
    if (it != to_unicode.end()) return it->second;
    if (!two_byte && code < 256) return simple_map[code];
    return {};
  }
  // The installed face's glyph the PDF draws for a code where its
  // character's own glyph is another (GlyphSource::InstalledGlyph); -1 for
  // the character's own.
  int InstalledGlyph(uint32_t code, const std::u16string& chars) const {
    return glyphs ? glyphs->InstalledGlyph(code, chars) : -1;
  }
};

// The font of a font dictionary; a damaged one gives what could be read.
// Its embedded program is read while `program_budget` (bytes, null: no
// bound) lasts, and takes its size from it.
std::shared_ptr<Font> LoadFont(QOH dict, size_t* program_budget = nullptr);

}  // namespace lw::pdf
