#include "platform/pdfpage/glyph_match.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace lw::pdf {

namespace {

constexpr size_t kMaxAnswers = 1 << 17;  // codes remembered per font
constexpr size_t kMaxInstalledFaces = 64;
constexpr long kNearGlyphs = 16;  // glyphs looked at on either side of a character's own

uint64_t Mix(uint64_t h, int64_t v) {
  for (int i = 0; i < 8; ++i) {
    h ^= uint64_t(v >> (8 * i)) & 0xFF;
    h *= 0x100000001B3ull;
  }
  return h;
}

// A letter of a script whose letters join (Arabic and its forms, Syriac).
bool JoiningLetter(char16_t c) {
  return (c >= 0x0600 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

}  // namespace

uint64_t OutlineSignature(void* ft_face, unsigned glyph) {
  FT_Face face = static_cast<FT_Face>(ft_face);
  if (!face || glyph >= unsigned(face->num_glyphs)) return 0;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return 0;
  const FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return 0;
  const FT_Outline& o = slot->outline;
  if (o.n_points <= 0 || o.n_contours <= 0) return 0;
  uint64_t h = 0xCBF29CE484222325ull;
  h = Mix(h, o.n_contours);
  h = Mix(h, o.n_points);
  for (int c = 0; c < o.n_contours; ++c) h = Mix(h, o.contours[c]);
  for (int p = 0; p < o.n_points; ++p) {
    h = Mix(h, o.points[p].x);
    h = Mix(h, o.points[p].y);
    h = Mix(h, FT_CURVE_TAG(o.tags[p]));
  }
  return h ? h : 1;
}

// An installed face, opened once for the process and shared by the
// documents' fonts; its glyphs' signatures are indexed the first time a
// glyph is looked for by its outline.
class InstalledFace {
 public:
  ~InstalledFace() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  bool Open(const std::string& file, int index) {
    if (FT_Init_FreeType(&library_)) return false;
    if (FT_New_Face(library_, file.c_str(), index, &face_) || face_->num_glyphs < 1) return false;
    FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
    return true;
  }

  // Whether the glyph the character map gives `c` has this signature; the
  // glyph index through `glyph` (0 when the map has none).
  bool CharacterHas(char16_t c, uint64_t signature, unsigned* glyph) {
    std::lock_guard lock(mutex_);
    *glyph = FT_Get_Char_Index(face_, c);
    return *glyph != 0 && OutlineSignature(face_, *glyph) == signature;
  }

  // The first glyph with this signature; -1 for none. A face keeps a
  // character's other forms (a variant ideograph) mostly beside its own
  // glyph `near`: those are looked at first, so that a large face is
  // indexed only when the glyph lies elsewhere.
  int GlyphWith(uint64_t signature, unsigned near) {
    std::lock_guard lock(mutex_);
    if (!indexed_ && near != 0) {
      const long first = std::max(0L, long(near) - kNearGlyphs), last = std::min(face_->num_glyphs, long(near) + kNearGlyphs);
      for (long g = first; g < last; ++g)
        if (OutlineSignature(face_, unsigned(g)) == signature) return int(g);
    }
    if (!indexed_) {
      indexed_ = true;
      for (long g = 0; g < face_->num_glyphs && g < 0x10000; ++g)
        if (const uint64_t s = OutlineSignature(face_, unsigned(g))) index_.emplace(s, int(g));
    }
    auto it = index_.find(signature);
    return it == index_.end() ? -1 : it->second;
  }

  bool Indexed() {
    std::lock_guard lock(mutex_);
    return indexed_;
  }

 private:
  std::mutex mutex_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool indexed_ = false;
  std::unordered_map<uint64_t, int> index_;
};

namespace {

std::mutex g_faces_mutex;
std::map<std::pair<std::string, int>, std::shared_ptr<InstalledFace>>& Faces() {
  static auto* faces = new std::map<std::pair<std::string, int>, std::shared_ptr<InstalledFace>>;
  return *faces;
}

std::shared_ptr<InstalledFace> OpenInstalled(const std::string& file, int index) {
  std::lock_guard lock(g_faces_mutex);
  auto& faces = Faces();
  auto it = faces.find({file, index});
  if (it != faces.end()) return it->second;
  auto face = std::make_shared<InstalledFace>();
  if (!face->Open(file, index)) face.reset();
  // A face that cannot be opened is remembered too, so it is tried once.
  if (faces.size() < kMaxInstalledFaces) faces[{file, index}] = face;
  return face;
}

}  // namespace

size_t IndexedInstalledFaces() {
  std::lock_guard lock(g_faces_mutex);
  size_t n = 0;
  for (auto& [key, face] : Faces())
    if (face && face->Indexed()) ++n;
  return n;
}

std::unique_ptr<GlyphSource> GlyphSource::Make(std::string program, bool two_byte, std::vector<uint16_t> cid_to_gid,
                                               const std::string& file, int index) {
  if (program.empty() || file.empty()) return nullptr;
  std::unique_ptr<GlyphSource> source(new GlyphSource);
  source->program_ = std::move(program);
  source->two_byte_ = two_byte;
  source->cid_to_gid_ = std::move(cid_to_gid);
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) return nullptr;
  source->library_ = library;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(source->program_.data()),
                         FT_Long(source->program_.size()), 0, &face) ||
      face->num_glyphs < 1)
    return nullptr;
  source->face_ = face;
  source->installed_ = OpenInstalled(file, index);
  if (!source->installed_) return nullptr;
  return source;
}

GlyphSource::~GlyphSource() {
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

unsigned GlyphSource::EmbeddedGlyph(uint32_t code) const {
  FT_Face face = static_cast<FT_Face>(face_);
  if (two_byte_) {
    if (!cid_to_gid_.empty()) return code < cid_to_gid_.size() ? cid_to_gid_[code] : 0;
    return code;
  }
  // A simple font's code: in the program's own encoding first (a Type 1
  // program's, or a symbol map, which holds it at U+F000 plus the code),
  // then in its other maps.
  FT_UInt glyph = 0;
  for (int pass = 0; pass < 2 && glyph == 0; ++pass)
    for (int m = 0; m < face->num_charmaps && glyph == 0; ++m) {
      const FT_Encoding e = face->charmaps[m]->encoding;
      const bool own = e == FT_ENCODING_ADOBE_CUSTOM || e == FT_ENCODING_ADOBE_STANDARD ||
                       e == FT_ENCODING_ADOBE_EXPERT || e == FT_ENCODING_MS_SYMBOL || e == FT_ENCODING_APPLE_ROMAN;
      if (own != (pass == 0) || FT_Set_Charmap(face, face->charmaps[m])) continue;
      glyph = FT_Get_Char_Index(face, code);
      if (glyph == 0) glyph = FT_Get_Char_Index(face, 0xF000 + code);
    }
  return glyph;
}

int GlyphSource::InstalledGlyph(uint32_t code, const std::u16string& chars) {
  auto it = answers_.find(code);
  if (it != answers_.end()) return it->second;
  int answer = -1;
  // A glyph of several characters (a ligature) is drawn by its index only
  // where they are letters of a joining script (lam-alef), whose letters
  // drawn apart would take their isolated forms; elsewhere ("fi", "ffi")
  // each character is drawn as itself, so the text keeps every letter.
  if (chars.size() > 1 && std::none_of(chars.begin(), chars.end(), JoiningLetter)) {
    if (answers_.size() < kMaxAnswers) answers_[code] = answer;
    return answer;
  }
  // Glyph 0 is .notdef, the box a face draws for what it lacks.
  const unsigned embedded = EmbeddedGlyph(code);
  const uint64_t signature = OutlineSignature(face_, embedded);
  unsigned own = 0;
  const bool same = signature != 0 && chars.size() == 1 && installed_->CharacterHas(chars[0], signature, &own);
  // A simple font's code that its program's maps lack keeps its character
  // where the installed face has one.
  const bool unmapped = embedded == 0 && !two_byte_ && own != 0;
  if (signature != 0 && !same && !unmapped) answer = installed_->GlyphWith(signature, own);
  if (answers_.size() < kMaxAnswers) answers_[code] = answer;
  return answer;
}

}  // namespace lw::pdf
