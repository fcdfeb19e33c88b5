// The office that lays a document out. Laying a document out starts one
// soffice of its own, with a fresh profile in a work folder of its own
// inside the private temporary folder, and has it run the helper script
// shipped in the program folder (word_helper.py) as a script of that
// profile: the helper, which finds its job file through the office's
// environment, lays the document out inside the office and writes the page
// manifest and the document as one PDF into the work folder, then ends the
// office at once; the single-instance pipe the office so leaves in /tmp is
// removed here once its run is over. The office and everything it started run in one
// process group, stopped when the helper reports no progress for the stall
// limit (a long document takes as long as it needs); the office starts
// with a controlled environment (the system's PATH, its temporary files in
// the work folder), behind a barrier where the kernel allows one, and its
// helper ends it when this program ends, however it ends. The work folder
// goes when the run is closed (removed in the background, so no one waits
// for it); one left by a program that no longer runs is removed at the
// next run.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "platform/core/temp_folder.h"
#include "platform/office/manifest.h"

namespace lw::office {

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
// when any of them is missing: no office can lay a document out.
bool FindOfficeTools(OfficeTools* tools, const std::string& helper_folder = std::string());

class OfficeRun {
 public:
  explicit OfficeRun(OfficeTools tools, std::chrono::seconds limit = kDefaultOfficeLimit);
  ~OfficeRun();
  OfficeRun(const OfficeRun&) = delete;
  OfficeRun& operator=(const OfficeRun&) = delete;

  // Has an office lay the document out and reads the manifest it wrote.
  // False, with a reason, when the document cannot be read, the office
  // cannot lay it out in time, or the manifest is damaged. What ran for an
  // earlier document is closed first.
  bool Lay(const std::string& document, Layout* layout, std::string* error);
  // Ends what still runs for the document and lets its files go.
  void Close();
  // Asks a Lay running on another thread to give up soon (it then fails
  // and leaves nothing running).
  void Cancel();

  // The work folder of the laid-out document (empty when none), and the
  // folder of the office's run in it, which holds the files the layout
  // names.
  const std::string& work_folder() const { return folder_; }
  const std::string& run_folder() const { return run_folder_; }

 private:
  OfficeTools tools_;
  std::chrono::seconds limit_;
  lw::WorkFolder work_;  // holds the folder's lock while it is in use
  std::string folder_;   // its path, without the trailing '/'
  std::string run_folder_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace lw::office
