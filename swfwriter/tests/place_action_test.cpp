// PlaceObject2 bodies, action lists and buttons, read back with the
// independent test reader; a movie with a link button for the parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "swfwriter/tags/action.h"
#include "swfwriter/tags/place.h"
#include "swfwriter/tags/shape.h"
#include "swfwriter/tests/swf_test_util.h"
#include "testsupport/swf_decoders.h"

using swf_test::Body;
using swf_test::DiagRecorder;

namespace {

// Builds tags in memory through the writer functions, then checks the bytes either literally or by
// decoding them with the separate lwtest reader, so a writer mistake is not hidden by a matching
// reader mistake. TagHolder owns a loose tag for the length of a test, and ActionBytes turns an
// action list into its tag body. Button tests follow a fixed order: id, flags, records, a zero
// byte, conditions with their actions, then the post-processing call that fills in offsets. The
// last test links tags into a whole movie and reads it back from disk.
const char *kFolder = "place_action_test";

// Owns one tag that belongs to no movie, hence the null first argument on both insert and delete.
// Being a local object, it frees the tag even when a failed ASSERT leaves the test early.
struct TagHolder {
  TAG *tag;
  explicit TagHolder(U16 id) : tag(InsertTag(nullptr, id)) {}
  ~TagHolder() { DeleteTag(nullptr, tag); }
};

// Writes the list into a temporary DoAction tag and returns a copy of its body. The list stays the
// caller's to free, and callers may pass its last action.
std::vector<uint8_t> ActionBytes(ACTION *list) {
  TagHolder h(ST_DOACTION);
  swf_ActionWrite(h.tag, list);
  return Body(h.tag);
}

// Scales are 16.16 fixed point, so 65536 is 1.0. The third and sixth values are the translation,
// as kShift's 200 and -40 show.
const MATRIX kUnit = {65536, 0, 0, 0, 65536, 0};
const MATRIX kZeroScales = {0, 0, 0, 0, 0, 0};
const MATRIX kShift = {65536, 0, 200, 0, 65536, -40};
// Each channel is a pair of multiplier and addend, alpha first, with 256 as 1.0. In kHalfAlpha
// alpha is multiplied by 128/256 = 0.5, and the addends 10 and -10 cover both signs.
const CXFORM kIdentity = {256, 0, 256, 0, 256, 0, 256, 0};
const CXFORM kHalfAlpha = {128, 0, 256, 10, 256, 0, 256, -10};

}  // namespace

TEST(PlaceObject, UnitMatrixRule) {
  // The last two cases mark the edge of the rule: one scale of 1.0 beside one of zero is not a
  // unit matrix, though two zero scales are, and a skew of just 1/65536 is enough to fail.
  const std::pair<MATRIX, int> cases[] = {
      {kUnit, 1}, {kZeroScales, 1}, {kShift, 0}, {{65536, 0, 0, 0, 0, 0}, 0}, {{65536, 1, 0, 0, 65536, 0}, 0}};
  for (const auto &[m, unit] : cases) EXPECT_EQ(swf_IsUnitMatrix(&m), unit);
}

// Runs the writer over combinations of optional fields and checks that the flag byte and the
// fields present agree. A zero id means moving what is already at that depth; any other id places
// a character.
TEST(PlaceObject, FlagsAndFields) {
  struct Case {
    const char *what;
    U16 id, depth;
    const MATRIX *matrix;
    const CXFORM *cxform;
    const char *name;
    U16 clip;
    // Expected first byte: 0x01 move, 0x02 character id, 0x04 matrix, 0x08 colour transform, 0x20
    // name, 0x40 clip depth. A move with a matrix is therefore 0x01 + 0x04 = 0x05.
    U8 flags;
  };
  const Case cases[] = {
      {"new character, unit matrix dropped", 5, 3, &kUnit, nullptr, nullptr, 0, 0x02},
      {"zero scales count as unit", 5, 3, &kZeroScales, &kIdentity, nullptr, 0, 0x02},
      {"move with a matrix", 0, 3, &kShift, nullptr, nullptr, 0, 0x05},
      {"move keeps even a unit matrix", 0, 3, &kUnit, nullptr, nullptr, 0, 0x05},
      {"move with a colour transform", 0, 4, nullptr, &kHalfAlpha, nullptr, 0, 0x09},
      {"everything", 9, 2, &kShift, &kHalfAlpha, "link1", 12, 0x02 | 0x04 | 0x08 | 0x20 | 0x40},
      {"clip", 6, 1, &kShift, nullptr, nullptr, 40, 0x02 | 0x04 | 0x40},
  };
  for (const Case &c : cases) {
    TagHolder h(ST_PLACEOBJECT2);
    EXPECT_EQ(swf_WritePlaceObject2(h.tag, c.id, c.depth, c.matrix, c.cxform, c.name, c.clip), 0);
    const std::vector<uint8_t> body = Body(h.tag);
    lwtest::PlaceObject2 p = lwtest::DecodePlaceObject2(body);
    ASSERT_TRUE(p.ok) << c.what << ": " << p.error;
    // Decoding must end exactly at the end of the body, which catches stray bytes that the single
    // field checks would miss.
    EXPECT_EQ(p.end_pos, body.size()) << c.what;
    EXPECT_EQ(p.flags, c.flags) << c.what;
    EXPECT_EQ(p.depth, c.depth);
    // Only fields announced by the flags are in the body, so each comparison below depends on its
    // own bit.
    if (c.flags & 0x02) {
      EXPECT_EQ(p.id.value_or(0), c.id);
    }
    if (c.flags & 0x04) {
      EXPECT_EQ(p.matrix->tx, c.matrix->tx) << c.what;
      EXPECT_EQ(p.matrix->ty, c.matrix->ty) << c.what;
    }
    if (c.flags & 0x08) {
      EXPECT_EQ(p.cxform->a0, c.cxform->a0);
      EXPECT_EQ(p.cxform->b1, c.cxform->b1);
    }
    if (c.flags & 0x20) {
      EXPECT_EQ(p.name.value_or(""), c.name);
    }
    if (c.flags & 0x40) {
      EXPECT_EQ(p.clip_depth.value_or(0), c.clip);
    }
  }
  // The smallest body: flags 0x02, depth 3, id 5.
  TagHolder h(ST_PLACEOBJECT2);
  swf_PlaceObject(h.tag, 5, 3, &kUnit, nullptr, nullptr);
  EXPECT_EQ(Body(h.tag), (std::vector<uint8_t>{0x02, 0x03, 0x00, 0x05, 0x00}));
  TagHolder clip(ST_PLACEOBJECT2);
  swf_PlaceObjectClip(clip.tag, 5, 3, nullptr, nullptr, nullptr, 9);
  // 0x42 is 0x02 for the id plus 0x40 for the clip depth, which follows the id as the 16-bit value
  // 9, low byte first.
  EXPECT_EQ(Body(clip.tag), (std::vector<uint8_t>{0x42, 0x03, 0x00, 0x05, 0x00, 0x09, 0x00}));
  // A null tag is reported with -1 instead of being written to.
  EXPECT_EQ(swf_PlaceObject(nullptr, 1, 1, nullptr, nullptr, nullptr), -1);
}

// Opcodes below 0x80 stand alone as one byte; from 0x80 on, a 16-bit length, low byte first,
// follows. For the string "abc" it is 5: a type byte, three letters and the closing zero. The
// int-and-root push has 17: two ints of 1 + 4 bytes, then a type byte and the six bytes of "_root"
// with its zero.
TEST(Actions, ConstructorBytes) {
  struct Case {
    const char *what;
    // A plain function pointer, which the table's lambdas convert to only because they capture
    // nothing.
    ACTION *(*make)(ACTION *);
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"NextFrame", action_NextFrame, {0x04}},         {"PreviousFrame", action_PreviousFrame, {0x05}},
      {"Stop", action_Stop, {0x07}},                   {"Pop", action_Pop, {0x17}},
      {"GetVariable", action_GetVariable, {0x1C}},     {"SetVariable", action_SetVariable, {0x1D}},
      {"CallFunction", action_CallFunction, {0x3D}},   {"GetMember", action_GetMember, {0x4E}},
      {"CallMethod", action_CallMethod, {0x52}},       {"End", action_End, {0x00}},
      {"PushString abc", [](ACTION *a) { return action_PushString(a, "abc"); },
       {0x96, 0x05, 0x00, 0x00, 'a', 'b', 'c', 0x00}},
      {"PushInt -2", [](ACTION *a) { return action_PushInt(a, -2); }, {0x96, 0x05, 0x00, 0x07, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"PushFloat 1.5", [](ACTION *a) { return action_PushFloat(a, 1.5f); },
       {0x96, 0x05, 0x00, 0x01, 0x00, 0x00, 0xC0, 0x3F}},
      {"PushIntAndRoot 4", [](ACTION *a) { return action_PushIntAndRoot(a, 4); },
       {0x96, 0x11, 0x00, 0x07, 0x04, 0x00, 0x00, 0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00, '_', 'r', 'o', 'o', 't', 0x00}},
      {"GetURL", [](ACTION *a) { return action_GetURL(a, "http://x/", "_blank"); },
       {0x83, 0x11, 0x00, 'h', 't', 't', 'p', ':', '/', '/', 'x', '/', 0x00, '_', 'b', 'l', 'a', 'n', 'k', 0x00}},
  };
  for (const Case &c : cases) {
    ACTION *a = c.make(nullptr);
    // An action made from null starts a list and is its own parent.
    EXPECT_EQ(a->parent, a) << c.what;
    EXPECT_EQ(ActionBytes(a), c.bytes) << c.what;
    swf_ActionFree(a);
  }
}

// Each constructor appends to the action it is given and returns the new one, so the result must
// be carried into the next call. The parent link keeps pointing at the first action throughout.
TEST(Actions, ListsKeepTheirOrderAndFirstAction) {
  ACTION *first = action_PushIntAndRoot(nullptr, 3);
  ACTION *a = action_GetVariable(first);
  a = action_PushString(a, "mcBook");
  a = action_GetMember(a);
  a = action_PushString(a, "GotoPage");
  a = action_CallMethod(a);
  a = action_Pop(a);
  a = action_End(a);
  for (ACTION *x = first; x; x = x->next) EXPECT_EQ(x->parent, first);
  std::vector<uint8_t> bytes = ActionBytes(a);  // written from the first action
  lwtest::BitReader r(bytes);
  lwtest::ActionList list = lwtest::DecodeActions(r);
  ASSERT_TRUE(list.ok);
  EXPECT_TRUE(list.terminated);
  std::vector<uint8_t> ops;
  for (const auto &act : list.actions) ops.push_back(act.op);
  EXPECT_EQ(ops, (std::vector<uint8_t>{0x96, 0x1C, 0x96, 0x4E, 0x96, 0x52, 0x17, 0x00}));
  std::vector<lwtest::PushValue> values;
  // The first push is a single action record holding three values, so it yields one opcode above
  // but three entries here.
  ASSERT_TRUE(lwtest::DecodePush(list.actions[0], &values));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].i, 3);
  EXPECT_EQ(values[1].i, 1);
  EXPECT_EQ(values[2].s, "_root");
  swf_ActionFree(a);

  // Recording begins after the real list is freed, so the exact comparisons below see just the two
  // deliberate mistakes.
  DiagRecorder diag;
  swf_ActionFree(nullptr);
  EXPECT_EQ(diag.text(), "Warning: freeing zero action");
  diag.clear();
  // Zero-initialised, so its parent is null. It lives on the stack, so the call must warn and
  // leave the memory alone.
  ACTION orphan{};
  swf_ActionFree(&orphan);
  EXPECT_EQ(diag.text(), "Warning: freeing zero action (no parent)");
}

TEST(Actions, OversizedDataIsRefusedOrGivenItsOwnRoom) {
  // A length that would wrap the 16-bit action length is refused.
  DiagRecorder diag;
  ACTION *list = action_Stop(nullptr);
  std::string huge(65534, 'x');  // + type byte + zero = 65536
  EXPECT_EQ(action_PushString(list, huge.c_str()), list);
  // 65534 + 1 for the first string and 5 + 1 for the second give 65541, which would wrap to a
  // length of 5. A refusal returns the action passed in, so the caller's chain stays usable.
  EXPECT_EQ(action_GetURL(list, huge.c_str(), "_self"), list);
  EXPECT_NE(diag.text().find("Warning"), std::string::npos);
  EXPECT_EQ(list->next, nullptr);
  // The largest string that fits: 65533 characters, the type byte and the closing zero make 65535.
  std::string biggest(65533, 'y');
  ACTION *a = action_PushString(list, biggest.c_str());
  ASSERT_NE(a, list);
  EXPECT_EQ(a->len, 65535);
  std::vector<uint8_t> bytes = ActionBytes(a);
  // One byte for Stop, three for the push opcode and its length, then the data.
  EXPECT_EQ(bytes.size(), 1u + 3u + 65535u);

  // Room asked for without data: inline when it fits, else a block of its
  // own, so filling all of it stays inside the allocation.
  ACTION *small = swf_ActionNew(a, 0x96, nullptr, ACTION_INLINE_SIZE);
  EXPECT_EQ(small->data, small->inline_data);
  ACTION *large = swf_ActionNew(small, 0x96, nullptr, 40);
  ASSERT_NE(large->data, large->inline_data);
  memset(large->data, 0x5A, 40);
  std::vector<uint8_t> all = ActionBytes(large);
  // The large action is last in the list and no End follows, so its final filled byte is also the
  // final byte of the body.
  EXPECT_EQ(all.back(), 0x5A);
  swf_ActionFree(large);
}

TEST(Buttons, DefineButton2OffsetsAcrossBitFields) {
  for (int conditions : {1, 2, 3}) {
    TagHolder h(ST_DEFINEBUTTON2);
    SetU16(h.tag, 11);
    swf_ButtonSetFlags(h.tag, 0);
    // Records with matrices and colour transforms whose bit fields end in
    // the middle of bytes.
    MATRIX m = {70000, -3, 12345, 7, -65536, -99};
    swf_ButtonSetRecord(h.tag, BS_UP, 1, 5, &m, &kHalfAlpha);
    swf_ButtonSetRecord(h.tag, BS_OVER | BS_DOWN, 2, 5, &kShift, nullptr);
    swf_ButtonSetRecord(h.tag, BS_HIT, 1, 5, nullptr, &kIdentity);
    // Taken before the zero byte that closes the record list is written, hence the + 1.
    U32 records_end_expected = h.tag->len + 1;
    SetU8(h.tag, 0);
    for (int i = 0; i < conditions; i++) {
      swf_ButtonSetCondition(h.tag, (U16)(1 << i));
      ACTION *a = action_GetURL(nullptr, "http://example.org/", "_blank");
      // List i gets i extra pushes, giving every condition a different length, so a size patched
      // into the wrong condition would show. With GetURL and End that makes i + 2 actions.
      for (int k = 0; k < i; k++) a = action_PushInt(a, k);
      a = action_End(a);
      swf_ActionWrite(h.tag, a);
      swf_ActionFree(a);
    }
    // Moves the read position to 4, a place the post-processing would not leave it by chance, so
    // the check below can tell that it was put back.
    SetTagPos(h.tag, 3);
    GetU8(h.tag);
    EXPECT_EQ(swf_ButtonPostProcess(h.tag, conditions), 0);
    EXPECT_EQ(h.tag->pos, 4u);  // the read position is restored

    lwtest::SwfTag t;
    t.code = ST_DEFINEBUTTON2;
    t.body = Body(h.tag);
    lwtest::Button b = lwtest::DecodeButton(t);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.id, 11);
    ASSERT_EQ(b.records.size(), 3u);
    EXPECT_EQ(b.records[0].matrix.sx, m.sx);
    EXPECT_EQ(b.records[0].matrix.r1, m.r1);
    EXPECT_EQ(b.records[0].cxform->a0, 128);
    EXPECT_EQ(b.records[1].states, BS_OVER | BS_DOWN);
    EXPECT_EQ(b.records_end, records_end_expected);
    // The stored offset counts from the position of the offset field itself, not from the start of
    // the body.
    EXPECT_EQ(b.action_offset_pos + b.action_offset, b.records_end);
    ASSERT_EQ(b.conditions.size(), (size_t)conditions);
    for (int i = 0; i < conditions; i++) {
      EXPECT_EQ(b.conditions[i].condition, 1 << i);
      EXPECT_EQ(b.conditions[i].actions.actions.size(), (size_t)i + 2);
      EXPECT_TRUE(b.conditions[i].actions.terminated);
    }
    EXPECT_EQ(b.conditions.back().size, 0);  // the last keeps 0
    // Size and condition, GetURL, one PushInt per earlier condition, End.
    size_t last_size = 4 + (3 + strlen("http://example.org/") + 1 + strlen("_blank") + 1) + 8 * (conditions - 1) + 1;
    // With three conditions the last one takes 4 + 30 + 16 + 1 = 51 bytes, which must reach
    // exactly to the end of the body.
    EXPECT_EQ(b.conditions.back().offset + last_size, t.body.size());
  }
}

TEST(Buttons, PostProcessStaysInsideShortTags) {
  // More condition records announced than written, and a body cut short at
  // every length: nothing is read or patched outside the body.
  TagHolder full(ST_DEFINEBUTTON2);
  SetU16(full.tag, 1);
  swf_ButtonSetFlags(full.tag, 0);
  swf_ButtonSetRecord(full.tag, BS_HIT, 1, 1, &kShift, &kHalfAlpha);
  SetU8(full.tag, 0);
  swf_ButtonSetCondition(full.tag, 1);
  ACTION *a = action_GetURL(nullptr, "u", "t");
  a = action_End(a);
  swf_ActionWrite(full.tag, a);
  swf_ActionFree(a);
  DiagRecorder diag;  // the short reads report themselves
  // The bound is inclusive, so the final round uses the whole body, where three conditions are
  // announced but one exists.
  for (U32 cut = 0; cut <= full.tag->len; cut++) {
    TagHolder h(ST_DEFINEBUTTON2);
    SetBlock(h.tag, full.tag->data, (int)cut);
    EXPECT_EQ(swf_ButtonPostProcess(h.tag, 3), 0);
    // Patching may overwrite bytes but must not lengthen the tag.
    EXPECT_EQ(h.tag->len, cut);
  }
  // Without condition records the offset stays 0: "no actions".
  TagHolder none(ST_DEFINEBUTTON2);
  SetU16(none.tag, 1);
  swf_ButtonSetFlags(none.tag, 0);
  swf_ButtonSetRecord(none.tag, BS_HIT, 1, 1, nullptr, nullptr);
  SetU8(none.tag, 0);
  swf_ButtonPostProcess(none.tag, 0);
  // Bytes 0 and 1 are the id and byte 2 the flags, so the action offset sits in bytes 3 and 4.
  EXPECT_EQ(none.tag->data[3], 0);
  EXPECT_EQ(none.tag->data[4], 0);
}

TEST(Buttons, DefineButtonHasNoFlagsAndIsLeftAlone) {
  TagHolder h(ST_DEFINEBUTTON);
  SetU16(h.tag, 3);
  swf_ButtonSetFlags(h.tag, 1);  // nothing for DefineButton
  swf_ButtonSetRecord(h.tag, BS_UP | BS_HIT, 1, 2, &kShift, &kHalfAlpha);
  SetU8(h.tag, 0);
  ACTION *a = action_GetURL(nullptr, "u", "t");
  swf_ActionWrite(h.tag, a);
  swf_ActionFree(a);
  // The list was written without an End action, so this zero ends it. The decoder counts it, which
  // is why two actions are expected below.
  SetU8(h.tag, 0);
  std::vector<uint8_t> before = Body(h.tag);
  swf_ButtonPostProcess(h.tag, 1);
  EXPECT_EQ(Body(h.tag), before);
  lwtest::SwfTag t;
  t.code = ST_DEFINEBUTTON;
  t.body = before;
  lwtest::Button b = lwtest::DecodeButton(t);
  ASSERT_TRUE(b.ok) << b.error;
  ASSERT_EQ(b.records.size(), 1u);
  // The older tag has no room for a colour transform, so the one passed in must be dropped while
  // the matrix is kept.
  EXPECT_FALSE(b.records[0].cxform.has_value());
  EXPECT_EQ(b.records[0].matrix.tx, 200);
  ASSERT_EQ(b.actions.actions.size(), 2u);
  EXPECT_EQ(b.actions.actions[0].op, 0x83);
}

TEST(PlaceActionMovie, LinkButtonMovieIsAccepted) {
  SWF swf = swf_test::NewMovie(6);
  TAG *t = InsertTag(nullptr, ST_SETBACKGROUNDCOLOR);
  // The first tag is hooked to the movie by hand; later ones are linked behind the tag passed to
  // InsertTag, so t must track the newest.
  swf.firstTag = t;
  RGBA white = {255, 255, 255, 255};
  SetRGB(t, &white);

  // Two rectangles: an invisible hit area and a visible highlight.
  for (U16 id : {1, 2}) {
    t = InsertTag(t, ST_DEFINESHAPE3);
    SHAPE *shape;
    swf_ShapeCreate(&shape);
    // Alpha 0 makes shape 1 invisible while it can still serve as the area that reacts to the
    // mouse.
    RGBA color = id == 1 ? RGBA{0, 0, 0, 0} : RGBA{0x40, 0, 0, 255};
    int fill = swf_ShapeAddSolidFill(shape, &color);
    SetU16(t, id);
    SRECT box = {1000, 1000, 5000, 2000};
    swf_SetRect(t, &box);
    swf_WriteShapeHeader(t, shape);
    swf_ShapeSetMoveAndStyle(t, shape, 1000, 1000, 0, fill, 0);
    // Lines are relative steps. The four add up to zero, closing the 4000 by 1000 rectangle that
    // matches the bounds in box.
    swf_ShapeSetLine(t, shape, 4000, 0);
    swf_ShapeSetLine(t, shape, 0, 1000);
    swf_ShapeSetLine(t, shape, -4000, 0);
    swf_ShapeSetLine(t, shape, 0, -1000);
    swf_ShapeSetEnd(t);
    swf_ShapeDestroy(shape);
  }
  t = InsertTag(t, ST_DEFINEBUTTON2);
  SetU16(t, 3);
  swf_ButtonSetFlags(t, 0);
  swf_ButtonSetRecord(t, BS_UP, 1, 1, nullptr, nullptr);
  swf_ButtonSetRecord(t, BS_OVER | BS_DOWN, 2, 1, nullptr, nullptr);
  swf_ButtonSetRecord(t, BS_HIT, 1, 1, nullptr, nullptr);
  SetU8(t, 0);
  swf_ButtonSetCondition(t, 1);
  ACTION *a = action_GetURL(nullptr, "http://example.org/", "_blank");
  a = action_End(a);
  swf_ActionWrite(t, a);
  swf_ActionFree(a);
  swf_ButtonSetCondition(t, 2);
  // Pushes argument 2, the argument count 1 and "_root". The following actions look up _root,
  // fetch its mcBook member, call GotoPage on it with 2, and pop the unused result.
  a = action_PushIntAndRoot(nullptr, 2);
  a = action_GetVariable(a);
  a = action_PushString(a, "mcBook");
  a = action_GetMember(a);
  a = action_PushString(a, "GotoPage");
  a = action_CallMethod(a);
  a = action_Pop(a);
  a = action_End(a);
  swf_ActionWrite(t, a);
  swf_ActionFree(a);
  SetU8(t, 0);
  // Has to come after the last condition, since it fills in offsets that depend on where the
  // conditions lie.
  swf_ButtonPostProcess(t, 2);
  t = InsertTag(t, ST_PLACEOBJECT2);
  swf_PlaceObject(t, 3, 1, &kShift, nullptr, "link");
  t = InsertTag(t, ST_DOACTION);
  a = action_Stop(nullptr);
  a = action_End(a);
  swf_ActionWrite(t, a);
  swf_ActionFree(a);
  t = InsertTag(t, ST_SHOWFRAME);
  InsertTag(t, ST_END);

  lwtest::SwfMovie movie;
  ::testing::AssertionResult saved = swf_test::SaveAndReadMovie(&swf, kFolder, "link_button.swf", &movie);
  // Freed before the assertion, because a failing ASSERT returns at once and would skip it.
  FreeTags(&swf);
  ASSERT_TRUE(saved);
  bool found = false;
  for (const lwtest::SwfTag &tag : movie.tags) {
    if (tag.code != ST_DEFINEBUTTON2) continue;
    lwtest::Button b = lwtest::DecodeButton(tag);
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_EQ(b.conditions.size(), 2u);
    EXPECT_EQ(b.conditions[1].condition, 2);
    found = true;
  }
  // Without this the loop would pass silently on a movie that lost its button.
  EXPECT_TRUE(found);
}
