// The driver's test bench: a scripted word session that writes each page's
// pictures as Windows metafiles made by the builder, a program folder with
// the sibling doubles and the data files, recorders for message boxes and
// the progress display.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/conversion.h"
#include "app/core/progress.h"
#include "app/core/tests/app_test_folder.h"
#include "app/core/word_session.h"
#include "pageconv/util/gdiplus_startup.h"
#include "platform/core/message_box.h"
#include "testsupport/wmf_builder.h"

namespace apptest {

namespace fs = std::filesystem;

// A picture of one text line at the left top of a box (points), as a
// placeable metafile of 1440 units per inch.
inline void WritePicture(const CString& path, const std::string& text, float widthPt, float heightPt) {
  const int16_t w = static_cast<int16_t>(std::max(1.0f, widthPt * 20));
  const int16_t h = static_cast<int16_t>(std::max(1.0f, heightPt * 20));
  testsupport::WmfBuilder wmf;
  testsupport::WmfBuilder::Font font;
  font.height = -240;
  int slot = 0;
  wmf.placeable(0, 0, w, h, 1440).set_window_ext(w, h).create_font(font, &slot);
  wmf.select_object(static_cast<uint16_t>(slot)).set_text_color(0).text_out(100, 100, text);
  const std::vector<uint8_t> bytes = wmf.build();
  WriteBytes(path.str(), std::string(bytes.begin(), bytes.end()));
}

// What the scripted document holds and how the session behaves.
struct WordScript {
  int32_t pageCount = 3;
  DocumentPageSetup setup{612.0f, 792.0f, 36.0f, 36.0f, 0};
  PageMargins margins{72.0f, 72.0f, 72.0f, 72.0f};
  float version = 11.0f;
  int32_t pageHeight = 0;  // the page's own height; 0: the setup's
  bool creatable = true;
  // Header text per page (index p - 1); one character or none means no header.
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> links;
  int32_t bodyNotSavedOnPage = 0;    // CopyBody fails for this page
  int32_t bodyUnreadableOnPage = 0;  // the body file holds no picture
  bool openThrows = false;
  int32_t throwOnPage = 0;           // ReadPageLayout throws for this page
  // A picture file copied as every page's body, with its extents (0.01 mm).
  std::string bodySource;
  float bodySourceWidth = 0, bodySourceHeight = 0;
  // Runs after the body of a page was copied (to press Stop, say).
  std::function<void(int32_t page)> afterBody;

  // What happened, in order.
  std::vector<std::string> calls;
  std::vector<std::vector<int32_t>> boxes;  // body box per copy
};

class ScriptedWordSession : public WordSession {
 public:
  explicit ScriptedWordSession(WordScript* script) : s_(script) {}
  ~ScriptedWordSession() override { s_->calls.push_back("destroyed"); }

  bool Create() override {
    s_->calls.push_back("Create");
    return s_->creatable;
  }
  WordDocumentInfo Open(const CString& inputFile) override {
    s_->calls.push_back("Open " + inputFile.str());
    if (s_->openThrows) throw std::runtime_error("The document could not be opened.");
    return {s_->version, s_->pageCount, s_->setup, s_->margins, {}};
  }
  PageMargins ReadMargins() override { return s_->margins; }
  PageLayoutInfo ReadPageLayout(int32_t page) override {
    if (page == s_->throwOnPage) throw std::runtime_error("Word stopped answering.");
    page_ = page;
    return {true, s_->pageHeight ? s_->pageHeight : static_cast<int32_t>(s_->setup.height), {}};
  }
  SavedPicture CopyBody(int32_t page, int32_t, CStringArray* links, const CString& path, int32_t bw,
                        int32_t bh) override {
    s_->calls.push_back("Body " + std::to_string(page));
    s_->boxes.push_back({bw, bh});
    if (page == s_->bodyNotSavedOnPage) return {};
    if (page == s_->bodyUnreadableOnPage) {
      WriteBytes(path.str(), "no picture here");
    } else if (!s_->bodySource.empty()) {
      WriteBytes(path.str(), ReadBytes(s_->bodySource));
      if (s_->afterBody) s_->afterBody(page);
      return {TRUE, s_->bodySourceWidth, s_->bodySourceHeight};
    } else {
      WritePicture(path, "Body of page " + std::to_string(page), static_cast<float>(bw), static_cast<float>(bh));
    }
    if (static_cast<size_t>(page - 1) < s_->links.size())
      for (const std::string& link : s_->links[page - 1]) links->Add(CString(link));
    if (s_->afterBody) s_->afterBody(page);
    return {TRUE, bw / 72.0f * 2540.0f, bh / 72.0f * 2540.0f};
  }
  SavedPicture CopyFooter(const CString& path, int32_t bw, int32_t bh) override {
    s_->calls.push_back("Footer " + std::to_string(page_));
    WritePicture(path, "Footer " + std::to_string(page_), static_cast<float>(bw), static_cast<float>(bh));
    return {TRUE, bw / 72.0f * 2540.0f, bh / 72.0f * 2540.0f};
  }
  SavedPicture CopyHeader(const CString& path, int32_t bw, int32_t bh, bool* hasHeader) override {
    const std::string text =
        static_cast<size_t>(page_ - 1) < s_->headers.size() ? s_->headers[page_ - 1] : std::string("\r");
    *hasHeader = text.size() > 1;
    s_->calls.push_back(std::string(*hasHeader ? "Header " : "No header ") + std::to_string(page_));
    if (!*hasHeader) return {};
    WritePicture(path, text, static_cast<float>(bw), static_cast<float>(bh));
    return {TRUE, bw / 72.0f * 2540.0f, bh / 72.0f * 2540.0f};
  }
  void FinishPage(int32_t page, bool deletePage) override {
    s_->calls.push_back((deletePage ? "Delete " : "Keep ") + std::to_string(page));
  }
  void Quit() override { s_->calls.push_back("Quit"); }

 private:
  WordScript* s_;
  int32_t page_ = 0;
};

// Everything a driver test needs around the driver.
class DriverBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gdiplus_.Startup());
    dir_ = FreshTestFolder("app");
    programFolder_ = dir_ / "program";
    fs::create_directories(programFolder_);
    for (const char* lib : {"libLoomwork.so", "libPackage.so"})
      fs::copy_file(fs::path(LW_TEST_PROGRAMS_DIR) / "siblings-full" / lib, programFolder_ / lib);
    for (const char* name : {"data.xml", "data2.xml", "data_De.xml", "data_De2.xml"})
      WriteBytes(programFolder_ / name, std::string("<data>") + name + "</data>");
    input_ = dir_ / "docs" / "Annual Report.docx";
    fs::create_directories(input_.parent_path());
    // A document by its content (the scripted word processor reads nothing of it).
    WriteBytes(input_, "{\\rtf1 document}");
    output_ = dir_ / "out";
    setenv("LW_SIBLING_LOG", (dir_ / "siblings.log").c_str(), 1);
    previousFactory_ = SetWordSessionFactory([this] { return std::make_unique<ScriptedWordSession>(&script_); });
    previousDelay_ = g_waitDialog.SetStopWaitDelay(0);
    g_waitDialog.SetPresenter([this](std::shared_ptr<cWaitDlgThread> t) { sessions_.push_back(t); });
    SetProgressText("");
    options_.inputFile = CString(input_.string());
    options_.outputFolder = CString(output_.string());
  }
  void TearDown() override {
    SetWordSessionFactory(previousFactory_);
    g_waitDialog.SetPresenter(nullptr);
    g_waitDialog.SetStopWaitDelay(previousDelay_);
    unsetenv("LW_SIBLING_LOG");
    gdiplus_.Shutdown();
  }

  // Runs the driver with the program folder of the bench.
  bool Convert(ConversionResult* result = nullptr) {
    CConversionDriver driver(options_, block_);
    driver.m_programFolder = CString(programFolder_.string() + "/");
    const bool written = driver.ConvertDocument();
    if (result) *result = driver.Result();
    return written;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const lw::MessageBoxRequest& r : messages_.requests()) texts.push_back(r.text);
    return texts;
  }
  // The siblings' calls, with the folders of one conversion (the folder the
  // publication is built in, the conversion's own temporary folder) shown
  // as the places they stand for (the output folder, the private temporary
  // folder).
  std::string SiblingLog() const {
    static const std::regex build("/\\.leafwright-build-[A-Za-z0-9]{6}/publication/");
    static const std::regex conversion("/conversion-[A-Za-z0-9]{6}/");
    return std::regex_replace(std::regex_replace(ReadBytes(dir_ / "siblings.log"), build, "/"), conversion, "/");
  }

  CGdiplusStartup gdiplus_;
  fs::path dir_, programFolder_, input_, output_;
  WordScript script_;
  ConversionOptions options_;
  ConversionOptionsBlock block_;
  lw::MessageBoxRecorder messages_;
  std::vector<std::shared_ptr<cWaitDlgThread>> sessions_;
  WordSessionFactory previousFactory_;
  DWORD previousDelay_ = 0;
};

}  // namespace apptest
