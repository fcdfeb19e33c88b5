// The converter as a person runs it, for the tests that look at what it
// makes: the conversion driver with the word processor (LibreOffice) behind
// "Word.Application" and the program folder's sibling libraries, data files
// and word processor helper. The progress dialog is not shown.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/core/conversion.h"
#include "app/core/progress.h"
#include "app/core/word_session.h"
#include "pageconv/util/gdiplus_startup.h"
#include "platform/com/clipboard.h"
#include "platform/com/unknown.h"
#include "platform/core/message_box.h"
#include "platform/word/word_application.h"

namespace lwvisual {

// The corpus folder, or empty when it is not there.
inline std::filesystem::path CorpusDir() {
  std::filesystem::path corpus = LW_CORPUS_DIR;
  if (const char* env = std::getenv("LW_CORPUS"); env && *env) corpus = env;
  return std::filesystem::is_directory(corpus) ? corpus : std::filesystem::path();
}

class RealConverter {
 public:
  // Starts what the driver needs; Ready() says whether it all came up.
  RealConverter() {
    if (!gdiplus_.Startup()) return;
    CoInitialize(nullptr);
    SetWordSessionFactory(nullptr);
    cookie_ = lw::word::RegisterLibreOfficeWord();
    previousDelay_ = g_waitDialog.SetStopWaitDelay(0);
    g_waitDialog.SetPresenter([](std::shared_ptr<cWaitDlgThread>) {});
    started_ = true;
  }
  ~RealConverter() {
    if (!started_) return;
    g_waitDialog.SetPresenter(nullptr);
    g_waitDialog.SetStopWaitDelay(previousDelay_);
    if (cookie_) lw::word::RevokeWordApplication(cookie_);
    lw::ResetClipboard();
    gdiplus_.Shutdown();
  }
  RealConverter(const RealConverter&) = delete;
  RealConverter& operator=(const RealConverter&) = delete;

  bool Ready() const { return started_ && cookie_ != 0; }

  // The document through the driver into the folder with these options
  // (their input and output replaced); true when the publication was
  // written, else the messages it showed.
  bool Convert(const std::filesystem::path& document, const std::filesystem::path& folder,
               ConversionOptions options, std::string* messages) {
    lw::MessageBoxRecorder recorder;
    options.inputFile = CString(document.string());
    options.outputFolder = CString(folder.string());
    CConversionDriver driver(options, ConversionOptionsBlock{});
    driver.m_programFolder = CString(std::string(LW_PROGRAM_DIR) + "/");
    const bool written = driver.ConvertDocument();
    for (const lw::MessageBoxRequest& r : recorder.requests()) *messages += r.text + "\n";
    return written;
  }

 private:
  CGdiplusStartup gdiplus_;
  bool started_ = false;
  DWORD cookie_ = 0;
  DWORD previousDelay_ = 0;
};

}  // namespace lwvisual
