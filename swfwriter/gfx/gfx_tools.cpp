// Tools on the gfx records.
#include "swfwriter/gfx/gfx_tools.h"

#include <cstddef>

#include "swfwriter/tags/mem.h"
#include "swfwriter/tags/png_reader.h"
#include "swfwriter/tags/swf.h"

// A gfxcolor is used wherever an RGBA is expected.
static_assert(sizeof(gfxcolor) == sizeof(RGBA));
// Equal size alone would not notice swapped channels; the offsets must match too for one record to
// be read as the other.
static_assert(offsetof(gfxcolor, a) == offsetof(RGBA, a) && offsetof(gfxcolor, r) == offsetof(RGBA, r) &&
              offsetof(gfxcolor, g) == offsetof(RGBA, g) && offsetof(gfxcolor, b) == offsetof(RGBA, b));

// link holds the address of the pointer to fill next, so the first node needs no special case. The
// zeroed allocation leaves the last node's next null.
gfxline* gfxline_clone(const gfxline* line) {
  gfxline* first = nullptr;
  gfxline** link = &first;
  for (; line; line = line->next) {
    gfxline* node = (gfxline*)mem_calloc(sizeof(gfxline));
    node->type = line->type;
    node->x = line->x;
    node->y = line->y;
    node->sx = line->sx;
    node->sy = line->sy;
    *link = node;
    link = &node->next;
  }
  return first;
}

void gfxline_free(gfxline* line) {
  while (line) {
    // Read before the node is freed, since its memory may not be touched afterwards.
    gfxline* next = line->next;
    mem_free(line);
    line = next;
  }
}

int gfxline_isempty(const gfxline* line) {
  for (; line; line = line->next) {
    if (line->type != gfx_moveTo) return 0;
  }
  return 1;
}

gfxbbox gfxbbox_expand(gfxbbox box, double x, double y) {
  // All zeros marks the empty box, so the first point replaces it instead of stretching it from
  // the origin.
  if (box.xmin == 0 && box.ymin == 0 && box.xmax == 0 && box.ymax == 0) {
    box.xmin = box.xmax = x;
    box.ymin = box.ymax = y;
    // A box at the origin must not read as empty.
    if (x == 0 && y == 0) box.xmax = 1e-7;
    return box;
  }
  if (x < box.xmin) box.xmin = x;
  if (x > box.xmax) box.xmax = x;
  if (y < box.ymin) box.ymin = y;
  if (y > box.ymax) box.ymax = y;
  return box;
}

gfxbbox gfxline_getbbox(const gfxline* line) {
  gfxbbox box = {0, 0, 0, 0};
  // A move is only remembered until a segment uses it. Moves to (9,9) and (1,1) followed by a line
  // to (4,5) give the box 1,1 to 4,5.
  bool pendingMove = false;
  double lastX = 0, lastY = 0;
  for (; line; line = line->next) {
    if (line->type == gfx_moveTo) {
      pendingMove = true;
    } else if (line->type == gfx_lineTo) {
      if (pendingMove) box = gfxbbox_expand(box, lastX, lastY);
      box = gfxbbox_expand(box, line->x, line->y);
      pendingMove = false;
    } else if (line->type == gfx_splineTo) {
      if (pendingMove) box = gfxbbox_expand(box, lastX, lastY);
      // The box can exceed the curve: from y = 0 to y = 0 with control y = 10, the curve peaks at
      // 5 but ymax is 10.
      box = gfxbbox_expand(box, line->sx, line->sy);
      box = gfxbbox_expand(box, line->x, line->y);
      pendingMove = false;
    }
    lastX = line->x;
    lastY = line->y;
  }
  return box;
}

void gfxline_transform(gfxline* line, const gfxmatrix* m) {
  for (; line; line = line->next) {
    // Both results are computed before either is stored, because y still needs the old x.
    double x = m->m00 * line->x + m->m10 * line->y + m->tx;
    double y = m->m01 * line->x + m->m11 * line->y + m->ty;
    line->x = x;
    line->y = y;
    if (line->type == gfx_splineTo) {
      double sx = m->m00 * line->sx + m->m10 * line->sy + m->tx;
      double sy = m->m01 * line->sx + m->m11 * line->sy + m->ty;
      line->sx = sx;
      line->sy = sy;
    }
  }
}

void gfxmatrix_unit(gfxmatrix* m) {
  *m = gfxmatrix{};
  m->m00 = 1.0;
  m->m11 = 1.0;
}

void gfxmatrix_multiply(const gfxmatrix* a, const gfxmatrix* b, gfxmatrix* out) {
  gfxmatrix r;
  // Built in a local so that out may alias an input. With a doubling and b shifting x by 3, tx is
  // 2 * 3 = 6, so x = 1 maps to 8, the same as 2 * (1 + 3).
  r.m00 = a->m00 * b->m00 + a->m10 * b->m01;
  r.m10 = a->m00 * b->m10 + a->m10 * b->m11;
  r.tx = a->m00 * b->tx + a->m10 * b->ty + a->tx;
  r.m01 = a->m01 * b->m00 + a->m11 * b->m01;
  r.m11 = a->m01 * b->m10 + a->m11 * b->m11;
  r.ty = a->m01 * b->tx + a->m11 * b->ty + a->ty;
  *out = r;
}

gfxline* gfxline_makerectangle(int x1, int y1, int x2, int y2) {
  // The fifth point repeats the first to close the path. Corners are not sorted, so swapping x1
  // and x2 reverses the direction of travel.
  const double xs[5] = {(double)x1, (double)x2, (double)x2, (double)x1, (double)x1};
  const double ys[5] = {(double)y1, (double)y1, (double)y2, (double)y2, (double)y1};
  gfxline* first = nullptr;
  gfxline** link = &first;
  for (int i = 0; i < 5; i++) {
    gfxline* node = (gfxline*)mem_calloc(sizeof(gfxline));
    node->type = i == 0 ? gfx_moveTo : gfx_lineTo;
    node->x = xs[i];
    node->y = ys[i];
    *link = node;
    link = &node->next;
  }
  return first;
}

gfximage* gfximage_loadpng(const char* filename) {
  int width = 0, height = 0;
  unsigned char* pixels = nullptr;
  if (!pngread_load(filename, &width, &height, &pixels)) {
    // A null name is replaced because passing null for %s is undefined in printf-style formatting.
    LogMessage("<error> Couldn't load image %s", filename ? filename : "(null)");
    return nullptr;
  }
  gfximage* img = (gfximage*)mem_calloc(sizeof(gfximage));
  // The image takes over the loaded buffer without copying it, so gfximage_free releases it with
  // the record.
  img->data = (gfxcolor*)pixels;
  img->width = width;
  img->height = height;
  return img;
}

void gfximage_free(gfximage* img) {
  if (!img) return;
  // The pixels go first, as their pointer is stored in the record freed next.
  mem_free(img->data);
  mem_free(img);
}
