// AVM1 bytecode emitter: ActionScript 1/2 actions for DoAction tags, with
// labels, forward and backward branches, function definitions and a constant
// pool.
//
// Actions are collected as a list first and laid out by Finish(): strings
// that are pushed go into one constant pool at the start of the code (most
// used first, as many as fit), adjacent pushes merge into one Push action,
// and branch offsets and function sizes are computed from the final layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avm1 {

// Action codes used by the emitter and the compiler.
enum Op : uint8_t {
  kEnd = 0x00,
  kNextFrame = 0x04,
  kPrevFrame = 0x05,
  kPlay = 0x06,
  kStop = 0x07,
  kSubtract = 0x0B,
  kMultiply = 0x0C,
  kDivide = 0x0D,
  kNot = 0x12,
  kPop = 0x17,
  kToInteger = 0x18,
  kGetVariable = 0x1C,
  kSetVariable = 0x1D,
  kTrace = 0x26,
  kGetTime = 0x34,
  kDelete = 0x3A,
  kDefineLocal = 0x3C,
  kCallFunction = 0x3D,
  kReturn = 0x3E,
  kModulo = 0x3F,
  kNewObject = 0x40,
  kDefineLocal2 = 0x41,
  kInitArray = 0x42,
  kInitObject = 0x43,
  kTypeOf = 0x44,
  kAdd2 = 0x47,
  kLess2 = 0x48,
  kEquals2 = 0x49,
  kToNumber = 0x4A,
  kToString = 0x4B,
  kPushDuplicate = 0x4C,
  kStackSwap = 0x4D,
  kGetMember = 0x4E,
  kSetMember = 0x4F,
  kIncrement = 0x50,
  kDecrement = 0x51,
  kCallMethod = 0x52,
  kNewMethod = 0x53,
  kInstanceOf = 0x54,
  kEnumerate2 = 0x55,
  kBitAnd = 0x60,
  kBitOr = 0x61,
  kBitXor = 0x62,
  kBitLShift = 0x63,
  kBitRShift = 0x64,
  kBitURShift = 0x65,
  kStrictEquals = 0x66,
  kGreater = 0x67,
  kGetUrl = 0x83,
  kStoreRegister = 0x87,
  kConstantPool = 0x88,
  kPush = 0x96,
  kJump = 0x99,
  kGetUrl2 = 0x9A,
  kDefineFunction = 0x9B,
  kIf = 0x9D,
};

// Push value types as the Push action stores them.
enum PushType : uint8_t {
  kPushString = 0,
  kPushFloat = 1,
  kPushNull = 2,
  kPushUndefined = 3,
  kPushRegister = 4,
  kPushBoolean = 5,
  kPushDouble = 6,
  kPushInteger = 7,
  kPushConstant8 = 8,
  kPushConstant16 = 9,
};

// One value of a Push action.
struct Value {
  PushType type = kPushUndefined;
  std::string text;     // string
  double number = 0.0;  // double
  int32_t integer = 0;  // integer, boolean, register

  static Value String(std::string s);
  // Whole numbers in the 32-bit range become integers, the rest doubles.
  static Value Number(double d);
  static Value Integer(int32_t n);
  static Value Boolean(bool b);
  static Value Null();
  static Value Undefined();
  static Value Register(uint8_t r);
};

class Emitter {
 public:
  using Label = int;

  Label NewLabel();
  // Binds a label to the position of the next action. A label is bound once.
  void Bind(Label label);

  // An action without data.
  void Op(uint8_t code);
  // An action with raw data (codes 0x80 and above).
  void OpWithData(uint8_t code, std::vector<uint8_t> data);
  void Push(const Value& value);
  void PushString(const std::string& s) { Push(Value::String(s)); }
  void PushNumber(double d) { Push(Value::Number(d)); }
  void Jump(Label target);
  // Pops a value and branches when it is true.
  void BranchIfTrue(Label target);
  void StoreRegister(uint8_t r);
  // GetURL2 with its flags byte (0: a plain getURL).
  void GetUrl2(uint8_t flags);

  // DefineFunction: the body is everything emitted until the matching
  // EndFunction. A named function is defined in the current scope; an
  // unnamed one is pushed.
  void BeginFunction(const std::string& name, const std::vector<std::string>& params);
  void EndFunction();

  // Lays out the code once (the collected actions are used up); with `end`,
  // an End action follows. False with a
  // reason when a label is unbound or used for a branch that is out of
  // range, a function is left open or too large, or a string holds a zero.
  bool Finish(std::vector<uint8_t>* out, std::string* error, bool end = true);

  // Strings that go into the constant pool; 0 keeps every string inline.
  void SetConstantPoolLimit(size_t bytes) { pool_limit_ = bytes; }

 private:
  enum class Kind { kOp, kData, kPush, kBranch, kLabel, kFunction, kFunctionEnd };
  struct Item {
    Kind kind = Kind::kOp;
    uint8_t code = 0;
    std::vector<uint8_t> data;  // kData
    std::vector<Value> values;  // kPush
    Label label = -1;           // kBranch target, kLabel, kFunction end label
    std::string name;           // kFunction
    std::vector<std::string> params;
  };

  std::vector<Item> items_;
  int labels_ = 0;
  std::vector<Label> open_functions_;
  size_t pool_limit_ = 65535;
};

}  // namespace avm1
