// The swf device's stroke: SWF line edges or a filled outline.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "swfwriter/device/swf_device.h"
#include "swfwriter/device/swf_internal.h"
#include "swfwriter/device/swf_stroke.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/mem.h"
#include "swfwriter/tests/gfx_path_util.h"

namespace {

using gfx_test::MakePath;
using gfx_test::Node;

const Node M(double x, double y) { return {gfx_moveTo, x, y, 0, 0}; }
const Node L(double x, double y) { return {gfx_lineTo, x, y, 0, 0}; }
// The control point comes first in the arguments but is stored behind the end point: S(5, 5, 10,
// 0) has its control point at (5, 5) and ends at (10, 0).
const Node S(double sx, double sy, double x, double y) { return {gfx_splineTo, x, y, sx, sy}; }

// In the table, type 0 draws nothing, 1 has single lines, 2 a single spline, 3 joined lines, 4
// lines joined to a spline, and 5 is a path that is too long. A short segment counts as a dot only
// when no other subpath begins or ends close by: after a line to 10.3, a move to 10.5 means no
// dot, while a move to (50, 50) leaves one.
TEST(SwfStroke, LineTypeAndDots) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    int type, dots;
  };
  std::vector<Node> many = {M(0, 0)};
  // With the leading move this gives 401 nodes, just over the limit; y alternates between 0 and 1.
  for (int k = 0; k < 400; k++) many.push_back(L(k, k % 2));
  const std::vector<Case> cases = {
      {"moves only", {M(0, 0), M(5, 5)}, 0, 0},
      {"one line per subpath", {M(0, 0), L(10, 0), M(20, 0), L(30, 0)}, 1, 0},
      {"one spline", {M(0, 0), S(5, 5, 10, 0)}, 2, 0},
      {"two lines", {M(0, 0), L(10, 0), L(10, 10)}, 3, 0},
      {"lines and a spline", {M(0, 0), L(10, 0), S(5, 5, 10, 10)}, 4, 0},
      {"more than 400 nodes", many, 5, 0},
      {"a dot", {M(10, 10), L(10.3, 10.2)}, 1, 1},
      {"a short spline dot", {M(10, 10), S(10.2, 10.2, 10.4, 10)}, 2, 1},
      {"short but continued nearby", {M(10, 10), L(10.3, 10), M(10.5, 10), L(20, 10)}, 1, 0},
      {"short after a nearby end", {M(0, 10), L(10, 10), M(10.2, 10), L(10.4, 10)}, 1, 0},
      {"short, then far away", {M(10, 10), L(10.3, 10), M(50, 50), L(60, 60)}, 1, 1},
  };
  for (const Case& c : cases) {
    gfxline* l = MakePath(c.nodes);
    EXPECT_EQ(swf_linetype(l), c.type) << c.name;
    EXPECT_EQ(swf_hasdots(l), c.dots) << c.name;
    gfxline_free(l);
  }
}

// Only the ends of the two tiny segments move, each by 0.01 in x. The long line between them must
// keep its end at 20.
TEST(SwfStroke, FixDotsLengthensTinySegments) {
  gfxline* l = MakePath({M(10, 10), L(10.004, 10), L(20, 10), S(20.002, 10, 20.004, 10)});
  swf_fixdots(l);
  EXPECT_DOUBLE_EQ(l->next->x, 10.004 + 0.01);
  EXPECT_EQ(l->next->next->x, 20);
  EXPECT_DOUBLE_EQ(l->next->next->next->x, 20.004 + 0.01);
  gfxline_free(l);
}

// The device's own fill slot, watched.
int g_fills = 0;
// Still calls swf_fill after counting, so the shape reaches the movie as it would without the
// counter.
void counting_fill(gfxdevice* dev, gfxline* line, gfxcolor* color) {
  g_fills++;
  swf_fill(dev, line, color);
}

// The environment variable wins over the folder compiled in as LW_TEST_OUTPUT_DIR.
std::string output_dir() {
  const char* env = getenv("LW_TEST_OUTPUT");
  std::filesystem::path dir = std::filesystem::path(env ? env : LW_TEST_OUTPUT_DIR) / "swf_stroke_test";
  std::filesystem::create_directories(dir);
  return dir.string();
}

// An outline arrives through the device's fill slot and line edges do not, so the fill count tells
// which way a stroke took. Width alone does not decide: a two-step path with round caps becomes an
// outline at width 2 with joint 0, but stays a line with joint 1.
TEST(SwfStroke, LineOrFilledOutline) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    double width;
    int cap, joint;
    bool disable;
    bool polygon;
  };
  const std::vector<Case> cases = {
      {"thin square caps stay a line", {M(10, 10), L(90, 10)}, 0.5, 2, 0, false, false},
      {"at caplinewidth stays a line", {M(10, 20), L(90, 20)}, 1.0, 0, 0, false, false},
      {"wide butt caps become an outline", {M(10, 30), L(90, 30)}, 2, 0, 0, false, true},
      {"round caps, miter joins, two steps", {M(10, 40), L(50, 40), L(50, 80)}, 2, 1, 0, false, true},
      {"round caps and joins stay a line", {M(10, 40), L(50, 40), L(50, 80)}, 2, 1, 1, false, false},
      {"round-capped single step stays a line", {M(10, 50), L(90, 50)}, 2, 1, 0, false, false},
      {"a dot is an outline at any width", {M(10, 10), L(10.3, 10.2)}, 0.2, 1, 1, false, true},
      {"conversion disabled", {M(10, 30), L(90, 30)}, 2, 0, 0, true, false},
      {"disabled, even for dots", {M(10, 10), L(10.3, 10.2)}, 0.2, 1, 1, true, false},
  };
  std::string dir = output_dir();
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfxdevice dev;
    gfxdevice_swf_init(&dev);
    if (c.disable) dev.setparameter(&dev, "disable_polygon_conversion", "1");
    // Has to follow gfxdevice_swf_init, which fills in the device's function slots.
    dev.fill = counting_fill;
    dev.startpage(&dev, 100, 100);
    gfxline* l = MakePath(c.nodes);
    gfxcolor color = {255, 200, 0, 0};
    // Reset directly before the stroke, so that only fills made by this one call are counted.
    g_fills = 0;
    dev.stroke(&dev, l, c.width, &color, c.cap, c.joint, 4);
    EXPECT_EQ(g_fills, c.polygon ? 1 : 0);
    gfxline_free(l);
    dev.endpage(&dev);
    gfxresult* r = dev.finish(&dev);
    ASSERT_NE(r, nullptr);
    std::string file = dir + "/stroke" + std::to_string(index++) + ".swf";
    EXPECT_EQ(r->save(r, file.c_str()), 0);
    r->destroy(r);
  }
}

TEST(SwfStroke, DotIsLengthenedInTheCallersPath) {
  gfxdevice dev;
  gfxdevice_swf_init(&dev);
  dev.startpage(&dev, 100, 100);
  gfxline* l = MakePath({M(10, 10), L(10.004, 10)});
  gfxcolor color = {255, 0, 0, 0};
  dev.stroke(&dev, l, 1, &color, 0, 0, 4);
  EXPECT_DOUBLE_EQ(l->next->x, 10.014);
  gfxline_free(l);
  // An empty path draws nothing.
  dev.stroke(&dev, nullptr, 1, &color, 0, 0, 4);
  dev.endpage(&dev);
  gfxresult* r = dev.finish(&dev);
  std::string file = output_dir() + "/dot.swf";
  EXPECT_EQ(r->save(r, file.c_str()), 0);
  r->destroy(r);
}

}  // namespace
