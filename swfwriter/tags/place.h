// Placing characters (PlaceObject2 bodies) and the records of DefineButton
// and DefineButton2 tags.
#ifndef LEAFWRIGHT_SWFWRITER_TAGS_PLACE_H
#define LEAFWRIGHT_SWFWRITER_TAGS_PLACE_H

#include "swfwriter/tags/swf.h"

// Button record states.
enum { BS_UP = 1, BS_OVER = 2, BS_DOWN = 4, BS_HIT = 8 };

// 1 when rotation and translation are 0 and the scales both 65536 or both 0.
int swf_IsUnitMatrix(const MATRIX *m);

// The body of a PlaceObject2 tag. Absent values: id 0, null matrix, null
// colour transform, null name, clip depth 0. With an id, a unit matrix and an
// identity colour transform are dropped; without an id the object at the
// depth is changed (move flag).
int swf_WritePlaceObject2(TAG *tag, U16 id, U16 depth, const MATRIX *matrix, const CXFORM *cxform,
                          const char *name, U16 clipdepth);
int swf_PlaceObject(TAG *tag, U16 id, U16 depth, const MATRIX *matrix, const CXFORM *cxform, const char *name);
int swf_PlaceObjectClip(TAG *tag, U16 id, U16 depth, const MATRIX *matrix, const CXFORM *cxform,
                        const char *name, U16 clipdepth);

// One button record; a DefineButton2 tag also gets a colour transform.
int swf_ButtonSetRecord(TAG *tag, U8 states, U16 id, U16 depth, const MATRIX *matrix, const CXFORM *cxform);
// DefineButton2 only: the flags byte and the action offset placeholder.
int swf_ButtonSetFlags(TAG *tag, U8 flags);
// Starts a condition-action record: size placeholder and condition bits.
int swf_ButtonSetCondition(TAG *tag, U16 condition);
// Fills in the action offset and the record sizes of a finished DefineButton2
// tag holding `records` condition-action records. Other tags are left alone.
int swf_ButtonPostProcess(TAG *tag, int records);

#endif
