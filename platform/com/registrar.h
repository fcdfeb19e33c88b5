// The registrar: runs registration scripts, the small language in-process
// servers describe their registry entries in.
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {3DA82256-056C-4FEB-A2FB-8E982B3D6114} = s 'Thing Class'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
//
// Roots: HKCR, HKCU, HKLM (or their long names). A key is a name (bare or
// in single quotes), optionally "= type value" for its default value and a
// block of subkeys and "val name = type value" entries. Types: s (text), d
// (a number, decimal or 0x hex, bare or quoted), b (hex bytes in quotes), m
// (texts separated by \0 in one quoted string). In quotes, '' is one quote.
// Flags before a key: NoRemove (kept at unregistration, only what is under
// it is removed), ForceRemove (deleted with its subtree before it is
// written), Delete (deleted at registration, ignored at unregistration).
//
// %NAME% in a name or a value is replaced by the replacement's value as
// literal text: a value holding quotes or braces cannot change the script.
// %% is one '%'. The whole script is parsed and every replacement resolved
// before anything is written.
//
// Registration writes every key and value; when a step fails, what was
// written is undone (keys made are deleted, values and trees put back) and
// the step's code returned. Unregistration removes every key not marked
// NoRemove with its subtree and the named values under NoRemove keys; each
// step runs, an entry already absent counts as success, and the first real
// failure is returned. Per-user mode writes HKCR to HKCU\Software\Classes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/unknown.h"

namespace lw::com {

// A parsed script (its syntax tree).
struct RegistrarScript;

struct ScriptError {
  size_t offset = 0;  // byte offset of the fault in the script text
  std::string message;
};

// Parses a script without running it; null (and the fault in *error) when
// it is malformed. Replacements are not resolved here.
std::shared_ptr<const RegistrarScript> ParseRegistrarScript(std::string_view text, ScriptError* error = nullptr);

class Registrar {
 public:
  // MODULE and any other %NAME% the script uses.
  void AddReplacement(std::string_view name, std::string_view value);
  void ClearReplacements() { replacements_.clear(); }
  void SetPerUser(bool per_user) { per_user_ = per_user; }

  // S_OK; DISP_E_EXCEPTION for a malformed script or an unknown
  // replacement (nothing written); a registry failure as
  // HRESULT_FROM_WIN32 of its code.
  HRESULT StringRegister(std::string_view script);
  HRESULT StringUnregister(std::string_view script);
  HRESULT Run(const RegistrarScript& script, bool register_it);

 private:
  std::vector<Replacement> replacements_;
  bool per_user_ = false;
};

}  // namespace lw::com
