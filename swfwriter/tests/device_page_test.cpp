// The swf device's movie: tags of the page lifecycle, the option table,
// character IDs and depths with their overflow, finish and save.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "swfwriter/device/swf_internal.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tests/device_test_util.h"

namespace {

using namespace device_test;
using Codes_t = std::vector<uint16_t>;

// Checks the swf device's movie as a whole: tests set options, run pages and finish, then decode
// the saved file or look into the device state or the tag list in memory. startpage called
// directly gives a bare page, while the StartPage helper also puts down the white background and a
// clip, which use ID 1 and depths 1 and 2 on a first page. finish empties the device record, so
// device state has to be read before it. The overflow report is shared by the whole process, and
// the tests that provoke it reset it at both ends.
const char *kFolder = "device_page_test";

// Sizes are in twips, 20 per pixel: 200 x 100 becomes 4000 x 2000. The frame rate is 8.8 fixed
// point, 0.25 * 256 = 64. The signature CWS means a compressed file, although enablezlib is not
// set: version 6 is enough for that.
TEST(DevicePage, EmptyPageIsBackgroundStopAndFrame) {
  Device d;
  d->startpage(d.get(), 200, 100);
  SwfMovie movie = d.Finish(kFolder, "empty_page");
  EXPECT_EQ(Codes(movie), (Codes_t{kSetBackgroundColor, kDoAction, kShowFrame, kEnd}));
  EXPECT_EQ(movie.tags[0].body, (Bytes{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(movie.tags[1].body, (Bytes{0x07, 0x00}));  // Stop, End
  EXPECT_EQ(movie.frame, (lwtest::Rect{0, 4000, 0, 2000}));
  EXPECT_EQ(movie.frame_rate, 64);  // 0.25 frames per second
  EXPECT_EQ(movie.version, 6);
  EXPECT_EQ(movie.signature, "CWS");
  EXPECT_EQ(movie.frame_count, 1);
}

// One shape serves twice: placed at depth 1 it is the visible white page, placed at depth 2 with
// clip depth 65535 it masks what is drawn above it.
TEST(DevicePage, BackgroundIsAWhiteRectangleThatClipsThePage) {
  Device d;
  d.StartPage(300, 200);
  SwfMovie movie = d.Finish(kFolder, "background");
  // The removals of the last frame's objects are pruned before the End tag.
  ASSERT_EQ(Codes(movie), (Codes_t{kSetBackgroundColor, kDefineShape2, kPlaceObject2,
                                   kPlaceObject2, kDoAction, kShowFrame, kEnd}));
  lwtest::ShapeTag shape = lwtest::DecodeShapeTag(movie.tags[1]);
  ASSERT_TRUE(shape.ok) << shape.error;
  EXPECT_EQ(shape.id, 1);
  EXPECT_EQ(shape.bounds, (lwtest::Rect{0, 6000, 0, 4000}));
  ASSERT_EQ(shape.fills.size(), 1u);
  EXPECT_EQ(shape.fills[0].color, (lwtest::Rgba{255, 255, 255, 255}));
  EXPECT_TRUE(shape.lines.empty());
  std::vector<lwtest::PathPoint> path = lwtest::ShapePath(shape.shape.records);
  ASSERT_EQ(path.size(), 5u);
  // The outline is closed, ending where it began; 300 x 200 pixels are 6000 x 4000 twips.
  int expected[5][2] = {{0, 0}, {6000, 0}, {6000, 4000}, {0, 4000}, {0, 0}};
  for (int k = 0; k < 5; k++) {
    EXPECT_EQ(path[k].x, expected[k][0]);
    EXPECT_EQ(path[k].y, expected[k][1]);
  }
  lwtest::PlaceObject2 shown = lwtest::DecodePlaceObject2(movie.tags[2].body);
  lwtest::PlaceObject2 clip = lwtest::DecodePlaceObject2(movie.tags[3].body);
  EXPECT_EQ(shown.id, 1);
  EXPECT_EQ(shown.depth, 1);
  EXPECT_FALSE(shown.clip_depth.has_value());
  EXPECT_EQ(clip.id, 1);
  EXPECT_EQ(clip.depth, 2);
  EXPECT_EQ(clip.clip_depth, 65535);
}

// Removals stand after the ShowFrame of the page they clear, so the page stays up for its own
// frame and is gone before the next page's objects are placed. The movie's size is the larger side
// on each axis and need not match one page: 120 pixels wide from the second, 100 high from the
// first.
TEST(DevicePage, TwoPagesRemoveTheirObjectsHighestDepthFirst) {
  Device d;
  d.StartPage(100, 100);
  // Closes the clip that came with StartPage before the page itself is ended.
  d->endclip(d.get());
  d->endpage(d.get());
  d.StartPage(120, 80);
  SwfMovie movie = d.Finish(kFolder, "two_pages");
  ASSERT_EQ(Codes(movie),
            (Codes_t{kSetBackgroundColor, kDefineShape2, kPlaceObject2, kPlaceObject2, kDoAction,
                     kShowFrame, kRemoveObject2, kRemoveObject2, kDefineShape2, kPlaceObject2,
                     kPlaceObject2, kDoAction, kShowFrame, kEnd}));
  // The body is the depth, low byte first: the clip at depth 2 goes before the background at depth
  // 1.
  EXPECT_EQ(movie.tags[6].body, (Bytes{2, 0}));
  EXPECT_EQ(movie.tags[7].body, (Bytes{1, 0}));
  // The second page's objects start again at depth 1, with new IDs.
  lwtest::PlaceObject2 second = lwtest::DecodePlaceObject2(movie.tags[9].body);
  EXPECT_EQ(second.depth, 1);
  EXPECT_EQ(second.id, 2);
  EXPECT_EQ(movie.frame_count, 2);
  // The movie covers both pages.
  EXPECT_EQ(movie.frame, (lwtest::Rect{0, 2400, 0, 2000}));
}

TEST(DevicePage, FinishZeroesTheDeviceRecordAndGetAnswersFromTheMovie) {
  Device d;
  d->startpage(d.get(), 10, 10);
  // The size is set by hand to values that are not whole pixels, which shows the rounding: 250 /
  // 20 = 12.5 is reported as 12 and 390 / 20 = 19.5 as 19.
  swf_state(d.get())->swf->movieSize = SRECT{0, 0, 250, 390};
  gfxresult *r = d->finish(d.get());
  d.result = r;
  gfxdevice zero = {};
  // The record is zero in every byte, function pointers included, so nothing can be called through
  // the device afterwards and the movie is reached through the result.
  EXPECT_EQ(memcmp(&d.dev, &zero, sizeof zero), 0);
  // Numbers come back inside the returned pointer and have to be cast. An unknown key such as
  // depth gives null, which cannot be told from a number 0 such as xmin.
  EXPECT_EQ((intptr_t)r->get(r, "width"), 12);
  EXPECT_EQ((intptr_t)r->get(r, "height"), 19);
  EXPECT_EQ((intptr_t)r->get(r, "xmax"), 12);
  EXPECT_EQ((intptr_t)r->get(r, "ymax"), 19);
  EXPECT_EQ((intptr_t)r->get(r, "xmin"), 0);
  EXPECT_EQ(r->get(r, "depth"), nullptr);
  // This key hands out a copy with tags of its own, which the caller has to release: first the
  // tags, then the SWF record.
  SWF *copy = (SWF *)r->get(r, "swf");
  ASSERT_NE(copy, nullptr);
  SWF *movie = (SWF *)r->internal;
  EXPECT_NE(copy->firstTag, movie->firstTag);
  int n = 0, m = 0;
  for (TAG *t = copy->firstTag; t; t = t->next) n++;
  for (TAG *t = movie->firstTag; t; t = t->next) m++;
  EXPECT_EQ(n, m);
  FreeTags(copy);
  mem_free(copy);
}

// ---- Options

TEST(DevicePage, OptionTable) {
  // One option and a check on the device state right after it is set. The check is a function
  // because some options change several fields or store a derived value.
  struct Case {
    const char *key, *value;
    std::function<bool(const swf_internal *)> check;
  };
  // Several values are not stored as given. Text after a number is dropped, so 7x is 7.
  // jpegquality is held to 0 to 101. splinequality and fontquality fit 500 - 5 * value with 1 as
  // the lowest result: 10 gives 450, 20 gives 400 and 200 gives 1. framerate also goes to the
  // movie as 8.8 fixed point, 12.5 * 256 = 3200. mark is cut, or filled up with dots, to three
  // characters.
  const Case cases[] = {
      {"jpegsubpixels", "1.5", [](auto i) { return i->jpegsubpixels == 1.5 && i->ppmsubpixels == 0; }},
      {"ppmsubpixels", "2", [](auto i) { return i->ppmsubpixels == 2 && i->jpegsubpixels == 0; }},
      {"subpixels", "0.75", [](auto i) { return i->ppmsubpixels == 0.75 && i->jpegsubpixels == 0.75; }},
      {"drawonlyshapes", "1", [](auto i) { return i->drawonlyshapes == 1; }},
      {"ignoredraworder", "7x", [](auto i) { return i->ignoredraworder == 7; }},
      {"filloverlap", "1", [](auto i) { return i->filloverlap == 1; }},
      {"linksopennewwindow", "0", [](auto i) { return i->linksopennewwindow == 0; }},
      {"opennewwindow", "0", [](auto i) { return i->linksopennewwindow == 0; }},
      {"storeallcharacters", "1", [](auto i) { return i->storeallcharacters == 1; }},
      {"enablezlib", "1", [](auto i) { return i->enablezlib == 1; }},
      {"bboxvars", "1", [](auto i) { return i->bboxvars == 1; }},
      {"dots", "0", [](auto i) { return i->dots == 0; }},
      {"frameresets", "1", [](auto i) { return i->frameresets == 1; }},
      {"showclipshapes", "1", [](auto i) { return i->showclipshapes == 1; }},
      {"reordertags", "0", [](auto i) { return i->reordertags == 0; }},
      {"internallinkfunction", "go", [](auto i) { return !strcmp(i->internallinkfunction, "go") && !i->externallinkfunction; }},
      {"externallinkfunction", "url", [](auto i) { return !strcmp(i->externallinkfunction, "url") && !i->internallinkfunction; }},
      {"linkfunction", "both", [](auto i) {
         // linkfunction sets both names, and the pointers have to differ: each field holds a copy
         // of its own, so replacing one leaves the other valid.
         return !strcmp(i->internallinkfunction, "both") && !strcmp(i->externallinkfunction, "both") &&
                i->internallinkfunction != i->externallinkfunction;
       }},
      {"disable_polygon_conversion", "1", [](auto i) { return i->disable_polygon_conversion == 1; }},
      {"normalize_polygon_positions", "1", [](auto i) { return i->normalize_polygon_positions == 1; }},
      {"wxwindowparams", "1", [](auto i) { return i->wxwindowparams == 1; }},
      {"insertstop", "0", [](auto i) { return i->insertstop == 0; }},
      {"flashversion", "8", [](auto i) { return i->flashversion == 8 && i->swf->version == 8; }},
      {"framerate", "12.5", [](auto i) { return i->framerate == 12.5 && i->swf->frameRate == 3200; }},
      {"minlinewidth", "0.25", [](auto i) { return i->minlinewidth == 0.25f; }},
      {"caplinewidth", "3", [](auto i) { return i->caplinewidth == 3.0; }},
      {"linktarget", "_top", [](auto i) { return !strcmp(i->linktarget, "_top"); }},
      {"dumpfonts", "1", [](auto i) { return i->dumpfonts == 1.0; }},
      {"animate", "1", [](auto i) { return i->animate == 1; }},
      {"disablelinks", "1", [](auto i) { return i->disablelinks == 1; }},
      {"simpleviewer", "1", [](auto i) { return i->simpleviewer == 1; }},
      {"next_bitmap_is_jpeg", nullptr, [](auto i) { return i->next_bitmap_is_jpeg == 1; }},
      {"jpegquality", "150", [](auto i) { return i->jpegquality == 101; }},
      {"jpegquality", "-3", [](auto i) { return i->jpegquality == 0; }},
      {"jpegquality", "50", [](auto i) { return i->jpegquality == 50; }},
      {"splinequality", "10", [](auto i) { return i->splinequality == 450; }},
      {"splinequality", "200", [](auto i) { return i->splinequality == 1; }},
      {"fontquality", "20", [](auto i) { return i->fontquality == 400; }},
      {"mark", "abcdef", [](auto i) { return !strcmp(i->mark, "abc"); }},
      {"mark", "x", [](auto i) { return !strcmp(i->mark, "x.."); }},
      {"mark", "", [](auto i) { return i->mark == nullptr; }},
      {"mark", nullptr, [](auto i) { return i->mark == nullptr; }},
      {"linkcolor", "FF000080", [](auto i) {
         // The digits are RRGGBBAA, so alpha is the last pair, 80 here.
         return i->linkcolor.a == 0x80 && i->linkcolor.r == 0xFF && i->linkcolor.g == 0 && i->linkcolor.b == 0;
       }},
      {"linkcolor", "a1B2c3D4", [](auto i) {
         // Upper and lower case hex digits are read alike.
         return i->linkcolor.r == 0xA1 && i->linkcolor.g == 0xB2 && i->linkcolor.b == 0xC3 && i->linkcolor.a == 0xD4;
       }},
      // Nothing readable is 0.
      {"caplinewidth", "wide", [](auto i) { return i->caplinewidth == 0; }},
      {"insertstop", "", [](auto i) { return i->insertstop == 0; }},
  };
  for (const Case &c : cases) {
    // A new device per row, so that a check such as ppmsubpixels being 0 sees the default and not
    // the row before.
    Device d;
    EXPECT_EQ(d->setparameter(d.get(), c.key, c.value), 1) << c.key;
    // The value can be null, and a null char pointer must not be streamed, so the message puts a
    // text in its place.
    EXPECT_TRUE(c.check(swf_state(d.get()))) << c.key << "=" << (c.value ? c.value : "(null)");
  }
  // The same option given twice keeps the last value; the mark's own copy is
  // released.
  Device d;
  // The third character ends up as a dot and not as the c of abc: the second mark is padded
  // afresh, with nothing left over from the first.
  d->setparameter(d.get(), "mark", "abc");
  d->setparameter(d.get(), "mark", "zz");
  EXPECT_STREQ(swf_state(d.get())->mark, "zz.");
}

// Keys are matched with their case, so JPEGQUALITY is unknown, and an unknown key returns 0. A
// known key with a malformed value returns 1 and logs a message. Either way the state must stay
// the same byte for byte, pointers included, which the copy taken at the start is compared for.
TEST(DevicePage, UnknownKeysAndBadLinkColoursChangeNothing) {
  Device d;
  swf_internal before = *swf_state(d.get());
  EXPECT_EQ(d->setparameter(d.get(), "JPEGQUALITY", "10"), 0);
  EXPECT_EQ(d->setparameter(d.get(), "linknameurl", "1"), 0);
  EXPECT_EQ(d->setparameter(d.get(), "nosuchoption", "1"), 0);
  {
    Diagnostics diag;
    EXPECT_EQ(d->setparameter(d.get(), "linkcolor", "FFF"), 1);
    EXPECT_TRUE(diag.contains("Unknown format for option 'linkcolor'. (FFF <-> RRGGBBAA)\n"));
  }
  EXPECT_EQ(memcmp(&before, swf_state(d.get()), sizeof before), 0);
}

TEST(DevicePage, DefaultsAreThoseInForce) {
  Device d;
  const swf_internal *i = swf_state(d.get());
  EXPECT_EQ(i->jpegquality, 85);
  EXPECT_EQ(i->flashversion, 6);
  EXPECT_EQ(i->insertstop, 1);
  EXPECT_EQ(i->linksopennewwindow, 1);
  EXPECT_EQ(i->dots, 1);
  EXPECT_EQ(i->minlinewidth, 0.05f);
  EXPECT_EQ(i->caplinewidth, 1.0);
  EXPECT_EQ(i->framerate, 0.25);
  EXPECT_EQ(i->linkcolor.a, 0x40);
  EXPECT_EQ(i->linkcolor.r, 0xFF);
  // IDs lie between 0 and 65535, so -1 in shape_id and text_id cannot be mistaken for one.
  EXPECT_EQ(i->shape_id, -1);
  EXPECT_EQ(i->text_id, -1);
  // This is the movie's own rate before a page is started, 128 / 256 = 0.5. It differs from the
  // 0.25 held in framerate; a written movie with default options has 64.
  EXPECT_EQ(i->swf->frameRate, 128);
  EXPECT_EQ(i->swf->fileAttributes, 9u);
  EXPECT_EQ(i->tag, i->swf->firstTag);
  EXPECT_STREQ(d->name, "swf");
}

TEST(DevicePage, NumbersAreReadTheSameInEveryLocale) {
  const char *saved = setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that was returned.
  std::string old = saved ? saved : "C";
  bool switched = false;
  // The same locale goes by different names on different systems. The first name that is installed
  // wins, and its decimal sign is a comma.
  for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if (setlocale(LC_NUMERIC, name)) {
      switched = true;
      break;
    }
  Device d;
  // A reader that followed the locale would stop at the point and give 2 here, and would take 0,5
  // in the next call as one half.
  d->setparameter(d.get(), "caplinewidth", "2.5");
  d->setparameter(d.get(), "framerate", "0,5");
  // Put back ahead of the checks, so the rest of the process does not run with the changed locale.
  // Both options were read while it was in force.
  setlocale(LC_NUMERIC, old.c_str());
  EXPECT_EQ(swf_state(d.get())->caplinewidth, 2.5);
  // A comma ends the number wherever the program runs.
  EXPECT_EQ(swf_state(d.get())->framerate, 0.0);
  if (!switched) std::printf("(no locale with a decimal comma is installed: read in the C locale only)\n");
}

TEST(DevicePage, HelpListsTheOptions) {
  Device d;
  testing::internal::CaptureStdout();
  EXPECT_EQ(d->setparameter(d.get(), "help", nullptr), 1);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(out.rfind("\nSWF layer options:\n", 0), 0u);
  // Order matters: a search starts behind the previous hit, so a key that is printed earlier than
  // its place in this list is not found.
  const char *keys[] = {"jpegsubpixels", "ppmsubpixels", "subpixels", "drawonlyshapes",
                        "ignoredraworder", "linksopennewwindow", "linktarget", "linkcolor",
                        "linknameurl", "storeallcharacters", "faceindex", "glyphindex", "enablezlib", "bboxvars", "dots",
                        "reordertags", "internallinkfunction", "externallinkfunction",
                        "disable_polygon_conversion", "caplinewidth", "insertstop", "protect",
                        "flashversion", "framerate", "minlinewidth", "simpleviewer", "animate",
                        "jpegquality", "splinequality", "disablelinks"};
  size_t pos = 0;
  for (const char *key : keys) {
    size_t line = out.find(std::string("\n") + key, pos);
    ASSERT_NE(line, std::string::npos) << key;
    // One past the newline just matched; the newline that begins the next option's line is still
    // ahead.
    pos = line + 1;
  }
  // The heading holds two line ends, one before and one after its text, and the 30 keys have a
  // line each. A new line in the help needs an entry in the list and a new count here.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 + 30);
}

// Setting the option twice still gives one tag. It has no body and stands in front of the page's
// shapes.
TEST(DevicePage, ProtectIsWrittenOnceAfterTheBackgroundColour) {
  Device d;
  d->setparameter(d.get(), "protect", "1");
  d->setparameter(d.get(), "protect", "1");
  d.StartPage(50, 50);
  SwfMovie movie = d.Finish(kFolder, "protect");
  Codes_t codes = Codes(movie);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kProtect), 1);
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes[1], kProtect);
  EXPECT_EQ(codes.back(), kEnd);
  EXPECT_TRUE(movie.tags[1].body.empty());
}

// On a bare page the full tag list can be compared, which shows that protect adds one tag and
// leaves the order of the others alone.
TEST(DevicePage, ProtectAsOptionBeforeTheFirstPage) {
  Device d;
  d->setparameter(d.get(), "protect", "1");
  d->startpage(d.get(), 50, 50);
  SwfMovie movie = d.Finish(kFolder, "protect_startpage");
  EXPECT_EQ(Codes(movie), (Codes_t{kSetBackgroundColor, kProtect, kDoAction, kShowFrame, kEnd}));
}

TEST(DevicePage, BoundsVariablesStandAfterTheBackgroundColour) {
  Device d;
  d->setparameter(d.get(), "bboxvars", "1");
  d.StartPage(300, 150);
  SwfMovie movie = d.Finish(kFolder, "bboxvars");
  ASSERT_GE(movie.tags.size(), 3u);
  ASSERT_EQ(movie.tags[1].code, kDoAction);
  lwtest::BitReader r(movie.tags[1].body);
  lwtest::ActionList list = lwtest::DecodeActions(r);
  ASSERT_TRUE(list.ok) << list.error;
  // A variable takes three actions: push the name, push the value, set the variable with 0x1D. Six
  // variables and the End action make 6 * 3 + 1 = 19.
  ASSERT_EQ(list.actions.size(), 6u * 3 + 1);
  const char *names[] = {"xmin", "ymin", "xmax", "ymax", "width", "height"};
  const float values[] = {0, 0, 300, 150, 300, 150};
  // The actions of variable k start at 3 * k; for width, k = 4, they are 12, 13 and 14. Push type
  // 1 is a float, and the values are pixels, not twips.
  for (int k = 0; k < 6; k++) {
    std::vector<lwtest::PushValue> name, value;
    ASSERT_TRUE(lwtest::DecodePush(list.actions[3 * k], &name));
    ASSERT_TRUE(lwtest::DecodePush(list.actions[3 * k + 1], &value));
    EXPECT_EQ(name[0].s, names[k]);
    EXPECT_EQ(value[0].type, 1);
    EXPECT_EQ(value[0].f, values[k]);
    EXPECT_EQ(list.actions[3 * k + 2].op, 0x1D);
  }
  EXPECT_EQ(movie.tags[2].code, kDefineShape2);
}

// A version 5 file is uncompressed, signature FWS, unless enablezlib asks for compression, as the
// second device does. insertstop 0 drops the DoAction tag, so no Stop action holds the movie at
// the frame.
TEST(DevicePage, OptionsThatShapeTheMovie) {
  Device d;
  d->setparameter(d.get(), "flashversion", "5");
  d->setparameter(d.get(), "framerate", "24");
  d->setparameter(d.get(), "insertstop", "0");
  d->startpage(d.get(), 20, 20);
  SwfMovie movie = d.Finish(kFolder, "version5");
  EXPECT_EQ(movie.signature, "FWS");  // below 6 and no enablezlib
  EXPECT_EQ(movie.version, 5);
  EXPECT_EQ(movie.frame_rate, 24 * 256);
  EXPECT_EQ(Codes(movie), (Codes_t{kSetBackgroundColor, kShowFrame, kEnd}));

  Device z;
  z->setparameter(z.get(), "flashversion", "5");
  z->setparameter(z.get(), "enablezlib", "1");
  z->startpage(z.get(), 20, 20);
  EXPECT_EQ(z.Finish(kFolder, "version5_zlib").signature, "CWS");
}

TEST(DevicePage, SimpleViewerButtons) {
  Device d;
  d->setparameter(d.get(), "simpleviewer", "1");
  d->startpage(d.get(), 100, 100);
  SwfMovie movie = d.Finish(kFolder, "simpleviewer");
  ASSERT_EQ(Codes(movie),
            (Codes_t{kSetBackgroundColor, kDefineShape3, kDefineShape3, kDefineShape3,
                     kDefineShape3, kDefineShape3, kDefineShape3, kDoAction, kDefineButton,
                     kDefineButton, kPlaceObject2, kPlaceObject2, kDoAction, kShowFrame, kEnd}));
  // The first shape points right, with its tip at x 400, and the second is turned the other way,
  // with its tip at -400. The line width of 40 twips is 2 pixels.
  lwtest::ShapeTag right = lwtest::DecodeShapeTag(movie.tags[1]);
  ASSERT_TRUE(right.ok) << right.error;
  EXPECT_EQ(right.bounds, (lwtest::Rect{-400, 400, 0, 800}));
  EXPECT_EQ(right.lines[0].width, 40);
  EXPECT_EQ(right.fills[0].color, (lwtest::Rgba{0, 0, 0x80, 0xBF}));
  std::vector<lwtest::PathPoint> path = lwtest::ShapePath(right.shape.records);
  ASSERT_EQ(path.size(), 4u);
  EXPECT_EQ(path[1].x, 400);
  lwtest::ShapeTag left = lwtest::DecodeShapeTag(movie.tags[2]);
  EXPECT_EQ(lwtest::ShapePath(left.shape.records)[1].x, -400);

  lwtest::Button next = lwtest::DecodeButton(movie.tags[8]);
  ASSERT_TRUE(next.ok) << next.error;
  ASSERT_EQ(next.records.size(), 3u);
  // State bits add up: 9 is up (1) plus hit test (8), so the resting look also marks the area that
  // reacts. Over (2) has a shape of its own. The next button uses shapes 1, 3 and 5, as the two
  // directions alternate in the list.
  EXPECT_EQ(next.records[0].states, 9);
  EXPECT_EQ(next.records[0].id, 1);
  EXPECT_EQ(next.records[1].states, 2);
  EXPECT_EQ(next.records[1].id, 3);
  EXPECT_EQ(next.records[2].id, 5);
  // 0x04 goes to the next frame and 0x05, in the other button, to the previous one; 0x07 then
  // stops, so a click moves by a single page.
  EXPECT_EQ(ActionsOf(next.actions), ActionBytes().op(0x04).op(0x07).end().list);
  lwtest::Button previous = lwtest::DecodeButton(movie.tags[9]);
  EXPECT_EQ(ActionsOf(previous.actions), ActionBytes().op(0x05).op(0x07).end().list);

  lwtest::PlaceObject2 p1 = lwtest::DecodePlaceObject2(movie.tags[10].body);
  lwtest::PlaceObject2 p2 = lwtest::DecodePlaceObject2(movie.tags[11].body);
  // Depths 65534 and 65535 lie above 65520, where the device's depth counter stops, so the buttons
  // stay in front of what a page draws. At 600 and 800 twips they are placed 30 and 40 pixels from
  // the left.
  EXPECT_EQ(p1.id, previous.id);
  EXPECT_EQ(p1.depth, 65534);
  EXPECT_EQ(p1.matrix->tx, 600);
  EXPECT_EQ(p2.id, next.id);
  EXPECT_EQ(p2.depth, 65535);
  EXPECT_EQ(p2.matrix->tx, 800);
}

// ---- IDs and depths

TEST(DevicePage, IdsWrapAfter65535AndTheOverflowIsLoggedOnce) {
  // Whether an overflow was logged is remembered for the whole process. The test clears that
  // first, in case an earlier test left it set, and again at the end for those that follow.
  swf_reset_overflow_report();
  Device d;
  // The IDs from 1 to 65535 are handed out without an overflow. The request after them wraps to 0
  // and the next gives 1, an ID already taken; the overflow flag records that for this movie.
  for (int k = 1; k <= 65535; k++) ASSERT_EQ(swf_getnewid(d.get()), k);
  EXPECT_FALSE(swf_state(d.get())->overflow);
  Diagnostics diag;
  EXPECT_EQ(swf_getnewid(d.get()), 0);
  EXPECT_EQ(swf_getnewid(d.get()), 1);
  EXPECT_TRUE(swf_state(d.get())->overflow);
  EXPECT_EQ(diag.count("<error> ID Table overflow"), 1);
  EXPECT_EQ(diag.count("too complex to render"), 1);

  // Once per process: a second movie's overflow is not logged again.
  Device e;
  // Depths do not wrap as IDs do: they stop at 65520, and further requests return that same depth.
  // The flag is set for this device although nothing more is logged.
  swf_state(e.get())->depth_counter = 65519;
  EXPECT_EQ(swf_getnewdepth(e.get()), 65520);
  EXPECT_EQ(swf_getnewdepth(e.get()), 65520);
  EXPECT_EQ(swf_getnewdepth(e.get()), 65520);
  EXPECT_TRUE(swf_state(e.get())->overflow);
  EXPECT_EQ(diag.count("Depth Table overflow"), 0);
  // ID and depth overflows share one report, which is why the count above was 0. After the reset a
  // new device logs its depth message, once.
  swf_reset_overflow_report();
  Device f;
  swf_state(f.get())->depth_counter = 65520;
  EXPECT_EQ(swf_getnewdepth(f.get()), 65520);
  EXPECT_EQ(diag.count("<error> Depth Table overflow"), 1);
  swf_reset_overflow_report();
}

TEST(DevicePage, AnOverflowedMovieKeepsOnlyItsFramesAndActions) {
  swf_reset_overflow_report();
  Device d;
  d.StartPage(100, 100);
  // Leaves one ID, 65535, before the counter wraps; the three fills need more than that.
  swf_state(d.get())->id_counter = 65534;
  float xs[3] = {0, 200, 0}, ys[3] = {0, 0, 200};
  d->fillpolygon(d.get(), xs, ys, 3, 255, 0, 0, 1.0f);
  d->fillpolygon(d.get(), xs, ys, 3, 0, 255, 0, 1.0f);
  d->fillpolygon(d.get(), xs, ys, 3, 0, 0, 255, 1.0f);
  SwfMovie movie = d.Finish(kFolder, "overflow");
  // Even the background, drawn well before the overflow, is gone. Shapes and placements are
  // dropped together, and what remains is the same tag list an empty page gives.
  EXPECT_EQ(Codes(movie), (Codes_t{kSetBackgroundColor, kDoAction, kShowFrame, kEnd}));
  swf_reset_overflow_report();
}

// ---- Save

TEST(DevicePage, SaveCreatesTheFileReadableByAll) {
  std::filesystem::path file = lwtest::TestOutputDir(kFolder) / "mode.swf";
  // Removed first, since the mode passed at creation has no effect on a file that already exists.
  std::filesystem::remove(file);
  Device d;
  d->startpage(d.get(), 10, 10);
  d->endpage(d.get());
  gfxresult *r = d->finish(d.get());
  d.result = r;
  // With the mask at 0 the mode bits arrive unfiltered, so 0666 is what save asked for. The mask
  // belongs to the process and is put back before the checks.
  mode_t old = umask(0);
  int rc = r->save(r, file.c_str());
  umask(old);
  EXPECT_EQ(rc, 0);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST(DevicePage, SaveOnDescriptorZeroSucceeds) {
  std::filesystem::path file = lwtest::TestOutputDir(kFolder) / "fd0.swf";
  Device d;
  d->startpage(d.get(), 10, 10);
  d->endpage(d.get());
  gfxresult *r = d->finish(d.get());
  d.result = r;
  // Descriptors are handed out lowest first. With 0 closed, the next file opened gets 0, which is
  // a valid descriptor and must not be taken for an error.
  int saved_stdin = dup(0);
  // Checked before 0 is closed, so that a failed dup does not cost the process its stdin.
  ASSERT_GE(saved_stdin, 0);
  close(0);
  int rc = r->save(r, file.c_str());
  // Comes ahead of the checks, so stdin is back whether or not the save worked.
  dup2(saved_stdin, 0);
  close(saved_stdin);
  EXPECT_EQ(rc, 0);
  SwfMovie movie;
  std::string error;
  EXPECT_TRUE(lwtest::ReadSwfFile(file, &movie, &error)) << error;
}

TEST(DevicePage, SaveFailuresReturnMinusOne) {
  Device d;
  d->startpage(d.get(), 10, 10);
  d->endpage(d.get());
  gfxresult *r = d->finish(d.get());
  d.result = r;
  Diagnostics diag;
  EXPECT_EQ(r->save(r, "/nonexistent-folder/x.swf"), -1);
  EXPECT_TRUE(diag.contains("<fatal> Could not create \"/nonexistent-folder/x.swf\". "));
  // /dev/full can be opened, but writes to it fail for lack of space, so this reaches the failure
  // while writing instead of the one at creation. The access test is there because some systems
  // lack the device. It also shows that a result can be saved again after a failed attempt.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(r->save(r, "/dev/full"), -1);
    EXPECT_TRUE(diag.contains("<error> WriteSWF() failed.\n"));
  }
}

TEST(DevicePage, FrameResetsFreeThePageCharacters) {
  Device d;
  d->setparameter(d.get(), "frameresets", "1");
  d.StartPage(40, 40);
  d->endclip(d.get());
  d->endpage(d.get());
  // The counter is back at 0 when the page ends, so the next page would count from 1 again. The
  // old characters have to be freed for that, which is the tag with code 3 after the removals.
  EXPECT_EQ(swf_state(d.get())->id_counter, 0);
  gfxresult *r = d->finish(d.get());
  d.result = r;
  // FreeCharacter is not written to a file here: the movie is read in memory.
  std::vector<uint16_t> codes;
  std::vector<TAG *> tags;
  for (TAG *t = ((SWF *)r->internal)->firstTag; t; t = t->next) codes.push_back(t->id), tags.push_back(t);
  ASSERT_EQ(codes, (Codes_t{kSetBackgroundColor, kDefineShape2, kPlaceObject2, kPlaceObject2,
                            kDoAction, kShowFrame, kRemoveObject2, kRemoveObject2, 3, kEnd}));
  // The body is a 16-bit ID, here 1, the page's background shape.
  EXPECT_EQ(tags[8]->len, 2u);
  EXPECT_EQ(tags[8]->data[0], 1);
}

}  // namespace

namespace {

// Drawing without a page, or finishing with a shape, a text run and clips
// still open, still gives a complete movie.
TEST(DevicePage, WhateverIsOpenAtFinishIsEnded) {
  // No page is begun, and neither the clip nor the filled shape is ended by hand. The movie still
  // gets both shapes with their placements and the End tag, but no DoAction or ShowFrame, as these
  // belong to a page.
  Device d;
  gfxcolor c = {255, 1, 2, 3};
  gfxline *area = gfxline_makerectangle(0, 0, 10, 10);
  d->startclip(d.get(), area);
  d->fill(d.get(), area, &c);
  // The outline is freed ahead of Finish, so what is written at the end must not depend on the
  // caller's path.
  gfxline_free(area);
  SwfMovie movie = d.Finish(kFolder, "no_page", false);
  EXPECT_EQ(Codes(movie), (Codes_t{kSetBackgroundColor, kDefineShape3, kPlaceObject2, kDefineShape3,
                                   kPlaceObject2, kEnd}));
}

}  // namespace
