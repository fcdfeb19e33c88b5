// Character IDs of the swf device stay unique when a fill that turns into a
// hairline was open while a font took an ID.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "swfwriter/device/swf_device.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/mem.h"
#include "swfwriter/tags/swf.h"
#include "testsupport/swf_reader.h"

namespace {

const char *const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

gfxline *Path(const std::vector<std::pair<double, double>> &points) {
  gfxline *first = nullptr;
  gfxline **link = &first;
  for (size_t k = 0; k < points.size(); k++) {
    gfxline *node = (gfxline *)mem_calloc(sizeof(gfxline));
    node->type = k ? gfx_lineTo : gfx_moveTo;
    node->x = points[k].first;
    node->y = points[k].second;
    *link = node;
    link = &node->next;
  }
  return first;
}

}  // namespace

TEST(DeviceHairlineIds, AHairlineAfterAFontLoadTakesAFreshId) {
  if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  gfxdevice dev;
  gfxdevice_swf_init(&dev);
  dev.startpage(&dev, 100, 100);
  // A fill narrower than a twip: its shape stays open until something ends
  // it.
  gfxcolor c = {255, 10, 20, 30};
  gfxline *thin = Path({{10, 10}, {10.02, 10}, {10.02, 30}, {10, 30}, {10, 10}});
  dev.fill(&dev, thin, &c);
  gfxline_free(thin);
  char face[1024] = "";
  int style = 0;
  ASSERT_EQ(dev.loadfont(&dev, kSans, face, &style), 1);  // the font takes the next ID
  // The text run ends the shape: it is cancelled and redrawn as a hairline,
  // which must not take the font's ID.
  EXPECT_EQ(dev.drawglyph(&dev, 'A', 100, 400, 20, 0, 0, 0, 0, 1.0f), 1);
  dev.endpage(&dev);
  gfxresult *result = dev.finish(&dev);
  ASSERT_NE(result, nullptr);
  std::string file = (lwtest::TestOutputDir("device_ids") / "hairline_after_font.swf").string();
  ASSERT_EQ(result->save(result, file.c_str()), 0);
  result->destroy(result);

  lwtest::SwfMovie movie;
  std::string error;
  ASSERT_TRUE(lwtest::ReadSwfFile(file, &movie, &error)) << error;
  std::vector<int> ids;
  int shapes = 0, fonts = 0, texts = 0;
  for (const auto &t : movie.tags) {
    bool shape = t.code == ST_DEFINESHAPE || t.code == ST_DEFINESHAPE2 || t.code == ST_DEFINESHAPE3;
    if (!shape && t.code != ST_DEFINEFONT2 && t.code != ST_DEFINETEXT2) continue;
    ASSERT_GE(t.body.size(), 2u);
    ids.push_back(t.body[0] | t.body[1] << 8);
    shapes += shape;
    fonts += t.code == ST_DEFINEFONT2;
    texts += t.code == ST_DEFINETEXT2;
  }
  EXPECT_EQ(fonts, 1);
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(shapes, 1);  // the hairline
  std::vector<int> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << testing::PrintToString(ids);
}
