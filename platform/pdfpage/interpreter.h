// The content interpreter of the page reader: it runs a content stream's
// operators (through the table in operators.cpp) on a graphics state and
// adds what they draw to the page's marks. Its parts live by concern:
// operators.cpp (the operator table, paths, text, forms), images.cpp
// (pictures) and shadings.cpp (shadings and patterns); the fonts it reads
// are in fonts.h.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdfpage/objects.h"

namespace lw::pdf {

struct Font;

struct TextState {
  std::shared_ptr<Font> font;
  double size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double scale = 1;
  double leading = 0;
  double rise = 0;
  int mode = 0;
};

struct State {
  Matrix ctm;
  Color fill, stroke;
  double fill_alpha = 1, stroke_alpha = 1;
  double line_width = 1;
  Box clip;  // page units; a rectangle around the clip path
  // The clip path when it is no rectangle (page units, read by the even-odd
  // rule; `clip` is around it): what shadings and fills of convex parts are
  // cut to, so that text drawn as outlines with a gradient keeps its shape.
  std::shared_ptr<const std::vector<std::vector<Point>>> clip_path;
  QOH fill_pattern;
  std::string fill_space = "/DeviceGray", stroke_space = "/DeviceGray";
  TextState text;
};

// A document's fonts by their object, and what is left of the bytes of
// embedded font programs its fonts may read (kMaxFontProgramBytes).
struct FontCache {
  std::map<QPDFObjGen, std::shared_ptr<Font>> fonts;
  size_t program_budget = kMaxFontProgramBytes;
};

class Interpreter : public QOH::ParserCallbacks {
 public:
  Interpreter(QPDF* qpdf, const ContentLimits& limits, PageContent* out, FontCache* fonts)
      : qpdf_(qpdf), limits_(limits), out_(out), fonts_(fonts) {}

  // Runs a content stream (or an array of them) from the state, `depth`
  // forms deep. What a damaged stream drew before its fault stays.
  void Run(QOH content, QOH resources, const State& start, int depth);

  void handleObject(QOH obj, size_t, size_t) override;
  void handleEOF() override {}

  // The page's default space, which patterns are drawn in.
  Matrix base_;

  // One entry of the operator table: its handler and how many numbers it
  // takes (the last ones given; 0 when the handler checks its own).
  using Handler = void (Interpreter::*)(std::string_view op);
  struct OperatorEntry {
    Handler run = nullptr;
    size_t numbers = 0;
  };

 private:
  // Records why something was skipped, for the caller (a bounded list).
  void Warn(std::string what);
  void Stop();

  // Whether the last n operands are numbers.
  bool Have(size_t n);
  // Number i of those the operator takes: of the last ones given, so what
  // is read is what was checked.
  double Op(size_t i) const {
    const size_t at = first_ + i;
    return at < operands_.size() ? Num(operands_[at]) : 0.0;
  }
  // Operand k from the end (0: the last); null when there are fewer.
  QOH Back(size_t k) const { return k < operands_.size() ? operands_[operands_.size() - 1 - k] : QOH::newNull(); }
  // The last n operands as numbers.
  std::vector<double> Last(size_t n) const;

  bool AddMark(Mark&& m);
  Box PageBox() const { return Box{0, 0, out_->width, out_->height}; }

  // The operators (operators.cpp), each taking the operator's name.
  void Operator(const std::string& op);
  void SaveState(std::string_view op);
  void RestoreState(std::string_view op);
  void Concat(std::string_view op);
  void LineWidth(std::string_view op);
  void MoveTo(std::string_view op);
  void LineToOp(std::string_view op);
  void CurveToOp(std::string_view op);
  void Close(std::string_view op);
  void Rectangle(std::string_view op);
  void StrokeOp(std::string_view op);
  void FillOp(std::string_view op);
  void FillStrokeOp(std::string_view op);
  void EndPath(std::string_view op);
  void ClipOp(std::string_view op);
  void DeviceColor(std::string_view op);
  void ColorSpace(std::string_view op);
  void SetColor(std::string_view op);
  void GraphicsState(std::string_view op);
  void BeginText(std::string_view op);
  void EndText(std::string_view op);
  void TextFont(std::string_view op);
  void TextParameter(std::string_view op);
  void TextMove(std::string_view op);
  void TextMatrix(std::string_view op);
  void TextNextLine(std::string_view op);
  void ShowString(std::string_view op);
  void NextLineShowString(std::string_view op);
  void SpacedShowString(std::string_view op);
  void ShowArray(std::string_view op);
  void XObject(std::string_view op);
  void ShadingOp(std::string_view op);

  std::shared_ptr<Font> FontNamed(const std::string& name);

  // Paths, in page units as they are made.
  void StartSubpath(Point p);
  void AddPoint(Point p);
  void LineTo(double x, double y);
  void CurveTo(Point p1, Point p2, Point p3);
  void ClosePath();
  // The polygons of the path cut to the clip rectangle.
  std::vector<std::vector<Point>> ClippedPolys(const std::vector<std::vector<Point>>& polys) const;
  void Paint(bool fill, bool stroke, bool even_odd);
  // A fill's polygons cut to the clip path, in groups of one mark each.
  std::vector<std::vector<std::vector<Point>>> CutToClipPath(const std::vector<std::vector<Point>>& polys,
                                                              bool* even_odd);

  // What the page shows at a point under the marks drawn so far: the
  // topmost fill or picture there, over the ones beneath it where it lets
  // them through, over the white page.
  Color Backdrop(Point p);
  // A colour of the given opacity over what lies at the middle of a box.
  Color OverBackdrop(Color c, double alpha, const Box& box);

  void NextLine();
  void ShowText(std::vector<QOH> items);
  void DrawXObject(QOH xobject);

  // Pictures (images.cpp).
  bool DecodeImage(QOH image, int* width, int* height, std::vector<uint32_t>* pixels, bool* alpha);
  void DrawImage(QOH image);

  // Shadings and patterns (shadings.cpp).
  void PaintPattern(const std::vector<std::vector<Point>>& region, bool even_odd);
  void PaintShading(QOH shading, const Matrix& space, const std::vector<std::vector<Point>>& region, bool even_odd);

  QPDF* qpdf_;
  const ContentLimits& limits_;
  PageContent* out_;
  FontCache* fonts_;
  State state_;
  std::vector<State> stack_;
  std::vector<QOH> operands_;
  size_t first_ = 0;  // where the operands the operator takes begin
  QOH resources_;
  int depth_ = 0;
  bool stopped_ = false;
  size_t operations_ = 0;
  size_t points_ = 0;
  size_t pixels_ = 0;
  size_t backdrop_looks_ = 0;  // marks looked at beneath transparent ones
  std::vector<std::vector<Point>> path_;
  std::vector<bool> closed_;
  Point current_, subpath_start_;  // user space
  bool clip_pending_ = false;
  Matrix text_matrix_, line_matrix_;
};

}  // namespace lw::pdf
