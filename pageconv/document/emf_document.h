// The metafile document: the pages that are to be converted. Each page is a
// file that can be turned into an enhanced metafile (an EMF, a Windows
// metafile with or without a placeable header, either of them gzip-
// compressed, or a raster image); a document can also be filled from a
// page-list file (.bgp) or by rendering a text or RTF file into pages. A
// page's metafile is loaded on first access and kept until the page goes.
// Fonts in a "Fonts" folder beside a page file are added to the process for
// as long as the document holds that page.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

// ---------------------------------------------------------------------------
// File type codes: bits 0-3 the kind, bits 4-11 the subtype, bits 12-15 flags.

inline constexpr DWORD EMFDOC_KIND_MASK = 0x000F;
inline constexpr DWORD EMFDOC_SUBTYPE_MASK = 0x0FF0;
inline constexpr DWORD EMFDOC_FLAG_MASK = 0xF000;

inline constexpr DWORD EMFDOC_KIND_UNKNOWN = 0;
inline constexpr DWORD EMFDOC_KIND_EMF = 1;
inline constexpr DWORD EMFDOC_KIND_WMF = 2;  // plain or with a placeable header
inline constexpr DWORD EMFDOC_KIND_PAGELIST = 3;
inline constexpr DWORD EMFDOC_KIND_IMAGE = 4;
inline constexpr DWORD EMFDOC_KIND_TEXT = 5;
inline constexpr DWORD EMFDOC_KIND_GZ_EMF = 6;
inline constexpr DWORD EMFDOC_KIND_GZ_WMF = 7;

// Subtypes of images and text, and of an EMF once it has been loaded.
inline constexpr DWORD EMFDOC_SUB_JPEG = 0x100;
inline constexpr DWORD EMFDOC_SUB_PNG = 0x110;
inline constexpr DWORD EMFDOC_SUB_BMP = 0x120;
inline constexpr DWORD EMFDOC_SUB_GIF = 0x130;
inline constexpr DWORD EMFDOC_SUB_TIFF = 0x140;
inline constexpr DWORD EMFDOC_SUB_EXIF = 0x150;
inline constexpr DWORD EMFDOC_SUB_PLAIN_TEXT = 0x200;
inline constexpr DWORD EMFDOC_SUB_RTF = 0x210;
inline constexpr DWORD EMFDOC_SUB_EMF_PLUS_ONLY = 0x010;
inline constexpr DWORD EMFDOC_SUB_EMF_PLUS_DUAL = 0x020;

inline constexpr DWORD EMFDOC_NOT_DETECTED = 0x1000;
inline constexpr DWORD EMFDOC_CANNOT_OPEN = 0x2000;
inline constexpr DWORD EMFDOC_LOAD_FAILED = 0x4000;

constexpr DWORD EmfDocKind(DWORD code) { return code & EMFDOC_KIND_MASK; }

// The type of a file: by content first (page list, metafiles, gzip-
// compressed metafiles), then by extension (images, text). 0x2000 when the
// file cannot be opened, 0 when it is not recognised.
DWORD DetectFileType(const char* path);

// ---------------------------------------------------------------------------
// Settings of a page-list file, in the widths the document keeps them.

struct PageListSettings {
  int16_t ctlBorder = 0;
  int16_t ctlColorStyle = 1;
  int32_t ctlColor = 15;
  int32_t pageBorderVisible = 1;
  int32_t pageShadowVisible = 1;
  int16_t paperColorStyle = 2;
  int32_t paperColor = 0xFFFFFF;
  int16_t fitMode = 1;
  int32_t scale = 10000;
  int32_t leftMargin = 32;
  int32_t topMargin = 32;
  int32_t rightMargin = 32;
  int32_t bottomMargin = 32;
  int16_t pageOrientation = 0;
  int16_t transparencyMode = 1;
  int16_t reverseVideoMode = 32;
  int32_t gdiplusEnabled = 1;
  int16_t textRenderingQuality = 4;
  int16_t textContrast = 2;
  int16_t smoothingMode = 2;
  int16_t interpolationMode = 7;
  int16_t pixelOffsetMode = 2;
  CString url;
  CString credit;
};

// ---------------------------------------------------------------------------

class CEmfDocument;

// One page: its file, its type code and, once loaded, its metafile, which it
// deletes with itself.
class CEmfPage {
 public:
  CEmfPage(CEmfDocument* document, DWORD type, const char* path);
  ~CEmfPage();
  CEmfPage(const CEmfPage&) = delete;
  CEmfPage& operator=(const CEmfPage&) = delete;

  CEmfDocument* GetDocument() const { return m_document; }
  DWORD GetType() const { return m_type; }
  void SetType(DWORD type) { m_type = type; }
  const CString& GetPath() const { return m_path; }
  void SetPath(const char* path) { m_path = path; }
  // The loaded metafile (null until loaded).
  HENHMETAFILE GetLoadedMetafile() const { return m_metafile; }
  // Gives the page a metafile made elsewhere (text import); the page owns it.
  void SetMetafile(HENHMETAFILE metafile);

  // The metafile, loaded on first access; null when the page cannot be
  // loaded. A page found unsupported or unopenable is marked failed and
  // not tried again; any other failed load is tried again next time.
  HENHMETAFILE GetMetafile();

  CString m_url;
  CString m_credit;
  CString m_comment;

 private:
  void MarkFailed();
  HENHMETAFILE Load();

  CEmfDocument* m_document;
  DWORD m_type;
  HENHMETAFILE m_metafile = nullptr;
  CString m_path;
};

class CEmfDocument {
 public:
  CEmfDocument();
  CEmfDocument(const CEmfDocument&) = delete;
  CEmfDocument& operator=(const CEmfDocument&) = delete;
  virtual ~CEmfDocument();

  // Opens a file as the document: single-page kinds become page 0, a page
  // list becomes its pages, text is imported. Returns the file type code;
  // its low four bits are 0 when the file could not be opened as a
  // document, and the document is then left as it was.
  DWORD OpenFile(const char* path);
  int OpenSinglePage(const char* path, DWORD type, int append);
  int OpenPageList(const char* path, int append);
  int ImportText(const char* path, int append, int isRtf);

  // The page's metafile (loaded on first access); null when the index is
  // out of range or the page cannot be loaded.
  HENHMETAFILE GetPageMetafile(unsigned index);

  // Makes a page for the file at an index below the page count (0 when it
  // is not); with detect the type is detected now.
  int SetPage(const char* path, unsigned index, int detect);
  // n more (empty) page slots.
  int AddPages(unsigned n);
  // Clear, then the path (when given) as the document path and count empty
  // page slots.
  void Reset(unsigned count, const char* path);
  // No pages, no document fonts, no document path.
  void Clear();

  unsigned GetPageCount() const { return m_pageCount; }
  // The page at an index, null for an empty slot or an index out of range.
  CEmfPage* GetPage(unsigned index) const;
  const CString& GetDocumentPath() const { return m_documentPath; }
  const PageListSettings& GetSettings() const { return m_settings; }
  const CStringList& GetInstalledFonts() const { return m_installedFonts; }
  const CStringList& GetFilesToDelete() const { return m_filesToDelete; }

  // Page-list settings from the document path.
  void ReadPageListSettings();

  // Embedded fonts: those in the "Fonts" folder beside the document path.
  void InstallDocumentFonts();
  int InstallFont(CString fontFile, BOOL isTemporaryCopy);
  void RemoveDocumentFonts();
  void DeletePendingFiles(BOOL final);

 private:
  std::vector<CEmfPage*> m_pages;
  unsigned m_pageCount = 0;
  CString m_documentPath;
  CStringList m_installedFonts{10};
  CStringList m_filesToDelete{10};
  PageListSettings m_settings;
};

namespace lw::document {

// The path with its file name's extension (from the name's last '.') set to
// `ext`; a name without a '.' gets `ext` appended, and so does one whose only
// '.' is its first character when keepLeadingDot is set. A '.' in a folder
// name is never taken for an extension.
CString ReplaceExtension(const CString& path, const char* ext, bool keepLeadingDot);

// The most pages a page-list file can give.
inline constexpr unsigned kMaxPageListPages = 65536;

}  // namespace lw::document
