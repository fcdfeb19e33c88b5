// The LibreOffice backend of the word-processor stand-in: an office of its
// own lays the document out (office_run.h), and our own page reader turns
// the pages of the office's PDF into the body, header and footer pictures
// (page_zones.h), written beside the page manifest. The pictures and the
// work folder go when the document is closed.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/office/office_run.h"
#include "platform/pdfpage/pdf_content.h"
#include "platform/word/backend.h"

namespace lw::word {

class LibreOfficeBackend : public WordBackend {
 public:
  explicit LibreOfficeBackend(office::OfficeTools tools,
                              std::chrono::seconds limit = office::kDefaultOfficeLimit);
  ~LibreOfficeBackend() override;
  LibreOfficeBackend(const LibreOfficeBackend&) = delete;
  LibreOfficeBackend& operator=(const LibreOfficeBackend&) = delete;

  bool Open(const std::string& document, PageModel* model, std::string* error) override;
  void Close() override;
  void Cancel() override;

  // The work folder of the open document (empty when none is open).
  const std::string& work_folder() const { return run_.work_folder(); }

 private:
  // The model's pages from the office's PDF, page for page, with what the
  // layout tells of each: its pictures, rectangles, header and footer
  // texts, and its links.
  bool PagesFromPdf(const office::Layout& layout, const std::string& folder, PageModel* model, std::string* error);
  // Each page's hyperlink addresses from the PDF's link annotations (or
  // the layout's, for a PDF without any); `source` is the layout's page of
  // each page of the PDF.
  static void LinksOfPages(const office::Layout& layout, const std::vector<size_t>& source,
                           const std::map<std::string, std::string>& originals,
                           const std::vector<std::vector<pdf::PageLink>>& pdf_links, PageModel* model);

  office::OfficeRun run_;
};

}  // namespace lw::word
