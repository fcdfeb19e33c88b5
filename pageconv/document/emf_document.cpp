// The document's page list: opening files, pages, reset and clear.

#include "pageconv/document/emf_document.h"

#include "platform/core/path.h"

namespace lw::document {

CString ReplaceExtension(const CString& path, const char* ext, bool keepLeadingDot) {
  const std::string& p = path.str();
  const size_t sep = lw::last_separator(p);
  const size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
  const size_t dot = p.rfind('.');
  // In "a.b/page" the last '.' is at 1 but the name starts at 4, so `ext` is appended and the
  // folder keeps its dot.
  if (dot == std::string::npos || dot < nameStart || (keepLeadingDot && dot == nameStart))
    return CString(p + ext);
  return CString(p.substr(0, dot) + ext);
}

}  // namespace lw::document

CEmfDocument::CEmfDocument() = default;

CEmfDocument::~CEmfDocument() {
  // Clear comes first because removing the fonts can queue copies that could not be deleted; the
  // final pass tries those once more.
  Clear();
  DeletePendingFiles(TRUE);
}

DWORD CEmfDocument::OpenFile(const char* path) {
  const DWORD code = DetectFileType(path);
  switch (EmfDocKind(code)) {
    case EMFDOC_KIND_EMF:
    case EMFDOC_KIND_WMF:
    case EMFDOC_KIND_IMAGE:
    case EMFDOC_KIND_GZ_EMF:
    case EMFDOC_KIND_GZ_WMF:
      OpenSinglePage(path, code, 0);
      break;
    case EMFDOC_KIND_PAGELIST:
      OpenPageList(path, 0);
      break;
    case EMFDOC_KIND_TEXT:
      // The mask drops the kind and flags: 0x215 gives 0x210, RTF, while 0x205 gives 0x200, plain
      // text. A failed import returns 0, so the caller sees kind 0.
      if (!ImportText(path, 0, (code & EMFDOC_SUBTYPE_MASK) == EMFDOC_SUB_RTF)) return 0;
      break;
    default:
      break;
  }
  return code;
}

int CEmfDocument::OpenSinglePage(const char* path, DWORD type, int append) {
  if (!append) {
    Reset(1, nullptr);
    SetPage(path, 0, 0);
    m_pages[0]->SetType(type);
    // Needs the document path, which Reset emptied and SetPage has just set again from this page.
    InstallDocumentFonts();
    return 1;
  }
  // Taken before AddPages raises the count, so it is the index of the first new slot.
  const unsigned index = m_pageCount;
  AddPages(1);
  SetPage(path, index, 0);
  m_pages[index]->SetType(type);
  return 1;
}

int CEmfDocument::SetPage(const char* path, unsigned index, int detect) {
  if (index >= m_pageCount || index >= m_pages.size()) return 0;
  DWORD type = EMFDOC_NOT_DETECTED;
  bool rejected = false;
  if (detect) {
    type = DetectFileType(path);
    switch (EmfDocKind(type)) {
      case EMFDOC_KIND_EMF:
      case EMFDOC_KIND_WMF:
      case EMFDOC_KIND_IMAGE:
      case EMFDOC_KIND_TEXT:
      case EMFDOC_KIND_GZ_EMF:
      case EMFDOC_KIND_GZ_WMF:
        break;
      default:
        type = EMFDOC_NOT_DETECTED;
        // A rejected file still gets a page, marked not detected, but it cannot name the document.
        rejected = true;
        break;
    }
  }
  delete m_pages[index];
  m_pages[index] = new CEmfPage(this, type, path);
  // The first accepted page fixes the path, "in/one.emf" giving "in/one.bgp"; later pages leave it
  // alone until Clear.
  if (!rejected && m_documentPath.IsEmpty())
    m_documentPath = lw::document::ReplaceExtension(CString(path), ".bgp", false);
  return 1;
}

int CEmfDocument::AddPages(unsigned n) {
  m_pageCount += n;
  if (m_pages.size() < m_pageCount) m_pages.resize(m_pageCount, nullptr);
  return 1;
}

void CEmfDocument::Reset(unsigned count, const char* path) {
  Clear();
  // Set after Clear, which would empty it.
  if (path) m_documentPath = path;
  if (count) {
    m_pages.resize(count, nullptr);
    m_pageCount = count;
  }
}

void CEmfDocument::Clear() {
  m_pageCount = 0;
  for (CEmfPage* page : m_pages) delete page;
  m_pages.clear();
  RemoveDocumentFonts();
  m_documentPath.Empty();
}

CEmfPage* CEmfDocument::GetPage(unsigned index) const {
  return index < m_pageCount && index < m_pages.size() ? m_pages[index] : nullptr;
}

// The page keeps ownership of the handle, which dies when SetPage replaces the page or Clear
// deletes it.
HENHMETAFILE CEmfDocument::GetPageMetafile(unsigned index) {
  CEmfPage* page = GetPage(index);
  return page ? page->GetMetafile() : nullptr;
}
