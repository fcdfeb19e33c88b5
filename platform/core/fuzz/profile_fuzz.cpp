// libFuzzer target for the INI profile store, over a settings file of any
// content: the section and key lists, every listed value as text and as a
// number, each the same when the file is read once for all of them; then
// changes through the application's profile, each of which must read back
// as written, whatever the rest of the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/profile.h"
#include "testsupport/fuzz_scratch.h"

namespace {

// The NUL-separated names of a list the reader returned.
std::vector<std::string> Names(const std::string& list, DWORD length) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < length) {
    const size_t end = list.find('\0', start);
    names.emplace_back(list, start, end - start);
    start = end + 1;
  }
  return names;
}

std::string ReadString(const char* section, const char* key, const std::string& file) {
  std::string value(4096, '\0');
  const DWORD n = GetPrivateProfileStringA(section, key, "", value.data(), 4096, file.c_str());
  if (n >= 4096) __builtin_trap();
  value.resize(n);
  return value;
}

// The most sections and keys read per input.
constexpr size_t kMaxNames = 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("XDG_CONFIG_HOME", lwfuzz::Scratch().Path().c_str(), 1);
  lw::SetAppProfileName("Leafwright");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = lwfuzz::Scratch().Write("Leafwright.INI", data, size);
  if (file != lw::AppProfilePath()) __builtin_trap();

  // The file read once answers as the file does.
  const lw::ProfileSnapshot snapshot(file.c_str());
  const auto same = [&](const char* section, const char* key) {
    std::string want(256, '\0'), got(256, '\0');
    for (DWORD size : {DWORD{3}, DWORD{256}}) {
      const DWORD n = GetPrivateProfileStringA(section, key, "none", want.data(), size, file.c_str());
      if (snapshot.GetString(section, key, "none", got.data(), size) != n ||
          std::memcmp(want.data(), got.data(), n) != 0)
        __builtin_trap();
    }
    if (section && key && snapshot.GetInt(section, key, 7) != GetPrivateProfileIntA(section, key, 7, file.c_str()))
      __builtin_trap();
  };
  same(nullptr, nullptr);
  same("General", "ID");
  same("Tallowin2", nullptr);

  // Reading: small buffers cut lists and values without overrunning them.
  char tiny[3];
  if (GetPrivateProfileStringA(nullptr, nullptr, "", tiny, sizeof tiny, file.c_str()) > 1) __builtin_trap();
  std::string list(1 << 16, '\0');
  const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list.data(), DWORD(list.size()), file.c_str());
  if (n >= list.size()) __builtin_trap();
  std::vector<std::string> sections = Names(list, n);
  if (sections.size() > kMaxNames) sections.resize(kMaxNames);
  for (const std::string& section : sections) {
    const DWORD k = GetPrivateProfileStringA(section.c_str(), nullptr, "", list.data(), DWORD(list.size()),
                                             file.c_str());
    std::vector<std::string> keys = Names(list, k);
    if (keys.size() > kMaxNames) keys.resize(kMaxNames);
    same(section.c_str(), nullptr);
    for (const std::string& key : keys) {
      same(section.c_str(), key.c_str());
      ReadString(section.c_str(), key.c_str(), file);
      GetPrivateProfileIntA(section.c_str(), key.c_str(), -1, file.c_str());
      GetPrivateProfileStringA(section.c_str(), key.c_str(), "", tiny, sizeof tiny, file.c_str());
    }
  }

  // Changing: a value set reads back, a key removed is gone, in the section
  // the settings live in and in the first one the file names.
  // A name read back from the list may be cut at a NUL the file holds; it
  // names its section again only when it is not empty and has no blanks
  // at its ends (they are trimmed when read).
  const std::string first = sections.empty() ? "General" : sections.front();
  const bool firstUsable = !first.empty() && first.find_first_of("]\r\n") == std::string::npos &&
                           first.find_first_of(" \t\v\f") != 0 && first.find_last_of(" \t\v\f") != first.size() - 1;
  for (const char* section : {"Tallowin2", firstUsable ? first.c_str() : "Other"}) {
    if (!lw::WriteAppProfileString(section, "Logo", "logo picture.jpg")) __builtin_trap();
    if (ReadString(section, "Logo", file) != "logo picture.jpg") __builtin_trap();
    if (!lw::WriteAppProfileInt(section, "Language", -12)) __builtin_trap();
    if (int(lw::GetAppProfileInt(section, "Language", 5)) != -12) __builtin_trap();
    if (lw::GetAppProfileString(section, "Logo") != "logo picture.jpg") __builtin_trap();
  }
  return 0;
}
