// The drawing-device record: a name, a table of operations and the device's
// own state. Devices can be chained: a filter device fills the same record
// and forwards each operation to the next device.
//
// Calling order for one movie: fill the record with the device's init
// function; startpage (page size in whole pixels) and drawbackground; any
// number of drawing operations (startclip/endclip nest); endclip and
// endpage; finish, then save and destroy on the returned result. A record is
// used again only after its init function has filled it again.
//
// Units: the general operations (slots 1 to 12 and finish) and drawimage and
// linkrect take pixels; drawtext, drawglyph, drawline, drawpolyline and
// fillpolygon take twips (1/20 pixel). Colour components given as int hold
// one byte each; an alpha given as float (0..1) becomes trunc(255 * alpha).
// A slot a device leaves empty must not be called.
#ifndef LEAFWRIGHT_SWFWRITER_GFX_GFX_DEVICE_H
#define LEAFWRIGHT_SWFWRITER_GFX_GFX_DEVICE_H

#include <cstddef>

#include "swfwriter/gfx/gfx_types.h"

struct gfxresult;

struct gfxdevice {
  const char* name;

  // 1: 1 when the key is known, 0 otherwise.
  int (*setparameter)(gfxdevice* dev, const char* key, const char* value);
  // 2
  void (*startpage)(gfxdevice* dev, int width, int height);
  // 3
  void (*startclip)(gfxdevice* dev, gfxline* line);
  // 4
  void (*endclip)(gfxdevice* dev);
  // 5: cap is a gfx_captype, joint a gfx_jointype.
  void (*stroke)(gfxdevice* dev, gfxline* line, double width, gfxcolor* color, int cap, int joint,
                 double miterLimit);
  // 6
  void (*fill)(gfxdevice* dev, gfxline* line, gfxcolor* color);
  // 7: matrix maps the image onto the page; cxform may be null.
  void (*fillbitmap)(gfxdevice* dev, gfxline* line, gfximage* img, gfxmatrix* matrix,
                     gfxcxform* cxform);
  // 8: type is a gfx_gradienttype.
  void (*fillgradient)(gfxdevice* dev, gfxline* line, gfxgradient* gradient, int type,
                       gfxmatrix* matrix);
  // 9
  void (*addfont)(gfxdevice* dev, gfxfont* font);
  // 10
  void (*drawchar)(gfxdevice* dev, gfxfont* font, int glyph, gfxcolor* color, gfxmatrix* matrix);
  // 11: action is a URL or an internal target.
  void (*drawlink)(gfxdevice* dev, gfxline* line, const char* action);
  // 12
  void (*endpage)(gfxdevice* dev);
  // 13: keeps its place in the table; never set and never called.
  void (*reserved)(gfxdevice* dev);
  // 14: the finished document; leaves the device record zeroed.
  gfxresult* (*finish)(gfxdevice* dev);

  // The swf device's own additions.
  // 15: faceName is in/out (the caller's buffer holds 1024 bytes), style
  // too. -1 the file could not be loaded, 0 already loaded and now current,
  // 1 loaded and now current.
  int (*loadfont)(gfxdevice* dev, const char* path, char* faceName, int* style);
  // 16: -1 for empty text, 1 drawn.
  int (*drawtext)(gfxdevice* dev, const char* text, int x1, int y1, int x2, int y2);
  // 17: returns 1.
  int (*drawglyph)(gfxdevice* dev, int codePoint, float x, float y, float size, int unused, int r,
                   int g, int b, float alpha);
  // 18: returns 0.
  int (*drawline)(gfxdevice* dev, float x1, float y1, float x2, float y2, float width, int r, int g,
                  int b, float alpha);
  // 19: returns 0.
  int (*drawpolyline)(gfxdevice* dev, float* xs, float* ys, int count, int unused, int r, int g,
                      int b, float alpha);
  // 20: path names a PNG file; returns 0.
  int (*drawimage)(gfxdevice* dev, float x, float y, float width, float height, const char* path,
                   float alpha);
  // 21: 1 drawn, 0 for fewer than 3 points.
  int (*fillpolygon)(gfxdevice* dev, float* xs, float* ys, int count, int r, int g, int b,
                     float alpha);
  // 22: returns 0.
  int (*drawbackground)(gfxdevice* dev);
  // 23: returns 1.
  int (*linkrect)(gfxdevice* dev, float x, float y, float width, float height, const char* url);

  void* internal;
};

// The slot order is part of the contract: name, 23 operations, internal.
static_assert(offsetof(gfxdevice, setparameter) == 1 * sizeof(void*));
static_assert(offsetof(gfxdevice, endpage) == 12 * sizeof(void*));
static_assert(offsetof(gfxdevice, reserved) == 13 * sizeof(void*));
static_assert(offsetof(gfxdevice, finish) == 14 * sizeof(void*));
static_assert(offsetof(gfxdevice, linkrect) == 23 * sizeof(void*));
static_assert(offsetof(gfxdevice, internal) == 24 * sizeof(void*));
static_assert(sizeof(gfxdevice) == 25 * sizeof(void*));

// What a device's finish returns. The caller owns it and ends with destroy.
struct gfxresult {
  // No device sets this slot.
  void (*write)(gfxresult* result, int fd);
  int (*save)(gfxresult* result, const char* filename);
  void* (*get)(gfxresult* result, const char* key);
  void (*destroy)(gfxresult* result);
  void* internal;
};

#endif
