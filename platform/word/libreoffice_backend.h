// The LibreOffice backend of the word-processor stand-in: an office of its
// own lays the document out (office_run.h), and our own page reader turns
// the pages of the office's PDF into the body, header and footer pictures
// (page_zones.h), written beside the page manifest. The pictures and the
// work folder go when the document is closed.
#pragma once

#include <chrono>
#include <string>

#include "platform/office/office_run.h"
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
  // Reads the pages of the office's PDF into the model's pictures,
  // rectangles and header and footer texts.
  bool PicturesFromPdf(const office::Layout& layout, const std::string& folder, PageModel* model,
                       std::string* error);

  office::OfficeRun run_;
};

}  // namespace lw::word
