/*
 * Loads shared libraries through dlopen and hands them out as object table handles. A map from
 * real path to handle makes each later request for the same file find the existing entry, whose
 * reference count LoadLibraryA raises and FreeLibrary lowers. The program itself, and libraries
 * found by an address, get pinned entries that are not closed. One recursive mutex guards the map,
 * the counts and the program folder override.
 */
#include "platform/core/module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/kernel.h"
#include "platform/core/object_table.h"
#include "platform/core/path.h"
#include "platform/core/process.h"
#include "platform/core/utf.h"

namespace {

// Shared by the table and any call in progress, so the library is closed when the last of them
// lets go, not at the moment its handle is erased.
struct Module {
  void* dl = nullptr;
  std::string path;
  int references = 1;
  bool owned = true;  // loaded by LoadLibraryA, so dlclose on the last free
  bool program = false;  // the program itself, whose path the seam may move
  ~Module() {
    if (dl && owned) dlclose(dl);
  }
};

std::recursive_mutex g_mutex;  // a library constructor may ask for its own handle
std::map<std::string, uintptr_t> g_by_path;  // real path -> handle
std::string g_program_folder;  // the test seam's folder, with its '/'; empty: the real one

std::string real_program_path() {
  std::string exe(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    // readlink neither terminates the text nor reports that it was cut, so a completely filled
    // buffer is treated as too small and doubled.
    if (n <= 0) return {};
    if (static_cast<size_t>(n) < exe.size()) return exe.substr(0, static_cast<size_t>(n));
    exe.resize(exe.size() * 2);
  }
}

// The program's path as the system's code sees it: in the seam's folder
// when one is set.
std::string program_path() {
  const std::string real = real_program_path();
  std::lock_guard lock(g_mutex);
  if (g_program_folder.empty()) return real;
  return g_program_folder + std::string(lw::path_file_name(real));
}

// Resolves links and ".." so that one file has one key in g_by_path. A path that cannot be
// resolved is returned as given.
std::string real_path(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return path;
  std::string out(r);
  std::free(r);
  return out;
}

// Finds or adds the table entry of a module that is already in the process
// (the program or a library holding some address); such entries stay.
HMODULE pinned_module(const std::string& path, void* dl, bool program = false) {
  const std::string key = real_path(path);
  std::lock_guard lock(g_mutex);
  const auto it = g_by_path.find(key);
  // The handle must still be live as well: ObjectTable::reset empties the table but leaves this
  // map alone. A stale entry is overwritten below.
  if (it != g_by_path.end() && lw::ObjectTable::instance().find(it->second, lw::ObjectKind::kModule)) {
    return reinterpret_cast<HMODULE>(it->second);
  }
  auto m = std::make_shared<Module>();
  m->dl = dl;
  m->path = key;
  m->owned = false;
  m->program = program;
  // Far from both ends: FreeLibrary calls will not realistically bring it to zero, nor
  // LoadLibraryA calls overflow it.
  m->references = INT_MAX / 2;
  const uintptr_t h = lw::ObjectTable::instance().insert(lw::ObjectKind::kModule, m);
  g_by_path[key] = h;
  return reinterpret_cast<HMODULE>(h);
}

std::shared_ptr<Module> module_of(HMODULE h) {
  return lw::ObjectTable::instance().get<Module>(h, lw::ObjectKind::kModule);
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = lw::map_library_name(name);
  if (lw::last_separator(path) == std::string::npos) {
    path = std::string(lw::path_folder(program_path())) + path;
  }
  // Checked before dlopen so that a missing file and a file that will not load give different
  // errors.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const std::string key = real_path(path);
  // Held across dlopen, so two threads asking for the same library cannot both add an entry.
  std::lock_guard lock(g_mutex);
  const auto it = g_by_path.find(key);
  if (it != g_by_path.end()) {
    if (auto m = lw::ObjectTable::instance().get<Module>(reinterpret_cast<void*>(it->second), lw::ObjectKind::kModule)) {
      ++m->references;
      return reinterpret_cast<HMODULE>(it->second);
    }
  }
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the library's symbols from serving libraries loaded later.
  void* dl = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  auto m = std::make_shared<Module>();
  m->dl = dl;
  m->path = key;
  const uintptr_t h = lw::ObjectTable::instance().insert(lw::ObjectKind::kModule, m);
  g_by_path[key] = h;
  return reinterpret_cast<HMODULE>(h);
}

// A null module is refused with ERROR_INVALID_HANDLE; it does not stand for the program as it does
// in GetModuleFileNameA. Pass the handle from GetModuleHandleA(nullptr) for that.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  const auto m = module_of(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = (name && m->dl) ? dlsym(m->dl, name) : nullptr;
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  const uintptr_t h = reinterpret_cast<uintptr_t>(module);
  std::lock_guard lock(g_mutex);
  const auto m = module_of(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // After two loads the count is 2: the first free leaves 1, the second removes the entry, and a
  // third finds no live handle.
  if (--m->references > 0) return TRUE;
  g_by_path.erase(m->path);
  // The local pointer still holds the module here. It is released on return, before the lock is,
  // so library destructors normally run with g_mutex held and may call back in on this thread.
  lw::ObjectTable::instance().erase(h, lw::ObjectKind::kModule);
  return TRUE;
}

// Adds no reference, so the caller must not balance it with FreeLibrary. The program is keyed by
// its real path even when a folder override is set; module_path applies the override.
HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return pinned_module(real_program_path(), dlopen(nullptr, RTLD_NOW), true);
  std::string path = lw::map_library_name(name);
  if (lw::last_separator(path) == std::string::npos) path = std::string(lw::path_folder(program_path())) + path;
  const std::string key = real_path(path);
  std::lock_guard lock(g_mutex);
  const auto it = g_by_path.find(key);
  if (it == g_by_path.end()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(it->second);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  const std::string path = lw::module_path(module);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A 10-byte path needs size 11 for its terminator. With size 10, nine bytes are copied and 10 is
  // returned, so a result equal to size means the path was cut.
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  const std::string path = lw::module_path(module);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::u16string wide = lw::utf8_to_utf16(path);
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Here size counts UTF-16 units, not bytes, hence the multiplication in the copies.
  if (wide.size() >= size) {
    std::memcpy(buffer, wide.data(), (size - 1) * sizeof(char16_t));
    buffer[size - 1] = u'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}

namespace lw {

HMODULE module_from_address(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The loader may report a relative name or one that goes through a link, so both sides are
  // resolved before they are compared.
  const std::string file = real_path(info.dli_fname);
  if (file == real_path(real_program_path())) return GetModuleHandleA(nullptr);
  {
    // A library the table knows (one LoadLibraryA loaded) is returned as it
    // is: opening it again here would count a reference that is never given
    // back, and FreeLibrary could no longer unload it.
    std::lock_guard lock(g_mutex);
    const auto it = g_by_path.find(file);
    if (it != g_by_path.end() && lw::ObjectTable::instance().find(it->second, lw::ObjectKind::kModule)) {
      return reinterpret_cast<HMODULE>(it->second);
    }
  }
  // RTLD_NOLOAD yields a handle only for a library already in the process. If it yields none, the
  // entry still names the file, but GetProcAddress finds nothing in it.
  return pinned_module(file, dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD));
}

std::string module_path(HMODULE module) {
  if (!module) return program_path();
  const auto m = module_of(module);
  if (!m) return {};
  // The program's path is worked out on each call, so handles obtained earlier follow a later
  // SetProgramFolder.
  return m->program ? program_path() : m->path;
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard lock(g_mutex);
  g_program_folder = folder;
  // program_path appends the file name directly, so "/tmp/app" must become "/tmp/app/".
  if (!g_program_folder.empty() && g_program_folder.back() != '/') g_program_folder += '/';
}

std::string program_folder() { return std::string(path_folder(program_path())); }

}  // namespace lw
