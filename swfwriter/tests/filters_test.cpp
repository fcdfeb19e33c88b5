// Filter devices in front of a recording device: rescale and
// removeclippings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "swfwriter/filters/filters.h"
#include "swfwriter/geom/gfxpoly.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/mem.h"
#include "swfwriter/tests/poly_oracle.h"
#include "testsupport/recording_device.h"

using lwtest::RecordedCall;
using lwtest::RecordedNode;
using lwtest::RecordingDevice;

namespace {

// Captures log messages for as long as the object lives. The destructor puts the earlier sink and
// context back, so captures can nest if they are destroyed in reverse order. Only messages of kind
// SWF_DIAG_LOG are kept, each followed by "|", which lets a test match a message up to its very
// end.
class LogCapture {
 public:
  LogCapture() { old_ = swf_SetDiagSink(&LogCapture::sink, this, &old_context_); }
  ~LogCapture() { swf_SetDiagSink(old_, old_context_, nullptr); }
  const std::string& log() const { return log_; }

 private:
  // Static, because the sink is handed over as a plain function; the context pointer, set to this
  // object by the constructor, leads back to the log.
  static void sink(int kind, const char* message, void* context) {
    if (kind == SWF_DIAG_LOG) static_cast<LogCapture*>(context)->log_ += std::string(message) + "|";
  }
  std::string log_;
  swf_diag_sink old_ = nullptr;
  void* old_context_ = nullptr;
};

// Builds a closed rectangle of five nodes: a move, then four lines, the last returning to the
// first point. The caller frees it with gfxline_free. No next pointer is set on the last node, so
// the list's end relies on the zeroed memory from mem_calloc.
gfxline* rect_line(double x0, double y0, double x1, double y1) {
  gfxline* l = nullptr;
  gfxline** link = &l;
  double pts[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  for (int k = 0; k < 5; k++) {
    gfxline* n = (gfxline*)mem_calloc(sizeof(gfxline));
    n->type = k ? gfx_lineTo : gfx_moveTo;
    n->x = pts[k][0];
    n->y = pts[k][1];
    *link = n;
    // The link moves on to the new node's next field, so the first node needs no case of its own.
    link = &n->next;
  }
  return l;
}

// An open path of two nodes, also freed by the caller.
gfxline* segment_line(double x0, double y0, double x1, double y1) {
  gfxline* a = (gfxline*)mem_calloc(sizeof(gfxline));
  gfxline* b = (gfxline*)mem_calloc(sizeof(gfxline));
  a->type = gfx_moveTo;
  a->x = x0;
  a->y = y0;
  a->next = b;
  b->type = gfx_lineTo;
  b->x = x1;
  b->y = y1;
  return a;
}

// The odd-even area of a recorded polygon line (one monotone run per move).
double recorded_area(const std::vector<RecordedNode>& nodes) {
  // A run is opened by a move, and also by a first node that is no move, since runs.back() needs a
  // run to exist.
  std::vector<std::vector<svp_point>> runs;
  for (const RecordedNode& n : nodes) {
    if (n.type == gfx_moveTo || runs.empty()) runs.emplace_back();
    runs.back().push_back({n.x, n.y});
  }
  gfxpoly* p = svp_alloc((int)runs.size());
  for (const auto& r : runs) {
    svp_point* pts = (svp_point*)mem_alloc(sizeof(svp_point) * r.size());
    for (size_t k = 0; k < r.size(); k++) pts[k] = r[k];
    // The vertical range is taken from the first and last point alone, which holds only because a
    // run is monotone in y. The points are copied to memory of their own because the vectors die
    // with this function while the polygon keeps the pointer until svp_free.
    p->segs[p->nsegs++] = {(int)r.size(), 1, {0, r.front().y, 0, r.back().y}, pts};
  }
  double a = oracle::band_area(p);
  svp_free(p);
  return a;
}

// One page put through the device. A target of 0 means that size is not given; a point (x, y) is
// expected at (x * m + tx, y * m + ty).
struct RescaleCase {
  const char* name;
  int target_w, target_h;
  double scale;
  bool keepratio;
  int page_w, page_h;
  int out_w, out_h;
  double m, tx, ty;
};

TEST(RescaleDevice, PageTransformTable) {
  // With only the width given, 800 / 400 = 2 also scales the height, 300 to 600. When the ratio is
  // kept, the smaller factor wins: a 200 x 400 page in 800 x 800 gets min(4, 2) = 2, is 400 wide,
  // and the 400 left over is split into a margin of 200 on the left. The wide page fills the width
  // and stays at ty = 0, so spare height is not shared out.
  const std::vector<RescaleCase> cases = {
      {"width given", 800, 0, 1, false, 400, 300, 800, 600, 2, 0, 0},
      {"keep ratio, wide page", 800, 800, 1, true, 400, 200, 800, 800, 2, 0, 0},
      {"keep ratio, tall page, centred", 800, 800, 1, true, 200, 400, 800, 800, 2, (800 - 200 * 2.0) / 2, 0},
      {"plain scale", 0, 0, 0.5, false, 400, 300, 200, 150, 0.5, 0, 0},
  };
  for (const RescaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDevice rec;
    gfxdevice dev;
    gfxdevice_rescale_init(&dev, rec.device(), c.target_w, c.target_h, c.scale);
    EXPECT_STREQ(dev.name, "rescale");
    if (c.keepratio) {
      // Set before startpage, where the page size is first known. The parameter is consumed here:
      // the list of recorded calls below has no setparameter.
      EXPECT_EQ(dev.setparameter(&dev, "keepratio", "1"), 1);
    }
    dev.startpage(&dev, c.page_w, c.page_h);
    gfxline* l = segment_line(10, 20, 30, 40);
    gfxcolor red = {255, 255, 0, 0};
    dev.stroke(&dev, l, 3, &red, 0, 2, 4);
    // The third and sixth values are the translation, so the glyph's origin is at (5, 7).
    gfxmatrix glyph = {1, 0, 5, 0, 1, 7};
    dev.drawchar(&dev, nullptr, 4, &red, &glyph);
    gfxline_free(l);
    gfxresult* r = dev.finish(&dev);
    EXPECT_EQ(dev.internal, nullptr);
    EXPECT_NE(r, nullptr);

    ASSERT_EQ(rec.ops(), (std::vector<std::string>{"startpage", "stroke", "drawchar", "finish"}));
    const RecordedCall& sp = rec.calls()[0];
    EXPECT_EQ(sp.numbers, (std::vector<double>{(double)c.out_w, (double)c.out_h}));
    const RecordedCall& st = rec.calls()[1];
    ASSERT_EQ(st.line.size(), 2u);
    EXPECT_DOUBLE_EQ(st.line[0].x, 10 * c.m + c.tx);
    EXPECT_DOUBLE_EQ(st.line[1].y, 40 * c.m + c.ty);
    // The line width scales with the page, 3 to 6 for m = 2, while the cap and join arguments pass
    // unchanged.
    EXPECT_DOUBLE_EQ(st.numbers[0], 3 * std::sqrt(c.m * c.m));
    EXPECT_EQ(st.numbers[1], 0);
    EXPECT_EQ(st.numbers[2], 2);
    const RecordedCall& dc = rec.calls()[2];
    EXPECT_DOUBLE_EQ(dc.matrix.m00, c.m);
    EXPECT_DOUBLE_EQ(dc.matrix.tx, 5 * c.m + c.tx);
    EXPECT_DOUBLE_EQ(dc.matrix.ty, 7 * c.m + c.ty);
    EXPECT_EQ(dc.glyph, 4);
  }
}

TEST(RescaleDevice, ZeroPageAndEmptySlotsAndParameters) {
  RecordingDevice rec;
  rec.device()->fill = nullptr;  // an output device without this slot
  // A value the filter would hardly return by itself, so getting 7 back shows that an unknown
  // parameter's result comes from the output device.
  rec.setparameter_result = 7;
  gfxdevice dev;
  gfxdevice_rescale_init(&dev, rec.device(), 800, 0, 1);
  EXPECT_EQ(dev.setparameter(&dev, "other", "x"), 7);
  dev.startpage(&dev, 0, 0);  // no division by zero: passes unchanged
  gfxline* l = rect_line(0, 0, 1, 1);
  gfxcolor c = {255, 0, 0, 0};
  dev.fill(&dev, l, &c);
  gfxline_free(l);
  dev.finish(&dev);
  ASSERT_EQ(rec.ops(), (std::vector<std::string>{"setparameter", "startpage", "finish"}));
  EXPECT_EQ(rec.calls()[1].numbers, (std::vector<double>{0, 0}));
  // Without an output device.
  gfxdevice lone;
  gfxdevice_rescale_init(&lone, nullptr, 0, 0, 1);
  EXPECT_EQ(lone.setparameter(&lone, "x", "y"), 0);
  lone.endpage(&lone);
  EXPECT_EQ(lone.finish(&lone), nullptr);
}

TEST(RescaleDevice, BitmapAndGradientMatricesFollowThePage) {
  RecordingDevice rec;
  gfxdevice dev;
  gfxdevice_rescale_init(&dev, rec.device(), 0, 0, 2);
  dev.startpage(&dev, 100, 100);
  gfxline* l = rect_line(0, 0, 10, 10);
  // The matrix must take the page scale as well as the outline: 0.5 * 2 gives m00 = 1. Otherwise
  // the picture would keep its size inside an area twice as large.
  gfxmatrix m = {0.5, 0, 1, 0, 0.5, 2};
  gfxmatrix expected;
  gfxmatrix page = {2, 0, 0, 0, 2, 0};
  gfxmatrix_multiply(&page, &m, &expected);
  dev.fillbitmap(&dev, l, nullptr, &m, nullptr);
  dev.fillgradient(&dev, l, nullptr, 1, &m);
  dev.drawlink(&dev, l, "http://x.org");
  gfxline_free(l);
  dev.finish(&dev);
  for (const char* op : {"fillbitmap", "fillgradient"}) {
    RecordedCall c = rec.calls_of(op).at(0);
    EXPECT_EQ(c.matrix.m00, expected.m00) << op;
    EXPECT_EQ(c.matrix.tx, expected.tx) << op;
    EXPECT_EQ(c.matrix.ty, expected.ty) << op;
    EXPECT_EQ(c.line.at(2).x, 20) << op;
  }
  RecordedCall link = rec.calls_of("drawlink").at(0);
  EXPECT_EQ(link.texts.at(0), "http://x.org");
  EXPECT_EQ(link.line.at(2).y, 20);
}

// A one-glyph font: the unit square.
struct SquareFont {
  gfxglyph glyph{};
  gfxfont font{};
  // The font points at the glyph inside this object and the destructor frees the outline, so an
  // instance must not be copied and has to outlive the calls that use it.
  SquareFont() {
    glyph.line = rect_line(0, 0, 1, 1);
    font.id = "square";
    font.num_glyphs = 1;
    font.glyphs = &glyph;
  }
  ~SquareFont() { gfxline_free(glyph.line); }
};

// Puts the unit square on [x, x + size] x [y, y + size]; place(10, 45, 20) covers x from 45 to 55,
// which a clip edge at 50 cuts in half.
gfxmatrix place(double size, double x, double y) { return gfxmatrix{size, 0, x, 0, size, y}; }

TEST(RemoveClippingsDevice, FillsAndGlyphsAreClippedByGeometry) {
  svp_random_reset();
  RecordingDevice rec;
  gfxdevice dev;
  gfxdevice_removeclippings_init(&dev, rec.device());
  EXPECT_STREQ(dev.name, "removeclippings");
  dev.startpage(&dev, 100, 100);
  gfxline* clip = rect_line(10, 10, 50, 50);
  dev.startclip(&dev, clip);
  // Freed while the clip is still active: the device has to keep its own form of the clip, not the
  // caller's line.
  gfxline_free(clip);
  gfxcolor c = {255, 1, 2, 3};
  gfxline* big = rect_line(0, 0, 30, 100);
  dev.fill(&dev, big, &c);
  gfxline_free(big);

  SquareFont f;
  gfxmatrix inside = place(10, 20, 20), cut = place(10, 45, 20), outside = place(10, 70, 70);
  dev.drawchar(&dev, &f.font, 0, &c, &inside);
  dev.drawchar(&dev, &f.font, 0, &c, &cut);
  dev.drawchar(&dev, &f.font, 0, &c, &outside);
  dev.drawchar(&dev, &f.font, 5, &c, &outside);  // not in the font: forwarded as it came
  dev.drawchar(&dev, nullptr, 0, &c, &outside);  // no font: nothing

  gfxline* stroke = segment_line(0, 30, 100, 30);
  dev.stroke(&dev, stroke, 2, &c, 0, 0, 4);
  gfxline_free(stroke);
  dev.endclip(&dev);
  dev.endpage(&dev);
  // Starts just before finish, which reports the success rate when polygons have failed.
  LogCapture log;
  dev.finish(&dev);
  EXPECT_EQ(log.log(), "");  // nothing failed

  // No startclip or endclip gets through. The inner glyph stays a drawchar, the cut one becomes a
  // fill, and the one outside leaves no call.
  ASSERT_EQ(rec.ops(), (std::vector<std::string>{"startpage", "fill", "drawchar", "fill", "drawchar", "fill",
                                                 "endpage", "finish"}));
  const auto& calls = rec.calls();
  // The fill: [10, 30] x [10, 50].
  EXPECT_NEAR(recorded_area(calls[1].line), 20 * 40, 0.2);
  EXPECT_EQ(calls[1].color.b, 3);
  EXPECT_EQ(calls[2].matrix.tx, 20);
  // The cut glyph: [45, 50] x [20, 30].
  EXPECT_NEAR(recorded_area(calls[3].line), 5 * 10, 0.1);
  EXPECT_EQ(calls[4].glyph, 5);
  // The stroke as a fill: [10, 50] x [29, 31].
  EXPECT_NEAR(recorded_area(calls[5].line), 40 * 2, 0.2);
}

TEST(RemoveClippingsDevice, NestedClipsIntersect) {
  RecordingDevice rec;
  gfxdevice dev;
  gfxdevice_removeclippings_init(&dev, rec.device());
  gfxline* a = rect_line(0, 0, 50, 50);
  gfxline* b = rect_line(25, 25, 100, 100);
  // Larger than both clips, so the area that comes out is that of the active clip alone: [25, 50]
  // squared under both, then [0, 50] squared once the inner one has ended.
  gfxline* all = rect_line(-10, -10, 200, 200);
  dev.startclip(&dev, a);
  dev.startclip(&dev, b);
  gfxcolor c = {255, 0, 0, 0};
  dev.fill(&dev, all, &c);
  dev.endclip(&dev);
  dev.fill(&dev, all, &c);
  dev.endclip(&dev);
  dev.finish(&dev);
  ASSERT_EQ(rec.ops(), (std::vector<std::string>{"fill", "fill", "finish"}));
  EXPECT_NEAR(recorded_area(rec.calls()[0].line), 25 * 25, 0.2);
  EXPECT_NEAR(recorded_area(rec.calls()[1].line), 50 * 50, 0.2);
  gfxline_free(a);
  gfxline_free(b);
  gfxline_free(all);
}

TEST(RemoveClippingsDevice, FailedPolygonsFallBackToRealClips) {
  RecordingDevice rec;
  gfxdevice dev;
  gfxdevice_removeclippings_init(&dev, rec.device());
  LogCapture log;
  dev.endclip(&dev);  // without startclip: logged, ignored
  gfxline* clip = rect_line(0, 0, 50, 50);
  dev.startclip(&dev, clip);
  // An open path is no sound polygon: it is drawn as it came, under the
  // clip that now goes to the output device.
  gfxline* open = segment_line(0, 0, 20, 20);
  // The third node makes the path (0, 0), (20, 20), (40, 0); its y stays at the 0 from mem_calloc,
  // and no line leads back to the start.
  open->next->next = (gfxline*)mem_calloc(sizeof(gfxline));
  open->next->next->type = gfx_lineTo;
  open->next->next->x = 40;
  gfxcolor c = {255, 0, 0, 0};
  dev.fill(&dev, open, &c);
  dev.endclip(&dev);
  dev.finish(&dev);
  // The clip reaches the output only once a fill has failed, and its endclip must then follow so
  // that the output's clips stay balanced.
  ASSERT_EQ(rec.ops(), (std::vector<std::string>{"startclip", "fill", "endclip", "finish"}));
  EXPECT_NEAR(recorded_area(rec.calls()[0].line), 2500, 0.2);
  EXPECT_EQ(rec.calls()[1].line.size(), 3u);
  EXPECT_EQ(rec.calls()[1].line[2].x, 40);
  // Two polygons computed (the clip, then nothing), one failed.
  EXPECT_NE(log.log().find("<error> endclip without startclip (in: polyops)\n|"), std::string::npos);
  // One success, the clip, against one failure, the fill: 1 / 2 = 50.0%.
  EXPECT_NE(log.log().find("<notice> --flatten success rate: 50.0% (1 failed polygons)|"), std::string::npos)
      << log.log();
  gfxline_free(clip);
  gfxline_free(open);
}

TEST(RemoveClippingsDevice, WithoutOutputDeviceNothingBreaks) {
  gfxdevice dev;
  gfxdevice_removeclippings_init(&dev, nullptr);
  EXPECT_EQ(dev.setparameter(&dev, "a", "b"), 0);
  dev.startpage(&dev, 10, 10);
  gfxline* l = rect_line(0, 0, 5, 5);
  dev.startclip(&dev, l);
  gfxcolor c = {255, 0, 0, 0};
  dev.fill(&dev, l, &c);
  dev.stroke(&dev, l, 1, &c, 1, 1, 1);
  dev.drawlink(&dev, l, "x");
  dev.endpage(&dev);
  gfxline_free(l);
  // A clip level left open is freed by finish.
  EXPECT_EQ(dev.finish(&dev), nullptr);
  EXPECT_EQ(dev.internal, nullptr);
}

}  // namespace
