// The rescale filter: every path, stroke width and image, gradient and glyph
// matrix goes through the page transform on its way to the output device.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "swfwriter/filters/filters.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/mem.h"

namespace {

// State behind one rescale device, reached through dev->internal. gfxdevice_rescale_init creates
// it, rescale_startpage refits it to each page when a target size is given, and rescale_finish
// frees it. matrix and linescale have to change together, because paths use the first and stroke
// widths the second.
struct rescale_internal {
  gfxdevice* out;
  int origwidth, origheight;
  // Zero means not given. With one of the two given, rescale_startpage derives the other from the
  // page's proportions; with neither, the scale set at init stays in force.
  int targetwidth, targetheight;
  int centerx, centery;
  gfxmatrix matrix;
  double linescale;
  int keepratio;
};

rescale_internal* state(gfxdevice* dev) { return (rescale_internal*)dev->internal; }

// The output device, when it has the slot; an empty slot is never called.
#define OUT_SLOT(i, slot) ((i) && (i)->out && (i)->out->slot ? (i)->out : nullptr)

// Works on a clone, so the caller's path keeps its coordinates. Whoever calls this must release
// the result with gfxline_free.
gfxline* rescale_line(rescale_internal* i, const gfxline* line) {
  gfxline* copy = gfxline_clone(line);
  gfxline_transform(copy, &i->matrix);
  return copy;
}

// keepratio is consumed here and not passed on. Since only rescale_startpage reads it, a change
// takes effect with the next page started. Other keys go to the output device, and the answer is 0
// when that has no setparameter.
int rescale_setparameter(gfxdevice* dev, const char* key, const char* value) {
  rescale_internal* i = state(dev);
  if (key && !strcmp(key, "keepratio")) {
    i->keepratio = value ? atoi(value) : 0;
    return 1;
  }
  gfxdevice* out = OUT_SLOT(i, setparameter);
  return out ? out->setparameter(out, key, value) : 0;
}

void rescale_startpage(gfxdevice* dev, int width, int height) {
  rescale_internal* i = state(dev);
  i->origwidth = width;
  i->origheight = height;
  gfxdevice* out = OUT_SLOT(i, startpage);
  // With no target size the matrix is left alone and only the page size is computed. At scale 1.5
  // a page of 200 x 101 becomes 300 x 151, the cast cutting off the fraction.
  if (!i->targetwidth && !i->targetheight) {
    if (out) out->startpage(out, (int)(width * i->matrix.m00), (int)(height * i->matrix.m11));
    return;
  }
  // A page without a size cannot be scaled to one: it passes unchanged.
  if (width <= 0 || height <= 0) {
    if (out) out->startpage(out, width, height);
    return;
  }
  // Page 200 x 300 with only targetwidth 400 gives newheight 300 * 400 / 200 = 600. The product is
  // formed in long long, as two large ints could overflow before the division.
  int newwidth = i->targetwidth ? i->targetwidth : (int)((long long)width * i->targetheight / height);
  int newheight = i->targetheight ? i->targetheight : (int)((long long)height * i->targetwidth / width);
  // Clears the offset a previous page may have left; only the keepratio branch sets one again.
  i->matrix.tx = 0;
  i->matrix.ty = 0;
  if (!i->keepratio) {
    i->matrix.m00 = (double)newwidth / width;
    i->matrix.m11 = (double)newheight / height;
  } else {
    // The smaller factor wins, so the whole page fits. Page 100 x 200 into 400 x 400 gives sx = 4
    // and sy = 2: both axes scale by 2, the content is 200 wide, and tx = (400 - 200) / 2 = 100
    // centers it.
    double sx = (double)newwidth / width, sy = (double)newheight / height;
    if (sx >= sy) {
      i->matrix.m00 = i->matrix.m11 = sy;
      if (i->centerx) i->matrix.tx = (newwidth - width * sy) / 2;
    } else {
      i->matrix.m00 = i->matrix.m11 = sx;
      if (i->centery) i->matrix.ty = (newheight - height * sx) / 2;
    }
  }
  // A stroke has one width but the axes may scale differently, so the geometric mean is used:
  // factors 4 and 1 give 2.
  i->linescale = std::sqrt(i->matrix.m00 * i->matrix.m11);
  if (out) out->startpage(out, newwidth, newheight);
}

void rescale_startclip(gfxdevice* dev, gfxline* line) {
  rescale_internal* i = state(dev);
  gfxdevice* out = OUT_SLOT(i, startclip);
  // Tested before the path is cloned, so this early return has nothing to free.
  if (!out) return;
  gfxline* l = rescale_line(i, line);
  out->startclip(out, l);
  gfxline_free(l);
}

void rescale_endclip(gfxdevice* dev) {
  gfxdevice* out = OUT_SLOT(state(dev), endclip);
  if (out) out->endclip(out);
}

void rescale_stroke(gfxdevice* dev, gfxline* line, double width, gfxcolor* color, int cap, int joint,
                    double miterlimit) {
  rescale_internal* i = state(dev);
  gfxdevice* out = OUT_SLOT(i, stroke);
  if (!out) return;
  gfxline* l = rescale_line(i, line);
  out->stroke(out, l, width * i->linescale, color, cap, joint, miterlimit);
  gfxline_free(l);
}

void rescale_fill(gfxdevice* dev, gfxline* line, gfxcolor* color) {
  rescale_internal* i = state(dev);
  gfxdevice* out = OUT_SLOT(i, fill);
  if (!out) return;
  gfxline* l = rescale_line(i, line);
  out->fill(out, l, color);
  gfxline_free(l);
}

void rescale_fillbitmap(gfxdevice* dev, gfxline* line, gfximage* img, gfxmatrix* matrix, gfxcxform* cxform) {
  rescale_internal* i = state(dev);
  gfxdevice* out = OUT_SLOT(i, fillbitmap);
  if (!out) return;
  gfxline* l = rescale_line(i, line);
  gfxmatrix m = i->matrix;
  // The product goes into the local m, so the page matrix stays intact for later calls. Without a
  // matrix of its own the image gets the page transform alone.
  if (matrix) gfxmatrix_multiply(&i->matrix, matrix, &m);
  out->fillbitmap(out, l, img, &m, cxform);
  gfxline_free(l);
}

void rescale_fillgradient(gfxdevice* dev, gfxline* line, gfxgradient* gradient, int type, gfxmatrix* matrix) {
  rescale_internal* i = state(dev);
  gfxdevice* out = OUT_SLOT(i, fillgradient);
  if (!out) return;
  gfxline* l = rescale_line(i, line);
  gfxmatrix m = i->matrix;
  if (matrix) gfxmatrix_multiply(&i->matrix, matrix, &m);
  out->fillgradient(out, l, gradient, type, &m);
  gfxline_free(l);
}

// The font is handed on unscaled; its glyphs reach page size through the matrix that
// rescale_drawchar passes.
void rescale_addfont(gfxdevice* dev, gfxfont* font) {
  gfxdevice* out = OUT_SLOT(state(dev), addfont);
  if (out) out->addfont(out, font);
}

void rescale_drawchar(gfxdevice* dev, gfxfont* font, int glyph, gfxcolor* color, gfxmatrix* matrix) {
  rescale_internal* i = state(dev);
  gfxdevice* out = OUT_SLOT(i, drawchar);
  if (!out) return;
  gfxmatrix m = i->matrix;
  if (matrix) gfxmatrix_multiply(&i->matrix, matrix, &m);
  out->drawchar(out, font, glyph, color, &m);
}

void rescale_drawlink(gfxdevice* dev, gfxline* line, const char* action) {
  rescale_internal* i = state(dev);
  gfxdevice* out = OUT_SLOT(i, drawlink);
  if (!out) return;
  gfxline* l = rescale_line(i, line);
  out->drawlink(out, l, action);
  gfxline_free(l);
}

void rescale_endpage(gfxdevice* dev) {
  gfxdevice* out = OUT_SLOT(state(dev), endpage);
  if (out) out->endpage(out);
}

// Ends the device's use: the state is freed and dev->internal cleared before the output device
// finishes. dev itself is not freed here, and the result is null when the output has no finish.
gfxresult* rescale_finish(gfxdevice* dev) {
  rescale_internal* i = state(dev);
  // Take the output device before the state goes.
  gfxdevice* out = i ? i->out : nullptr;
  mem_free(i);
  dev->internal = nullptr;
  return out && out->finish ? out->finish(out) : nullptr;
}

}  // namespace

void gfxdevice_rescale_init(gfxdevice* dev, gfxdevice* out, int targetwidth, int targetheight, double scale) {
  memset(dev, 0, sizeof(gfxdevice));
  dev->name = "rescale";
  dev->setparameter = rescale_setparameter;
  dev->startpage = rescale_startpage;
  dev->startclip = rescale_startclip;
  dev->endclip = rescale_endclip;
  dev->stroke = rescale_stroke;
  dev->fill = rescale_fill;
  dev->fillbitmap = rescale_fillbitmap;
  dev->fillgradient = rescale_fillgradient;
  dev->addfont = rescale_addfont;
  dev->drawchar = rescale_drawchar;
  dev->drawlink = rescale_drawlink;
  dev->endpage = rescale_endpage;
  dev->finish = rescale_finish;
  // The zeroed block starts with keepratio off and no offset, so only the nonzero fields need
  // setting below.
  rescale_internal* i = (rescale_internal*)mem_calloc(sizeof(rescale_internal));
  i->out = out;
  i->targetwidth = targetwidth;
  i->targetheight = targetheight;
  i->centerx = 1;
  i->matrix.m00 = scale;
  i->matrix.m11 = scale;
  i->linescale = scale;
  dev->internal = i;
}
