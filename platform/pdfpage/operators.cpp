/*
 * Interprets a PDF content stream and turns what it paints into a page's list of marks. The qpdf
 * parser hands objects to handleObject, which gathers operands until an operator arrives and then
 * dispatches it through a table. Path operators collect points in page units until a painting
 * operator hands them to Paint, while text operators move two matrices that ShowText reads. Forms
 * re-enter Run with a state of their own. Marks are appended in painting order, which matters
 * because Backdrop reads them back to flatten transparent text and strokes. The operation, mark
 * and point counts run across nested streams, so the limits hold for them together.
 */
#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "platform/pdfpage/fonts.h"
#include "platform/pdfpage/interpreter.h"

namespace lw::pdf {

namespace {

// How many of the reasons for what was skipped a page keeps.
constexpr size_t kMaxWarnings = 32;

// True when the path is one rectangle with sides along the axes.
bool IsRectangle(const std::vector<std::vector<Point>>& path, Box* box) {
  if (path.size() != 1) return false;
  std::vector<Point> p = path[0];
  // A path may repeat its first point to close itself; that fifth point is dropped so that both
  // spellings count as four corners.
  if (p.size() == 5 && std::fabs(p[4].x - p[0].x) < 1e-6 && std::fabs(p[4].y - p[0].y) < 1e-6) p.pop_back();
  if (p.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const Point& a = p[i];
    const Point& b = p[(i + 1) % 4];
    // Each side has to keep x or y constant within a thousandth of a page unit. The points are
    // already transformed, so a rectangle turned by 90 degrees passes and one turned by 45 does
    // not.
    if (std::fabs(a.x - b.x) > 1e-3 && std::fabs(a.y - b.y) > 1e-3) return false;
  }
  Box b;
  for (const Point& q : p) b.Add(q);
  *box = b;
  return true;
}

}  // namespace

void Interpreter::Run(QOH content, QOH resources, const State& start, int depth) {
  if (depth > limits_.max_form_depth || stopped_) return;
  std::vector<State> saved_stack;
  // The nested stream starts with an empty stack, so a surplus Q in it cannot pop a state that its
  // caller saved. The path and the text matrices are not saved here; DrawXObject does that around
  // its call.
  saved_stack.swap(stack_);
  std::vector<QOH> saved_operands;
  saved_operands.swap(operands_);
  QOH saved_resources = resources_;
  const State saved_state = state_;
  const int saved_depth = depth_;
  state_ = start;
  resources_ = resources;
  depth_ = depth;
  try {
    // Calls handleObject for each object in turn. An operator met there may draw a form and so
    // come back into Run before this call returns.
    QOH::parseContentStream(content, this);
  } catch (const std::exception& e) {
    // What was read before the fault stays.
    Warn(std::string("a content stream ends early: ") + e.what());
  }
  stack_.swap(saved_stack);
  operands_.swap(saved_operands);
  resources_ = saved_resources;
  state_ = saved_state;
  depth_ = saved_depth;
}

void Interpreter::handleObject(QOH obj, size_t, size_t) {
  // A stop inside a form ends only the form's own parse. The outer stream's parser goes on, and
  // this test drops what it still delivers.
  if (stopped_) return;
  if (obj.isOperator()) {
    // The count is not reset by Run, so forms drawn many times use up the same allowance as the
    // page itself.
    if (++operations_ > limits_.max_operations) {
      Stop();
      return;
    }
    const std::string op = obj.getOperatorValue();
    try {
      Operator(op);
    } catch (const std::exception& e) {
      // A bad operator is skipped.
      Warn("operator " + op + " skipped: " + e.what());
    }
    // Operands are cleared for unknown, refused and failed operators too, so none leaks into the
    // next one.
    operands_.clear();
  } else if (operands_.size() < 64) {
    operands_.push_back(obj);
  }
}

void Interpreter::Warn(std::string what) {
  // Later warnings are dropped without a sign once the list is full, which keeps a badly broken
  // page from growing it without end.
  if (out_->warnings.size() < kMaxWarnings) out_->warnings.push_back(std::move(what));
}

void Interpreter::Stop() {
  stopped_ = true;
  out_->truncated = true;
  // Ends the parse of the stream (by an exception of the parser's own).
  terminateParsing();
}

bool Interpreter::Have(size_t n) {
  if (operands_.size() < n) return false;
  // Only the last n operands are tested, so surplus ones in front do no harm.
  for (size_t i = operands_.size() - n; i < operands_.size(); ++i)
    if (!operands_[i].isNumber()) return false;
  return true;
}

std::vector<double> Interpreter::Last(size_t n) const {
  std::vector<double> v;
  // Gives fewer than n values when fewer operands are there, in the order they were written.
  for (size_t i = operands_.size() - std::min(n, operands_.size()); i < operands_.size(); ++i)
    v.push_back(Num(operands_[i]));
  return v;
}

bool Interpreter::AddMark(Mark&& m) {
  if (out_->marks.size() >= limits_.max_marks) {
    Stop();
    return false;
  }
  out_->marks.push_back(std::move(m));
  return true;
}

// ---------------------------------------------------------------------------
// The operator table

void Interpreter::Operator(const std::string& op) {
  using I = Interpreter;
  // Each entry holds the handler and how many trailing numbers it needs. A 0 means the handler
  // looks at its operands itself, as those taking names, strings or arrays do. The string_view
  // keys point at literals, which outlive the table.
  static const std::unordered_map<std::string_view, OperatorEntry> kOperators = {
      {"q", {&I::SaveState, 0}},
      {"Q", {&I::RestoreState, 0}},
      {"cm", {&I::Concat, 6}},
      {"w", {&I::LineWidth, 1}},
      {"m", {&I::MoveTo, 2}},
      {"l", {&I::LineToOp, 2}},
      {"c", {&I::CurveToOp, 6}},
      {"v", {&I::CurveToOp, 4}},
      {"y", {&I::CurveToOp, 4}},
      {"h", {&I::Close, 0}},
      {"re", {&I::Rectangle, 4}},
      {"S", {&I::StrokeOp, 0}},
      {"s", {&I::StrokeOp, 0}},
      {"f", {&I::FillOp, 0}},
      {"F", {&I::FillOp, 0}},
      {"f*", {&I::FillOp, 0}},
      {"B", {&I::FillStrokeOp, 0}},
      {"B*", {&I::FillStrokeOp, 0}},
      {"b", {&I::FillStrokeOp, 0}},
      {"b*", {&I::FillStrokeOp, 0}},
      {"n", {&I::EndPath, 0}},
      {"W", {&I::ClipOp, 0}},
      {"W*", {&I::ClipOp, 0}},
      {"g", {&I::DeviceColor, 1}},
      {"G", {&I::DeviceColor, 1}},
      {"rg", {&I::DeviceColor, 3}},
      {"RG", {&I::DeviceColor, 3}},
      {"k", {&I::DeviceColor, 4}},
      {"K", {&I::DeviceColor, 4}},
      {"cs", {&I::ColorSpace, 0}},
      {"CS", {&I::ColorSpace, 0}},
      {"sc", {&I::SetColor, 0}},
      {"SC", {&I::SetColor, 0}},
      {"scn", {&I::SetColor, 0}},
      {"SCN", {&I::SetColor, 0}},
      {"gs", {&I::GraphicsState, 0}},
      {"BT", {&I::BeginText, 0}},
      {"ET", {&I::EndText, 0}},
      {"Tf", {&I::TextFont, 0}},
      {"Tc", {&I::TextParameter, 1}},
      {"Tw", {&I::TextParameter, 1}},
      {"Tz", {&I::TextParameter, 1}},
      {"TL", {&I::TextParameter, 1}},
      {"Ts", {&I::TextParameter, 1}},
      {"Tr", {&I::TextParameter, 1}},
      {"Td", {&I::TextMove, 2}},
      {"TD", {&I::TextMove, 2}},
      {"Tm", {&I::TextMatrix, 6}},
      {"T*", {&I::TextNextLine, 0}},
      {"Tj", {&I::ShowString, 0}},
      {"'", {&I::NextLineShowString, 0}},
      {"\"", {&I::SpacedShowString, 0}},
      {"TJ", {&I::ShowArray, 0}},
      {"Do", {&I::XObject, 0}},
      {"sh", {&I::ShadingOp, 0}},
  };
  const auto it = kOperators.find(op);
  if (it == kOperators.end()) return;
  const OperatorEntry& entry = it->second;
  if (!Have(entry.numbers)) return;
  // Marks where the operator's own numbers begin: eight operands before a "cm" that needs six give
  // 2, so the two surplus ones are passed over.
  first_ = operands_.size() - entry.numbers;
  (this->*entry.run)(op);
}

void Interpreter::SaveState(std::string_view) {
  // The copy covers the transform, clip, colours and text settings. The path being built and the
  // text matrices live outside State, so q and Q leave them alone.
  if (stack_.size() < size_t(limits_.max_state_depth)) stack_.push_back(state_);
}

void Interpreter::RestoreState(std::string_view) {
  if (stack_.empty()) return;
  state_ = stack_.back();
  stack_.pop_back();
}

void Interpreter::Concat(std::string_view) {
  const Matrix m{Op(0), Op(1), Op(2), Op(3), Op(4), Op(5)};
  // The new matrix acts first and the old transform after it: under a scale of 2, a shift of 10
  // takes x = 1 to (1 + 10) * 2 = 22.
  const Matrix next = m.Then(state_.ctm);
  if (next.Finite()) state_.ctm = next;
}

// Kept in user units; Paint scales it by the transform in force when the path is stroked.
void Interpreter::LineWidth(std::string_view) { state_.line_width = std::fabs(Op(0)); }

void Interpreter::MoveTo(std::string_view) {
  StartSubpath(state_.ctm.Apply(Op(0), Op(1)));
  // These two stay in user units while path_ holds page units, because CurveTo puts the current
  // point through the transform itself.
  current_ = subpath_start_ = {Op(0), Op(1)};
}

void Interpreter::LineToOp(std::string_view) { LineTo(Op(0), Op(1)); }

void Interpreter::CurveToOp(std::string_view op) {
  if (op == "c") CurveTo({Op(0), Op(1)}, {Op(2), Op(3)}, {Op(4), Op(5)});
  else if (op == "v") CurveTo(current_, {Op(0), Op(1)}, {Op(2), Op(3)});
  else CurveTo({Op(0), Op(1)}, {Op(2), Op(3)}, {Op(2), Op(3)});
}

void Interpreter::Close(std::string_view) { ClosePath(); }

void Interpreter::Rectangle(std::string_view) {
  // A negative width or height only reverses the turning order, which ClipConvex and IsRectangle
  // both accept.
  const double x = Op(0), y = Op(1), w = Op(2), h = Op(3);
  StartSubpath(state_.ctm.Apply(x, y));
  current_ = subpath_start_ = {x, y};
  LineTo(x + w, y);
  LineTo(x + w, y + h);
  LineTo(x, y + h);
  ClosePath();
  current_ = {x, y};
}

void Interpreter::StrokeOp(std::string_view op) {
  if (op == "s") ClosePath();
  Paint(false, true, false);
}

void Interpreter::FillOp(std::string_view op) { Paint(true, false, op == "f*"); }

void Interpreter::FillStrokeOp(std::string_view op) {
  if (op[0] == 'b') ClosePath();
  // The two-letter forms "B*" and "b*" are the even-odd ones; the single letters fill by the
  // nonzero rule.
  Paint(true, true, op.size() == 2);
}

// Paints nothing, yet still has to go through Paint, which empties the path and carries out a
// pending clip. The usual "W n" depends on it.
void Interpreter::EndPath(std::string_view) { Paint(false, false, false); }

// Only a note for later: Paint narrows the clip after painting, so the path that sets a clip is
// itself painted under the old one.
void Interpreter::ClipOp(std::string_view) { clip_pending_ = true; }

void Interpreter::DeviceColor(std::string_view op) {
  // The first letter decides: g takes one number, k takes four, and what is left, "rg" and "RG",
  // takes three. Capitals set the stroke colour.
  const size_t n = op[0] == 'g' || op[0] == 'G' ? 1 : (op[0] == 'k' || op[0] == 'K') ? 4 : 3;
  const bool stroke = std::isupper(static_cast<unsigned char>(op[0]));
  (stroke ? state_.stroke : state_.fill) = FromComponents(Last(n));
  // Paint prefers a pattern to a plain colour, so a plain fill colour has to remove the pattern
  // set before it.
  if (!stroke) state_.fill_pattern = QOH();
  (stroke ? state_.stroke_space : state_.fill_space) = n == 1 ? "/DeviceGray" : n == 3 ? "/DeviceRGB" : "/DeviceCMYK";
}

void Interpreter::ColorSpace(std::string_view op) {
  if (!Back(0).isName()) return;
  const bool stroke = op == "CS";
  const std::string name = Back(0).getName();
  (stroke ? state_.stroke_space : state_.fill_space) = name;
  (stroke ? state_.stroke : state_.fill) = Color{};
  if (!stroke) state_.fill_pattern = QOH();
}

void Interpreter::SetColor(std::string_view op) {
  const bool stroke = op[0] == 'S';
  const std::string& space = stroke ? state_.stroke_space : state_.fill_space;
  if (Back(0).isName()) {
    // A pattern.
    if (!stroke) state_.fill_pattern = Key(Key(resources_, "/Pattern"), Back(0).getName().c_str());
    return;
  }
  size_t numbers = 0;
  while (numbers < operands_.size() && operands_[operands_.size() - 1 - numbers].isNumber()) ++numbers;
  int n = Components(QOH::newName(space), resources_);
  // With an unknown space the count of trailing numbers decides: three are read as RGB and four as
  // CMYK.
  if (n == 0) n = int(numbers);
  std::vector<double> v = Last(std::min<size_t>(size_t(n), numbers));
  Color color = FromComponents(v);
  if (n == 1 && space != "/DeviceGray" && space != "/G" && space != "/CalGray" && v.size() == 1) {
    // A tint (separation, indexed): darker as it grows.
    const std::string kind = space;
    QOH named = Key(Key(resources_, "/ColorSpace"), kind.c_str());
    // A separation's tint is the amount of ink, while gray is the amount of light: a tint of 0.8
    // becomes gray 0.2, or 51 in each channel.
    if (named.isArray() && NameOf(named.getArrayItem(0)) == "/Separation") color = FromComponents({1 - v[0]});
  }
  (stroke ? state_.stroke : state_.fill) = color;
}

void Interpreter::GraphicsState(std::string_view) {
  if (!Back(0).isName()) return;
  QOH gs = Key(Key(resources_, "/ExtGState"), Back(0).getName().c_str());
  if (!gs.isDictionary()) return;
  // An entry that is absent leaves the present setting alone, so one gs can change the fill's
  // opacity and keep the stroke's.
  if (Key(gs, "/ca").isNumber()) state_.fill_alpha = std::clamp(Num(Key(gs, "/ca")), 0.0, 1.0);
  if (Key(gs, "/CA").isNumber()) state_.stroke_alpha = std::clamp(Num(Key(gs, "/CA")), 0.0, 1.0);
  if (Key(gs, "/LW").isNumber()) state_.line_width = std::fabs(Num(Key(gs, "/LW")));
}

// Font, size and spacing are part of the state and outlast a text object; only the two matrices
// start afresh.
void Interpreter::BeginText(std::string_view) { text_matrix_ = line_matrix_ = Matrix{}; }

void Interpreter::EndText(std::string_view) {}

void Interpreter::TextFont(std::string_view) {
  // A font's name and its size.
  if (operands_.size() < 2 || !Back(1).isName()) return;
  // A name that finds no font leaves a null pointer here, and ShowText then skips strings until
  // another font is set.
  state_.text.font = FontNamed(Back(1).getName());
  state_.text.size = Num(Back(0));
}

void Interpreter::TextParameter(std::string_view op) {
  TextState& t = state_.text;
  if (op == "Tc") t.char_spacing = Op(0);
  else if (op == "Tw") t.word_spacing = Op(0);
  else if (op == "Tz") t.scale = Op(0) / 100.0;
  else if (op == "TL") t.leading = Op(0);
  else if (op == "Ts") t.rise = Op(0);
  else t.mode = ToInt(Op(0));
}

void Interpreter::TextMove(std::string_view op) {
  // "0 -14 TD" leaves a leading of 14, so that a later T* moves down by the same step.
  if (op == "TD") state_.text.leading = -Op(1);
  // The shift is measured in the line's own space and counted from the line's start, not from
  // where the text ended: under a text matrix that scales by 12, "0 -1 Td" moves 12 units down.
  line_matrix_ = Matrix{1, 0, 0, 1, Op(0), Op(1)}.Then(line_matrix_);
  text_matrix_ = line_matrix_;
}

void Interpreter::TextMatrix(std::string_view) {
  const Matrix m{Op(0), Op(1), Op(2), Op(3), Op(4), Op(5)};
  if (!m.Finite()) return;
  // Replaces both matrices instead of adding to them, unlike cm.
  text_matrix_ = line_matrix_ = m;
}

void Interpreter::TextNextLine(std::string_view) { NextLine(); }

void Interpreter::ShowString(std::string_view) {
  if (Back(0).isString()) ShowText({Back(0)});
}

void Interpreter::NextLineShowString(std::string_view) {
  NextLine();
  if (Back(0).isString()) ShowText({Back(0)});
}

void Interpreter::SpacedShowString(std::string_view) {
  // Word spacing, character spacing, then the string.
  if (operands_.size() < 3) return;
  // Both spacings stay in the state and hold for the strings that follow, not just for this one.
  state_.text.word_spacing = Num(Back(2));
  state_.text.char_spacing = Num(Back(1));
  NextLine();
  if (Back(0).isString()) ShowText({Back(0)});
}

void Interpreter::ShowArray(std::string_view) {
  if (!Back(0).isArray()) return;
  // The whole array goes in one call, so its strings become one mark and its numbers only shift
  // the characters inside it.
  ShowText(Back(0).getArrayAsVector());
}

void Interpreter::XObject(std::string_view) {
  if (!Back(0).isName()) return;
  DrawXObject(Key(Key(resources_, "/XObject"), Back(0).getName().c_str()));
}

void Interpreter::ShadingOp(std::string_view) {
  if (!Back(0).isName()) return;
  QOH shading = Key(Key(resources_, "/Shading"), Back(0).getName().c_str());
  // This operator has no path of its own: what it covers is the clip, held to the page so that the
  // area has a bound.
  Box region = state_.clip.Intersect(PageBox());
  if (region.empty()) return;
  if (state_.clip_path) {
    PaintShading(shading, state_.ctm, ClippedPolys(*state_.clip_path), true);
  } else {
    PaintShading(shading, state_.ctm, {RectPoly(region)}, false);
  }
}

// ---------------------------------------------------------------------------
// Fonts, paths and text

std::shared_ptr<Font> Interpreter::FontNamed(const std::string& name) {
  QOH dict = Key(Key(resources_, "/Font"), name.c_str());
  if (!dict.isDictionary()) return nullptr;
  const QPDFObjGen id = dict.getObjGen();
  // An object number of 0 means a dictionary written in place. It has no identity to cache by, so
  // it is loaded again at each use.
  if (id.getObj() != 0) {
    auto it = fonts_->fonts.find(id);
    if (it != fonts_->fonts.end()) return it->second;
  }
  auto font = LoadFont(dict, &fonts_->program_budget);
  // Past the cap a font is still loaded and returned, just not remembered.
  if (id.getObj() != 0 && fonts_->fonts.size() < kMaxFonts) fonts_->fonts[id] = font;
  return font;
}

// Paths, in page units as they are made.
void Interpreter::StartSubpath(Point p) {
  // Paint does not give points back, so the limit is for all the paths together, not for one.
  if (points_ >= limits_.max_points) return;
  path_.push_back({p});
  ++points_;
  // path_ and closed_ grow in step, one flag for each subpath; Paint indexes both with the same i.
  closed_.push_back(false);
}

void Interpreter::AddPoint(Point p) {
  if (path_.empty()) StartSubpath(p);
  // The second emptiness test is needed because StartSubpath adds nothing once the limit is
  // reached.
  if (path_.empty() || points_ >= limits_.max_points) return;
  path_.back().push_back(p);
  ++points_;
}

void Interpreter::LineTo(double x, double y) {
  AddPoint(state_.ctm.Apply(x, y));
  current_ = {x, y};
}

void Interpreter::CurveTo(Point p1, Point p2, Point p3) {
  const Point a = state_.ctm.Apply(current_.x, current_.y), b = state_.ctm.Apply(p1.x, p1.y);
  const Point c = state_.ctm.Apply(p2.x, p2.y), d = state_.ctm.Apply(p3.x, p3.y);
  // The length of the control polygon is never less than the curve's, so it serves as a cheap
  // upper estimate. Page units are hundredths of a millimetre: a length of 500 gives 500 / 50 + 2
  // = 12 segments.
  const double length = std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y) +
                         std::hypot(d.x - c.x, d.y - c.y);
  // About a segment per half millimetre, at least 2 and at most 32.
  const int n = std::isfinite(length) ? std::clamp(ToInt(length / 50.0) + 2, 2, 32) : 2;
  // Begins at 1 because the start point is already in the path; at i = n the weights leave exactly
  // d.
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    AddPoint({u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
              u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y});
  }
  current_ = p3;
}

void Interpreter::ClosePath() {
  // Only the flag is set and no point is repeated. Paint adds the first point again for strokes,
  // while fills are closed by their nature.
  if (!path_.empty()) closed_.back() = true;
  current_ = subpath_start_;
}


std::vector<std::vector<Point>> Interpreter::ClippedPolys(const std::vector<std::vector<Point>>& polys) const {
  const Box b = BoxOf(polys);
  // The common case of a path wholly inside the clip is returned uncut, with its points unchanged.
  if (Inside(b, state_.clip)) return polys;
  std::vector<std::vector<Point>> out;
  const std::vector<Point> clip = RectPoly(state_.clip);
  for (const auto& poly : polys) {
    std::vector<Point> cut = ClipConvex(poly, clip);
    // Polygons with nothing left are dropped, so the result may be empty and Paint tests for that.
    if (!cut.empty()) out.push_back(std::move(cut));
  }
  return out;
}

void Interpreter::Paint(bool fill, bool stroke, bool even_odd) {
  std::vector<std::vector<Point>> path;
  // Taking the path out first means any painting operator consumes it, even when nothing is drawn,
  // and the next path starts empty.
  path.swap(path_);
  std::vector<bool> closed;
  closed.swap(closed_);
  for (auto& poly : path)
    for (Point& p : poly) p = {Tame(p.x), Tame(p.y)};
  if (fill && !path.empty()) {
    std::vector<std::vector<Point>> polys;
    for (const auto& poly : path)
      if (poly.size() >= 3) polys.push_back(poly);
    if (state_.fill_pattern.isDictionary() || state_.fill_pattern.isStream()) {
      PaintPattern(polys, even_odd);
    } else if (!polys.empty() && state_.fill_alpha > 0) {
      bool rule = even_odd;
      // CutToClipPath runs before the first pass of the loop and may change rule, so each mark
      // carries the rule that fits its cut polygons.
      for (const auto& group : CutToClipPath(polys, &rule)) {
        Mark m;
        m.kind = MarkKind::kFill;
        m.polys = ClippedPolys(group);
        m.even_odd = rule;
        m.color = state_.fill;
        m.alpha = state_.fill_alpha;
        m.box = BoxOf(m.polys);
        if (!m.polys.empty() && !AddMark(std::move(m))) break;
      }
    }
  }
  // The stroke comes after the fill, so a transparent stroke finds the fill of the same operator
  // among the marks beneath it.
  if (stroke && !path.empty() && state_.stroke_alpha > 0) {
    Mark m;
    m.kind = MarkKind::kStroke;
    for (size_t i = 0; i < path.size(); ++i) {
      std::vector<Point> line = path[i];
      if (line.size() < 2) continue;
      if (closed[i]) line.push_back(line.front());
      m.polys.push_back(std::move(line));
    }
    // The pen's width in page units: the user-space width through the
    // transform (its mean scale).
    const Matrix& t = state_.ctm;
    // The root of the determinant: scales of 4 and 9 give 6, so a width of 2 becomes 12. The floor
    // of 1.0 below keeps a zero-width line visible.
    const double scale = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
    m.line_width = Tame(std::max(state_.line_width * scale, 1.0));
    m.box = BoxOf(m.polys);
    if (!m.box.empty()) {
      const double half = m.line_width / 2;
      // The outline's points run along the middle of the pen, so half its width is added on each
      // side before the box is tested against the clip.
      m.box = Box{m.box.left - half, m.box.top - half, m.box.right + half, m.box.bottom + half};
      m.color = OverBackdrop(state_.stroke, state_.stroke_alpha, m.box);
      if (!m.box.Intersect(state_.clip).empty()) AddMark(std::move(m));
    }
  }
  if (clip_pending_) {
    clip_pending_ = false;
    Box b;
    // A rectangle is told fully by its box, so it narrows the clip box and leaves an earlier clip
    // path in force. Another shape sets both.
    if (!IsRectangle(path, &b)) {
      b = BoxOf(path);
      // The path itself, when it has an area; a later one that is no
      // rectangle takes its place (the office clips to one at a time).
      auto outline = std::make_shared<std::vector<std::vector<Point>>>();
      for (auto& poly : path)
        if (poly.size() >= 3) outline->push_back(std::move(poly));
      if (!outline->empty()) state_.clip_path = std::move(outline);
    }
    state_.clip = b.empty() ? Box{0, 0, 0, 0} : state_.clip.Intersect(b);
    if (state_.clip.empty()) state_.clip = Box{0, 0, 0, 0};
  }
}

// When every part of the fill is convex, each part's cut of every polygon of
// the clip path: read by the even-odd rule, that is the fill inside the path
// (one group for an even-odd fill, one per part of a nonzero fill, whose
// parts may overlap). Otherwise, or without a clip path, the fill as it is,
// cut later to the clip's box only; so too once the cuts would pass the
// page's budget of path points (each cut counts the clip path's points).
std::vector<std::vector<std::vector<Point>>> Interpreter::CutToClipPath(const std::vector<std::vector<Point>>& polys,
                                                                         bool* even_odd) {
  // On this and the next early return *even_odd is left alone, so the caller goes on with the
  // fill's own rule.
  if (!state_.clip_path || !std::all_of(polys.begin(), polys.end(), IsConvex)) return {polys};
  size_t outline_points = 0;
  for (const auto& outline : *state_.clip_path) outline_points += outline.size();
  const size_t cost = outline_points * polys.size();
  // The first test has to come first: it makes sure that max_points - cost cannot wrap below zero.
  // An outline of 100 points and 50 parts cost 5000.
  if (cost > limits_.max_points || points_ > limits_.max_points - cost) return {polys};
  points_ += cost;
  std::vector<std::vector<std::vector<Point>>> groups;
  for (const auto& part : polys) {
    // Three parts filled by the even-odd rule share one group; by the nonzero rule they get three,
    // since overlapping cuts in one group would cancel out.
    if (groups.empty() || !*even_odd) groups.emplace_back();
    for (const auto& outline : *state_.clip_path) {
      // The roles are swapped on purpose: ClipConvex needs a convex cutter, which the fill's part
      // is and the clip outline may not be.
      std::vector<Point> cut = ClipConvex(outline, part);
      if (!cut.empty()) groups.back().push_back(std::move(cut));
    }
  }
  *even_odd = true;
  return groups;
}

namespace {

// How many marks a page looks at in all for what lies beneath its
// transparent text and strokes; past it they are laid over the white page.
constexpr size_t kMaxBackdropLooks = size_t{1} << 23;

// Whether a point lies inside polygons by the even-odd or nonzero rule.
bool InsidePolys(const std::vector<std::vector<Point>>& polys, Point p, bool even_odd) {
  int winding = 0, crossings = 0;
  for (const auto& poly : polys) {
    for (size_t i = 0, n = poly.size(); i < n; ++i) {
      const Point& a = poly[i];
      const Point& b = poly[(i + 1) % n];
      // Counts an edge only when its ends lie on different sides of p.y. Level edges are skipped,
      // so the division below is never by 0, and a corner on the line is not counted twice.
      if ((a.y <= p.y) == (b.y <= p.y)) continue;
      const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
      // Only crossings to the right of the point count. For a square from 0 to 4 and the point (1,
      // 2), the side at x = 4 counts and the one at x = 0 does not, so the point is inside.
      if (x <= p.x) continue;
      ++crossings;
      winding += b.y > a.y ? 1 : -1;
    }
  }
  return even_odd ? crossings % 2 == 1 : winding != 0;
}

}  // namespace

Color Interpreter::Backdrop(Point p) {
  // The layers under the point from the top down to the first opaque one.
  std::vector<std::pair<Color, double>> layers;
  // The count runs on from one call to the next. When it is used up, the layers found so far are
  // laid over white.
  for (auto it = out_->marks.rbegin(); it != out_->marks.rend() && backdrop_looks_ < kMaxBackdropLooks;
       ++it, ++backdrop_looks_) {
    const Mark& m = *it;
    if (p.x < m.box.left || p.x > m.box.right || p.y < m.box.top || p.y > m.box.bottom) continue;
    if (m.kind == MarkKind::kFill) {
      // Each of its points counts as a look.
      for (const auto& poly : m.polys) backdrop_looks_ += poly.size();
      if (!InsidePolys(m.polys, p, m.even_odd)) continue;
      layers.push_back({m.color, m.alpha});
    } else if (m.kind == MarkKind::kImage) {
      const double width = m.box.right - m.box.left, height = m.box.bottom - m.box.top;
      // The size test keeps the pixel index below within the array, and !(width > 0) also refuses
      // a width that is not a number.
      if (m.image_width <= 0 || m.image_height <= 0 || !(width > 0) || !(height > 0) ||
          m.pixels.size() != size_t(m.image_width) * size_t(m.image_height))
        continue;
      // A point on the right edge would give image_width itself, one past the last column, so it
      // is clamped.
      const int x = std::clamp(ToInt((p.x - m.box.left) / width * m.image_width), 0, m.image_width - 1);
      const int y = std::clamp(ToInt((p.y - m.box.top) / height * m.image_height), 0, m.image_height - 1);
      const uint32_t pixel = m.pixels[size_t(y) * size_t(m.image_width) + size_t(x)];
      // Pixels hold alpha in the top byte, then red, green and blue.
      layers.push_back({Color{uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)},
                        m.has_alpha ? (pixel >> 24) / 255.0 : 1.0});
    } else {
      continue;
    }
    if (layers.back().second >= 1) break;
  }
  Color shown{255, 255, 255};
  // The layers were gathered from the top down, so they are mixed in reverse. Half-opaque black
  // above opaque red starts from white, becomes red, then (128, 0, 0).
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) shown = Over(layer->first, layer->second, shown);
  return shown;
}

Color Interpreter::OverBackdrop(Color c, double alpha, const Box& box) {
  // An opaque colour hides what is below, so the search and its cost are spared.
  if (alpha >= 1) return c;
  // One look at the middle of the box stands for the whole mark, which is then drawn in a single
  // opaque colour.
  return Over(c, alpha, Backdrop(Point{(box.left + box.right) / 2, (box.top + box.bottom) / 2}));
}

void Interpreter::NextLine() {
  // Starts from the line's matrix, not the text matrix, so the new line begins below the start of
  // the last one however far its text ran.
  line_matrix_ = Matrix{1, 0, 0, 1, 0, -state_.text.leading}.Then(line_matrix_);
  text_matrix_ = line_matrix_;
}

void Interpreter::ShowText(std::vector<QOH> items) {
  const TextState& ts = state_.text;
  const Font* font = ts.font.get();
  Mark m;
  m.kind = MarkKind::kText;
  // Modes 3 and 7 draw nothing, but the loop still runs for them, since text_matrix_ has to
  // advance for the strings that follow.
  const bool visible = ts.mode != 3 && ts.mode != 7 && font;
  const bool stroked = ts.mode == 1 || ts.mode == 5;
  if (font) {
    m.face = font->face;
    m.weight = font->weight;
    m.italic = font->italic;
  }
  const Matrix base{ts.size * ts.scale, 0, 0, ts.size, 0, ts.rise};
  bool upright = true;
  for (QOH& item : items) {
    if (item.isNumber()) {
      // Given in thousandths of the font size, and positive numbers move back: 120 at size 10
      // shifts by -1.2.
      const double tx = -Num(item) / 1000.0 * ts.size * ts.scale;
      text_matrix_ = Matrix{1, 0, 0, 1, tx, 0}.Then(text_matrix_);
      continue;
    }
    if (!item.isString() || !font) continue;
    const std::string bytes = item.getStringValue();
    const size_t step = font->two_byte ? 2 : 1;
    // Reads whole codes only; an odd byte left at the end of a two-byte string is passed over.
    for (size_t i = 0; i + step <= bytes.size(); i += step) {
      // The casts keep bytes above 127 from turning negative where char is signed. The bytes 01
      // and 41 in hexadecimal give the code 321.
      const uint32_t code = step == 2 ? (uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1])) : uint8_t(bytes[i]);
      const double w0 = font->Width(code) * font->scale;
      const Matrix trm = base.Then(text_matrix_).Then(state_.ctm);
      const Point origin = trm.Apply(0, 0);
      // Where the glyph's own width ends (its characters share it).
      const Point glyph_end = trm.Apply(w0, 0);
      if (visible && m.chars.size() < 65536) {
        const std::u16string u = font->Unicode(code);
        // The first character settles the size, turn and width scale for the whole mark. That
        // holds because the loop only shifts text_matrix_ and never turns or scales it.
        if (m.chars.empty()) {
          const double em = ts.size * std::hypot(text_matrix_.Then(state_.ctm).c, text_matrix_.Then(state_.ctm).d);
          m.em = Tame(em);
          const Matrix tm = text_matrix_.Then(state_.ctm);
          // The page's y runs down, so ordinary text has a negative d here. The slack grows with
          // the matrix, which lets rounding errors pass at large scales.
          upright = std::fabs(tm.b) < 1e-6 * std::fabs(tm.a) + 1e-9 && std::fabs(tm.c) < 1e-6 * std::fabs(tm.d) + 1e-9 &&
                    tm.a > 0 && tm.d < 0;
          // The baseline's direction (the page's y runs down) and the glyphs'
          // width against their height.
          const double across = std::hypot(tm.c, tm.d), along = std::hypot(tm.a, tm.b);
          // Text running straight up the page has a = 0 and a negative b, which gives a turn of a
          // quarter circle, positive.
          if (!upright && along > 0) m.turn = Tame(std::atan2(-tm.b, tm.a));
          if (across > 0 && along > 0) {
            const double w = std::fabs(ts.scale) * along / across;
            // A difference of up to one hundredth leaves the mark's own default in place.
            if (std::isfinite(w) && std::fabs(w - 1) > 0.01) m.width_scale = std::clamp(w, 0.05, 20.0);
          }
        }
        // A glyph no character names is drawn by its index in the
        // installed face, once, at its origin; its characters stay for the
        // text.
        const int glyph = u.empty() ? Mark::kByCharacter : font->InstalledGlyph(code, u);
        const bool indexed = glyph != Mark::kByCharacter || !m.glyphs.empty();
        // The glyph list stays empty until the first glyph drawn by index. Then the characters
        // before it are filled in, so that glyphs and chars keep the same length: three earlier
        // characters give three entries first.
        if (indexed) m.glyphs.resize(m.chars.size(), Mark::kByCharacter);
        for (size_t k = 0; k < u.size(); ++k) {
          // Characters that share one glyph are spread over its width: three of them stand at 0,
          // 1/3 and 2/3.
          const double share = glyph != Mark::kByCharacter ? 0.0 : double(k) / double(u.size());
          m.chars.push_back(u[k]);
          m.origins.push_back({Tame(origin.x + (glyph_end.x - origin.x) * share),
                               Tame(origin.y + (glyph_end.y - origin.y) * share)});
          if (indexed) m.glyphs.push_back(glyph == Mark::kByCharacter ? glyph : k == 0 ? glyph : Mark::kTextOnly);
        }
        m.end = {Tame(glyph_end.x), Tame(glyph_end.y)};
      }
      // With w0 = 0.5, size 12 and character spacing 1 the step is 7. A one-byte space with word
      // spacing 3 makes it 10, and a scale of 0.5 halves that to 5.
      double tx = w0 * ts.size + ts.char_spacing;
      if (step == 1 && code == 32) tx += ts.word_spacing;
      tx *= ts.scale;
      text_matrix_ = Matrix{1, 0, 0, 1, tx, 0}.Then(text_matrix_);
    }
  }
  // Tame turns an em that is not finite into 0, so this test drops such text as well.
  if (m.chars.empty() || !(m.em > 0)) return;
  m.upright = upright;
  // The characters' cells: most faces reach about 0.8 em above the
  // baseline and 0.2 em below it.
  for (const Point& p : m.origins) {
    // An em of 1000 on a baseline at y = 5000 gives a cell from 4200 to 5200, as smaller y is
    // higher on the page.
    m.box.Add(Point{p.x, p.y - m.em * 0.8});
    m.box.Add(Point{p.x, p.y + m.em * 0.2});
  }
  m.box.Add(Point{m.end.x, m.end.y});
  if (m.box.Intersect(state_.clip).empty()) return;
  m.color = stroked ? OverBackdrop(state_.stroke, state_.stroke_alpha, m.box)
                    : OverBackdrop(state_.fill, state_.fill_alpha, m.box);
  AddMark(std::move(m));
}

void Interpreter::DrawXObject(QOH xobject) {
  if (!xobject.isStream()) return;
  const std::string subtype = NameOf(Key(xobject, "/Subtype"));
  if (subtype == "/Image") {
    DrawImage(xobject);
  } else if (subtype == "/Form") {
    // The form inherits colours, font, clip and opacity through this copy; Run puts the caller's
    // own state back afterwards.
    State start = state_;
    const std::vector<double> m = Numbers(Key(xobject, "/Matrix"));
    if (m.size() == 6) {
      const Matrix next = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}.Then(state_.ctm);
      if (!next.Finite()) return;
      start.ctm = next;
    }
    const std::vector<double> bbox = Numbers(Key(xobject, "/BBox"));
    if (bbox.size() == 4) {
      Box b;
      // All four corners are needed, since a turned transform may put any of them outermost. The
      // clip becomes the upright box around them.
      b.Add(start.ctm.Apply(bbox[0], bbox[1]));
      b.Add(start.ctm.Apply(bbox[2], bbox[1]));
      b.Add(start.ctm.Apply(bbox[0], bbox[3]));
      b.Add(start.ctm.Apply(bbox[2], bbox[3]));
      start.clip = start.clip.Intersect(b);
      if (start.clip.empty()) return;
    }
    QOH resources = Key(xobject, "/Resources");
    // A form without resources of its own looks its names up in those of the stream that draws it.
    if (!resources.isDictionary()) resources = resources_;
    const Matrix saved_text = text_matrix_, saved_line = line_matrix_;
    std::vector<std::vector<Point>> saved_path;
    // Run does not save the path, so it is set aside here; otherwise the form's first painting
    // operator would also paint the caller's unfinished one.
    saved_path.swap(path_);
    std::vector<bool> saved_closed;
    saved_closed.swap(closed_);
    // The greater depth lets Run refuse a form that keeps drawing itself.
    Run(xobject, resources, start, depth_ + 1);
    path_.swap(saved_path);
    closed_.swap(saved_closed);
    text_matrix_ = saved_text;
    line_matrix_ = saved_line;
  }
}

}  // namespace lw::pdf
