// The swf device's pictures (size rule, fill matrix, colour transform) and
// links (targets, their actions and the button around them).
#include <gtest/gtest.h>

#include <cmath>

#include "swfwriter/device/swf_internal.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tests/device_test_util.h"

namespace {

using namespace device_test;
using Codes_t = std::vector<uint16_t>;

// Checks, mostly through finished and decoded movies, which tags the swf device writes for
// pictures and links and what they hold. A typical test sets options on a fresh Device, starts a
// page, makes its drawing calls and finishes the movie under a name of its own; Drawn then yields
// the tags that came from those calls, in file order. StartPage itself uses up ID 1 and depths 1
// and 2 for the page background, so the expected IDs start at 2. ColourTransforms and
// FindSubstring call device functions directly and write no movie. Diagnostics objects collect the
// log messages a test looks for.
const char *kFolder = "device_images_links_test";



// Width and height of a lossless bitmap tag.
std::pair<int, int> LosslessSize(const SwfTag &tag) {
  // The body begins with a two-byte character ID and a format byte, which are read and dropped;
  // width and height follow as 16-bit values.
  lwtest::BitReader r(tag.body);
  r.u16();
  r.u8();
  int w = r.u16();
  int h = r.u16();
  return {w, h};
}

// A PNG of width x height in a few colours (stripes), written once.
std::string Picture(int width, int height, uint8_t alpha = 255) {
  // Size and alpha are part of the name, so pictures that differ in them do not share a file. A
  // file already there is used as it is, without a look at its pixels.
  std::string name = "picture_" + std::to_string(width) + "x" + std::to_string(height) + "_" +
                     std::to_string(alpha) + ".png";
  std::filesystem::path file = lwtest::TestOutputDir(kFolder) / name;
  if (!std::filesystem::exists(file)) {
    std::vector<uint32_t> pixels((size_t)width * height);
    // x * 3 / width is an integer division that picks the stripe: for width 30, x from 0 to 9
    // gives 0, 10 to 19 gives 1 and 20 to 29 gives 2. Alpha fills the lowest byte, below red,
    // green and blue.
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        pixels[(size_t)y * width + x] = (x * 3 / width == 0 ? 0xFF000000u : x * 3 / width == 1 ? 0x00FF0000u : 0x0000FF00u) | alpha;
    WritePng(file, width, height, pixels);
  }
  return file.string();
}

// Each axis of the bitmap is sized on its own: the rectangle's side times a factor, but not above
// the source's 2000 x 1000. The factor is 4 unless a resolution option that applies to the image
// asks for less. A 100 x 300 rectangle would want 400 x 1200 and gets 400 x 1000.
TEST(DeviceImages, ImagesAreNeverEnlargedAndAtMostFourTimesTheirPlace) {
  struct Case {
    float width, height;
    int bitmap_w, bitmap_h;
    std::vector<std::pair<const char *, const char *>> options;
  };
  // Factor 9 is held to 4, so 100 x 50 still gives 400 x 200, while 1.5 gives 150 x 75.
  // jpegsubpixels takes effect once next_bitmap_is_jpeg marks the image; the last two rows differ
  // in that alone.
  const Case cases[] = {
      {100, 50, 400, 200, {}},
      {600, 300, 2000, 1000, {}},
      {100, 300, 400, 1000, {}},
      // Resolution factors: pixels of the bitmap per pixel of the page.
      {100, 50, 150, 75, {{"ppmsubpixels", "1.5"}}},
      {100, 50, 400, 200, {{"ppmsubpixels", "9"}}},
      {100, 50, 400, 200, {{"jpegsubpixels", "1.5"}}},  // not a JPEG-marked image
      {100, 50, 150, 75, {{"jpegsubpixels", "1.5"}, {"next_bitmap_is_jpeg", "1"}}},
  };
  std::string png = Picture(2000, 1000);
  int n = 0;
  for (const Case &c : cases) {
    // A device per case, so neither options nor the ID counter carry over; the IDs 2 and 3 below
    // depend on that.
    Device d;
    d->setparameter(d.get(), "jpegquality", "101");  // lossless: its size is easy to read
    for (auto [key, value] : c.options) d->setparameter(d.get(), key, value);
    d.StartPage(800, 600);
    EXPECT_EQ(d->drawimage(d.get(), 10.5f, 20.25f, c.width, c.height, png.c_str(), 1.0f), 0);
    SwfMovie movie = d.Finish(kFolder, "image_size_" + std::to_string(n++));
    std::vector<const SwfTag *> drawn = Drawn(movie);
    // One drawing gives three tags: the bitmap, a shape filled with it, and the placement of that
    // shape.
    ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineBitsLossless, kDefineShape, kPlaceObject2}));
    EXPECT_EQ(LosslessSize(*drawn[0]), std::make_pair(c.bitmap_w, c.bitmap_h));

    // The fill matrix maps the bitmap's pixels onto the rectangle.
    lwtest::ShapeTag s = lwtest::DecodeShapeTag(*drawn[1]);
    ASSERT_TRUE(s.ok) << s.error;
    ASSERT_EQ(s.fills.size(), 1u);
    EXPECT_EQ(s.fills[0].type, 0x41);
    EXPECT_EQ(s.fills[0].bitmap_id, 2);
    EXPECT_EQ(s.id, 3);
    // m00 and m11 scale source pixels to the rectangle, and fx and fy make up for the reduction of
    // the bitmap. 1310720 is 20 twips times 65536, which is one in 16.16 fixed point. In the first
    // case 100 / 2000 = 0.05 and fx = 5, so sx is 327680: 5 twips, a quarter of a pixel, per
    // bitmap pixel.
    double m00 = (double)c.width / 2000, m11 = (double)c.height / 1000;
    double fx = 2000.0 / c.bitmap_w, fy = 1000.0 / c.bitmap_h;
    EXPECT_EQ(s.fills[0].matrix.sx, (int)(1310720 * m00 * fx));
    EXPECT_EQ(s.fills[0].matrix.sy, (int)(1310720 * m11 * fy));
    // The offset keeps the fraction of the position: 10.5 becomes 210 twips and 20.25 becomes 405.
    // The bounds further down drop it and start at 200 and 400.
    EXPECT_EQ(s.fills[0].matrix.tx, (int)(10.5 * 20));
    EXPECT_EQ(s.fills[0].matrix.ty, (int)(20.25 * 20));
    EXPECT_FALSE(s.fills[0].matrix.has_rotate);
    // The area is the rectangle in whole pixels.
    EXPECT_EQ(s.bounds, (lwtest::Rect{200, (int)(10.5f + c.width) * 20, 400, (int)(20.25f + c.height) * 20}));
    lwtest::PlaceObject2 p = lwtest::DecodePlaceObject2(drawn[2]->body);
    EXPECT_EQ(p.id, 3);
    EXPECT_FALSE(p.cxform.has_value());  // full opacity is the identity
  }
}

// An opacity of 0.5 appears as 0.5 * 256 = 128 in the placement's alpha multiplier, while the
// colour multipliers stay at 256, which stands for 1.0.
TEST(DeviceImages, OpacityBecomesTheAlphaMultiplier) {
  Device d;
  d.StartPage(100, 100);
  d->drawimage(d.get(), 0, 0, 30, 30, Picture(30, 30).c_str(), 0.5f);
  SwfMovie movie = d.Finish(kFolder, "image_alpha");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(drawn.size(), 3u);
  lwtest::PlaceObject2 p = lwtest::DecodePlaceObject2(drawn[2]->body);
  ASSERT_TRUE(p.cxform.has_value());
  EXPECT_TRUE(p.cxform->has_mult);
  EXPECT_FALSE(p.cxform->has_add);
  EXPECT_EQ(p.cxform->a0, (int)(0.5f * 256));
  EXPECT_EQ(p.cxform->r0, 256);
  EXPECT_EQ(p.cxform->g0, 256);
  EXPECT_EQ(p.cxform->b0, 256);
}

TEST(DeviceImages, ColourTransforms) {
  gfxcxform cx = {};
  cx.rr = 0.5f, cx.gg = 1.0f, cx.bb = 2.0f, cx.aa = 0.25f;
  cx.tr = 10.7f, cx.tg = -20.2f, cx.tb = 0, cx.ta = 5;
  CXFORM c = swf_convertcxform(&cx);
  EXPECT_EQ(c.r0, (int)(0.5f * 256));
  EXPECT_EQ(c.b0, 512);
  EXPECT_EQ(c.a0, 64);
  EXPECT_EQ(c.r1, 10);
  EXPECT_EQ(c.g1, -20);
  EXPECT_EQ(c.a1, 5);
  CXFORM identity = swf_convertcxform(nullptr);
  EXPECT_EQ(identity.a0, 256);
  EXPECT_EQ(identity.r1, 0);
  // The collector has to exist before the call whose warning it should catch. rg would mix one
  // colour channel into another, for which the SWF record has no field.
  Diagnostics diag;
  cx.rg = 0.5f;
  c = swf_convertcxform(&cx);
  EXPECT_TRUE(diag.contains("<warning> CXForm not SWF-compatible"));
  EXPECT_EQ(c.r0, (int)(0.5f * 256));  // the cross term is dropped
}

// The same file drawn twice gives two bitmap characters, 2 and 4, with the first drawing's shape
// taking the ID between them. The missing file adds no tags, which is why six are expected, three
// for each drawing that worked.
TEST(DeviceImages, EveryDrawingIsABitmapOfItsOwnAndFailuresDrawNothing) {
  Device d;
  d.StartPage(100, 100);
  std::string png = Picture(20, 10);
  d->drawimage(d.get(), 0, 0, 20, 10, png.c_str(), 1.0f);
  d->drawimage(d.get(), 30, 0, 20, 10, png.c_str(), 1.0f);
  Diagnostics diag;
  // The return value is 0 here just as for a picture that was drawn, so the log message and the
  // tag count are what tell a failure apart.
  EXPECT_EQ(d->drawimage(d.get(), 0, 0, 20, 10, "/nonexistent/none.png", 1.0f), 0);
  EXPECT_TRUE(diag.contains("<error> Couldn't load image /nonexistent/none.png"));
  SwfMovie movie = d.Finish(kFolder, "image_twice");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(drawn.size(), 6u);
  EXPECT_EQ(lwtest::DecodeShapeTag(*drawn[1]).fills[0].bitmap_id, 2);
  EXPECT_EQ(lwtest::DecodeShapeTag(*drawn[4]).fills[0].bitmap_id, 4);
}

// Two calls with one image must give equal bitmaps. Were the pixels premultiplied in place, the
// second call would do it again: 200 under alpha 128 becomes about 100, then about 50.
TEST(DeviceImages, FillBitmapLeavesTheCallersPixelsAlone) {
  Device d;
  d.StartPage(100, 100);
  std::vector<gfxcolor> pixels(16 * 16, gfxcolor{128, 200, 100, 50});
  pixels[5] = gfxcolor{255, 1, 2, 3};
  std::vector<gfxcolor> before = pixels;
  gfximage image = {pixels.data(), 16, 16};
  // Scale 2 and offset 5 carry the 16 pixels of a side from 5 to 16 * 2 + 5 = 37, which is the
  // rectangle filled below.
  gfxmatrix m = {2, 0, 5, 0, 2, 5};
  gfxline *area = gfxline_makerectangle(5, 5, 37, 37);
  d->fillbitmap(d.get(), area, &image, &m, nullptr);
  d->fillbitmap(d.get(), area, &image, &m, nullptr);
  gfxline_free(area);
  EXPECT_EQ(memcmp(pixels.data(), before.data(), pixels.size() * sizeof(gfxcolor)), 0);
  SwfMovie movie = d.Finish(kFolder, "fillbitmap_alpha");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(drawn.size(), 6u);
  // Both bitmap characters hold the same (premultiplied once) data.
  EXPECT_EQ(drawn[0]->code, drawn[3]->code);
  // The first two bytes are the character ID, which differs between the two bitmaps, so the
  // comparison starts behind it.
  EXPECT_EQ(Bytes(drawn[0]->body.begin() + 2, drawn[0]->body.end()),
            Bytes(drawn[3]->body.begin() + 2, drawn[3]->body.end()));
}

// Width 0 with height 1 and a valid pixel pointer: the empty size alone has to keep bitmap, shape
// and placement out of the movie.
TEST(DeviceImages, AnEmptyImageDrawsNothing) {
  Device d;
  d.StartPage(100, 100);
  gfxcolor pixel = {255, 0, 0, 0};
  gfximage image = {&pixel, 0, 1};
  gfxmatrix m = {1, 0, 0, 0, 1, 0};
  gfxline *area = gfxline_makerectangle(0, 0, 10, 10);
  d->fillbitmap(d.get(), area, &image, &m, nullptr);
  gfxline_free(area);
  EXPECT_TRUE(Drawn(d.Finish(kFolder, "image_empty")).empty());
}

// ---- Links

TEST(DeviceLinks, TargetsAndTheirActions) {
  // One link: its target, the options set before the page starts, and what is expected of it. For
  // rows with drawn false, press is not looked at.
  struct Case {
    std::string target;
    std::vector<std::pair<const char *, const char *>> options;
    bool drawn;
    Actions press;  // DefineButton actions when drawn
  };
  const std::string longurl(1016, 'a');  // with "http://" 1023 characters
  const Case cases[] = {
      {"page7", {}, true, GotoPage(7).list},
      {"page", {}, true, GotoPage(0).list},
      {"page12", {}, true, GotoPage(12).list},
      {"pages.html", {}, false, {}},
      {"page7a", {}, false, {}},
      {"www.example.org", {}, true, GotoUrl("http://www.example.org", "_this").list},
      {"https://x.org", {}, true, GotoUrl("https://x.org", "_this").list},
      {"http://x.org/a", {}, true, GotoUrl("http://x.org/a", "_this").list},
      {"ftp://files.example.org", {}, true, GotoUrl("ftp://files.example.org", "_this").list},
      // A host and port never read as an internal command.
      {"http://lwcmd:8080/x", {}, true, GotoUrl("http://lwcmd:8080/x", "_this").list},
      {"mailto:someone@example.org", {}, true, GotoUrl("mailto:someone@example.org", "_blank").list},
      {"MAILTO:x@y.org", {}, true, GotoUrl("MAILTO:x@y.org", "_blank").list},
      {"someone@example.org", {}, true, GotoUrl("someone@example.org", "_blank").list},
      {"x.org", {{"linksopennewwindow", "0"}}, true, GotoUrl("http://x.org", "_parent").list},
      {"x.org", {{"linktarget", "_top"}}, true, ActionBytes().geturl("http://x.org", "_top").end().list},
      {"x.org",
       {{"externallinkfunction", "openUrl"}},
       true,
       ActionBytes().str("http://x.org").integer(1).str("openUrl").op(0x3D).end().list},
      {"x.org",
       {{"externallinkfunction", "openUrl"}, {"flashversion", "9"}},
       true,
       GotoUrl("http://x.org", "_this").list},
      {"page9",
       {{"internallinkfunction", "turn"}},
       true,
       ActionBytes().integer(9).integer(1).str("turn").op(0x3D).end().list},
      {"page9", {{"internallinkfunction", "turn"}, {"flashversion", "9"}}, true, GotoPage(9).list},
      {"x.org", {{"disablelinks", "1"}}, false, {}},
      {longurl, {}, false, {}},
      {longurl.substr(1), {}, true, GotoUrl("http://" + longurl.substr(1), "_this").list},
      {std::string(SWF_SCRIPTLINK_PREFIX) + "call:show:5", {}, true,
       ActionBytes().str("5").integer(1).str("show").op(0x3D).end().list},
      {std::string(SWF_SCRIPTLINK_PREFIX) + "call:show", {}, true,
       ActionBytes().integer(0).str("show").op(0x3D).end().list},
  };
  int n = 0;
  for (const Case &c : cases) {
    Device d;
    for (auto [key, value] : c.options) d->setparameter(d.get(), key, value);
    d.StartPage(200, 200);
    // linkrect returns 1 whether or not a button comes of it, so a refused target shows in the
    // empty tag list and not here.
    EXPECT_EQ(d->linkrect(d.get(), 10, 20, 30, 40, c.target.c_str()), 1);
    SwfMovie movie = d.Finish(kFolder, "link_" + std::to_string(n++));
    std::vector<const SwfTag *> drawn = Drawn(movie);
    SCOPED_TRACE(c.target);
    if (!c.drawn) {
      EXPECT_TRUE(drawn.empty());
      continue;
    }
    // The button refers to the two shapes by ID, so their definitions stand in front of it.
    ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kDefineShape3, kDefineButton, kPlaceObject2}));
    lwtest::Button b = lwtest::DecodeButton(*drawn[2]);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(ActionsOf(b.actions), c.press);
  }
}

// The arguments are x, y, width and height: 10, 20, 30, 40 spans 10 to 40 and 20 to 60 pixels,
// which is 200 to 800 and 400 to 1200 twips. The button has ID 2 and its shapes 3 and 4, although
// its tag is written after theirs.
TEST(DeviceLinks, ButtonLayout) {
  Device d;
  d.StartPage(200, 200);
  d->linkrect(d.get(), 10, 20, 30, 40, "page2");
  SwfMovie movie = d.Finish(kFolder, "link_layout");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kDefineShape3, kDefineButton, kPlaceObject2}));
  lwtest::ShapeTag hidden = lwtest::DecodeShapeTag(*drawn[0]);
  lwtest::ShapeTag shown = lwtest::DecodeShapeTag(*drawn[1]);
  ASSERT_TRUE(hidden.ok && shown.ok);
  EXPECT_EQ(hidden.id, 3);
  EXPECT_EQ(shown.id, 4);
  EXPECT_EQ(hidden.fills[0].color, (lwtest::Rgba{0, 0, 0, 0}));
  EXPECT_EQ(shown.fills[0].color, (lwtest::Rgba{255, 255, 255, 0x40}));
  EXPECT_EQ(hidden.bounds, (lwtest::Rect{200, 800, 400, 1200}));
  std::vector<lwtest::PathPoint> path = lwtest::ShapePath(shown.shape.records);
  ASSERT_EQ(path.size(), 5u);  // the move to (0, 0), then the rectangle
  // The outline begins at the top right corner, (40, 20) in pixels, and its last point is the top
  // left one, (10, 20).
  EXPECT_EQ(path[1].x, 800);
  EXPECT_EQ(path[1].y, 400);
  EXPECT_EQ(path[4].x, 200);
  EXPECT_EQ(path[4].y, 400);

  lwtest::Button b = lwtest::DecodeButton(*drawn[2]);
  EXPECT_EQ(b.id, 2);
  ASSERT_EQ(b.records.size(), 4u);
  // The state bits are up 1, over 2, down 4 and hit test 8. The transparent shape serves for up
  // and hit test and the tinted one for over and down, so a link stays invisible until the pointer
  // reaches it, yet reacts on its whole area.
  const int states[4] = {1, 2, 4, 8};
  const int ids[4] = {3, 4, 4, 3};
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(b.records[k].states, states[k]);
    EXPECT_EQ(b.records[k].id, ids[k]);
    EXPECT_EQ(b.records[k].depth, 2);  // the depth counter as it stood
  }
  // The placement takes the depth after the 2 inside the records, and its name ends in the
  // button's ID.
  lwtest::PlaceObject2 p = lwtest::DecodePlaceObject2(drawn[3]->body);
  EXPECT_EQ(p.id, 2);
  EXPECT_EQ(p.depth, 3);
  EXPECT_EQ(p.name, "button2");
}

// The option is read as RRGGBBAA, alpha last, and colours the second shape, the one for over and
// down.
TEST(DeviceLinks, LinkColourOption) {
  Device d;
  d->setparameter(d.get(), "linkcolor", "10203040");
  d.StartPage(200, 200);
  d->linkrect(d.get(), 0, 0, 10, 10, "x.org");
  SwfMovie movie = d.Finish(kFolder, "link_colour");
  EXPECT_EQ(lwtest::DecodeShapeTag(*Drawn(movie)[1]).fills[0].color, (lwtest::Rgba{0x10, 0x20, 0x30, 0x40}));
}

// Text behind the prefix that ends in a slash gives a DefineButton2 with two condition lists.
// Condition 1 is the pointer entering and sets the variable /:subtitle to the text without the
// slash, using 0x1D; condition 2 is the pointer leaving and assigns the same variable again.
TEST(DeviceLinks, SubtitlesShowWhileThePointerIsOver) {
  Device d;
  d.StartPage(200, 200);
  std::string target = std::string(SWF_SCRIPTLINK_PREFIX) + "Chapter one/";
  d->linkrect(d.get(), 10, 20, 30, 40, target.c_str());
  SwfMovie movie = d.Finish(kFolder, "link_subtitle");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kDefineShape3, kDefineButton2, kPlaceObject2}));
  lwtest::Button b = lwtest::DecodeButton(*drawn[2]);
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.records.size(), 4u);
  ASSERT_EQ(b.conditions.size(), 2u);
  EXPECT_EQ(b.conditions[0].condition, 1);
  EXPECT_EQ(ActionsOf(b.conditions[0].actions),
            ActionBytes().str("/:subtitle").str("Chapter one").op(0x1D).end().list);
  EXPECT_EQ(b.conditions[1].condition, 2);
  // A size of 0 marks the last condition list of a DefineButton2; in other lists it is the offset
  // to the next one.
  EXPECT_EQ(b.conditions[1].size, 0);
  EXPECT_EQ(ActionsOf(b.conditions[1].actions), ActionBytes().str("/:subtitle").str("").op(0x1D).end().list);
}

// The slash that ends the target is not part of the argument: x is passed, not x/. Unlike a
// subtitle, the call gives a plain DefineButton with a single action list.
TEST(DeviceLinks, ScriptCallsHaveAnEmptySecondList) {
  Device d;
  d->startpage(d.get(), 200, 200);
  std::string target = std::string(SWF_SCRIPTLINK_PREFIX) + "call:f:x/";
  d->linkrect(d.get(), 10, 20, 30, 40, target.c_str());
  SwfMovie movie = d.Finish(kFolder, "link_call_slash");
  std::vector<const SwfTag *> buttons = TagsOf(movie, kDefineButton);
  ASSERT_EQ(buttons.size(), 1u);
  lwtest::Button b = lwtest::DecodeButton(*buttons[0]);
  EXPECT_EQ(ActionsOf(b.actions), ActionBytes().str("x").integer(1).str("f").op(0x3D).end().list);
}

// The third argument is how many characters of the text are searched, and a match has to fit in
// them whole. In abcabc, ca begins at 2 and needs the first 4 characters, so a length of 3 gives
// -1, while abc fits in 3 exactly. A needle longer than the text gives -1 too.
TEST(DeviceLinks, FindSubstring) {
  EXPECT_EQ(find_substring("abcabc", "ca", 6), 2);
  EXPECT_EQ(find_substring("abcabc", "ca", 3), -1);
  EXPECT_EQ(find_substring("abcabc", "abc", 3), 0);
  EXPECT_EQ(find_substring("ab", "abc", 2), -1);
}

}  // namespace
