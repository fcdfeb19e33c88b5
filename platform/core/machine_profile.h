// The machine profile: what the system would read from the machine, fixed
// so that results do not depend on the host. Tests may replace it; the
// reset hook brings back the defaults.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/win_types.h"

namespace lw {

struct MachineProfile {
  // The display.
  int screen_width_px = 1920;
  int screen_height_px = 1080;
  int dpi_x = 96;
  int dpi_y = 96;
  int screen_width_mm = 508;
  int screen_height_mm = 286;
  int bits_per_pixel = 32;
  // No printer is installed.
  bool has_default_printer = false;
  // The operating system version reported to the program.
  DWORD os_major = 10;
  DWORD os_minor = 0;
  DWORD os_build = 19045;
  // The code page of program strings ("ANSI"): UTF-8.
  UINT ansi_code_page = 65001;
  UINT oem_code_page = 437;
  // Drive types by path prefix (a mount point); paths under none of them
  // are fixed drives.
  std::vector<std::pair<std::string, UINT>> drive_types;
};

const MachineProfile& GetMachineProfile();
void SetMachineProfile(const MachineProfile& profile);
void ResetMachineProfile();

}  // namespace lw

// ---------------------------------------------------------------------------
// Version

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(OSVERSIONINFOEXA) == 156);
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
using OSVERSIONINFO = OSVERSIONINFOA;
using OSVERSIONINFOEX = OSVERSIONINFOEXA;

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr BYTE VER_NT_WORKSTATION = 1;

// Fills the record from the machine profile. The record's size field must
// name one of the two layouts; otherwise FALSE with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
inline BOOL GetVersionEx(LPOSVERSIONINFOA info) { return GetVersionExA(info); }

// The code page of program strings (UTF-8) and the OEM code page.
UINT GetACP();
UINT GetOEMCP();

// ---------------------------------------------------------------------------
// Drive types

inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

// The type of the drive a path lies on: the machine profile's entry with the
// longest matching prefix, else DRIVE_FIXED; DRIVE_NO_ROOT_DIR when the path
// names nothing that exists. Null or empty means the current folder.
UINT GetDriveTypeA(LPCSTR root);
