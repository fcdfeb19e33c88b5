// A hive as its file holds it: a readable text close to the usual registry
// export format.
//
//   Leafwright Registry Hive 1
//
//   [Software\Classes\CLSID\{3DA82256-056C-4FEB-A2FB-8E982B3D6114}]
//   @="RuzUruvEvev Class"
//   "ThreadingModel"="Apartment"
//   "Count"=dword:0000002a
//   "Data"=hex:01,02,ff
//   "Path"=hex(2):25,00,00,00
//   "List"=hex(7):61,00,00,00,00,00
//
// Keys are written as their path from the hive's root, parents before
// children; strings are UTF-8 between double quotes with \\ and \" escapes;
// a REG_SZ value that is not one terminated UTF-16 string without control
// characters is written as hex(1). The reader accepts exactly this form and
// refuses anything else, so a damaged file is noticed, not half read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_types.h"

namespace lw::registry {

struct Value {
  std::string name;  // UTF-8; empty for the default value
  DWORD type = 0;
  std::vector<uint8_t> data;  // as RegSetValueEx stored it (text in UTF-16LE)
};

struct Key {
  std::string name;  // UTF-8, case kept
  std::vector<Value> values;  // in the order first set
  std::vector<std::unique_ptr<Key>> subkeys;  // sorted by name without regard to case

  Key* find_subkey(std::string_view name) const;
  // The subkey, made when missing (kept in order).
  Key* add_subkey(std::string_view name);
  bool remove_subkey(std::string_view name);
  const Value* find_value(std::string_view name) const;
  Value* find_value(std::string_view name);
  void set_value(std::string_view name, DWORD type, std::vector<uint8_t> data);
  bool remove_value(std::string_view name);
  std::unique_ptr<Key> clone() const;
};

// Case-insensitive (ASCII) comparison of names: <0, 0, >0.
int compare_names(std::string_view a, std::string_view b);

// The root key of a hive file's text; null when the text is malformed.
std::unique_ptr<Key> ParseHive(std::string_view text);
std::string SerializeHive(const Key& root);

}  // namespace lw::registry
