// Fonts that come with a page file, in a "Fonts" folder beside it: added
// to the process as hidden font resources while the document holds the
// page, removed and deleted when it lets the page go. Fonts on a drive that
// is not fixed are used from copies in a private temporary folder.

#include <sys/stat.h>

#include <cstring>

#include "pageconv/document/emf_document.h"
#include "pageconv/util/file_utils.h"
#include "platform/gdi/font.h"

namespace {

constexpr const char* kTempSubfolder = "Corvessa";

bool IsDotEntry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Only plain files are read: a FIFO or a device in the folder would block.
bool IsRegularFile(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void CEmfDocument::InstallDocumentFonts() {
  DeletePendingFiles(FALSE);
  if (m_documentPath.IsEmpty()) return;

  CString drive, dir;
  SplitPath(m_documentPath, &drive, &dir, nullptr, nullptr);
  CString pattern;
  pattern.Format("%s%s%s", drive, dir, "Fonts/*.*");

  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;

  const bool copying = !IsFixedDrive(m_documentPath);
  CString tempFolder;
  if (copying) {
    const CString subfolder(kTempSubfolder);
    DWORD error = 0;
    if (!CreateTempSubfolder(&tempFolder, &subfolder, &error)) {
      FindClose(find);
      return;
    }
  }

  do {
    if (IsDotEntry(found.cFileName)) continue;
    CString fontPath;
    fontPath.Format("%s%s%s%s", drive, dir, "Fonts/", found.cFileName);
    if (!IsRegularFile(fontPath) || !IsTrueTypeFile(fontPath)) continue;
    if (copying) {
      CString name;
      SplitPath(fontPath, nullptr, nullptr, &name, nullptr);
      const CString copy = tempFolder + name + ".eft";
      // A copy left behind by another document may hold another font of
      // the same name: this document's font replaces it.
      ClearFileAttributes(copy, FILE_ATTRIBUTE_READONLY);
      DeleteFileA(copy);
      if (!CopyFileA(fontPath, copy, TRUE)) continue;
      fontPath = copy;
    }
    InstallFont(fontPath, copying ? TRUE : FALSE);
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

int CEmfDocument::InstallFont(CString fontFile, BOOL isTemporaryCopy) {
  const CString resource = lw::document::ReplaceExtension(fontFile, ".efr", true);
  DeleteFileA(resource);
  if (!CreateScalableFontResourceA(1, resource, fontFile, nullptr)) {
    if (isTemporaryCopy) DeleteFileA(fontFile);
    return 0;
  }
  if (!AddFontResourceExA(resource, FR_PRIVATE, nullptr)) {
    RemoveFontResourceExA(resource, FR_PRIVATE, nullptr);
    if (isTemporaryCopy) DeleteFileA(fontFile);
    return 0;
  }
  m_installedFonts.AddTail(resource);
  return 1;
}

void CEmfDocument::RemoveDocumentFonts() {
  if (m_installedFonts.IsEmpty()) return;
  CString tempFolder;
  const CString subfolder(kTempSubfolder);
  GetTempFolder(&tempFolder, &subfolder, nullptr);

  bool decided = false;
  bool temporaryCopies = false;
  POSITION pos = m_installedFonts.GetHeadPosition();
  while (pos) {
    const CString resource = m_installedFonts.GetNext(pos);
    if (!RemoveFontResourceExA(resource, FR_PRIVATE, nullptr)) continue;
    DeleteFileA(resource);
    const CString copy = lw::document::ReplaceExtension(resource, ".eft", true);
    if (!decided) {
      CString drive, dir;
      SplitPath(resource, &drive, &dir, nullptr, nullptr);
      CString folder;
      folder.Format("%s%s", drive, dir);
      temporaryCopies = !tempFolder.IsEmpty() && folder == tempFolder && FileExists(copy);
      decided = true;
    }
    if (temporaryCopies) {
      ClearFileAttributes(copy, FILE_ATTRIBUTE_READONLY);
      if (!DeleteFileA(copy)) m_filesToDelete.AddTail(copy);
    }
  }
  m_installedFonts.RemoveAll();
}

void CEmfDocument::DeletePendingFiles(BOOL final) {
  if (final) {
    POSITION pos = m_filesToDelete.GetHeadPosition();
    while (pos) {
      const CString file = m_filesToDelete.GetNext(pos);
      ClearFileAttributes(file, FILE_ATTRIBUTE_READONLY);
      DeleteFileA(file);
    }
    m_filesToDelete.RemoveAll();
    return;
  }
  CStringList stillPending(10);
  POSITION pos = m_filesToDelete.GetHeadPosition();
  while (pos) {
    const CString file = m_filesToDelete.GetNext(pos);
    if (!DeleteFileA(file)) stillPending.AddTail(file);
  }
  m_filesToDelete = stillPending;
}
