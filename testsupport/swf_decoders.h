// Decoders of SWF records for tests: shape records and DefineShape tags,
// PlaceObject2, action lists and buttons. They read with lwtest::BitReader and
// report a malformed record through `ok == false` with a reason.
#ifndef LEAFWRIGHT_TESTSUPPORT_SWF_DECODERS_H
#define LEAFWRIGHT_TESTSUPPORT_SWF_DECODERS_H

#include <optional>
#include <string>
#include <vector>

#include "testsupport/swf_reader.h"

namespace lwtest {

// ------------------------------------------------------------------ shapes

struct ShapeRecord {
  enum Kind { StyleChange, Straight, Curved, End } kind = End;
  // Style change: the 5 flag bits (1 move, 2 fill0, 4 fill1, 8 line, 16 new
  // styles) and the values present.
  int flags = 0;
  int nbits = 0;  // move bits, or edge bits (already +2)
  int32_t move_x = 0, move_y = 0;
  uint32_t fill0 = 0, fill1 = 0, line = 0;
  // Straight: dx, dy (one of them 0 for a horizontal/vertical edge).
  // Curved: control (cdx, cdy) from the current point, anchor (adx, ady)
  // from the control point.
  int32_t dx = 0, dy = 0;
  int32_t cdx = 0, cdy = 0, adx = 0, ady = 0;
  bool general = false;  // straight edge with both deltas stored
};

struct ShapeRecords {
  bool ok = true;
  std::string error;
  std::vector<ShapeRecord> records;  // the End record included
  size_t end_pos = 0;                // byte after the (aligned) end record
};

// Decodes records until the end record (six zero bits).
ShapeRecords DecodeShapeRecords(BitReader &r, int fillbits, int linebits);

struct FillStyle {
  uint8_t type = 0;
  Rgba color;
  Matrix matrix;
  uint16_t bitmap_id = 0;
  std::vector<std::pair<uint8_t, Rgba>> gradient;
};

struct LineStyle {
  uint16_t width = 0;
  Rgba color;
};

// DefineShape (2), DefineShape2 (22), DefineShape3 (32): id, bounds, styles,
// bit widths and records.
struct ShapeTag {
  bool ok = true;
  std::string error;
  uint16_t id = 0;
  Rect bounds;
  std::vector<FillStyle> fills;
  std::vector<LineStyle> lines;
  int fillbits = 0, linebits = 0;
  ShapeRecords shape;
};

// Style arrays as DefineShape writes them (count byte, 0xFF + u16 for more).
bool DecodeShapeStyles(BitReader &r, uint16_t code, std::vector<FillStyle> *fills,
                       std::vector<LineStyle> *lines, std::string *error);
ShapeTag DecodeShapeTag(const SwfTag &tag);

// Absolute points of the edges, in twips: each edge's end point (and a
// curve's control point) after applying moves. Useful to compare outlines.
struct PathPoint {
  enum Op { Move, Line, Curve } op;
  int32_t x, y;          // end point
  int32_t cx = 0, cy = 0;  // control point of a curve
};
std::vector<PathPoint> ShapePath(const std::vector<ShapeRecord> &records);

// ------------------------------------------------------------------ placing

struct PlaceObject2 {
  bool ok = true;
  std::string error;
  uint8_t flags = 0;
  uint16_t depth = 0;
  std::optional<uint16_t> id;
  std::optional<Matrix> matrix;
  std::optional<CxForm> cxform;
  std::optional<uint16_t> ratio;
  std::optional<std::string> name;
  std::optional<uint16_t> clip_depth;
  size_t end_pos = 0;
};
PlaceObject2 DecodePlaceObject2(const Bytes &body);

// ------------------------------------------------------------------ actions

struct Action {
  uint8_t op = 0;
  Bytes data;  // for codes of 0x80 and above
};

struct ActionList {
  bool ok = true;
  std::string error;
  std::vector<Action> actions;  // the terminating 0 included when present
  bool terminated = false;
};
// Reads actions until an action code 0 or the end of the data.
ActionList DecodeActions(BitReader &r);

// One value of an ActionPush.
struct PushValue {
  uint8_t type = 0;  // 0 string, 1 float, 7 integer, ...
  std::string s;
  float f = 0;
  int32_t i = 0;
};
bool DecodePush(const Action &push, std::vector<PushValue> *values);

// ------------------------------------------------------------------ buttons

struct ButtonRecord {
  uint8_t states = 0;
  uint16_t id = 0, depth = 0;
  Matrix matrix;
  std::optional<CxForm> cxform;  // DefineButton2 only
};

struct ButtonCondition {
  size_t offset = 0;  // of the record in the tag body
  uint16_t size = 0;  // as stored (0 for the last)
  uint16_t condition = 0;
  ActionList actions;
};

struct Button {
  bool ok = true;
  std::string error;
  uint16_t id = 0;
  uint8_t flags = 0;             // DefineButton2
  uint16_t action_offset = 0;    // DefineButton2, as stored
  size_t action_offset_pos = 0;  // where that field is
  std::vector<ButtonRecord> records;
  size_t records_end = 0;  // just past the record list's end byte
  ActionList actions;      // DefineButton
  std::vector<ButtonCondition> conditions;  // DefineButton2, followed by the size chain
};
// DefineButton (7) or DefineButton2 (34). For DefineButton2 the condition
// records are found by following the offsets that are stored.
Button DecodeButton(const SwfTag &tag);

}  // namespace lwtest

#endif
