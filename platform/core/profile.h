// The INI profile store. Sections and keys compare without regard to
// (ASCII) case; a value loses its surrounding blanks and one pair of
// enclosing quotes; the file is written with CRLF line ends. Any file can
// be read without harm (binary content, NUL bytes, endless lines), since
// the document code probes arbitrary files with it. A file named without a
// folder lives in the settings folder ($XDG_CONFIG_HOME, else ~/.config).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

// The value (or the default) copied into the buffer, cut to size - 1 bytes;
// returns the bytes copied. A null section lists the section names, a null
// key the keys of the section, each NUL-terminated with a final NUL.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file);
// The value read as the platform reads integers: blanks, an optional sign
// and decimal digits (0 when there are none); the default when the key is
// missing or its value empty.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file);
// Sets a value, creating the file, section or key as needed. A null value
// removes the key, a null key the whole section. A section, key or value
// holding CR or LF would add lines of its own to the file: it is refused
// with FALSE and ERROR_INVALID_PARAMETER, and the file is left as it was.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

namespace lw {

// The path a profile file name stands for.
std::string profile_file_path(const char* file);
// The settings folder: $XDG_CONFIG_HOME when absolute, else $HOME/.config.
std::string settings_folder();

// The application's own profile: <name>.INI in the settings folder, the
// name being the program file's unless set.
void SetAppProfileName(const std::string& name);
std::string AppProfilePath();
UINT GetAppProfileInt(LPCSTR section, LPCSTR key, INT default_value);
CString GetAppProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value = nullptr);
BOOL WriteAppProfileInt(LPCSTR section, LPCSTR key, INT value);
BOOL WriteAppProfileString(LPCSTR section, LPCSTR key, LPCSTR value);
// Test hook: forget the name set.
void ResetAppProfile();

// A profile file read once, for readers that ask one file for many values
// (a page list names up to 65536 pages, each with four values): the answers
// GetPrivateProfileStringA and GetPrivateProfileIntA give for the file as it
// was when read, each found without reading the file again.
class ProfileSnapshot {
 public:
  explicit ProfileSnapshot(LPCSTR file);
  DWORD GetString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size) const;
  UINT GetInt(LPCSTR section, LPCSTR key, INT default_value) const;

 private:
  struct Section {
    std::vector<std::string> keys;  // in file order, as written
    std::unordered_map<std::string, std::string> values;  // by lower-case key, the first of each
  };
  const Section* Find(LPCSTR section) const;

  std::vector<std::string> names_;  // every section, in file order
  std::unordered_map<std::string, Section> sections_;  // by lower-case name, the first of each
};

}  // namespace lw
