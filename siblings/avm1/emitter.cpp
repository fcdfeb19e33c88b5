/*
 * Turns a sequence of action calls into AVM1 bytecode in two stages. The builder methods only
 * append items to one list, because branch distances and function sizes depend on code that has
 * not been emitted yet. Finish then chooses the constant pool, splits oversized pushes, gives
 * every item an offset and writes the bytes. Labels tie the stages together: they sit in the list
 * as items without size, and both branches and function ends are resolved through them. The size
 * calculations and the writing code must agree byte for byte, or every later offset is wrong.
 */
#include "siblings/avm1/emitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

namespace avm1 {

Value Value::String(std::string s) {
  Value v;
  v.type = kPushString;
  v.text = std::move(s);
  return v;
}

// The range test comes before the cast, since converting an out-of-range double to int32_t is
// undefined. Negative zero stays a double because an integer would lose its sign; NaN and the
// infinities stay doubles too. So 3.0 becomes an integer and 2.5 a double.
Value Value::Number(double d) {
  if (std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0 &&
      !(d == 0.0 && std::signbit(d)))
    return Integer(static_cast<int32_t>(d));
  Value v;
  v.type = kPushDouble;
  v.number = d;
  return v;
}

Value Value::Integer(int32_t n) {
  Value v;
  v.type = kPushInteger;
  v.integer = n;
  return v;
}

Value Value::Boolean(bool b) {
  Value v;
  v.type = kPushBoolean;
  v.integer = b ? 1 : 0;
  return v;
}

Value Value::Null() {
  Value v;
  v.type = kPushNull;
  return v;
}

Value Value::Undefined() { return Value(); }

Value Value::Register(uint8_t r) {
  Value v;
  v.type = kPushRegister;
  v.integer = r;
  return v;
}

// Labels count up from 0, so they never collide with the -1 of an unset label or the -2 that marks
// a stray function end.
Emitter::Label Emitter::NewLabel() { return labels_++; }

// The label is an item of its own, which also stops Push from merging across it: a push emitted
// after Bind starts a new action, so a branch can land exactly between the two.
void Emitter::Bind(Label label) {
  Item item;
  item.kind = Kind::kLabel;
  item.label = label;
  items_.push_back(std::move(item));
}

void Emitter::Op(uint8_t code) {
  Item item;
  item.kind = Kind::kOp;
  item.code = code;
  items_.push_back(std::move(item));
}

void Emitter::OpWithData(uint8_t code, std::vector<uint8_t> data) {
  Item item;
  item.kind = Kind::kData;
  item.code = code;
  item.data = std::move(data);
  items_.push_back(std::move(item));
}

void Emitter::Push(const Value& value) {
  // Adjacent pushes share one action; the layout splits pushes that grow
  // past an action's length.
  if (!items_.empty() && items_.back().kind == Kind::kPush) {
    items_.back().values.push_back(value);
    return;
  }
  Item item;
  item.kind = Kind::kPush;
  item.code = kPush;
  item.values.push_back(value);
  items_.push_back(std::move(item));
}

void Emitter::Jump(Label target) {
  Item item;
  item.kind = Kind::kBranch;
  item.code = kJump;
  item.label = target;
  items_.push_back(std::move(item));
}

void Emitter::BranchIfTrue(Label target) {
  Item item;
  item.kind = Kind::kBranch;
  item.code = kIf;
  item.label = target;
  items_.push_back(std::move(item));
}

void Emitter::StoreRegister(uint8_t r) { OpWithData(kStoreRegister, {r}); }

void Emitter::GetUrl2(uint8_t flags) { OpWithData(kGetUrl2, {flags}); }

// The item carries a fresh label that the matching EndFunction places after the body; Finish gets
// the body size from it. Open labels form a stack, so nested functions close innermost first.
void Emitter::BeginFunction(const std::string& name, const std::vector<std::string>& params) {
  Item item;
  item.kind = Kind::kFunction;
  item.code = kDefineFunction;
  item.name = name;
  item.params = params;
  item.label = NewLabel();
  open_functions_.push_back(item.label);
  items_.push_back(std::move(item));
}

void Emitter::EndFunction() {
  if (open_functions_.empty()) {
    // Reported by Finish as an unbound label of a function that never began.
    Item item;
    item.kind = Kind::kFunctionEnd;
    item.label = -2;
    items_.push_back(std::move(item));
    return;
  }
  Item item;
  item.kind = Kind::kFunctionEnd;
  item.label = open_functions_.back();
  open_functions_.pop_back();
  items_.push_back(std::move(item));
}

namespace {

constexpr size_t kMaxActionData = 65535;

void PutU16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v & 0xFF));
  out->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// The zero byte is the only end marker, which is why Finish rejects text that contains one.
void PutString(std::vector<uint8_t>* out, const std::string& s) {
  out->insert(out->end(), s.begin(), s.end());
  out->push_back(0);
}

}  // namespace

// Can fail at any stage, so `out` is meaningful only when this returns true: the last pass may
// already have written part of the code. `error` may be null.
bool Emitter::Finish(std::vector<uint8_t>* out, std::string* error, bool end) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!open_functions_.empty()) return fail("function left open");

  // Constant pool: pushed strings, most used first (first use breaks ties).
  std::unordered_map<std::string, size_t> uses;
  std::vector<std::string> order;
  for (const Item& item : items_) {
    if (item.kind == Kind::kFunction) {
      if (item.name.find('\0') != std::string::npos) return fail("zero in a function name");
      for (const std::string& p : item.params)
        if (p.find('\0') != std::string::npos) return fail("zero in a parameter name");
    }
    if (item.kind != Kind::kPush) continue;
    for (const Value& v : item.values) {
      if (v.type != kPushString) continue;
      if (v.text.find('\0') != std::string::npos) return fail("zero in a pushed string");
      // The 2 covers the type byte and the terminating zero of an inline string, so any single
      // value is sure to fit in one Push action.
      if (v.text.size() + 2 > kMaxActionData) return fail("pushed string too long");
      // Only the first sighting adds the string to `order`; the stable sort below then keeps
      // first-use order among equal counts.
      if (uses[v.text]++ == 0) order.push_back(v.text);
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](const std::string& a, const std::string& b) { return uses[a] > uses[b]; });
  std::unordered_map<std::string, uint16_t> pool_index;
  std::vector<std::string> pool;
  // Starts at 2 for the pool's 16-bit string count, which is part of the action's data.
  size_t pool_size = 2;
  for (const std::string& s : order) {
    // Skips rather than stops, so a shorter string further on can still fit. With a limit of 10,
    // "hello" brings the size to 8, "abc" would make 12 and stays inline, and "x" then fills it to
    // 10.
    if (pool.size() >= 0xFFFF || pool_size + s.size() + 1 > pool_limit_) continue;
    pool_index.emplace(s, static_cast<uint16_t>(pool.size()));
    pool.push_back(s);
    pool_size += s.size() + 1;
  }

  // Bytes one value takes inside a Push, type byte included. It has to match what the writing loop
  // below emits for the same type. Pool indexes under 256 need one byte, larger ones two.
  auto value_size = [&](const Value& v) -> size_t {
    switch (v.type) {
      case kPushString: {
        auto it = pool_index.find(v.text);
        if (it == pool_index.end()) return 1 + v.text.size() + 1;
        return it->second < 256 ? 2 : 3;
      }
      case kPushFloat:
      case kPushInteger:
        return 5;
      case kPushDouble:
        return 9;
      case kPushRegister:
      case kPushBoolean:
        return 2;
      default:
        return 1;
    }
  };

  // Split pushes whose data would not fit one action.
  std::vector<Item> items;
  items.reserve(items_.size());
  for (Item& item : items_) {
    if (item.kind != Kind::kPush) {
      items.push_back(std::move(item));
      continue;
    }
    Item part;
    part.kind = Kind::kPush;
    part.code = kPush;
    size_t size = 0;
    for (Value& v : item.values) {
      size_t n = value_size(v);
      // `part` is never empty here, because no single value exceeds the limit by itself.
      if (size + n > kMaxActionData) {
        items.push_back(std::move(part));
        part = Item();
        part.kind = Kind::kPush;
        part.code = kPush;
        size = 0;
      }
      part.values.push_back(std::move(v));
      size += n;
    }
    items.push_back(std::move(part));
  }
  items_.clear();

  // Full size of an action; the 3 is its code byte plus 16-bit data length. Labels and function
  // ends take no space.
  auto item_size = [&](const Item& item) -> size_t {
    switch (item.kind) {
      case Kind::kOp:
        return 1;
      case Kind::kData:
        return 3 + item.data.size();
      case Kind::kPush: {
        size_t n = 3;
        for (const Value& v : item.values) n += value_size(v);
        return n;
      }
      case Kind::kBranch:
        return 5;
      case Kind::kFunction: {
        // Name and zero, parameter count, then body size. For f(a, b) that is 3 + 2 + 2 + 2 for
        // these, plus 2 for each parameter: 13 bytes.
        size_t n = 3 + item.name.size() + 1 + 2 + 2;
        for (const std::string& p : item.params) n += p.size() + 1;
        return n;
      }
      default:
        return 0;
    }
  };

  // Layout: offsets of every item and label.
  size_t start = pool.empty() ? 0 : 3 + pool_size;
  std::vector<size_t> offsets(items.size());
  std::map<Label, size_t> label_at;
  // Offsets count from the start of the output, so the first item comes after the pool action, if
  // there is one.
  size_t pos = start;
  for (size_t k = 0; k < items.size(); ++k) {
    offsets[k] = pos;
    const Item& item = items[k];
    if (item.kind == Kind::kLabel || item.kind == Kind::kFunctionEnd) {
      if (item.label == -2) return fail("function end without a beginning");
      if (!label_at.emplace(item.label, pos).second) return fail("label bound twice");
    }
    if (item.kind == Kind::kData && item.data.size() > kMaxActionData) return fail("action data too long");
    if (item.kind == Kind::kFunction && item_size(item) - 3 > kMaxActionData) return fail("function header too long");
    pos += item_size(item);
  }

  out->clear();
  out->reserve(pos + 1);
  if (!pool.empty()) {
    out->push_back(kConstantPool);
    PutU16(out, static_cast<uint32_t>(pool_size));
    PutU16(out, static_cast<uint32_t>(pool.size()));
    for (const std::string& s : pool) PutString(out, s);
  }
  for (size_t k = 0; k < items.size(); ++k) {
    const Item& item = items[k];
    switch (item.kind) {
      case Kind::kOp:
        out->push_back(item.code);
        break;
      case Kind::kData:
        out->push_back(item.code);
        PutU16(out, static_cast<uint32_t>(item.data.size()));
        out->insert(out->end(), item.data.begin(), item.data.end());
        break;
      case Kind::kPush: {
        out->push_back(kPush);
        // The stored length leaves out the code byte and the length field itself.
        PutU16(out, static_cast<uint32_t>(item_size(item) - 3));
        for (const Value& v : item.values) {
          switch (v.type) {
            case kPushString: {
              auto it = pool_index.find(v.text);
              if (it == pool_index.end()) {
                out->push_back(kPushString);
                PutString(out, v.text);
              } else if (it->second < 256) {
                out->push_back(kPushConstant8);
                out->push_back(static_cast<uint8_t>(it->second));
              } else {
                out->push_back(kPushConstant16);
                PutU16(out, it->second);
              }
              break;
            }
            case kPushFloat: {
              float f = static_cast<float>(v.number);
              uint32_t bits;
              std::memcpy(&bits, &f, 4);
              out->push_back(kPushFloat);
              PutU32(out, bits);
              break;
            }
            case kPushDouble: {
              // High word first, each word little-endian.
              uint64_t bits;
              // For 0.5, whose bits are 0x3FE0000000000000, the bytes written are 00 00 E0 3F 00
              // 00 00 00.
              std::memcpy(&bits, &v.number, 8);
              out->push_back(kPushDouble);
              PutU32(out, static_cast<uint32_t>(bits >> 32));
              PutU32(out, static_cast<uint32_t>(bits));
              break;
            }
            case kPushInteger:
              out->push_back(kPushInteger);
              PutU32(out, static_cast<uint32_t>(v.integer));
              break;
            case kPushRegister:
            case kPushBoolean:
              out->push_back(v.type);
              out->push_back(static_cast<uint8_t>(v.integer));
              break;
            default:
              out->push_back(v.type);
              break;
          }
        }
        break;
      }
      case Kind::kBranch: {
        auto it = label_at.find(item.label);
        if (it == label_at.end()) return fail("branch to an unbound label");
        // The distance is measured from the end of the 5-byte branch action. A branch at 10 to a
        // label at 20 stores 5, and one to its own start stores -5. The signed type matters
        // because backward branches would wrap in size_t.
        long long delta = static_cast<long long>(it->second) - static_cast<long long>(offsets[k] + 5);
        if (delta < -32768 || delta > 32767) return fail("branch out of range");
        out->push_back(item.code);
        PutU16(out, 2);
        PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(delta)));
        break;
      }
      case Kind::kFunction: {
        auto it = label_at.find(item.label);
        if (it == label_at.end()) return fail("function without an end");
        // The body begins right after the header. With a 13-byte header at offset 10 and the end
        // label at 40, the body is 17 bytes. The end item always follows its function in the list,
        // so the subtraction cannot go below zero.
        size_t body_start = offsets[k] + item_size(item);
        size_t body = it->second - body_start;
        if (body > 0xFFFF) return fail("function body too large");
        out->push_back(kDefineFunction);
        // This length covers the header only; the body's size is the last header field and its
        // actions follow as ordinary items.
        PutU16(out, static_cast<uint32_t>(item_size(item) - 3));
        PutString(out, item.name);
        PutU16(out, static_cast<uint32_t>(item.params.size()));
        for (const std::string& p : item.params) PutString(out, p);
        PutU16(out, static_cast<uint32_t>(body));
        break;
      }
      default:
        break;
    }
  }
  // Appended after layout without shifting any offset; a label bound at the very end points at
  // this byte.
  if (end) out->push_back(kEnd);
  return true;
}

}  // namespace avm1
