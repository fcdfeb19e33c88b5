/*
 * Orders a rectangle's edges in place; the copy normalizes out after the assignment, so a separate
 * in stays unchanged, and null pointers do nothing.
 */
#include "pageconv/util/rect_utils.h"

#include <utility>

void NormalizeRect(RECT* rect) {
  if (!rect) return;
  if (rect->left > rect->right) std::swap(rect->left, rect->right);
  if (rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
}

void NormalizedRectCopy(RECT* out, const RECT* in) {
  if (!out || !in) return;
  *out = *in;
  NormalizeRect(out);
}
