// Choosers: the file dialog, and the seam that records every chooser
// request (file, folder, popup menu, colour) and answers it from a script
// instead of showing anything.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"

// ---------------------------------------------------------------------------
// The seam

namespace lw::ui {

struct ChooserRequest {
  enum class Kind { kFile, kFolder, kMenu, kColour };
  Kind kind = Kind::kFile;
  HWND owner = nullptr;
  std::string title;
  // File: the initial file name. Folder: the folder the browse window was
  // told to select (BFFM_SETSELECTION); empty for none (the desktop).
  std::string initial;
  std::string filter;             // file: the filter in the toolkit's form
  std::string default_extension;  // file: the toolkit's default suffix
  bool open = true;               // file: an open (not a save) dialog
  DWORD flags = 0;                // OFN_, BIF_ or TPM_ flags
  POINT position{0, 0};           // menu: where it drops, in screen coordinates
  std::vector<std::pair<UINT, std::string>> items;  // menu: commands and texts ("" for a separator)
  COLORREF colour = 0;            // colour: the colour shown when asked
};

struct ChooserAnswer {
  bool accept = false;
  std::string path;
  UINT command = 0;
  COLORREF colour = 0;
  static ChooserAnswer Path(std::string path) { return ChooserAnswer{true, std::move(path), 0, 0}; }
  static ChooserAnswer Command(UINT id) { return ChooserAnswer{true, {}, id, 0}; }
  static ChooserAnswer Colour(COLORREF c) { return ChooserAnswer{true, {}, 0, c}; }
  static ChooserAnswer Cancel() { return ChooserAnswer{}; }
};

// While it lives, choosers show nothing: each request is recorded and
// answered with the next scripted answer (Cancel once the script runs out).
class ChooserRecorder {
 public:
  explicit ChooserRecorder(std::vector<ChooserAnswer> answers = {});
  ~ChooserRecorder();
  ChooserRecorder(const ChooserRecorder&) = delete;
  ChooserRecorder& operator=(const ChooserRecorder&) = delete;
  std::vector<ChooserRequest> requests() const;
  ChooserAnswer Answer(const ChooserRequest& request);

 private:
  mutable std::mutex mutex_;
  std::vector<ChooserAnswer> answers_;
  size_t next_ = 0;
  std::vector<ChooserRequest> requests_;
  ChooserRecorder* previous_;
};

// The recorder that answers now, or null.
ChooserRecorder* ActiveChooserRecorder();

// A filter written "Word files (*.DOC;*.DOCX)|*.DOC;*.DOCX||" in the
// toolkit's form "Word files (*.DOC *.DOCX)" (pairs joined by ";;").
std::string ToolkitFileFilter(const char* filter);
// "*.DOC" -> "DOC"; "doc" -> "doc".
std::string ToolkitDefaultSuffix(const char* extension);
// Whether a file name matches one of the patterns ("*.DOC;*.DOCX"),
// without regard to case, as the platform matches them.
bool MatchesFilePatterns(const std::string& name, const std::string& patterns);

}  // namespace lw::ui

// ---------------------------------------------------------------------------
// File dialog

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// The class library's base of the common dialogs.
class CCommonDialog : public CDialog {
 public:
  explicit CCommonDialog(CWnd* parent = nullptr) : CDialog(0, parent) {}
  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
};

class CFileDialog : public CCommonDialog {
 public:
  CFileDialog(BOOL open, LPCSTR default_extension = nullptr, LPCSTR file_name = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr, CWnd* parent = nullptr);
  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }

  // IDOK with the chosen path, IDCANCEL.
  INT_PTR DoModal() override;
  CString GetPathName() const { return path_; }
  CString GetFileName() const;
  CString GetFileExt() const;

 private:
  BOOL open_;
  std::string default_extension_;
  std::string file_name_;
  DWORD flags_;
  std::string filter_;
  CString path_;
};
