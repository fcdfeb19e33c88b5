// Glyphs the office drew that no character names: a joined Arabic form, a
// variant ideograph, a mirrored bracket, the .notdef box. The PDF embeds a
// subset of the installed face it laid the text out with; where the
// embedded glyph of a code is not the glyph the face's character map gives
// for its character, the installed face's glyph with the same outline is
// the one to draw, by its index.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lw::pdf {

class InstalledFace;

// The outline signature of one glyph of a face: a hash of its unscaled,
// unhinted outline (contours, points and their kinds); 0 for a glyph
// without an outline or one that cannot be read.
uint64_t OutlineSignature(void* ft_face, unsigned glyph);

// A PDF font's embedded program together with the installed face it is a
// subset of.
class GlyphSource {
 public:
  // Null when the program cannot be read as a font or no face is installed
  // at (file, index). `cid_to_gid` maps a two-byte font's codes to glyphs of
  // the program (empty: the code is the glyph, or the CID of a CFF program).
  static std::unique_ptr<GlyphSource> Make(std::string program, bool two_byte, std::vector<uint16_t> cid_to_gid,
                                           const std::string& file, int index);
  ~GlyphSource();

  // The installed face's glyph to draw for a code whose characters are
  // `chars`; -1 when the character's own glyph is the one the PDF draws or
  // no glyph of the face has the embedded glyph's outline. Answers are kept
  // per code.
  int InstalledGlyph(uint32_t code, const std::u16string& chars);

 private:
  GlyphSource() = default;
  unsigned EmbeddedGlyph(uint32_t code) const;

  std::string program_;
  bool two_byte_ = false;
  std::vector<uint16_t> cid_to_gid_;
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face of the program
  std::shared_ptr<InstalledFace> installed_;
  std::map<uint32_t, int> answers_;
};

// The installed faces' glyph indexes built so far (for tests and benches).
size_t IndexedInstalledFaces();

}  // namespace lw::pdf
