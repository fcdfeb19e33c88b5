// libFuzzer target for the check of what an input file is: the file comes
// from outside, and its compound-file directory, allocation table and zip
// directory are read at offsets it gives. Any bytes give a kind, never a
// read outside them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/core/input_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const InputKind kind = SniffInputBytes(bytes);
  if (size == 0 && kind != InputKind::kEmpty) __builtin_trap();
  if (size > 0 && (kind == InputKind::kEmpty || kind == InputKind::kMissing)) __builtin_trap();
  return 0;
}
