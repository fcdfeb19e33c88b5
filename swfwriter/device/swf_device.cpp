// The swf device's state, options, character IDs and depths, pages, finish
// and the result record that saves the movie.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "swfwriter/device/swf_internal.h"
#include "swfwriter/tags/bitmap.h"
#include "swfwriter/tags/action.h"
#include "swfwriter/tags/place.h"

namespace {

// ID and depth overflows are reported once per process.
int g_overflow_reported = 0;

// Tests the six ASCII blanks directly, because the answer of isspace can depend on the locale.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A leading decimal integer, 0 when there is none; independent of the locale.
int parse_int(const char *s) {
  if (!s) return 0;
  while (is_blank(*s)) s++;
  bool negative = false;
  // One sign at most is taken; after a second one no digit follows and the result is 0.
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    v = v * 10 + (*s - '0');
    // Capping at every digit keeps a long run of digits from overflowing v. The cap is one above
    // the largest int so that a negative number can still reach -2147483648; a positive one is
    // lowered below. "99999999999" gives 2147483647.
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) v = 2147483647LL;
  return (int)v;
}

// A leading decimal number, 0 when there is none; independent of the locale.
double parse_double(const char *s) {
  if (!s) return 0;
  while (is_blank(*s)) s++;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  // Only a plain decimal number counts (no "inf", "nan" or hexadecimal).
  if (!((*s >= '0' && *s <= '9') || (*s == '.' && s[1] >= '0' && s[1] <= '9'))) return 0;
  double v = 0;
  // from_chars does not accept a leading plus, which is why the sign was taken off before. It
  // stops at the first character that does not fit, so "12px" gives 12, and it leaves v at 0 when
  // the number is out of range.
  std::from_chars(s, s + strlen(s), v, std::chars_format::general);
  if (!std::isfinite(v)) v = 0;
  return negative ? -v : v;
}

// "glyphmatrix": four numbers, m00 m01 m10 m11, that turn and stretch the
// glyphs drawglyph draws about their origins. Anything else (too few, not
// finite, a flat or huge matrix) or the identity draws glyphs upright.
void set_glyph_turn(swf_internal *i, const char *v) {
  double m[4] = {1, 0, 0, 1};
  const char *s = v;
  int n = 0;
  for (; n < 4; n++) {
    while (is_blank(*s)) s++;
    if (!*s) break;
    // A word that is no number counts as 0 and still fills its place: "1 0 x 1" becomes the
    // identity.
    m[n] = parse_double(s);
    while (*s && !is_blank(*s)) s++;
  }
  // Words after the fourth are not looked at.
  bool usable = n == 4;
  for (double x : m) usable = usable && std::isfinite(x) && std::fabs(x) <= 64;
  // The determinant tells whether the matrix flattens the glyph. "0 -1 1 0" gives 1 and is
  // accepted; "2 0 0 0.0001" gives 0.0002 and is refused.
  usable = usable && std::fabs(m[0] * m[3] - m[1] * m[2]) > 1e-3;
  const bool identity = m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1;
  i->glyph_turned = usable && !identity;
  // The stored matrix is reset to the identity when it is not used, so no values of an earlier
  // setting stay behind.
  for (int k = 0; k < 4; k++) i->glyph_turn[k] = i->glyph_turned ? m[k] : (k == 0 || k == 3 ? 1 : 0);
}

// A null string is copied as an empty one, so the result can be read as a string. The caller owns
// it and releases it with mem_free.
char *copy_string(const char *s) {
  if (!s) s = "";
  size_t n = strlen(s) + 1;
  char *copy = (char *)mem_alloc(n);
  memcpy(copy, s, n);
  return copy;
}

// The old string is freed before the new one is copied, so value must not point into the old
// string.
void replace_string(char **field, const char *value) {
  mem_free(*field);
  *field = copy_string(value);
}

// The low four bits of a letter count from 1 in both cases: 'A' is 0x41, giving 1 + 9 = 10, and
// 'f' is 0x66, giving 6 + 9 = 15.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c & 15) + 9;
}

// The table is separate from the key tests in swf_setparameter, so a new option has to be added in
// both places. Some accepted keys, such as "mark" and "fontquality", are not listed.
void print_help() {
  static const char *const lines[][2] = {
      {"jpegsubpixels=<factor>", "pixels of a JPEG-marked image per page pixel"},
      {"ppmsubpixels=<factor>", "pixels of a lossless image per page pixel"},
      {"subpixels=<factor>", "sets jpegsubpixels and ppmsubpixels together"},
      {"drawonlyshapes", "draw characters as filled outlines, not as text"},
      {"ignoredraworder", "let consecutive fills share one shape"},
      {"linksopennewwindow=0/1", "URL links open a new window (1) or the parent (0)"},
      {"linktarget=<window>", "window name for URL links"},
      {"linkcolor=<RRGGBBAA>", "colour of a link area under the pointer"},
      {"linknameurl", "name link buttons after their target"},
      {"storeallcharacters", "keep the unused glyphs of every font"},
      {"faceindex=<n>", "the face of a font collection that the next loadfont takes (0 the first)"},
      {"glyphindex=<n>", "the next drawglyph draws this glyph of the font's face; its code is the character"},
      {"enablezlib", "compress the movie whatever its version"},
      {"bboxvars", "store the movie's bounds in script variables"},
      {"dots", "(no effect)"},
      {"reordertags=0/1", "(no effect)"},
      {"internallinkfunction=<name>", "script function called by page links"},
      {"externallinkfunction=<name>", "script function called by URL links"},
      {"disable_polygon_conversion", "never turn strokes into filled outlines"},
      {"caplinewidth=<width>", "strokes at most this wide stay SWF lines"},
      {"insertstop=0/1", "a stop action in every frame"},
      {"protect", "mark the movie as protected from import"},
      {"flashversion=<version>", "SWF version of the movie (6)"},
      {"framerate=<fps>", "frames per second"},
      {"minlinewidth=<width>", "width of the lines that replace fills thinner than a twip"},
      {"simpleviewer", "previous and next buttons on the first page"},
      {"animate", "a frame after every placed shape"},
      {"jpegquality=<0-101>", "JPEG quality of bitmaps (above 100: lossless only)"},
      {"splinequality=<0-100>", "(no effect)"},
      {"disablelinks", "draw no links"},
  };
  printf("\nSWF layer options:\n");
  for (const auto &line : lines) printf("%-28s %s\n", line[0], line[1]);
}

// Can be reached both when the option is set and when the first page starts; protect_written keeps
// the movie to one such tag.
void insert_protect(swf_internal *i) {
  if (i->protect_written) return;
  swf_inserttag_afterfirst(i, SWF_TAG_PROTECT);
  i->protect_written = 1;
}

// A triangle of the viewer buttons: pointing right (dir 1) or left (dir -1).
int viewer_triangle(gfxdevice *dev, int dir, RGBA fill) {
  swf_internal *i = swf_state(dev);
  TAG *tag = swf_inserttag(i, ST_DEFINESHAPE3);
  SHAPE *shape = nullptr;
  swf_ShapeCreate(&shape);
  RGBA black = {0xFF, 0, 0, 0};
  int line = swf_ShapeAddLineStyle(shape, 40, &black);
  int fillstyle = swf_ShapeAddSolidFill(shape, &fill);
  int id = swf_getnewid(dev);
  SetU16(tag, (U16)id);
  // The bounds reach 400 twips to both sides, so the same rectangle fits either direction.
  SRECT bounds = {-400, 0, 400, 800};
  swf_SetRect(tag, &bounds);
  swf_WriteShapeHeader(tag, shape);
  swf_ShapeSetMoveAndStyle(tag, shape, 0, 0, line, fillstyle, 0);
  // The lines are relative steps. For dir 1 they run from (0,0) to (400,400), to (0,800) and back
  // to the start, which closes the outline.
  swf_ShapeSetLine(tag, shape, 400 * dir, 400);
  swf_ShapeSetLine(tag, shape, -400 * dir, 400);
  swf_ShapeSetLine(tag, shape, 0, -800);
  swf_ShapeSetEnd(tag);
  swf_ShapeDestroy(shape);
  return id;
}

int viewer_button(gfxdevice *dev, int up, int over, int down, bool next) {
  swf_internal *i = swf_state(dev);
  TAG *tag = swf_inserttag(i, ST_DEFINEBUTTON);
  int id = swf_getnewid(dev);
  SetU16(tag, (U16)id);
  // The second argument holds the button's state bits as SWF defines them: 9 is up (1) with hit
  // area (8), so the up shape also marks where the pointer counts; 2 is over and 4 is down.
  swf_ButtonSetRecord(tag, 9, (U16)up, 1, nullptr, nullptr);
  swf_ButtonSetRecord(tag, 2, (U16)over, 1, nullptr, nullptr);
  swf_ButtonSetRecord(tag, 4, (U16)down, 1, nullptr, nullptr);
  // A zero byte ends the list of state records; the actions come after it.
  SetU8(tag, 0);
  // The button moves one frame and then stops, so playback rests on the page it reached.
  ACTION *a = next ? action_NextFrame(nullptr) : action_PreviousFrame(nullptr);
  a = action_Stop(a);
  a = action_End(a);
  swf_ActionWrite(tag, a);
  swf_ActionFree(a);
  SetU8(tag, 0);
  return id;
}

// Previous and next buttons, written once before the first page.
void write_viewer_buttons(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  const RGBA colors[3] = {{0xBF, 0, 0, 0x80}, {0xBF, 0x20, 0x20, 0xC0}, {0xBF, 0xC0, 0xC0, 0xFF}};
  int ids[6];
  // Even indices point right and odd ones left, with a new colour for each pair. The next button
  // therefore takes 0, 2 and 4, and the previous button 1, 3 and 5.
  for (int k = 0; k < 6; k++) ids[k] = viewer_triangle(dev, k % 2 ? -1 : 1, colors[k / 2]);
  TAG *tag = swf_inserttag(i, ST_DOACTION);
  ACTION *a = action_End(action_Stop(nullptr));
  swf_ActionWrite(tag, a);
  swf_ActionFree(a);
  int next = viewer_button(dev, ids[0], ids[2], ids[4], true);
  int previous = viewer_button(dev, ids[1], ids[3], ids[5], false);
  // The two depths lie above 65520, the highest that swf_getnewdepth gives out, so no page object
  // can take them. They are not counted in depth_counter either, so swf_endpage leaves the buttons
  // in place from page to page.
  MATRIX m = {65536, 0, 600, 0, 65536, 0};
  tag = swf_inserttag(i, ST_PLACEOBJECT2);
  swf_PlaceObject(tag, (U16)previous, 65534, &m, nullptr, nullptr);
  // The left triangle covers 200 to 600 twips and the right one 800 to 1200, leaving 10 pixels
  // between them.
  m.tx = 800;
  tag = swf_inserttag(i, ST_PLACEOBJECT2);
  swf_PlaceObject(tag, (U16)next, 65535, &m, nullptr, nullptr);
}

// Script variables with the movie's bounds, in pixels.
void write_bbox_vars(swf_internal *i) {
  // Called from swf_finish, when the pages have already widened movieSize. Bounds are in twips, 20
  // to a pixel: an xmax of 12240 is stored as 612.
  const SRECT &r = i->swf->movieSize;
  const char *names[6] = {"xmin", "ymin", "xmax", "ymax", "width", "height"};
  const double values[6] = {r.xmin / 20.0, r.ymin / 20.0, r.xmax / 20.0, r.ymax / 20.0,
                            (r.xmax - r.xmin) / 20.0, (r.ymax - r.ymin) / 20.0};
  ACTION *a = nullptr;
  for (int k = 0; k < 6; k++) {
    // SetVariable takes the value and then the name from the stack, so the name is pushed first.
    a = action_PushString(a, names[k]);
    a = action_PushFloat(a, (float)values[k]);
    a = action_SetVariable(a);
  }
  a = action_End(a);
  TAG *tag = swf_inserttag_afterfirst(i, ST_DOACTION);
  swf_ActionWrite(tag, a);
  swf_ActionFree(a);
}

}  // namespace

// Lets the next overflow be logged again. The overflow mark of a device is separate and is not
// cleared.
void swf_reset_overflow_report(void) { g_overflow_reported = 0; }

// Converting a double outside the range of int is undefined in C++, so such values are clamped
// first. NaN, the one value unequal to itself, gives 0.
int swf_trunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return (-2147483647 - 1);
  return (int)v;
}

// Sets the defaults that differ from zero; options named in swf_setparameter can change many of
// them later.
swf_internal *swf_new_internal(gfxdevice *dev) {
  swf_internal *i = (swf_internal *)mem_calloc(sizeof(swf_internal));
  i->device = dev;
  i->dots = 1;
  i->linksopennewwindow = 1;
  i->jpegquality = 85;
  i->insertstop = 1;
  i->flashversion = 6;
  i->reordertags = 1;
  i->splinequality = 1;
  i->fontquality = 1;
  i->linkcolor = RGBA{0x40, 0xFF, 0xFF, 0xFF};
  i->minlinewidth = 0.05f;
  i->caplinewidth = 1.0;
  i->framerate = 0.25;
  i->page_matrix = MATRIX{65536, 0, 0, 0, 65536, 0};
  i->shape_id = -1;
  i->text_id = -1;
  i->style_mode = 0;
  i->shape_empty = 1;
  i->bounds_pos = -1;
  // Both marks are set so that the first swf_startpage finds no earlier page to close and still
  // does the work due before the first page.
  i->first_page = 1;
  i->page_closed = 1;
  return i;
}

void gfxdevice_swf_init(gfxdevice *dev) {
  // The record is cleared without releasing anything, so a device already in use must go through
  // swf_finish before it is set up again.
  memset(dev, 0, sizeof(*dev));
  dev->name = "swf";
  swf_internal *i = swf_new_internal(dev);
  dev->internal = i;
  dev->setparameter = swf_setparameter;
  dev->startpage = swf_startpage;
  dev->startclip = swf_startclip;
  dev->endclip = swf_endclip;
  dev->stroke = swf_stroke;
  dev->fill = swf_fill;
  dev->fillbitmap = swf_fillbitmap;
  dev->fillgradient = swf_fillgradient;
  dev->addfont = swf_addfont;
  dev->drawchar = swf_drawchar;
  dev->drawlink = swf_drawlink;
  dev->endpage = swf_endpage;
  dev->finish = swf_finish;
  dev->loadfont = swf_loadfont;
  dev->drawtext = swf_drawtext;
  dev->drawglyph = swf_drawglyph;
  dev->drawline = swf_drawline;
  dev->drawpolyline = swf_drawpolyline;
  dev->drawimage = swf_drawimage;
  dev->fillpolygon = swf_fillpolygon;
  dev->drawbackground = swf_drawbackground;
  dev->linkrect = swf_linkrect;

  LogMessage("<verbose> initializing swf output\n");

  SWF *swf = (SWF *)mem_calloc(sizeof(SWF));
  // Version and frame rate are provisional: swf_finish sets both from the options. Until
  // "flashversion" is given the version stays 0, which swf_endpage treats as below 9.
  swf->version = 0;
  swf->frameRate = 0x80;
  swf->fileAttributes = 9;
  // The background tag stays first in the list: swf_inserttag_afterfirst uses it as its anchor,
  // and i->tag starts here as the end of the list.
  swf->firstTag = InsertTag(nullptr, ST_SETBACKGROUNDCOLOR);
  RGBA white = {0xFF, 0xFF, 0xFF, 0xFF};
  SetRGB(swf->firstTag, &white);
  i->swf = swf;
  i->tag = swf->firstTag;
}

// Adds the tag behind the current one and makes it the current one, so tags come out in the order
// of the calls.
TAG *swf_inserttag(swf_internal *i, U16 id) {
  i->tag = InsertTag(i->tag, id);
  return i->tag;
}

// Puts a tag near the start of the movie even after pages were drawn, without moving the place
// where drawing goes on.
TAG *swf_inserttag_afterfirst(swf_internal *i, U16 id) {
  TAG *tag = InsertTag(i->swf->firstTag, id);
  // When nothing was drawn yet the new tag is also the last one: later tags
  // must follow it, not come between it and the first tag.
  if (i->tag == i->swf->firstTag) i->tag = tag;
  return tag;
}

// Returns 1 for a known key and 0 for a null or unknown one. A null value is read as an empty
// string, which the numeric options take as 0.
int swf_setparameter(gfxdevice *dev, const char *key, const char *value) {
  swf_internal *i = swf_state(dev);
  if (!key) return 0;
  LogMessage("<trace> swfdevice: %s=%s", key, value ? value : "(null)");
  const char *v = value ? value : "";
  auto is = [key](const char *name) { return strcmp(key, name) == 0; };

  if (is("jpegsubpixels")) {
    i->jpegsubpixels = parse_double(v);
  } else if (is("ppmsubpixels")) {
    i->ppmsubpixels = parse_double(v);
  } else if (is("subpixels")) {
    i->jpegsubpixels = i->ppmsubpixels = parse_double(v);
  } else if (is("drawonlyshapes")) {
    i->drawonlyshapes = parse_int(v);
  } else if (is("ignoredraworder")) {
    i->ignoredraworder = parse_int(v);
  } else if (is("mark")) {
    if (!*v) {
      mem_free(i->mark);
      i->mark = nullptr;
    } else {
      // The mark is three characters long; a shorter value keeps dots at the end, so "ab" becomes
      // "ab.".
      replace_string(&i->mark, "...");
      for (int k = 0; k < 3 && v[k]; k++) i->mark[k] = v[k];
    }
  } else if (is("filloverlap")) {
    i->filloverlap = parse_int(v);
  } else if (is("linksopennewwindow") || is("opennewwindow")) {
    i->linksopennewwindow = parse_int(v);
  } else if (is("storeallcharacters")) {
    i->storeallcharacters = parse_int(v);
  } else if (is("faceindex")) {
    i->next_face_index = parse_int(v);
  } else if (is("glyphindex")) {
    i->next_glyph_index = parse_int(v);
    // Glyph 0 is a possible index, so a separate flag tells whether one was set.
    i->next_glyph_set = true;
  } else if (is("glyphmatrix")) {
    set_glyph_turn(i, v);
  } else if (is("enablezlib")) {
    i->enablezlib = parse_int(v);
  } else if (is("bboxvars")) {
    i->bboxvars = parse_int(v);
  } else if (is("dots")) {
    i->dots = parse_int(v);
  } else if (is("frameresets")) {
    i->frameresets = parse_int(v);
  } else if (is("showclipshapes")) {
    i->showclipshapes = parse_int(v);
  } else if (is("reordertags")) {
    i->reordertags = parse_int(v);
  } else if (is("internallinkfunction")) {
    replace_string(&i->internallinkfunction, v);
  } else if (is("externallinkfunction")) {
    replace_string(&i->externallinkfunction, v);
  } else if (is("linkfunction")) {
    replace_string(&i->internallinkfunction, v);
    replace_string(&i->externallinkfunction, v);
  } else if (is("disable_polygon_conversion")) {
    i->disable_polygon_conversion = parse_int(v);
  } else if (is("normalize_polygon_positions")) {
    i->normalize_polygon_positions = parse_int(v);
  } else if (is("wxwindowparams")) {
    i->wxwindowparams = parse_int(v);
  } else if (is("insertstop")) {
    i->insertstop = parse_int(v);
  } else if (is("protect")) {
    i->protect = parse_int(v);
    // The tag is written at once. Setting the option back to 0 later does not take it out again.
    if (i->protect && i->tag) insert_protect(i);
  } else if (is("flashversion")) {
    i->flashversion = parse_int(v);
    // The movie's version is set right away because swf_endpage reads it to decide on the stop
    // action; set the option before the pages it should affect.
    i->swf->version = (U8)i->flashversion;
  } else if (is("framerate")) {
    i->framerate = parse_double(v);
    // The frame rate is stored in 8.8 fixed point: 12.5 frames per second become 3200.
    i->swf->frameRate = (U16)swf_trunc(i->framerate * 256);
  } else if (is("minlinewidth")) {
    i->minlinewidth = (float)parse_double(v);
  } else if (is("caplinewidth")) {
    i->caplinewidth = parse_double(v);
  } else if (is("linktarget")) {
    replace_string(&i->linktarget, v);
  } else if (is("dumpfonts")) {
    i->dumpfonts = parse_int(v);
  } else if (is("animate")) {
    i->animate = (U8)parse_int(v);
  } else if (is("disablelinks")) {
    i->disablelinks = (U8)parse_int(v);
  } else if (is("simpleviewer")) {
    i->simpleviewer = parse_int(v);
  } else if (is("next_bitmap_is_jpeg")) {
    // The value is not read, so "0" sets the mark as well.
    i->next_bitmap_is_jpeg = 1;
  } else if (is("jpegquality")) {
    int q = parse_int(v);
    i->jpegquality = q < 0 ? 0 : q > 101 ? 101 : q;
  } else if (is("splinequality")) {
    // A higher percentage gives a smaller number: 0 gives 500, 85 gives 75, and 100 gives 0, which
    // is raised to 1. The product is made in long long because five times a large int does not fit
    // in an int.
    long long q = 500 - 5 * (long long)parse_int(v);
    i->splinequality = q < 1 ? 1 : q > 2147483647 ? 2147483647 : (int)q;
  } else if (is("fontquality")) {
    long long q = 500 - 5 * (long long)parse_int(v);
    i->fontquality = q < 1 ? 1 : q > 2147483647 ? 2147483647 : (int)q;
  } else if (is("linkcolor")) {
    // A value of the wrong length leaves the colour as it was. The result is still 1, since the
    // key itself is known.
    if (strlen(v) != 8) {
      swf_Print("Unknown format for option 'linkcolor'. (%s <-> RRGGBBAA)\n", v);
      return 1;
    }
    // Each pair of digits makes one byte: "FF8000C0" gives red 255, green 128, blue 0 and alpha
    // 192.
    i->linkcolor.r = (U8)(hex_digit(v[0]) << 4 | hex_digit(v[1]));
    i->linkcolor.g = (U8)(hex_digit(v[2]) << 4 | hex_digit(v[3]));
    i->linkcolor.b = (U8)(hex_digit(v[4]) << 4 | hex_digit(v[5]));
    i->linkcolor.a = (U8)(hex_digit(v[6]) << 4 | hex_digit(v[7]));
  } else if (is("help")) {
    print_help();
  } else {
    return 0;
  }
  return 1;
}

// IDs count up from 1. Past 65535 the counter goes on and the returned value wraps to 0, but
// drawing is not interrupted: the overflow mark makes swf_finish strip the movie down to its
// frames and actions.
U16 swf_getnewid(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  if (i->id_counter == 65535) {
    if (!g_overflow_reported) {
      LogMessage("<error> ID Table overflow");
      LogMessage("<error> This file is too complex to render- SWF only supports 65536 shapes at once");
    }
    g_overflow_reported = 1;
    i->overflow = 1;
  }
  i->id_counter++;
  return (U16)(i->id_counter & 0xFFFF);
}

// Once 65520 is reached the counter stands still and that depth is returned again and again, with
// the movie marked as overflowed.
U16 swf_getnewdepth(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  if (i->depth_counter >= 65520) {
    if (!g_overflow_reported) {
      LogMessage("<error> Depth Table overflow");
      LogMessage("<error> This file is too complex to render- SWF only supports 65536 shapes at once");
    }
    g_overflow_reported = 1;
    i->overflow = 1;
    return 65520;
  }
  return (U16)++i->depth_counter;
}

void swf_startpage(gfxdevice *dev, int width, int height) {
  swf_internal *i = swf_state(dev);
  // Protection and viewer buttons belong ahead of all page content, so they are written here and
  // not on later pages.
  if (i->first_page) {
    if (i->protect) {
      insert_protect(i);
      i->protect = 0;
    }
    if (i->simpleviewer) write_viewer_buttons(dev);
  }
  // A page left open is closed but gets no frame of its own, because ShowFrame is written in
  // swf_endpage. Its drawing then shares a frame with the new page.
  if (!i->first_page && !i->page_closed) swf_closepage(dev);
  LogMessage("<verbose> Starting new SWF page of size %dx%d", width, height);
  i->page_matrix = MATRIX{65536, 0, 0, 0, 65536, 0};
  // Points become twips in long long and are then clamped: 612 x 792 gives 12240 x 15840.
  long long w = (long long)width * 20, h = (long long)height * 20;
  i->page_clip = SRECT{0, 0, (S32)(w > 2147483647 ? 2147483647 : w < -2147483647 ? -2147483647 : w),
                       (S32)(h > 2147483647 ? 2147483647 : h < -2147483647 ? -2147483647 : h)};
  // The movie's bounds grow to take in each page, so pages of different sizes end up in one common
  // rectangle.
  ExpandRectByRect(&i->swf->movieSize, i->page_clip);
  i->first_page = 0;
  i->page_closed = 0;
}

void swf_closepage(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  // Makes a second call harmless, as when swf_finish follows swf_endpage.
  if (i->page_closed) return;
  swf_endshape(dev);
  swf_endtext(dev);
  while (i->clip_count) dev->endclip(dev);
  i->page_closed = 1;
}

void swf_endpage(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  if (!i->page_closed) swf_closepage(dev);
  // The stop action must come before ShowFrame to belong to this page's frame.
  if (i->swf->version < 9 && i->insertstop) {
    TAG *tag = swf_inserttag(i, ST_DOACTION);
    ACTION *a = action_End(action_Stop(nullptr));
    swf_ActionWrite(tag, a);
    swf_ActionFree(a);
  }
  // The removals below come after ShowFrame and so take effect with the next frame; placed
  // earlier, they would empty this page before it is shown.
  swf_inserttag(i, ST_SHOWFRAME);
  i->frame_count++;
  // Objects of this page leave the display list, the highest depth first.
  while (i->depth_counter > i->depth_base) {
    TAG *tag = swf_inserttag(i, ST_REMOVEOBJECT2);
    SetU16(tag, (U16)i->depth_counter);
    i->depth_counter--;
  }
  i->depth_counter = i->depth_base;
  // With "frameresets" the characters of the page are released too, and the next page uses the
  // same IDs again.
  if (i->frameresets) {
    while (i->id_counter > i->id_base) {
      TAG *tag = swf_inserttag(i, SWF_TAG_FREECHARACTER);
      SetU16(tag, (U16)i->id_counter);
      i->id_counter--;
    }
    i->id_counter = i->id_base;
  }
}

gfxresult *swf_finish(gfxdevice *dev) {
  swf_internal *i = swf_state(dev);
  mem_free(i->linktarget);
  i->linktarget = nullptr;

  SWF *swf = i->swf;
  // A list that already ends with the end tag is left alone and goes into the result as it is.
  if (!i->tag || i->tag->id != ST_END) {
    swf->version = (U8)i->flashversion;
    swf->frameRate = (U16)swf_trunc(i->framerate * 256);
    if (i->bboxvars) write_bbox_vars(i);
    mem_free(i->mark);
    i->mark = nullptr;
    // Returns at once when the page was already closed, which is why the open shape, text and
    // clips are ended separately below.
    swf_closepage(dev);
    // Drawing outside a page leaves its shape, text and clips open as well.
    swf_endshape(dev);
    swf_endtext(dev);
    while (i->clip_count) swf_endclip(dev);

    // Fonts are written after the last text is ended, so no open text can still ask for a glyph.
    swf_writefonts(i);

    TAG *end = swf_inserttag(i, ST_END);
    // The objects of the last frame need not be removed.
    while (end->prev && end->prev->id == ST_REMOVEOBJECT2) DeleteTag(swf, end->prev);

    if (i->overflow) {
      // A movie too complex for SWF keeps only its frames and actions.
      for (TAG *t = swf->firstTag; t;) {
        if (t->id == ST_SETBACKGROUNDCOLOR || t->id == ST_END || t->id == ST_DOACTION ||
            t->id == ST_SHOWFRAME)
          t = t->next;
        else
          t = DeleteTag(swf, t);
      }
    }
    // Compressed movies are part of SWF from version 6 on; "enablezlib" asks for compression below
    // that as well.
    if (i->enablezlib || i->flashversion >= 6) swf->compressed = 1;
  }

  // Ownership of the movie passes to the result here; the rest of the device's state is released.
  i->swf = nullptr;
  swf_ShapeDestroy(i->shape);
  swf_BitmapMemoFree(i->bitmaps);
  swf_freefonts(i);
  mem_free(i->internallinkfunction);
  mem_free(i->externallinkfunction);
  mem_free(i->mark);
  mem_free(i);
  // Clears the function pointers too, so the device needs gfxdevice_swf_init before it is used
  // again.
  memset(dev, 0, sizeof(*dev));

  gfxresult *result = (gfxresult *)mem_calloc(sizeof(gfxresult));
  result->save = swf_result_save;
  result->get = swf_result_get;
  result->destroy = swf_result_destroy;
  result->internal = swf;
  return result;
}

// Returns 0 on success and -1 on failure. A null filename writes to standard output, which stays
// open afterwards. The movie is not released, so it can be saved more than once.
int swf_result_save(gfxresult *result, const char *filename) {
  SWF *swf = (SWF *)result->internal;
  int fd = 1;
  if (filename) fd = open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    LogMessage("<fatal> Could not create \"%s\". ", filename);
    return -1;
  }
  int ok = SaveSWF(fd, swf) >= 0;
  // The cause of a failed write (a full disk) stays in errno for the caller.
  int error = ok ? 0 : errno;
  if (!ok) LogMessage("<error> WriteSWF() failed.\n");
  // Some write errors show up only on closing, so a failed close counts as a failed save, unless
  // writing had already failed with its own cause.
  if (filename && close(fd) != 0 && ok) {
    ok = 0;
    error = errno;
  }
  // Logging and closing may have changed errno, so the first cause is put back last.
  if (!ok) errno = error;
  return ok ? 0 : -1;
}

// For "swf" the result is a copy of the movie. The other keys return a whole number of pixels
// inside the pointer itself, which must not be dereferenced: a width of 12250 twips gives 612.
// Null can mean an unknown key or a value of 0.
void *swf_result_get(gfxresult *result, const char *key) {
  SWF *swf = (SWF *)result->internal;
  if (!key) return nullptr;
  const SRECT &r = swf->movieSize;
  long v;
  if (!strcmp(key, "swf")) return CopySWF(swf);
  if (!strcmp(key, "xmin"))
    v = r.xmin / 20;
  else if (!strcmp(key, "ymin"))
    v = r.ymin / 20;
  else if (!strcmp(key, "xmax"))
    v = r.xmax / 20;
  else if (!strcmp(key, "ymax"))
    v = r.ymax / 20;
  else if (!strcmp(key, "width"))
    v = (r.xmax - r.xmin) / 20;
  else if (!strcmp(key, "height"))
    v = (r.ymax - r.ymin) / 20;
  else
    return nullptr;
  return (void *)(intptr_t)v;
}

// Frees the movie and the result record itself, so the pointer must not be used afterwards.
void swf_result_destroy(gfxresult *result) {
  SWF *swf = (SWF *)result->internal;
  if (swf) {
    FreeTags(swf);
    mem_free(swf);
  }
  memset(result, 0, sizeof(*result));
  mem_free(result);
}
