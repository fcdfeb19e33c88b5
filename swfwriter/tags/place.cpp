// PlaceObject2 bodies and button records.
#include "swfwriter/tags/place.h"

namespace {

// Builds PlaceObject2 bodies and button tags by appending fields to a TAG. Both placement calls
// funnel into swf_WritePlaceObject2, where a flags byte announces which optional fields follow. A
// button tag is laid out in order: id, flags, records, a zero byte that ends them, then condition
// records, each followed by its actions. Offsets and sizes go in as 0, and swf_ButtonPostProcess,
// run last, walks the tag again to fill them in.
bool is_identity_cxform(const CXFORM *cx) {
  return cx->a0 == 256 && cx->r0 == 256 && cx->g0 == 256 && cx->b0 == 256 && cx->a1 == 0 && cx->r1 == 0 &&
         cx->g1 == 0 && cx->b1 == 0;
}

// Stores a little-endian u16 at a position already in the body.
void patch_u16(TAG *tag, U32 at, U32 value) {
  if (at + 2 > tag->len) return;
  tag->data[at] = (U8)(value & 0xff);
  tag->data[at + 1] = (U8)((value >> 8) & 0xff);
}

}  // namespace

int swf_IsUnitMatrix(const MATRIX *m) {
  if (!m) return 0;
  if (m->r0 || m->r1 || m->tx || m->ty) return 0;
  if ((m->sx == 65536 && m->sy == 65536) || (m->sx == 0 && m->sy == 0)) return 1;
  return 0;
}

int swf_WritePlaceObject2(TAG *tag, U16 id, U16 depth, const MATRIX *matrix, const CXFORM *cxform,
                          const char *name, U16 clipdepth) {
  if (!tag) return -1;
  if (id) {
    // Only a new placement may drop these. With id 0 the object at the depth already has a matrix
    // and colours, so an identity must be written to reset them.
    if (matrix && swf_IsUnitMatrix(matrix)) matrix = nullptr;
    if (cxform && is_identity_cxform(cxform)) cxform = nullptr;
  }
  U8 flags = 0;
  if (id) flags |= 0x02;
  if (matrix) flags |= 0x04;
  if (cxform) flags |= 0x08;
  if (name) flags |= 0x20;
  if (clipdepth) flags |= 0x40;
  if (!id && (matrix || cxform)) flags |= 0x01;
  SetU8(tag, flags);
  SetU16(tag, depth);
  if (flags & 0x02) SetU16(tag, id);
  if (flags & 0x04) SetMatrix(tag, matrix);
  if (flags & 0x08) {
    CXFORM copy = *cxform;
    SetCXForm(tag, &copy, 1);
  }
  if (flags & 0x20) SetString(tag, name);
  if (flags & 0x40) SetU16(tag, clipdepth);
  return 0;
}

int swf_PlaceObject(TAG *tag, U16 id, U16 depth, const MATRIX *matrix, const CXFORM *cxform, const char *name) {
  return swf_WritePlaceObject2(tag, id, depth, matrix, cxform, name, 0);
}

int swf_PlaceObjectClip(TAG *tag, U16 id, U16 depth, const MATRIX *matrix, const CXFORM *cxform,
                        const char *name, U16 clipdepth) {
  return swf_WritePlaceObject2(tag, id, depth, matrix, cxform, name, clipdepth);
}

int swf_ButtonSetRecord(TAG *tag, U8 states, U16 id, U16 depth, const MATRIX *matrix, const CXFORM *cxform) {
  if (!tag) return -1;
  SetU8(tag, states);
  SetU16(tag, id);
  SetU16(tag, depth);
  SetMatrix(tag, matrix);
  if (tag->id == ST_DEFINEBUTTON2) {
    CXFORM copy = {256, 0, 256, 0, 256, 0, 256, 0};
    if (cxform) copy = *cxform;
    SetCXForm(tag, &copy, 1);
  }
  return 0;
}

int swf_ButtonSetFlags(TAG *tag, U8 flags) {
  if (!tag) return -1;
  if (tag->id != ST_DEFINEBUTTON2) return 0;
  SetU8(tag, flags);
  SetU16(tag, 0);
  return 0;
}

int swf_ButtonSetCondition(TAG *tag, U16 condition) {
  if (!tag) return -1;
  SetU16(tag, 0);
  SetU16(tag, condition);
  return 0;
}

int swf_ButtonPostProcess(TAG *tag, int records) {
  if (!tag) return -1;
  if (tag->id != ST_DEFINEBUTTON2) return 0;
  U32 saved_pos = tag->pos;
  U8 saved_bit = tag->readBit;
  SetTagPos(tag, 0);

  GetU16(tag);  // button id
  GetU8(tag);   // flags
  // The offset counts from this field itself, not from the start of the tag: with the field at 3
  // and the first condition record at 20 it becomes 17.
  U32 offset_field = tag->pos;
  GetU16(tag);
  while (tag->pos < tag->len) {
    if (GetU8(tag) == 0) break;
    GetU16(tag);
    GetU16(tag);
    GetMatrix(tag, nullptr);
    GetCXForm(tag, nullptr, 1);
  }
  // Without condition records the offset stays 0 ("no actions").
  if (records > 0) patch_u16(tag, offset_field, tag->pos - offset_field);

  for (int i = 0; i < records && tag->pos < tag->len; i++) {
    U32 start = tag->pos;
    GetU16(tag);  // size
    GetU16(tag);  // condition
    while (tag->pos < tag->len) {
      U8 op = GetU8(tag);
      if (op == 0) break;
      // An action code with the high bit set carries a 16-bit length and data. Skipping the data
      // whole keeps a 0 inside it from passing for the end of the actions.
      if (op & 0x80) GetBlock(tag, nullptr, GetU16(tag));
    }
    // The last record keeps the 0 from swf_ButtonSetCondition, which marks it as last.
    if (i < records - 1) patch_u16(tag, start, tag->pos - start);
  }

  tag->pos = saved_pos;
  tag->readBit = saved_bit;
  return 0;
}
