// The AVM1 emitter and the compiler, checked byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "siblings/avm1/compiler.h"
#include "siblings/avm1/emitter.h"

using avm1::Emitter;
using avm1::Value;
using Bytes = std::vector<uint8_t>;

namespace {

// A failed Finish is recorded with EXPECT rather than ASSERT, because gtest's ASSERT macros cannot
// be used in a function that returns a value. The caller still gets whatever bytes are in out, so
// its own comparison runs as well.
Bytes Finish(Emitter& e) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(e.Finish(&out, &error, false)) << error;
  return out;
}

// Branch offsets of the Jump/If actions, found by walking the code.
std::vector<int> BranchOffsets(const Bytes& code) {
  // Steps from action to action: codes below 0x80 are one byte, the others carry a two-byte
  // little-endian length and that many bytes more. A function definition's length covers its
  // header only, so the walk goes on into the body and would list branches there too.
  std::vector<int> offsets;
  for (size_t at = 0; at < code.size();) {
    uint8_t op = code[at];
    size_t len = 0;
    if (op >= 0x80) len = code[at + 1] | (code[at + 2] << 8);
    // In a branch the offset follows the code and the length, at bytes 3 and 4. It is signed, so
    // the bytes FB FF read as -5.
    if (op == avm1::kJump || op == avm1::kIf)
      offsets.push_back(static_cast<int16_t>(code[at + 3] | (code[at + 4] << 8)));
    at += 1 + (op >= 0x80 ? 2 + len : 0);
  }
  return offsets;
}

}  // namespace

TEST(Avm1Emitter, BranchesAndLabels) {
  // Each case: what is emitted between and around the label, and the offset
  // the branch must carry (from the end of the branch action).
  struct Case {
    const char* what;
    void (*build)(Emitter&);
    std::vector<int> offsets;
  };
  const Case cases[] = {
      {"forward over one action",
       [](Emitter& e) {
         auto l = e.NewLabel();
         e.Jump(l);
         e.Op(avm1::kPop);
         e.Bind(l);
       },
       {1}},
      {"to the next action",
       [](Emitter& e) {
         // The label sits right at the end of the branch, so the offset is 0; the Pop after it
         // does not count.
         auto l = e.NewLabel();
         e.BranchIfTrue(l);
         e.Bind(l);
         e.Op(avm1::kPop);
       },
       {0}},
      {"backward to itself",
       [](Emitter& e) {
         // A branch takes 5 bytes (code, length, offset), and the offset counts from its end, so
         // reaching its own start takes -5.
         auto l = e.NewLabel();
         e.Bind(l);
         e.Jump(l);
       },
       {-5}},
      {"backward over a push",
       [](Emitter& e) {
         auto l = e.NewLabel();
         e.Bind(l);
         // The 8 bytes of the push and the 5 of the branch itself make -13.
         e.Push(Value::Integer(7));  // 3 + 5 bytes
         e.BranchIfTrue(l);
       },
       {-13}},
      {"two branches to one label",
       [](Emitter& e) {
         // The Jump passes the 5-byte branch and the one-byte Not, giving 6; the second branch
         // passes only the Not, giving 1.
         auto l = e.NewLabel();
         e.Jump(l);
         e.BranchIfTrue(l);
         e.Op(avm1::kNot);
         e.Bind(l);
       },
       {6, 1}},
      {"over a function definition",
       [](Emitter& e) {
         auto l = e.NewLabel();
         e.Jump(l);
         e.BeginFunction("f", {"a"});  // 3 + 2 + 2 + 2 + 2 = 11 bytes
         // This one-byte body is added to the 11-byte header, hence 12.
         e.Op(avm1::kReturn);
         e.EndFunction();
         e.Bind(l);
       },
       {12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Emitter e;
    c.build(e);
    EXPECT_EQ(BranchOffsets(Finish(e)), c.offsets);
  }
}

TEST(Avm1Emitter, Failures) {
  struct Case {
    const char* what;
    void (*build)(Emitter&);
  };
  const Case cases[] = {
      {"unbound label", [](Emitter& e) { e.Jump(e.NewLabel()); }},
      {"label bound twice",
       [](Emitter& e) {
         auto l = e.NewLabel();
         e.Bind(l);
         e.Bind(l);
       }},
      {"function left open", [](Emitter& e) { e.BeginFunction("f", {}); }},
      {"end without function", [](Emitter& e) { e.EndFunction(); }},
      {"branch out of range",
       [](Emitter& e) {
         auto l = e.NewLabel();
         e.Jump(l);
         // 33000 one-byte actions exceed 32767, the furthest a signed 16-bit offset reaches
         // forward.
         for (int i = 0; i < 33000; ++i) e.Op(avm1::kPop);
         e.Bind(l);
       }},
      {"zero in a string", [](Emitter& e) { e.PushString(std::string("a\0b", 3)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Emitter e;
    c.build(e);
    Bytes out;
    std::string error;
    // The build steps report nothing themselves, so a mistake made early, such as binding a label
    // twice, has to surface here with a message.
    EXPECT_FALSE(e.Finish(&out, &error));
    EXPECT_FALSE(error.empty());
  }
}

// Successive pushes of different types must join in a single push action, with strings given as
// pool indexes: "b" is pushed first but gets index 1, since the pool puts the more used string
// first.
TEST(Avm1Emitter, ConstantPoolAndPushTypes) {
  Emitter e;
  e.PushString("b");
  e.PushString("a");
  e.PushString("a");
  e.Push(Value::Number(2.5));
  e.Push(Value::Number(-3));
  e.Push(Value::Boolean(true));
  e.Push(Value::Null());
  e.Push(Value::Undefined());
  e.Push(Value::Register(1));
  e.Op(avm1::kPop);
  Bytes code = Finish(e);
  // Pool: "a" (used twice) before "b".
  const Bytes pool = {0x88, 6, 0, 2, 0, 'a', 0, 'b', 0};
  // Stops the test if the code is shorter than the pool, since the iterators below would run past
  // its end.
  ASSERT_GE(code.size(), pool.size());
  EXPECT_EQ(Bytes(code.begin(), code.begin() + pool.size()), pool);
  uint64_t bits;
  double d = 2.5;
  std::memcpy(&bits, &d, 8);
  Bytes push = {0x96, 0, 0, 8, 1, 8, 0, 8, 0, 6};
  // 2.5 is 0x4004000000000000, so its bytes are 00 00 04 40, then four zeros: each word is
  // little-endian in itself.
  for (int k = 4; k < 8; ++k) push.push_back(static_cast<uint8_t>(bits >> (8 * k)));  // high word first
  for (int k = 0; k < 4; ++k) push.push_back(static_cast<uint8_t>(bits >> (8 * k)));
  // The number -3 is whole and is expected as a 32-bit integer (type 7), not as a double.
  push.insert(push.end(), {7, 0xFD, 0xFF, 0xFF, 0xFF, 5, 1, 2, 3, 4, 1, 0x17});
  // The length leaves out the 3 header bytes and the closing Pop: 30 - 4 = 26, which fits the low
  // byte.
  push[1] = static_cast<uint8_t>(push.size() - 4);
  EXPECT_EQ(Bytes(code.begin() + pool.size(), code.end()), push);
}

TEST(Avm1Compiler, ProgramsCompileToTheirActions) {
  struct Case {
    const char* source;
    Bytes code;  // without the constant pool
  };
  // Strings stay inline (the pool is switched off) so the bytes read plainly.
  const Case cases[] = {
      {"x = 1;", {0x96, 8, 0, 0, 'x', 0, 7, 1, 0, 0, 0, 0x1D}},
      {"var y;", {0x96, 3, 0, 0, 'y', 0, 0x41}},
      {"f(2);", {0x96, 13, 0, 7, 2, 0, 0, 0, 7, 1, 0, 0, 0, 0, 'f', 0, 0x3D, 0x17}},
      {"o.m();", {0x96, 8, 0, 7, 0, 0, 0, 0, 0, 'o', 0, 0x1C, 0x96, 3, 0, 0, 'm', 0, 0x52, 0x17}},
      {"if (a) b = 1;",
       {0x96, 3, 0, 0, 'a', 0, 0x1C, 0x12, 0x9D, 2, 0, 12, 0, 0x96, 8, 0, 0, 'b', 0, 7, 1, 0, 0, 0, 0x1D}},
      {"while (a) { }", {0x96, 3, 0, 0, 'a', 0, 0x1C, 0x12, 0x9D, 2, 0, 5, 0, 0x99, 2, 0, 0xEE, 0xFF}},
      {"trace(\"hi\");", {0x96, 4, 0, 0, 'h', 'i', 0, 0x26}},
      {"function g() { return 3; }", {0x9B, 6, 0, 'g', 0, 0, 0, 9, 0, 0x96, 5, 0, 7, 3, 0, 0, 0, 0x3E}},
  };
  // Branches can be checked by hand: the while loop's test takes 13 bytes and its closing jump 5,
  // so the jump carries -18 (EE FF), and the test's own branch skips those 5 bytes to leave the
  // loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Emitter e;
    e.SetConstantPoolLimit(0);
    std::string error;
    ASSERT_TRUE(avm1::Compile(c.source, &e, &error)) << error;
    EXPECT_EQ(Finish(e), c.code);
  }
}

TEST(Avm1Compiler, SyntaxErrorsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"x = ;", "line 1"},
      {"\n\nvar = 3;", "line 3"},
      {"if (x { }", "line 1"},
      {"1 = x;", "line 1"},
      {"break;", "line 1"},
      {"\"open", "line 1"},
      {"/* never closed", "line 1"},
      {"a ? b;", "line 1"},
      {"x = #;", "line 1"},
  };
  for (const auto& [source, where] : cases) {
    SCOPED_TRACE(source);
    Emitter e;
    std::string error;
    EXPECT_FALSE(avm1::Compile(source, &e, &error));
    EXPECT_EQ(error.rfind(where, 0), 0u) << error;
  }
}
