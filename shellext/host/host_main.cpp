// sidecar_host: what the file manager does with context-menu handlers, for
// file managers that cannot load them (and for trying them by hand).
//
//   sidecar_host --register LIBRARY
//   sidecar_host --unregister LIBRARY
//   sidecar_host --install [user] LIBRARY
//   sidecar_host --uninstall [user] LIBRARY
//   sidecar_host --menu [--] FILE...
//   sidecar_host --invoke ID [--] FILE...
//   sidecar_host --action ID [--] FILE...
//
// --menu prints the menu the registered handlers build for the files: "-"
// for a separator, else the command ID, the entry's text and its help
// text, separated by tabs. --invoke runs the entry with that ID. --action
// is what the file managers' actions run: the entry, for exactly one Word
// document (a file named .doc or .docx); the other file managers show the
// action only for such a selection, and a Nautilus script, shown for any,
// is refused here for anything else without a word (status 1). Every
// argument after the command (and its ID) is a file, even one that begins
// with '-'. Exit status: 0 done, 1 the step failed, 2 wrong arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/registry.h"
#include "platform/com/unknown.h"
#include "platform/core/module.h"
#include "platform/core/utf.h"
#include "shellext/host/menu_host.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char16_t* kApprovedKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

int Usage() {
  std::fputs(
      "usage: sidecar_host --register LIBRARY\n"
      "       sidecar_host --unregister LIBRARY\n"
      "       sidecar_host --install [user] LIBRARY\n"
      "       sidecar_host --uninstall [user] LIBRARY\n"
      "       sidecar_host --menu [--] FILE...\n"
      "       sidecar_host --invoke ID [--] FILE...\n",
      stderr);
  return kUsage;
}

void PrintFailure(const char* what, HRESULT hr) {
  std::fprintf(stderr, "sidecar_host: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
}

// The list of approved extensions is the file manager's own; it is there
// before any handler registers itself.
void EnsureApprovedKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kApprovedKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    RegCloseKey(key);
  }
}

// Loads a library and calls one of its registration exports.
int RunRegistration(const std::string& library, const char* export_name, bool install, const char16_t* command) {
  HMODULE module = LoadLibraryA(library.c_str());
  if (!module) {
    std::fprintf(stderr, "sidecar_host: cannot load %s\n", library.c_str());
    return kFailed;
  }
  FARPROC proc = GetProcAddress(module, export_name);
  if (!proc) {
    std::fprintf(stderr, "sidecar_host: %s has no %s\n", library.c_str(), export_name);
    FreeLibrary(module);
    return kFailed;
  }
  HRESULT hr;
  if (std::string(export_name) == "DllInstall") {
    hr = reinterpret_cast<LPFNINSTALL>(proc)(install ? TRUE : FALSE, command);
  } else {
    hr = reinterpret_cast<LPFNREGISTERSERVER>(proc)();
  }
  FreeLibrary(module);
  if (FAILED(hr)) {
    PrintFailure(export_name, hr);
    return kFailed;
  }
  return kDone;
}

// The files as whole absolute paths; false (with a message) for a name
// that cannot be handed over as it is.
bool ReadFiles(const std::vector<std::string>& args, size_t from, std::vector<std::u16string>* paths) {
  if (from < args.size() && args[from] == "--") ++from;
  if (from >= args.size()) return false;
  std::string cwd;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name.empty()) return false;
    if (!lw::utf8_valid(name)) {
      std::fprintf(stderr, "sidecar_host: a file name is not UTF-8 text\n");
      return false;
    }
    std::string path = name;
    if (path.front() != '/') {
      if (cwd.empty()) {
        std::vector<char> buffer(4096);
        while (!getcwd(buffer.data(), buffer.size())) {
          if (buffer.size() > (1u << 20)) return false;
          buffer.resize(buffer.size() * 2);
        }
        cwd = buffer.data();
        if (cwd.empty() || cwd.back() != '/') cwd += '/';
      }
      path = cwd + path;
    }
    paths->push_back(lw::utf8_to_utf16(path));
  }
  return true;
}

// A command ID: decimal digits only, within the host's range.
bool ReadCommand(const std::string& text, UINT* command) {
  if (text.empty() || text.size() > 5) return false;
  UINT value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<UINT>(c - '0');
  }
  if (value < lw::sidecar::ContextMenuHost::kFirstCommand || value > lw::sidecar::ContextMenuHost::kLastCommand) {
    return false;
  }
  *command = value;
  return true;
}

int ShowMenu(const std::vector<std::u16string>& paths) {
  lw::sidecar::ContextMenuHost host;
  if (!host.Build(paths)) {
    std::fputs("sidecar_host: the selection could not be handed over\n", stderr);
    return kFailed;
  }
  std::string out;
  for (const auto& entry : host.Entries()) {
    switch (entry.item.type) {
      case lw::MenuItemType::kSeparator:
        out += "-\n";
        break;
      case lw::MenuItemType::kString:
        out += std::to_string(entry.item.id) + "\t" + lw::utf16_to_utf8(entry.item.text) + "\t" +
               lw::utf16_to_utf8(entry.help) + "\n";
        break;
      default:
        out += std::to_string(entry.item.id) + "\t\t" + lw::utf16_to_utf8(entry.help) + "\n";
        break;
    }
  }
  std::fputs(out.c_str(), stdout);
  return kDone;
}

int InvokeEntry(UINT command, const std::vector<std::u16string>& paths) {
  lw::sidecar::ContextMenuHost host;
  if (!host.Build(paths)) {
    std::fputs("sidecar_host: the selection could not be handed over\n", stderr);
    return kFailed;
  }
  const HRESULT hr = host.Invoke(command);
  if (hr == E_INVALIDARG) {
    std::fprintf(stderr, "sidecar_host: the menu has no entry %u for these files\n", command);
    return kFailed;
  }
  if (FAILED(hr)) {
    PrintFailure("the entry", hr);
    return kFailed;
  }
  return kDone;
}

// The selection a file manager's action is for: one Word document, a
// regular file.
bool IsOneWordDocument(const std::vector<std::u16string>& paths) {
  if (paths.size() != 1 || !lw::sidecar::HasWordDocumentName(paths[0])) return false;
  struct stat st {};
  return stat(lw::utf16_to_utf8(paths[0]).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string& command = args[0];

  if (command == "--register" || command == "--unregister") {
    if (args.size() != 2) return Usage();
    if (command == "--register") EnsureApprovedKey();
    return RunRegistration(args[1], command == "--register" ? "DllRegisterServer" : "DllUnregisterServer", false,
                           nullptr);
  }
  if (command == "--install" || command == "--uninstall") {
    const bool user = args.size() == 3 && args[1] == "user";
    if (args.size() != (user ? 3u : 2u)) return Usage();
    const bool install = command == "--install";
    if (install) EnsureApprovedKey();
    return RunRegistration(args.back(), "DllInstall", install, user ? u"user" : u"");
  }
  if (command == "--menu") {
    std::vector<std::u16string> paths;
    if (!ReadFiles(args, 1, &paths)) return Usage();
    return ShowMenu(paths);
  }
  if (command == "--invoke" || command == "--action") {
    UINT id = 0;
    if (args.size() < 3 || !ReadCommand(args[1], &id)) return Usage();
    std::vector<std::u16string> paths;
    if (!ReadFiles(args, 2, &paths)) return command == "--action" ? kFailed : Usage();
    if (command == "--action" && !IsOneWordDocument(paths)) return kFailed;
    return InvokeEntry(id, paths);
  }
  return Usage();
}
