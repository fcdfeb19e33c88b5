// The intersector's active segment and the one list operation that tests
// reach directly (exchanging two neighbours).
#ifndef LEAFWRIGHT_SWFWRITER_GEOM_SVP_ACTIVE_H
#define LEAFWRIGHT_SWFWRITER_GEOM_SVP_ACTIVE_H

#include "swfwriter/geom/svp.h"

// A segment crossing the scan line: a node of the active list.
struct svp_active_seg {
  int flags;
  int winding;     // winding number to the left
  int wind_delta;  // +1 for a segment that ran downwards in its source
  svp_active_seg* prev;
  svp_active_seg* next;
  const svp_seg* source;
  int index;   // index of the input segment, for diagnostics
  int cursor;  // index of the end point of the current input step
  double x[2];     // x at the top and at the bottom of the current piece
  double y0, y1;   // y at the top and at the bottom of the current piece
  double a, b, c;  // the step's line a*x + b*y + c = 0, normalised
  int n_stack, stack_capacity;
  svp_point* stack;  // end of the step and the break points on it, nearest last
  svp_active_seg* horiz_prev;
  svp_active_seg* horiz_next;
  double hx;  // x where the segment meets the current scan line
  int hwind;  // winding change to emit at hx
  int out_id;
  svp_active_seg* graveyard_next;
};

// Exchanges two neighbours of the list that starts at *head. Nodes that are
// not neighbours are left alone: a warning, svp_error set, result 0.
int svp_swap_active(svp_active_seg** head, svp_active_seg* left, svp_active_seg* right);

#endif
