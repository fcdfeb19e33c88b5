// libFuzzer target for the registrar: the script is parsed, then run for
// registration and unregistration (machine-wide and per user) against
// hive files of the process's own. A script that does not parse must
// write nothing; one that does may write only the hive files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/com/automation.h"
#include "platform/com/registrar.h"
#include "platform/com/registry.h"
#include "testsupport/fuzz_scratch.h"

namespace {

// Only the hive files and their locks may appear in the registry folder.
void CheckFolder() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(lwfuzz::Scratch().Path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name != "machine.reg" && name != "user.reg" && name != "machine.lock" && name != "user.lock")
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LW_REGISTRY_DIR", lwfuzz::Scratch().Path().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const bool parsed = lw::com::ParseRegistrarScript(script) != nullptr;

  lwfuzz::Scratch().Empty();
  lw::registry::ResetRegistryState();
  for (bool perUser : {false, true}) {
    lw::com::Registrar registrar;
    registrar.AddReplacement("MODULE", "/opt/Leafwright/lib'Sidecar}.so");
    registrar.SetPerUser(perUser);
    const HRESULT registered = registrar.StringRegister(script);
    if (!parsed) {
      if (registered != DISP_E_EXCEPTION) __builtin_trap();
      if (!std::filesystem::is_empty(lwfuzz::Scratch().Path())) __builtin_trap();
      continue;
    }
    registrar.StringUnregister(script);
    CheckFolder();
  }
  return 0;
}
