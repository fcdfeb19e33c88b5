// Helpers of the Sidecar tests: the built library loaded as a host loads
// it, registry reads and writes, program folders with a recording
// Leafwright, and data objects as file managers (and broken ones) make.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/tests/com_test_util.h"
#include "platform/com/data_object.h"
#include "platform/com/global_memory.h"
#include "platform/com/registry.h"
#include "platform/com/shell_ext.h"
#include "platform/core/module.h"
#include "platform/core/process.h"
#include "platform/core/utf.h"
#include "shellext/sidecar.h"

namespace lw::test {

inline constexpr std::u16string_view kMenuText = u"Convert to SWF with Tamsel Pendrell";
inline constexpr std::u16string_view kHelpText = u"Orvane Raze it (Convert to swf) ";
inline constexpr const char* kApprovedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
inline constexpr const char* kClsidText = "{3DA82256-056C-4FEB-A2FB-8E982B3D6114}";

// The library's five exports, from a loaded copy.
struct SidecarExports {
  HMODULE module = nullptr;
  LPFNGETCLASSOBJECT get_class_object = nullptr;
  LPFNCANUNLOADNOW can_unload_now = nullptr;
  LPFNREGISTERSERVER register_server = nullptr;
  LPFNREGISTERSERVER unregister_server = nullptr;
  LPFNINSTALL install = nullptr;
};

// Loads the library (by default the one in the program folder) and finds
// its exports; freed with the object.
class LoadedSidecar {
 public:
  explicit LoadedSidecar(const std::string& path = program_folder() + "libSidecar.so") : path_(path) {
    e_.module = LoadLibraryA(path.c_str());
    if (!e_.module) return;
    e_.get_class_object = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(e_.module, "DllGetClassObject"));
    e_.can_unload_now = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(e_.module, "DllCanUnloadNow"));
    e_.register_server = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(e_.module, "DllRegisterServer"));
    e_.unregister_server = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(e_.module, "DllUnregisterServer"));
    e_.install = reinterpret_cast<LPFNINSTALL>(GetProcAddress(e_.module, "DllInstall"));
  }
  ~LoadedSidecar() {
    if (e_.module) FreeLibrary(e_.module);
  }
  LoadedSidecar(const LoadedSidecar&) = delete;
  LoadedSidecar& operator=(const LoadedSidecar&) = delete;

  bool ok() const {
    return e_.module && e_.get_class_object && e_.can_unload_now && e_.register_server && e_.unregister_server &&
           e_.install;
  }
  const SidecarExports* operator->() const { return &e_; }
  const std::string& path() const { return path_; }

  // A new handler object asked for iid (null on failure).
  template <typename I>
  I* Create() const {
    IClassFactory* factory = nullptr;
    if (FAILED(e_.get_class_object(CLSID_Scavenger, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
      return nullptr;
    }
    I* object = nullptr;
    factory->CreateInstance(nullptr, I::kIid, reinterpret_cast<void**>(&object));
    factory->Release();
    return object;
  }

 private:
  std::string path_;
  SidecarExports e_;
};

// ---------------------------------------------------------------------------
// Registry

inline std::string RegText(HKEY root, const std::string& path, const char* name = nullptr) {
  HKEY key = nullptr;
  LSTATUS st = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
  if (st != ERROR_SUCCESS) return "<missing>";
  char buffer[4096];
  DWORD size = sizeof buffer;
  DWORD type = 0;
  st = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (st != ERROR_SUCCESS) return "<no value>";
  if (type != REG_SZ) return "<not text>";
  return std::string(buffer, size ? size - 1 : 0);
}

inline bool RegExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

inline void RegPut(HKEY root, const std::string& path, const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (name || !text.empty()) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

inline void RegMakeKey(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// A hive file's text ("" when it does not exist).
inline std::string HiveText(const std::string& path) {
  return std::filesystem::exists(path) ? read_file(path) : std::string();
}

// ---------------------------------------------------------------------------
// Program folders

// A fresh folder that holds a copy of the library and, as "Leafwright",
// the recording stand-in.
class ProgramFolder {
 public:
  explicit ProgramFolder(const std::string& tag = "program") : dir_(tag) { Populate(dir_.path() + "/"); }
  // A folder with another folder name below the temporary one.
  ProgramFolder(const std::string& tag, const std::string& subfolder) : dir_(tag) {
    std::filesystem::create_directories(dir_.path() + "/" + subfolder);
    Populate(dir_.path() + "/" + subfolder + "/");
  }
  const std::string& folder() const { return folder_; }  // with its '/'
  std::string library() const { return folder_ + "libSidecar.so"; }

  // Makes the recorder wait before it writes its record.
  void SetLinger(int ms) const { write_file(folder_ + "linger-ms", std::to_string(ms)); }

  // The arguments of every start recorded so far (launched.<pid> files).
  std::vector<std::vector<std::string>> Records() const { return ReadRecords(folder_); }

  // Waits until count starts are recorded (at most a few seconds).
  std::vector<std::vector<std::string>> WaitForRecords(size_t count) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      auto records = Records();
      if (records.size() >= count || std::chrono::steady_clock::now() > until) return records;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void ClearRecords() const { ClearRecordsIn(folder_); }

  static std::vector<std::vector<std::string>> ReadRecords(const std::string& folder) {
    std::vector<std::vector<std::string>> records;
    for (const std::string& name : Launched(folder)) {
      const std::string raw = read_file(folder + name);
      std::vector<std::string> args;
      size_t start = 0;
      while (start < raw.size()) {
        const size_t end = raw.find('\0', start);
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
      }
      records.push_back(args);
    }
    return records;
  }
  static void ClearRecordsIn(const std::string& folder) {
    for (const std::string& name : Launched(folder)) std::filesystem::remove(folder + name);
  }
  // The process ids of the recorded starts.
  std::vector<pid_t> RecordedPids() const {
    std::vector<pid_t> pids;
    for (const std::string& name : Launched(folder_)) pids.push_back(std::stoi(name.substr(9)));
    return pids;
  }

 private:
  static std::vector<std::string> Launched(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("launched.", 0) == 0 && name.find(".part") == std::string::npos) names.push_back(name);
    }
    return names;
  }
  void Populate(const std::string& folder) {
    folder_ = folder;
    const std::string bin = program_folder();
    std::filesystem::copy_file(bin + "libSidecar.so", folder_ + "libSidecar.so");
    std::filesystem::copy_file(bin + "sidecar_record_launch", folder_ + "Leafwright");
    // The platform's libraries the library finds beside itself.
    for (const char* name : {"libplatform_core.so", "libplatform_com.so", "libplatform_gdi.so"}) {
      std::filesystem::create_symlink(bin + name, folder_ + name);
    }
  }
  TempDir dir_;
  std::string folder_;
};

// ---------------------------------------------------------------------------
// Running a host

struct Finished {
  int exit_code = -1;  // -1: did not end by itself within the limit
  std::string output;  // standard output and error
  pid_t group = -1;    // the process group it ran in (programs it started stay in it)
};

// Makes this process the parent of what its children leave behind, so that
// a test can wait until every program started from it has ended (what such
// a program writes is then written) rather than for a while.
class StartedPrograms {
 public:
  StartedPrograms() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~StartedPrograms() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  StartedPrograms(const StartedPrograms&) = delete;
  StartedPrograms& operator=(const StartedPrograms&) = delete;

  // True once no child of this process is left, each that ended collected.
  bool WaitUntilEnded(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const pid_t done = waitpid(-1, nullptr, WNOHANG);
      if (done < 0 && errno == ECHILD) return true;
      if (done <= 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
};

// Runs a program (argument vector, no shell) in a process group of its
// own, with its output in a file, until it ends or the limit passes; at the
// limit the whole group is stopped. What it started and left running is
// left alone when it ends by itself: programs a host starts outlive it, as
// they do under a file manager (run_program would stop them with it).
inline Finished RunLeavingStarted(const std::vector<std::string>& argv, const std::string& folder = {},
                                  std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  TempDir out("run-output");
  const std::string output = out / "output.txt";
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  Finished finished;
  if (rc != 0) return finished;
  finished.group = pid;
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) finished.exit_code = WEXITSTATUS(status);
      break;
    }
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > until) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  finished.output = read_file(output);
  return finished;
}

// ---------------------------------------------------------------------------
// Data objects

// A data object holding a drop list of the paths (UTF-16).
inline IDataObject* DropListObject(const std::vector<std::u16string>& paths) {
  return lw::com::CreateGlobalDataObject(static_cast<CLIPFORMAT>(15 /* CF_HDROP */), lw::com::MakeDropFiles(paths));
}

// A data object holding a block of raw bytes as its drop list.
inline IDataObject* RawDropObject(const std::vector<uint8_t>& bytes) {
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  if (!bytes.empty()) std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return lw::com::CreateGlobalDataObject(static_cast<CLIPFORMAT>(15 /* CF_HDROP */), block);
}

// A data object whose GetData gives the code given, or a medium that is
// not global memory.
class BrokenDataObject final : public IDataObject {
 public:
  enum class Fault { kGetDataFails, kWrongMedium, kDeadHandle };
  explicit BrokenDataObject(Fault fault) : fault_(fault) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDataObject)) {
      *object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives on the test's stack
  HRESULT GetData(FORMATETC*, STGMEDIUM* medium) override {
    ++get_data_calls;
    switch (fault_) {
      case Fault::kGetDataFails:
        return DV_E_FORMATETC;
      case Fault::kWrongMedium:
        medium->tymed = TYMED_NULL;
        medium->hGlobal = nullptr;
        medium->pUnkForRelease = nullptr;
        return S_OK;
      case Fault::kDeadHandle: {
        HGLOBAL block = GlobalAlloc(GHND, 64);
        GlobalFree(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
      }
    }
    return E_FAIL;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC*) override { return S_OK; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  int get_data_calls = 0;

 private:
  Fault fault_;
  ULONG refs_ = 1;
};

}  // namespace lw::test
