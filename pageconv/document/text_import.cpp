// Text and RTF files as documents: each laid-out page becomes a page whose
// metafile stays in memory; its path is only a label.

#include "pageconv/document/emf_document.h"
#include "pageconv/document/import_rich_edit.h"
#include "pageconv/util/file_utils.h"
#include "platform/core/path.h"

int CEmfDocument::ImportText(const char* path, int append, int isRtf) {
  if (!path) return 0;
  std::vector<HENHMETAFILE> metafiles;
  const int count = ImportTextToMetafiles(path, metafiles, isRtf);
  if (count <= 0) return 0;

  unsigned first = 0;
  if (append) {
    first = m_pageCount;
    AddPages(static_cast<unsigned>(count));
  } else {
    Reset(static_cast<unsigned>(count), nullptr);
  }

  // "notes.txt" gives "notes_txt", in the document's folder when it has one.
  std::string name(lw::path_file_name(path));
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name[dot] = '_';
  CString base(name.c_str());
  if (!m_documentPath.IsEmpty()) {
    CString drive, dir;
    SplitPath(m_documentPath, &drive, &dir, nullptr, nullptr);
    base = drive + dir + base;
  }
  for (int k = 0; k < count; ++k) {
    CString pageName;
    pageName.Format("%s_p%d.emf", base, k + 1);
    CEmfPage*& slot = m_pages[first + static_cast<unsigned>(k)];
    delete slot;
    slot = new CEmfPage(this, EMFDOC_KIND_EMF, pageName);
    slot->SetMetafile(metafiles[static_cast<size_t>(k)]);
  }
  if (!append) InstallDocumentFonts();
  return 1;
}
