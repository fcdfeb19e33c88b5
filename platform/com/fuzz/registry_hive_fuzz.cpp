// libFuzzer target for registry hive files: the text is parsed (and what
// parses must write out and read back the same), then stands as the user's
// hive file behind the registry calls, which walk it, and change it only
// when it parses: a damaged hive file is refused and left as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/com/registry.h"
#include "platform/com/registry_hive.h"
#include "testsupport/fuzz_scratch.h"

namespace {

using lw::registry::Hive;

// The most keys visited in one walk.
constexpr int kMaxKeys = 512;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every subkey and value below the key, read as the callers read them.
void Walk(HKEY key, int depth, int* visited) {
  char16_t name[256];
  uint8_t data[512];
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = 256, dataSize = sizeof data, type = 0;
    const LSTATUS st = RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
    if (st == ERROR_NO_MORE_ITEMS) break;
    if (st != ERROR_SUCCESS && st != ERROR_MORE_DATA) break;
    if (st == ERROR_SUCCESS) {
      DWORD size = 0;
      RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
      if (size > sizeof data) continue;
      RegQueryValueExW(key, name, nullptr, &type, data, &size);
    }
  }
  for (DWORD i = 0; depth < 16 && *visited < kMaxKeys; ++i) {
    DWORD nameSize = 256;
    const LSTATUS st = RegEnumKeyExW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (st != ERROR_SUCCESS) break;
    ++*visited;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    Walk(sub, depth + 1, visited);
    RegCloseKey(sub);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LW_REGISTRY_DIR", lwfuzz::Scratch().Path().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto root = lw::registry::ParseHive(text);
  if (root) {
    const std::string written = lw::registry::SerializeHive(*root);
    const auto again = lw::registry::ParseHive(written);
    if (!again || lw::registry::SerializeHive(*again) != written) __builtin_trap();
  }

  lwfuzz::Scratch().Empty();
  lw::registry::ResetRegistryState();
  const std::string path = lwfuzz::Scratch().Write("user.reg", data, size);
  if (path != lw::registry::HivePath(Hive::kUser)) __builtin_trap();

  int visited = 0;
  for (HKEY top : {HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(top, nullptr, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      Walk(key, 0, &visited);
      RegCloseKey(key);
    }
  }

  HKEY key = nullptr;
  const LSTATUS created = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Classes\\Fuzz", 0, nullptr, 0,
                                          KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (!root) {
    if (created == ERROR_SUCCESS) __builtin_trap();
    if (FileText(path) != text) __builtin_trap();  // left as it is
    return 0;
  }
  if (created != ERROR_SUCCESS) return 0;
  const char16_t value[] = u"Apartment";
  const LSTATUS set = RegSetValueExW(key, u"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                     sizeof value);
  char16_t back[16] = {};
  DWORD backSize = sizeof back, type = 0;
  if (set == ERROR_SUCCESS &&
      (RegQueryValueExW(key, u"ThreadingModel", nullptr, &type, reinterpret_cast<BYTE*>(back), &backSize) !=
           ERROR_SUCCESS ||
       type != REG_SZ || std::u16string_view(back) != u"Apartment"))
    __builtin_trap();
  RegCloseKey(key);
  return 0;
}
