// Paths for the gfx record tests: a list of nodes made into a gfxline of
// separately allocated nodes, as the polygon and filter code make them.
#ifndef LEAFWRIGHT_SWFWRITER_TESTS_GFX_PATH_UTIL_H
#define LEAFWRIGHT_SWFWRITER_TESTS_GFX_PATH_UTIL_H

#include <vector>

#include "swfwriter/gfx/gfx_types.h"
#include "swfwriter/tags/mem.h"

namespace gfx_test {

struct Node {
  gfx_linetype type;
  double x, y, sx, sy;
};

// The path of `nodes`; free with gfxline_free.
inline gfxline* MakePath(const std::vector<Node>& nodes) {
  gfxline* first = nullptr;
  gfxline** link = &first;
  for (const Node& n : nodes) {
    gfxline* l = (gfxline*)mem_calloc(sizeof(gfxline));
    l->type = n.type;
    l->x = n.x;
    l->y = n.y;
    l->sx = n.sx;
    l->sy = n.sy;
    *link = l;
    link = &l->next;
  }
  return first;
}

}  // namespace gfx_test

#endif
