// What a page of the office's PDF draws, read by our own interpreter of its
// content: text runs (characters from the fonts' ToUnicode maps, the face's
// name and style, the em height and each character's place), filled and
// stroked paths (curves flattened, cut to the clip), pictures (decoded to
// 32-bit pixels with their soft mask and constant alpha) and shadings (as
// bands of solid colour). Everything is in page units: 0.01 mm from the top
// left of the page's media box, y downwards, as the page pictures are.
//
// The PDF is outside input: every count, size and nesting is bounded, a bad
// object is skipped with a warning in the page's content, and no exception
// of the PDF library leaves here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lw::pdf {

struct Point {
  double x = 0;
  double y = 0;
};

// left <= right and top <= bottom when not empty.
struct Box {
  double left = 0;
  double top = 0;
  double right = -1;
  double bottom = -1;
  bool empty() const { return !(right >= left && bottom >= top); }
  void Add(const Point& p);
  void Add(const Box& b);
  Box Intersect(const Box& b) const;
};

struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

enum class MarkKind { kText, kFill, kStroke, kImage };

struct Mark {
  MarkKind kind = MarkKind::kFill;
  Box box;  // what the mark covers
  Color color;
  // Fills: how much of what lies beneath the colour covers (1 opaque); the
  // page picture keeps a fill that is not opaque transparent. Text and
  // strokes are opaque, their colour already laid over what they cover.
  double alpha = 1;

  // Text: one UTF-16 unit per character with its origin on the baseline;
  // `end` is where the run's last character ends. `upright` runs have one
  // baseline (origins[i].y equal) and read left to right.
  std::u16string chars;
  std::vector<Point> origins;
  // Per character, the glyph of the installed face to draw by its index
  // where the PDF draws a glyph no character names (kByCharacter: the
  // character's own glyph; kTextOnly: a further character of a glyph drawn
  // for the one before, carried for the text only). Empty when every
  // character is drawn as itself.
  std::vector<int32_t> glyphs;
  static constexpr int32_t kByCharacter = -1;
  static constexpr int32_t kTextOnly = -2;
  Point end;
  double em = 0;  // the font's em, page units
  std::string face;
  int weight = 400;
  bool italic = false;
  bool upright = true;
  // How the glyphs stand: their baseline turned counter-clockwise on the
  // page (radians; 0 for upright runs), and their width against the face's
  // own at the em (a condensed or stretched face, the text's horizontal
  // scaling).
  double turn = 0;
  double width_scale = 1;

  // Paths: polygons (fills) or polylines (strokes), page units.
  std::vector<std::vector<Point>> polys;
  bool even_odd = false;
  double line_width = 0;

  // Pictures: the rectangle they fill and their pixels (0xAARRGGBB, not
  // premultiplied, rows from the top).
  int image_width = 0;
  int image_height = 0;
  std::vector<uint32_t> pixels;
  bool has_alpha = false;
};

struct PageContent {
  double width = 0;   // page units
  double height = 0;
  std::vector<Mark> marks;
  bool truncated = false;  // a limit was reached; what came before is kept
  // What was skipped and why (a damaged stream, an operator or a picture
  // that could not be read), the first few of the page.
  std::vector<std::string> warnings;
};

// Limits of one page's interpretation.
struct ContentLimits {
  size_t max_operations = 4000000;  // operators, forms included
  size_t max_marks = 400000;
  size_t max_points = 8000000;      // path points kept on the page
  size_t max_pixels = 64u << 20;    // picture pixels kept on the page
  int max_form_depth = 8;
  int max_state_depth = 256;
};

// A link annotation of a page: the rectangle it covers (page units) and,
// when its action opens an address, that address (UTF-8).
struct PageLink {
  Box rect;
  bool has_address = false;
  std::string address;
};

class PdfDocument;

// Reads the office's PDF page by page.
class PdfPageReader {
 public:
  PdfPageReader();
  ~PdfPageReader();
  PdfPageReader(const PdfPageReader&) = delete;
  PdfPageReader& operator=(const PdfPageReader&) = delete;

  // Opens a file; false, with a reason, when it is no PDF the library can
  // read or has no pages.
  bool Open(const std::string& path, std::string* error);
  // The same from bytes in memory (kept by the reader).
  bool OpenMemory(std::vector<uint8_t> bytes, std::string* error);
  int PageCount() const;
  // Interprets page `index` (from 0). False when the page cannot be read at
  // all (no size); a bad operator or object inside is skipped.
  bool ReadPage(int index, PageContent* out, const ContentLimits& limits = ContentLimits());
  // The link annotations of page `index`, in the page's order. False when
  // the page cannot be read; a damaged annotation is left out.
  bool ReadLinks(int index, std::vector<PageLink>* out);

 private:
  std::unique_ptr<PdfDocument> doc_;
};

// Interprets one content stream with no resources on a page of the given
// size in points (for the fuzz target and the tests of the interpreter).
void InterpretContent(const uint8_t* data, size_t size, double width_pt, double height_pt, PageContent* out,
                      const ContentLimits& limits = ContentLimits());

// The face a PDF font name stands for, without a subset prefix
// ("ABCDEF+LiberationSerif-Bold" -> "LiberationSerif"), with the weight and
// italic its style part gives.
void FaceFromFontName(const std::string& name, std::string* face, int* weight, bool* italic);

}  // namespace lw::pdf
