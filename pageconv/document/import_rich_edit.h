// Text and RTF files as metafile pages. CImportRichEdit holds rich text
// streamed in from a plain-text or RTF file and lays it out, a rectangle at
// a time, with the target device's text measurement, recording the font,
// colour and text-out records of what fits into a drawing context (an
// enhanced-metafile recorder). RenderRichTextPages lays the whole text out
// on A4 or printer-sized pages with 25 mm margins, one metafile per page.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "pageconv/document/rtf_reader.h"
#include "platform/gdi/gdi_types.h"

// A range of characters; cpMax -1 means the end of the text.
struct CHARRANGE {
  LONG cpMin;
  LONG cpMax;
};

// One layout call: draw on hdc, measure on hdcTarget, lay out into rc
// (twips) on a page rcPage (twips), from chrg.cpMin up to chrg.cpMax.
struct FORMATRANGE {
  HDC hdc;
  HDC hdcTarget;
  RECT rc;
  RECT rcPage;
  CHARRANGE chrg;
};

class CImportRichEdit {
 public:
  CImportRichEdit();
  virtual ~CImportRichEdit();
  CImportRichEdit(const CImportRichEdit&) = delete;
  CImportRichEdit& operator=(const CImportRichEdit&) = delete;

  // Creates the hidden control; its default face is "Arial". A control for
  // plain text then takes the default GUI font. Nonzero on success.
  int Create(int isRtf);
  // Replaces the text with the file's, read as RTF or as plain text in the
  // program's narrow code page. 0 when the file cannot be opened.
  int StreamIn(const char* path, int isRtf);

  // WM_GETTEXTLENGTH.
  LONG GetTextLength() const { return static_cast<LONG>(m_text.text.size()); }
  // WM_SETFONT: the font becomes the default character format.
  void SetFont(HFONT font);
  // EM_FORMATRANGE: lays out the range into the rectangle, line by line,
  // breaking lines at blanks (a word longer than the line is broken), and
  // with display set draws what fits. Returns the index of the first
  // character that did not fit. The first line is always placed, so a
  // call with a usable rectangle moves on by at least one character; an
  // empty rectangle places nothing. A null range frees the layout cache.
  LONG FormatRange(FORMATRANGE* range, BOOL display);

  const lw::document::RichText& GetRichText() const { return m_text; }
  const lw::document::RichCharFormat& GetDefaultFormat() const { return m_default; }

 protected:
  // WM_CREATE: sets the default face.
  int OnCreate();

 private:
  lw::document::RichCharFormat Resolve(uint32_t formatIndex) const;
  HFONT FontFor(uint32_t formatIndex, int dpiY);
  void FreeFonts();

  bool m_created = false;
  lw::document::RichText m_text;
  lw::document::RichCharFormat m_default;
  // Fonts made for the formats, per format and resolution (the layout
  // cache).
  std::map<std::pair<uint32_t, int>, HFONT> m_fonts;
};

// Lays the control's text out page by page; appends one metafile per page.
// Returns the number of metafiles made.
int RenderRichTextPages(CImportRichEdit& control, std::vector<HENHMETAFILE>& metafiles);

// Creates a control, streams the file in and renders its pages. Returns the
// number of page metafiles (0 when the file cannot be read or is empty).
int ImportTextToMetafiles(const char* path, std::vector<HENHMETAFILE>& metafiles, int isRtf);
