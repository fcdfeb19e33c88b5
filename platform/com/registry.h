// The registry: keys and values in two hives kept as text files, one for
// the machine (HKEY_LOCAL_MACHINE) and one for the user (HKEY_CURRENT_USER),
// in the folder named by LW_REGISTRY_DIR (default: $XDG_DATA_HOME, else
// ~/.local/share, then leafwright/registry). HKEY_CLASSES_ROOT is the merge
// of HKCU\Software\Classes over HKLM\Software\Classes: reads find the
// user's keys and values first; writes go to the user's key when it
// exists there, else to the machine's (a key made through HKCR is the
// machine's).
//
// Names compare without regard to (ASCII) case and keep their case. Every
// call reads the hive file as it is now; every change is made under an
// advisory lock on the hive, on the current file, written to a temporary
// file and renamed over it, so two processes see each other's changes. A
// hive file that does not parse is refused (ERROR_REGISTRY_CORRUPT) and
// never overwritten. A hive can be switched to read-only (for tests, which
// run as root where file modes deny nothing): opening a key of it for
// writing, or writing through any key, gives ERROR_ACCESS_DENIED. The
// switch is SetHiveReadOnly or LW_REGISTRY_READONLY ("machine", "user" or
// "machine,user", read at every call, so child processes inherit it).
//
// Results are Win32 error codes: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a
// missing key or value, ERROR_MORE_DATA when a buffer is short (with the
// size needed), ERROR_NO_MORE_ITEMS at the end of an enumeration,
// ERROR_INVALID_HANDLE, ERROR_KEY_DELETED when the key of a handle was
// deleted, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER.
#pragma once

#include <string>

#include "platform/core/files.h"
#include "platform/core/kernel.h"
#include "platform/core/win_types.h"

using LSTATUS = LONG;
using REGSAM = DWORD;
using PHKEY = HKEY*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_EXECUTE = 0x00020019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_CANTOPEN = 1011;
inline constexpr DWORD ERROR_CANTREAD = 1012;
inline constexpr DWORD ERROR_CANTWRITE = 1013;
inline constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;

// Opens or creates subkey (and the keys above it); disposition tells which.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR key_class, DWORD options, REGSAM access,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR key_class, DWORD options, REGSAM access,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
// A null or empty subkey opens the key itself again.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCloseKey(HKEY key);

// A null or empty name is the key's default value. Data is stored as
// given; text types are UTF-16 in the W calls and program text (UTF-8)
// in the A calls, converted both ways.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// data null: only the type and the size needed. A short buffer gives
// ERROR_MORE_DATA and the size needed in *size.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subkey);
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subkey);
// Deletes subkey with everything below it; a null subkey deletes the
// key's values and subkeys and keeps the key.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subkey);
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subkey);

// Subkeys in name order (without regard to case); *name_size in characters,
// without the terminator on return, including it on the way in.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved, LPWSTR key_class,
                      LPDWORD class_size, FILETIME* last_write);
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPSTR key_class,
                      LPDWORD class_size, FILETIME* last_write);
// Values in the order they were first set.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD data_size);
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD data_size);

namespace lw::registry {

enum class Hive { kMachine, kUser };

// The folder of the hive files and each hive's file.
std::string HiveFolder();
std::string HivePath(Hive hive);
// In-process read-only switch (in addition to LW_REGISTRY_READONLY).
void SetHiveReadOnly(Hive hive, bool read_only);
// Test hook: forgets the read-only switches and cached hives.
void ResetRegistryState();

}  // namespace lw::registry
