// Word documents to page movies end to end: LibreOffice writes each page of
// a document as a Windows metafile (the document to PDF, the PDF split into
// pages, all pages imported and written as WMF in one run, with a profile of
// its own), and each page goes through the metafile document and the output
// controller into pages/soffice/<document>/<n>.swf. Every movie must read
// back and carry glyphs where its page has text. Two small documents keep
// the run short.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pageconv/tests/pages_test_support.h"
#include "platform/core/process.h"
#include "platform/gdiplus/startup.h"

namespace {

namespace fs = std::filesystem;
using namespace pagestest;

// Runs a program with its argument vector; its exit status, or -1 when it
// could not start or did not end within the time allowed (it is then
// stopped).
int RunProgram(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  const pid_t pid = lw::spawn_process(argv[0], argv, {}, false);
  if (pid < 0) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  for (size_t start = 0; start <= p.size();) {
    const size_t colon = std::min(p.find(':', start), p.size());
    const fs::path candidate = fs::path(p.substr(start, colon - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = colon + 1;
  }
  return false;
}

class PagesSlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("soffice") || !OnPath("pdfseparate")) {
      GTEST_SKIP() << "LibreOffice or pdfseparate not installed";
    }
    corpus_ = CorpusDir();
    if (corpus_.empty() || !fs::is_directory(fs::path(corpus_) / "docx")) {
      GTEST_SKIP() << "corpus not found";
    }
    char dir[] = "/tmp/leafwright-pages-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    work_ = dir;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  void TearDown() override {
    if (!work_.empty()) {
      std::error_code ec;
      fs::remove_all(work_, ec);
      Gdiplus::GdiplusShutdown(token_);
    }
  }

  ULONG_PTR token_ = 0;
  fs::path corpus_;
  fs::path work_;
};

TEST_F(PagesSlow, WordDocumentsBecomePageMovies) {
  const std::string profile = "-env:UserInstallation=file://" + (work_ / "profile").string();
  const fs::path out = lwtest::TestOutputDir("pages/soffice");
  int pagesWithText = 0;
  for (const std::string name : {"par-hyperlinks", "hdr-header-footer"}) {
    SCOPED_TRACE(name);
    const fs::path docx = fs::path(corpus_) / "docx" / (name + ".docx");
    ASSERT_TRUE(fs::exists(docx));
    const fs::path pdf = work_ / (name + ".pdf");
    ASSERT_EQ(RunProgram({"soffice", profile, "--headless", "--convert-to", "pdf", "--outdir", work_.string(), docx.string()},
                  std::chrono::seconds(240)),
              0);
    ASSERT_TRUE(fs::exists(pdf));
    const fs::path pages = work_ / name;
    fs::create_directories(pages);
    ASSERT_EQ(RunProgram({"pdfseparate", pdf.string(), (pages / (name + "__p%d.pdf")).string()}, std::chrono::seconds(60)), 0);
    std::vector<std::string> import = {"soffice", profile, "--headless", "--infilter=draw_pdf_import",
                                       "--convert-to", "wmf", "--outdir", (pages / "wmf").string()};
    const std::vector<fs::path> pdfs = FilesIn(pages, ".pdf");
    ASSERT_FALSE(pdfs.empty());
    for (const fs::path& p : pdfs) import.push_back(p.string());
    ASSERT_EQ(RunProgram(import, std::chrono::seconds(240)), 0);

    for (size_t n = 1; n <= pdfs.size(); ++n) {
      const fs::path wmf = pages / "wmf" / (name + "__p" + std::to_string(n) + ".wmf");
      SCOPED_TRACE(wmf.filename().string());
      ASSERT_TRUE(fs::exists(wmf));
      const PageResult r = ConvertPage(wmf, out / name / (std::to_string(n) + ".swf"));
      ASSERT_TRUE(r.opened);
      ASSERT_TRUE(r.written) << r.error;
      if (r.textRecords > 0) {
        ++pagesWithText;
        EXPECT_GT(r.textTags, 0);
      }
    }
  }
  EXPECT_GT(pagesWithText, 0);
}

}  // namespace
