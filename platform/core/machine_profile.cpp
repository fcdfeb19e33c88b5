/*
 * Answers version, code page and drive type queries from one in-process profile. GetDriveTypeA
 * also asks the real file system, but just whether the path exists.
 */
#include "platform/core/machine_profile.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "platform/core/kernel.h"

namespace lw {
namespace {

std::mutex g_profile_mutex;
// A function-local static is built on first use, so code that runs during static initialisation
// can already read the defaults.
MachineProfile& profile_storage() {
  static MachineProfile profile;
  return profile;
}

}  // namespace

const MachineProfile& GetMachineProfile() { return profile_storage(); }

void SetMachineProfile(const MachineProfile& profile) {
  std::lock_guard lock(g_profile_mutex);
  profile_storage() = profile;
}

void ResetMachineProfile() { SetMachineProfile(MachineProfile()); }

}  // namespace lw

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const auto& p = lw::GetMachineProfile();
  const DWORD size = info->dwOSVersionInfoSize;
  // Clears all but the size field, 144 or 152 bytes depending on the layout, so the service pack
  // text and numbers read as empty.
  std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
  info->dwMajorVersion = p.os_major;
  info->dwMinorVersion = p.os_minor;
  info->dwBuildNumber = p.os_build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  // The smaller record has no such field; writing it there would run past the caller's memory.
  if (size == sizeof(OSVERSIONINFOEXA)) reinterpret_cast<OSVERSIONINFOEXA*>(info)->wProductType = VER_NT_WORKSTATION;
  return TRUE;
}

UINT GetACP() { return lw::GetMachineProfile().ansi_code_page; }
UINT GetOEMCP() { return lw::GetMachineProfile().oem_code_page; }

UINT GetDriveTypeA(LPCSTR root) {
  std::string path = (root && *root) ? root : ".";
  for (char& c : path) {
    // Profile prefixes are not converted, so they must be written with '/'.
    if (c == '\\') c = '/';
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return DRIVE_NO_ROOT_DIR;
  const auto& p = lw::GetMachineProfile();
  size_t best = 0;
  UINT type = DRIVE_FIXED;
  for (const auto& [prefix, t] : p.drive_types) {
    // Prefixes of equal length pass this test, so the later of two duplicates wins. The prefix
    // "/mnt/cd" covers "/mnt/cd/a" but not "/mnt/cdrom", where 'r' follows it.
    if (prefix.empty() || prefix.size() < best) continue;
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    // The prefix must end at a folder boundary.
    if (path.size() > prefix.size() && prefix.back() != '/' && path[prefix.size()] != '/') continue;
    best = prefix.size();
    type = t;
  }
  return type;
}
