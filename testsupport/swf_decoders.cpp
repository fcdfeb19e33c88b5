// Decoders of SWF records for tests.
#include "testsupport/swf_decoders.h"

#include <cstring>

namespace lwtest {

// Reads one record per pass, starting at the current bit without aligning. fillbits and linebits
// are the index widths stored after the style arrays; a width of 0 reads no bits and yields index
// 0.
ShapeRecords DecodeShapeRecords(BitReader &r, int fillbits, int linebits) {
  ShapeRecords out;
  while (true) {
    ShapeRecord rec;
    bool edge = r.ubits(1);
    if (!edge) {
      rec.flags = (int)r.ubits(5);
      // Must come before the test for 0: a read past the end also returns 0 and would pass for an
      // end record.
      if (r.overrun()) break;
      if (rec.flags == 0) {
        rec.kind = ShapeRecord::End;
        out.records.push_back(rec);
        r.align();
        out.end_pos = r.pos();
        return out;
      }
      rec.kind = ShapeRecord::StyleChange;
      // New styles would bring further style arrays and new index widths in mid-stream, so
      // decoding stops here with an error.
      if (rec.flags & 16) {
        out.ok = false;
        out.error = "new-styles flag in a style change record";
        return out;
      }
      if (rec.flags & 1) {
        // The move has its own width and is an absolute position, unlike the edge deltas. The
        // fields follow in the order move, fill0, fill1, line, whatever the values of the flags.
        rec.nbits = (int)r.ubits(5);
        rec.move_x = r.sbits(rec.nbits);
        rec.move_y = r.sbits(rec.nbits);
      }
      if (rec.flags & 2) rec.fill0 = r.ubits(fillbits);
      if (rec.flags & 4) rec.fill1 = r.ubits(fillbits);
      if (rec.flags & 8) rec.line = r.ubits(linebits);
    } else {
      bool straight = r.ubits(1);
      // The stored width is two less than the real one: a stored 5 means deltas of 7 bits.
      rec.nbits = (int)r.ubits(4) + 2;
      if (straight) {
        rec.kind = ShapeRecord::Straight;
        rec.general = r.ubits(1);
        if (rec.general) {
          rec.dx = r.sbits(rec.nbits);
          rec.dy = r.sbits(rec.nbits);
        } else if (r.ubits(1)) {
          rec.dy = r.sbits(rec.nbits);
        } else {
          rec.dx = r.sbits(rec.nbits);
        }
      } else {
        rec.kind = ShapeRecord::Curved;
        rec.cdx = r.sbits(rec.nbits);
        rec.cdy = r.sbits(rec.nbits);
        rec.adx = r.sbits(rec.nbits);
        rec.ady = r.sbits(rec.nbits);
      }
    }
    // Drops a record that was cut short, so records holds complete ones only.
    if (r.overrun()) break;
    out.records.push_back(rec);
  }
  out.ok = false;
  out.error = "shape records run past the end (no end record)";
  return out;
}

bool DecodeShapeStyles(BitReader &r, uint16_t code, std::vector<FillStyle> *fills,
                       std::vector<LineStyle> *lines, std::string *error) {
  // Only DefineShape3 stores colours with an alpha byte.
  bool alpha = code == 32;
  auto count = [&]() -> int {
    int n = r.u8();
    // In DefineShape (2) a count byte of 255 means 255 styles; in the later tags it announces a
    // 16-bit count.
    if (n == 255 && code != 2) n = r.u16();
    return n;
  };
  int nf = count();
  // The overrun test keeps a large count in a short body from adding thousands of empty styles.
  // Styles read before a failure stay in the vectors.
  for (int i = 0; i < nf && !r.overrun(); i++) {
    FillStyle f;
    f.type = r.u8();
    switch (f.type) {
      case 0x00:
        f.color = alpha ? r.rgba() : r.rgb();
        break;
      case 0x10:
      case 0x12: {
        f.matrix = r.matrix();
        // The number of stops is in the low four bits.
        int n = r.u8() & 15;
        for (int k = 0; k < n; k++) {
          uint8_t ratio = r.u8();
          Rgba c = alpha ? r.rgba() : r.rgb();
          f.gradient.emplace_back(ratio, c);
        }
        break;
      }
      case 0x40:
      case 0x41:
      case 0x42:
      case 0x43:
        f.bitmap_id = r.u16();
        f.matrix = r.matrix();
        break;
      default:
        if (error) *error = "unknown fill style type " + std::to_string(f.type);
        return false;
    }
    fills->push_back(f);
  }
  int nl = count();
  for (int i = 0; i < nl && !r.overrun(); i++) {
    LineStyle l;
    l.width = r.u16();
    l.color = alpha ? r.rgba() : r.rgb();
    lines->push_back(l);
  }
  if (r.overrun()) {
    if (error) *error = "styles run past the end";
    return false;
  }
  return true;
}

ShapeTag DecodeShapeTag(const SwfTag &tag) {
  ShapeTag out;
  if (tag.code != 2 && tag.code != 22 && tag.code != 32) {
    out.ok = false;
    out.error = "not a DefineShape tag";
    return out;
  }
  BitReader r(tag.body);
  out.id = r.u16();
  out.bounds = r.rect();
  if (!DecodeShapeStyles(r, tag.code, &out.fills, &out.lines, &out.error)) {
    out.ok = false;
    return out;
  }
  // The styles end with a whole byte, be it a colour or the line count, so these two widths share
  // the next byte.
  out.fillbits = (int)r.ubits(4);
  out.linebits = (int)r.ubits(4);
  out.shape = DecodeShapeRecords(r, out.fillbits, out.linebits);
  if (!out.shape.ok) {
    out.ok = false;
    // A tag must be used up exactly: bytes left after the aligned end record are an error too.
    out.error = out.shape.error;
  } else if (out.shape.end_pos != tag.body.size()) {
    out.ok = false;
    out.error = "bytes after the end record";
  }
  return out;
}

// Adds up the relative edges from (0, 0). A move to (100, 200), a straight (20, 0) and a curve
// with control (10, 0) and anchor (0, 10) give the points (100, 200), (120, 200) and (130, 210),
// the last with control point (130, 200).
std::vector<PathPoint> ShapePath(const std::vector<ShapeRecord> &records) {
  std::vector<PathPoint> path;
  int32_t x = 0, y = 0;
  for (const ShapeRecord &rec : records) {
    switch (rec.kind) {
      case ShapeRecord::StyleChange:
        if (rec.flags & 1) {
          x = rec.move_x;
          y = rec.move_y;
          path.push_back({PathPoint::Move, x, y});
        }
        break;
      case ShapeRecord::Straight:
        x += rec.dx;
        y += rec.dy;
        path.push_back({PathPoint::Line, x, y});
        break;
      case ShapeRecord::Curved: {
        int32_t cx = x + rec.cdx, cy = y + rec.cdy;
        x = cx + rec.adx;
        y = cy + rec.ady;
        path.push_back({PathPoint::Curve, x, y, cx, cy});
        break;
      }
      case ShapeRecord::End:
        break;
    }
  }
  return path;
}

// The flag bits tell which optional fields are present, and the fields follow in the order of the
// bits from 0x02 up. A changed order would misread everything after it.
PlaceObject2 DecodePlaceObject2(const Bytes &body) {
  PlaceObject2 out;
  BitReader r(body);
  out.flags = r.u8();
  out.depth = r.u16();
  if (out.flags & 0x02) out.id = r.u16();
  if (out.flags & 0x04) out.matrix = r.matrix();
  if (out.flags & 0x08) out.cxform = r.cxform(true);
  if (out.flags & 0x10) out.ratio = r.u16();
  if (out.flags & 0x20) out.name = r.cstring();
  if (out.flags & 0x40) out.clip_depth = r.u16();
  if (out.flags & 0x80) {
    out.ok = false;
    out.error = "clip actions are not decoded";
  }
  // A matrix or colour transform may end inside a byte; aligning makes end_pos the first byte not
  // used.
  r.align();
  out.end_pos = r.pos();
  if (r.overrun()) {
    out.ok = false;
    out.error = "PlaceObject2 runs past the end";
  }
  return out;
}

ActionList DecodeActions(BitReader &r) {
  ActionList out;
  while (!r.at_end()) {
    Action a;
    a.op = r.u8();
    // Codes from 0x80 up carry a 16-bit length and that many bytes; lower codes are a single byte.
    if (a.op & 0x80) {
      uint16_t len = r.u16();
      a.data = r.bytes(len);
    }
    if (r.overrun()) {
      out.ok = false;
      out.error = "action runs past the end";
      return out;
    }
    out.actions.push_back(a);
    if (a.op == 0) {
      // Tells a list closed by its 0 action from one that merely ran out of data, which is also
      // ok.
      out.terminated = true;
      return out;
    }
  }
  return out;
}

bool DecodePush(const Action &push, std::vector<PushValue> *values) {
  if (push.op != 0x96) return false;
  BitReader r(push.data);
  while (!r.at_end()) {
    PushValue v;
    v.type = r.u8();
    switch (v.type) {
      case 0:
        v.s = r.cstring();
        break;
      case 1:
        v.f = r.f32();
        break;
      case 7:
        v.i = (int32_t)r.u32();
        break;
      case 4:
      case 5:
      case 8:
        v.i = r.u8();
        break;
      case 9:
        v.i = r.u16();
        break;
      default:
        // The size of a value of another type is not known here, so the rest can't be read. Values
        // before it have already been added.
        return false;
    }
    if (r.overrun()) return false;
    values->push_back(v);
  }
  return true;
}

Button DecodeButton(const SwfTag &tag) {
  Button out;
  bool two = tag.code == 34;
  if (tag.code != 7 && !two) {
    out.ok = false;
    out.error = "not a DefineButton tag";
    return out;
  }
  BitReader r(tag.body);
  out.id = r.u16();
  if (two) {
    out.flags = r.u8();
    // The offset counts from its own field, not from the start of the tag. The field follows a
    // 2-byte id and a flags byte, so it is at 3, and a stored offset of 10 leads to byte 13.
    out.action_offset_pos = r.pos();
    out.action_offset = r.u16();
  }
  while (true) {
    uint8_t states = r.u8();
    // An overrun also reads as 0, so it is checked before the 0 that ends the list.
    if (r.overrun()) {
      out.ok = false;
      out.error = "button records run past the end";
      return out;
    }
    if (states == 0) break;
    ButtonRecord rec;
    rec.states = states;
    rec.id = r.u16();
    rec.depth = r.u16();
    rec.matrix = r.matrix();
    if (two) rec.cxform = r.cxform(true);
    out.records.push_back(rec);
  }
  out.records_end = r.pos();
  if (!two) {
    out.actions = DecodeActions(r);
    if (!out.actions.ok) {
      out.ok = false;
      out.error = out.actions.error;
    }
    return out;
  }
  // An offset of 0 means that the button has no condition records.
  if (out.action_offset == 0) return out;
  size_t pos = out.action_offset_pos + out.action_offset;
  while (true) {
    if (pos >= tag.body.size()) {
      out.ok = false;
      out.error = "condition record offset past the end";
      return out;
    }
    BitReader c(tag.body, pos);
    ButtonCondition cond;
    cond.offset = pos;
    cond.size = c.u16();
    cond.condition = c.u16();
    // The actions are read up to their 0 code or the end of the tag; cond.size does not limit them
    // and only leads to the next record.
    cond.actions = DecodeActions(c);
    if (!cond.actions.ok || c.overrun()) {
      out.ok = false;
      out.error = "bad condition record";
      return out;
    }
    out.conditions.push_back(cond);
    if (cond.size == 0) break;
    // The size is not 0 here, so pos grows on each pass and the loop ends.
    pos += cond.size;
  }
  return out;
}

}  // namespace lwtest
