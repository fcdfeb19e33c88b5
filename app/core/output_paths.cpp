/*
 * Works out the folder and file names of a publication from path texts, and creates the output
 * folder on disk. The text functions cut at the last separator or the last '.' and don't check
 * that the path exists. CreateFolderPath is the one that changes the file system.
 */
#include "app/core/output_paths.h"

#include <vector>

#include "platform/core/files.h"
#include "platform/core/kernel.h"
#include "platform/core/module.h"
#include "platform/core/path.h"

namespace {

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

BOOL CreateFolderPath(const CString& pathText) {
  const std::string path = pathText.str();
  if (path.empty()) return FALSE;
  // Ends of the texts to create: the current one and, below it, those cut
  // off on the way back, to be created on the way forward.
  size_t cut = path.size();
  std::vector<size_t> ahead;
  // With only "/a" there, "/a/b/c" fails, "/a/b" is created, then "/a/b/c" is: three attempts.
  // Five missing folders take nine; six would need eleven, so the call gives FALSE and leaves the
  // folders already made.
  for (int attempt = 0; attempt < kCreateFolderAttempts; ++attempt) {
    const std::string folder = path.substr(0, cut);
    const BOOL created = CreateDirectoryA(folder.c_str(), nullptr);
    const DWORD error = created ? ERROR_SUCCESS : GetLastError();
    if (created || error != ERROR_PATH_NOT_FOUND) {
      // A name that exists counts as progress even when it is a file; for the full path, IsFolder
      // settles that at the end.
      if (!created && error != ERROR_ALREADY_EXISTS) return FALSE;
      if (ahead.empty()) return IsFolder(path) ? TRUE : FALSE;
      cut = ahead.back();
      ahead.pop_back();
    } else {
      const size_t separator = lw::last_separator(std::string_view(path).substr(0, cut));
      if (separator == std::string::npos) return FALSE;
      ahead.push_back(cut);
      cut = separator;
    }
  }
  return FALSE;
}

CString NormaliseOutputFolder(const CString& folder) {
  CString text = folder;
  text.TrimRight();
  // Blanks alone are empty after the trim; returning here keeps back() below from meeting an empty
  // string.
  if (text.IsEmpty()) return text;
  std::string s = text.str();
  while (s.size() > 1 && lw::is_path_separator(s.back()) && lw::is_path_separator(s[s.size() - 2])) s.pop_back();
  if (!lw::is_path_separator(s.back())) s += '/';
  return CString(s);
}

bool OutputFolderForInput(const CString& inputFile, CString* folder) {
  const std::string& path = inputFile.str();
  const size_t nameStart = [&] {
    const size_t separator = lw::last_separator(path);
    return separator == std::string::npos ? 0 : separator + 1;
  }();
  const size_t dot = path.rfind('.');
  // A '.' before the file name belongs to a folder: "/a.b/doc" gives false, while "/a.b/c.doc"
  // gives "/a.b/c/".
  if (dot == std::string::npos || dot < nameStart) return false;
  *folder = CString(path.substr(0, dot) + "/");
  return true;
}

CString FolderWithSeparator(const CString& folder) {
  if (!folder.IsEmpty() && lw::is_path_separator(folder.str().back())) return folder;
  return folder + "/";
}

CString DocumentBaseName(const CString& inputFile) {
  const std::string& path = inputFile.str();
  const size_t separator = lw::last_separator(path);
  if (separator == std::string::npos) return inputFile;
  const std::string name = path.substr(separator + 1);
  const size_t dot = name.rfind('.');
  // Only the last '.' ends the name: "/d/a.b.doc" gives "a.b".
  return dot == std::string::npos ? CString() : CString(name.substr(0, dot));
}

CString FileNameOf(const CString& path) { return CString(std::string(lw::path_file_name(path.str()))); }

CString FolderOf(const CString& path) { return CString(std::string(lw::path_folder(path.str()))); }

CString GetProgramFolder() { return CString(lw::program_folder()); }
