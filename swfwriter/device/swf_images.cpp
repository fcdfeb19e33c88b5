// The swf device's pictures (bitmap fills and PNG files drawn into a
// rectangle) and links (invisible buttons over an area whose actions open a
// URL, turn to a page of the publication or call a script).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "swfwriter/device/swf_internal.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/action.h"
#include "swfwriter/tags/place.h"
#include "swfwriter/tags/bitmap.h"

namespace {

constexpr int MAX_URL = 1023;  // URLs this long or longer get no button

bool starts_with(const char *s, const char *prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

// Only `s` is folded to lower case, and only for ASCII letters, so `prefix` must be given in lower
// case. If `s` is shorter, its terminating zero differs from the prefix and ends the loop.
bool starts_with_nocase(const char *s, const char *prefix) {
  for (; *prefix; s++, prefix++) {
    char a = *s, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The shape of a link state: one solid fill over the area.
int link_shape(gfxdevice *dev, gfxline *area, RGBA color) {
  swf_internal *i = swf_state(dev);
  int id = swf_getnewid(dev);
  TAG *tag = swf_inserttag(i, ST_DEFINESHAPE3);
  SHAPE *shape = nullptr;
  swf_ShapeCreate(&shape);
  int fs = swf_ShapeAddSolidFill(shape, &color);
  swf_beginshapetag(dev, tag, shape, id, swf_linebbox(area), 0, fs, 0, 0);
  swf_drawintoshape(dev, shape, area, 1);
  swf_ShapeSetEnd(tag);
  swf_ShapeDestroy(shape);
  return id;
}

// An invisible button over `area` that shows it in the link colour while the
// pointer is over it. Mode 0: a DefineButton whose press runs `actions`;
// mode 1: a DefineButton2 that runs `actions` when the pointer enters and
// `actions2` (if any) when it leaves.
void link_button(gfxdevice *dev, ACTION *actions, ACTION *actions2, gfxline *area, int mode,
                 const char *name) {
  swf_internal *i = swf_state(dev);
  int button_id = swf_getnewid(dev);
  i->has_links = 1;
  // Both state shapes are inserted before the button's own tag, because SWF needs a character
  // defined before another tag refers to it. The order of these calls therefore matters, while the
  // order of the IDs does not.
  int hidden = link_shape(dev, area, RGBA{0, 0, 0, 0});
  int shown = link_shape(dev, area, i->linkcolor);
  U16 depth = (U16)i->depth_counter;
  TAG *tag;
  if (mode == 0) {
    tag = swf_inserttag(i, ST_DEFINEBUTTON);
    SetU16(tag, (U16)button_id);
  } else {
    tag = swf_inserttag(i, ST_DEFINEBUTTON2);
    SetU16(tag, (U16)button_id);
    swf_ButtonSetFlags(tag, 0);
  }
  // The second argument is the state bit: 1 up, 2 over, 4 down, 8 hit area. The hit state is never
  // displayed, so the fully transparent shape still defines where the pointer counts as being on
  // the link.
  swf_ButtonSetRecord(tag, 1, (U16)hidden, depth, nullptr, nullptr);
  swf_ButtonSetRecord(tag, 2, (U16)shown, depth, nullptr, nullptr);
  swf_ButtonSetRecord(tag, 4, (U16)shown, depth, nullptr, nullptr);
  swf_ButtonSetRecord(tag, 8, (U16)hidden, depth, nullptr, nullptr);
  SetU8(tag, 0);
  if (mode == 0) {
    swf_ActionWrite(tag, actions);
    SetU8(tag, 0);
  } else {
    // Condition 1 is the pointer entering the button and 2 the pointer leaving it, both with no
    // mouse key held.
    swf_ButtonSetCondition(tag, 1);
    swf_ActionWrite(tag, actions);
    if (actions2) {
      swf_ButtonSetCondition(tag, 2);
      swf_ActionWrite(tag, actions2);
    }
    SetU8(tag, 0);
    // The count passed here must match the number of condition blocks written above; a new block
    // needs this number raised too.
    swf_ButtonPostProcess(tag, actions2 ? 2 : 1);
  }
  char buttonname[64];
  snprintf(buttonname, sizeof buttonname, "button%d", button_id);
  LogMessage("<trace> Placing link ID %d", button_id);
  tag = swf_inserttag(i, ST_PLACEOBJECT2);
  swf_PlaceObject(tag, (U16)button_id, swf_getnewdepth(dev), &i->page_matrix, nullptr,
                  i->linknameurl ? name : buttonname);
}

// Ends an action list that has pushed a method's arguments, their count and
// "_root": calls the method of the book movie clip _root.mcBook and drops
// its result.
ACTION *call_book_method(ACTION *a, const char *method) {
  // The call takes its operands from the top of the stack down: method name, object, argument
  // count, arguments. "_root" is therefore resolved first and replaced by its member mcBook before
  // the method name goes on top.
  a = action_GetVariable(a);
  a = action_PushString(a, "mcBook");
  a = action_GetMember(a);
  a = action_PushString(a, method);
  a = action_CallMethod(a);
  a = action_Pop(a);
  return action_End(a);
}

void url_link(gfxdevice *dev, gfxline *area, const char *url) {
  swf_internal *i = swf_state(dev);
  // Tested before the open shape and text run are ended, so a refused link leaves both as they
  // were.
  if (strlen(url) >= MAX_URL) return;
  swf_endshape(dev);
  swf_endtext(dev);
  ACTION *a;
  // The choices are tried in a fixed order: the external link function (only up to flash version
  // 8), then a fixed link target, then GotoURL of the book clip.
  if (i->externallinkfunction && i->flashversion <= 8) {
    a = action_PushString(nullptr, url);
    a = action_PushInt(a, 1);
    a = action_PushString(a, i->externallinkfunction);
    a = action_CallFunction(a);
    a = action_End(a);
  } else if (i->linktarget) {
    a = action_GetURL(nullptr, url, i->linktarget);
    a = action_End(a);
  } else {
    const char *window =
        i->linksopennewwindow ? (strchr(url, '@') ? "_blank" : "_this") : "_parent";
    // Arguments are pushed last first, so the book clip receives GotoURL(url, window).
    a = action_PushString(nullptr, window);
    a = action_PushString(a, url);
    a = action_PushInt(a, 2);
    a = action_PushString(a, "_root");
    a = call_book_method(a, "GotoURL");
  }
  link_button(dev, a, nullptr, area, 0, url);
  swf_ActionFree(a);
}

void page_link(gfxdevice *dev, gfxline *area, int page) {
  swf_internal *i = swf_state(dev);
  swf_endshape(dev);
  swf_endtext(dev);
  ACTION *a;
  if (!i->internallinkfunction || i->flashversion >= 9) {
    // GotoPage(spread, page): the spread (half the page number) first, as
    // readers that know only spreads expect; the page itself after it, so a
    // reader that scrolls page by page lands on the page and not on the
    // even page of its spread.
    a = action_PushInt(nullptr, page);
    // For page 7 the stack receives 7, 3, 2 and "_root", which becomes GotoPage(3, 7); the integer
    // division makes pages 6 and 7 share spread 3.
    a = action_PushInt(a, page / 2);
    a = action_PushInt(a, 2);
    a = action_PushString(a, "_root");
    a = call_book_method(a, "GotoPage");
  } else {
    // The named function gets one argument, the page itself and not its spread.
    a = action_PushInt(nullptr, page);
    a = action_PushInt(a, 1);
    a = action_PushString(a, i->internallinkfunction);
    a = action_CallFunction(a);
    a = action_End(a);
  }
  char name[32];
  snprintf(name, sizeof name, "page%d", page);
  link_button(dev, a, nullptr, area, 0, name);
  swf_ActionFree(a);
}

void script_link(gfxdevice *dev, gfxline *area, const char *text) {
  swf_endshape(dev);
  swf_endtext(dev);
  ACTION *a, *a2;
  int mode;
  if (starts_with(text, "call:")) {
    const char *function = text + 5;
    // Only the first colon after the function name separates; later ones belong to the argument.
    // "call:show:a:b" calls show with "a:b", "call:show" calls it with no argument.
    const char *colon = strchr(function, ':');
    size_t n = colon ? (size_t)(colon - function) : strlen(function);
    char *name = (char *)mem_alloc(n + 1);
    memcpy(name, function, n);
    name[n] = 0;
    if (colon) {
      a = action_PushString(nullptr, colon + 1);
      a = action_PushInt(a, 1);
    } else {
      a = action_PushInt(nullptr, 0);
    }
    a = action_PushString(a, name);
    a = action_CallFunction(a);
    a = action_End(a);
    // Mode 0 ignores the second list; it exists here so that both branches leave two lists for the
    // common freeing below.
    a2 = action_End(nullptr);
    mem_free(name);
    mode = 0;
  } else {
    // SetVariable expects the name pushed first and the value on top. "/:subtitle" addresses the
    // variable on the root timeline, whichever clip the button sits in.
    a = action_PushString(nullptr, "/:subtitle");
    a = action_PushString(a, text);
    a = action_SetVariable(a);
    a = action_End(a);
    a2 = action_PushString(nullptr, "/:subtitle");
    a2 = action_PushString(a2, "");
    a2 = action_SetVariable(a2);
    a2 = action_End(a2);
    mode = 1;
  }
  link_button(dev, a, a2, area, mode, text);
  swf_ActionFree(a);
  swf_ActionFree(a2);
}

}  // namespace

// Returns the offset of the first match or -1. The buffer may contain zero bytes and needs no
// terminator, since `length` alone bounds the search: with length 10 and a needle of 4, offsets 0
// to 6 are tried.
int find_substring(const char *buffer, const char *needle, int length) {
  int n = (int)strlen(needle);
  for (int k = 0; k + n <= length; k++)
    if (!memcmp(buffer + k, needle, n)) return k;
  return -1;
}

// ---- Pictures

CXFORM swf_convertcxform(const gfxcxform *c) {
  // Factors are 8.8 fixed point, so 256 means 1.0; this start value changes nothing and is what a
  // null transform yields.
  CXFORM cx = {256, 0, 256, 0, 256, 0, 256, 0};
  if (!c) return cx;
  // SWF can only scale and offset each channel by itself, so terms that mix channels are reported
  // and then dropped.
  if (c->rg || c->rb || c->ra || c->gr || c->gb || c->ga || c->br || c->bg || c->ba || c->ar ||
      c->ag || c->ab)
    LogMessage("<warning> CXForm not SWF-compatible");
  cx.r0 = (S16)swf_trunc(c->rr * 256);
  cx.g0 = (S16)swf_trunc(c->gg * 256);
  cx.b0 = (S16)swf_trunc(c->bb * 256);
  cx.a0 = (S16)swf_trunc(c->aa * 256);
  cx.r1 = (S16)swf_trunc(c->tr);
  cx.g1 = (S16)swf_trunc(c->tg);
  cx.b1 = (S16)swf_trunc(c->tb);
  cx.a1 = (S16)swf_trunc(c->ta);
  return cx;
}

// Writes the picture as a bitmap character and returns its ID, or -1 with `newwidth` and
// `newheight` left unset. The stored size can differ from the image's, so a caller must scale its
// fill matrix by the ratio.
int swf_addimage(gfxdevice *dev, gfximage *image, int targetwidth, int targetheight,
                 int *newwidth, int *newheight) {
  swf_internal *i = swf_state(dev);
  int w = image->width, h = image->height;
  int jpeg = i->next_bitmap_is_jpeg;
  // The flag holds for one picture only and is cleared even when that picture is refused below.
  i->next_bitmap_is_jpeg = 0;
  int nw = w, nh = h;
  // The subpixel options give stored pixels per target pixel, rounded: a target width of 100 at
  // 1.5 asks for 150. Zero keeps the image's own size.
  if (jpeg && i->jpegsubpixels != 0) {
    nw = swf_trunc(targetwidth * i->jpegsubpixels + 0.5);
    nh = swf_trunc(targetheight * i->jpegsubpixels + 0.5);
  } else if (!jpeg && i->ppmsubpixels != 0) {
    nw = swf_trunc(targetwidth * i->ppmsubpixels + 0.5);
    nh = swf_trunc(targetheight * i->ppmsubpixels + 0.5);
  }
  // At most four stored pixels per target pixel are kept in each direction: a 3000 pixel wide
  // image drawn 200 wide is limited to 800. The product is formed in long long because four times
  // a large target can exceed an int. A zero target in either direction skips the limit for both.
  if (targetwidth && targetheight) {
    long long mw = 4LL * targetwidth, mh = 4LL * targetheight;
    if (nw > mw) nw = (int)mw;
    if (nh > mh) nh = (int)mh;
  }
  if (w < 1 || h < 1 || !image->data) return -1;
  if (nw < 1) nw = 1;
  if (nh < 1) nh = 1;

  // The bitmap writer premultiplies (and scaling may overwrite) the pixels
  // it gets; the caller's image stays as it is.
  size_t count = (size_t)w * (size_t)h;
  RGBA *pixels = (RGBA *)mem_alloc(count * sizeof(RGBA));
  memcpy(pixels, image->data, count * sizeof(RGBA));
  RGBA *scaled = nullptr;
  int width = w, height = h;
  // One smaller side is enough to scale, and both sides then take the new size. If scaling yields
  // nothing, the picture is written at its full size.
  if (nw < w || nh < h) {
    LogMessage("<verbose> Scaling %dx%d image to %dx%d", w, h, nw, nh);
    scaled = swf_ScaleImage(pixels, w, h, nw, nh);
    if (scaled) {
      width = nw;
      height = nh;
    }
  }
  RGBA *data = scaled ? scaled : pixels;
  // The alpha kind and colour count only feed the log message below.
  int alpha = swf_ImageHasAlpha(data, width, height);
  int colors = swf_ImageGetPalette(data, width, height, nullptr);
  int id = swf_getnewid(dev);
  LogMessage("<verbose> Drawing %dx%d %s%simage (id %d) at size %dx%d (%dx%d), %s%d colors", w, h,
             alpha == 1 ? "transparent " : "", alpha == 2 ? "semi-transparent " : "", id, width,
             height, targetwidth, targetheight, jpeg ? "jpeg-" : "", colors);
  if (!i->bitmaps) i->bitmaps = swf_BitmapMemoCreate();
  TAG *bitmap = swf_MakeBitmapTagMemo(i->bitmaps, i->tag, id, data, width, height, i->jpegquality);
  mem_free(scaled);
  mem_free(pixels);
  if (!bitmap) {
    LogMessage("<error> Couldn't write %dx%d image (id %d)", width, height, id);
    return -1;
  }
  // The bitmap's tag becomes the last one, so the shape that uses it is inserted behind it.
  i->tag = bitmap;
  *newwidth = width;
  *newheight = height;
  return id;
}

void swf_fillbitmap(gfxdevice *dev, gfxline *line, gfximage *image, gfxmatrix *m,
                    gfxcxform *cxform) {
  swf_internal *i = swf_state(dev);
  if (gfxline_isempty(line) || !image || !m) return;
  swf_endshape(dev);
  swf_endtext(dev);
  // The drawn size is the length of the transformed image axes, so rotation does not make it look
  // smaller: a quarter turn with m00 = 0 and m01 = 2 still gives 200 for a width of 100.
  int tw = swf_trunc(std::sqrt(m->m00 * m->m00 + m->m01 * m->m01) * image->width);
  int th = swf_trunc(std::sqrt(m->m10 * m->m10 + m->m11 * m->m11) * image->height);
  int nw = 0, nh = 0;
  int bitmap = swf_addimage(dev, image, tw, th, &nw, &nh);
  if (bitmap < 0) return;
  // Makes up for a bitmap stored smaller than the image: 400 pixels stored as 100 give a factor of
  // 4.
  double fx = (double)image->width / nw, fy = (double)image->height / nh;
  // 1310720 is 20 * 65536: twips per pixel in 16.16 fixed point. With m00 = 1 and fx = 4 the entry
  // means 80.0, so each stored pixel covers 80 twips, or 4 pixels. The offsets are plain twips.
  MATRIX fm = {swf_trunc(1310720 * m->m00 * fx), swf_trunc(1310720 * m->m10 * fy),
               swf_trunc(m->tx * 20),            swf_trunc(1310720 * m->m01 * fx),
               swf_trunc(1310720 * m->m11 * fy), swf_trunc(m->ty * 20)};
  int id = swf_getnewid(dev);
  TAG *tag = swf_inserttag(i, ST_DEFINESHAPE);
  SHAPE *shape = nullptr;
  swf_ShapeCreate(&shape);
  int fs = swf_ShapeAddBitmapFill(shape, &fm, (U16)bitmap, 1);
  swf_beginshapetag(dev, tag, shape, id, swf_linebbox(line), 0, fs, SWF_NO_POS, SWF_NO_POS);
  swf_drawintoshape(dev, shape, line, 1);
  swf_ShapeSetEnd(tag);
  swf_ShapeDestroy(shape);
  LogMessage("<trace> Placing image, shape ID %d, bitmap ID %d", id, bitmap);
  // Colour and alpha changes go into the placement, not into the bitmap's pixels.
  CXFORM cx = swf_convertcxform(cxform);
  tag = swf_inserttag(i, ST_PLACEOBJECT2);
  swf_PlaceObject(tag, (U16)id, swf_getnewdepth(dev), &i->page_matrix, &cx, nullptr);
}

int swf_drawimage(gfxdevice *dev, float x, float y, float width, float height,
                  const char *filename, float alpha) {
  // The result is 0 on every path, so a caller cannot tell from it whether a picture was drawn.
  if (!filename) return 0;
  gfximage *image = gfximage_loadpng(filename);
  if (!image) return 0;
  gfxline *area = gfxline_makerectangle(swf_trunc(x), swf_trunc(y), swf_trunc((double)x + width),
                                        swf_trunc((double)y + height));
  gfxcxform cx = {};
  cx.rr = cx.gg = cx.bb = 1;
  cx.aa = alpha;
  gfxmatrix m = {};
  // Maps image pixels onto the requested rectangle: an image 200 pixels wide drawn 50 wide gets
  // 0.25.
  m.m00 = (double)width / image->width;
  m.m11 = (double)height / image->height;
  m.tx = x;
  m.ty = y;
  swf_fillbitmap(dev, area, image, &m, &cx);
  gfximage_free(image);
  gfxline_free(area);
  return 0;
}

// ---- Links

void swf_drawlink(gfxdevice *dev, gfxline *line, const char *target) {
  swf_internal *i = swf_state(dev);
  if (i->disablelinks || !target) return;
  const size_t prefixlen = strlen(SWF_SCRIPTLINK_PREFIX);
  // This test comes first because the prefix contains "://" and the target would otherwise pass as
  // a web address.
  if (starts_with(target, SWF_SCRIPTLINK_PREFIX)) {
    size_t n = strlen(target);
    char *copy = (char *)mem_alloc(n + 1);
    memcpy(copy, target, n + 1);
    // One trailing slash is dropped, in a copy because the caller's string is const: "call:go/"
    // runs go.
    if (n > prefixlen && copy[n - 1] == '/') copy[n - 1] = 0;
    script_link(dev, line, copy + prefixlen);
    mem_free(copy);
    return;
  }
  if (starts_with(target, "page")) {
    const char *digits = target + 4;
    long long page = 0;
    for (const char *p = digits; *p; p++) {
      if (*p < '0' || *p > '9') return;  // "page" and something else: no link
      page = page * 10 + (*p - '0');
      // Clamping after every digit keeps the next multiplication within long long, however many
      // digits follow.
      if (page > 2147483647) page = 2147483647;
    }
    page_link(dev, line, (int)page);
    return;
  }
  // Only a target without a scheme is taken as a web address.
  bool has_scheme = strstr(target, "://") || starts_with_nocase(target, "mailto:");
  bool prefix = !has_scheme && !strchr(target, '@');
  size_t n = strlen(target) + (prefix ? 7 : 0);
  // The length already includes the prefix, so the snprintf below cannot cut the address short.
  if (n >= MAX_URL) return;
  char url[MAX_URL + 1];
  snprintf(url, sizeof url, "%s%s", prefix ? "http://" : "", target);
  url_link(dev, line, url);
}

int swf_linkrect(gfxdevice *dev, float x, float y, float width, float height,
                 const char *target) {
  double x1 = x, y1 = y, x2 = (double)x + width, y2 = (double)y + height;
  // The path lives on the stack and ends with this call, so nothing reached through swf_drawlink
  // may keep a pointer to it.
  gfxline nodes[4] = {};
  nodes[0] = gfxline{gfx_moveTo, x2, y1, 0, 0, &nodes[1]};
  nodes[1] = gfxline{gfx_lineTo, x2, y2, 0, 0, &nodes[2]};
  nodes[2] = gfxline{gfx_lineTo, x1, y2, 0, 0, &nodes[3]};
  nodes[3] = gfxline{gfx_lineTo, x1, y1, 0, 0, nullptr};
  swf_drawlink(dev, nodes, target);
  // Returns 1 even when swf_drawlink made no button, for example with links disabled.
  return 1;
}
