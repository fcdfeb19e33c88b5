// The LibreOffice backend of the word-processor stand-in. Opening a
// document starts one soffice of its own, with a fresh profile in a work
// folder of its own inside the private temporary folder, and has it run the
// helper script shipped in the program folder (word_helper.py) as a script
// of that profile: the helper lays the document out inside the office and
// writes the page model and the document as one PDF into the work folder,
// then ends the office. The backend reads the PDF's pages into the body,
// header and footer pictures (page_zones.h), written beside the page list.
// The office and everything it started run in one process group, stopped
// when the helper reports no progress for the stall limit (a long document
// takes as long as it needs); the office starts with a controlled
// environment (the system's PATH, its temporary files in the work folder)
// and its helper ends it when this program ends, however it ends. The work
// folder goes when the document is closed (removed in the background, so no
// one waits for it); one left by a program that no longer runs is removed
// at the next open.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "platform/core/temp_folder.h"
#include "platform/word/backend.h"
#include "platform/word/manifest.h"

namespace lw::word {

inline constexpr const char* kHelperScriptName = "word_helper.py";
// How long the office may go without progress.
inline constexpr std::chrono::seconds kDefaultOfficeLimit{120};

struct OfficeTools {
  std::string soffice;   // the office program
  std::string helper;    // the helper script
  std::string build_id;  // the office's build id (empty when unknown)
};

// Finds soffice on PATH with the office's python script support beside it
// and the helper script beside the program (or in the given folder). False
// when any of them is missing: the backend cannot work.
bool FindOfficeTools(OfficeTools* tools, const std::string& helper_folder = std::string());

class LibreOfficeBackend : public WordBackend {
 public:
  explicit LibreOfficeBackend(OfficeTools tools, std::chrono::seconds limit = kDefaultOfficeLimit);
  ~LibreOfficeBackend() override;
  LibreOfficeBackend(const LibreOfficeBackend&) = delete;
  LibreOfficeBackend& operator=(const LibreOfficeBackend&) = delete;

  bool Open(const std::string& document, PageModel* model, std::string* error) override;
  void Close() override;
  void Cancel() override;

  // The work folder of the open document (empty when none is open).
  const std::string& work_folder() const { return folder_; }

 private:
  // Reads the pages of the office's PDF into the model's pictures,
  // rectangles and header and footer texts.
  bool PicturesFromPdf(const ManifestZones& zones, const std::string& folder, PageModel* model, std::string* error);

  OfficeTools tools_;
  std::chrono::seconds limit_;
  lw::WorkFolder work_;  // holds the folder's lock while it is in use
  std::string folder_;   // its path, without the trailing '/'
  std::atomic<bool> cancelled_{false};
};

}  // namespace lw::word
