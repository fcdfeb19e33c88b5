// RTF written by another program: the corpus's Word documents saved as RTF
// and as plain text by LibreOffice. Each RTF file imports into pages whose
// records hold the words of the plain-text version, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pageconv/document/emf_document.h"
#include "pageconv/tests/text_import_test_util.h"
#include "platform/core/process.h"

namespace {

namespace fs = std::filesystem;
using textimport_test::ReadPage;

// Has LibreOffice convert Word documents to both RTF and plain text, imports the RTF through
// CEmfDocument and looks for the plain text's words, in order, in the page records. Both
// conversions must finish before the loop pairs their results by file stem. Words splits at
// whitespace, so different line ends and wrapping do not count as differences. The test skips
// itself when the corpus, the program or the sample documents are absent.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Converts all inputs in one run and waits for it, so the files can be read on return. True needs
// both a started process and exit code 0. The separate profile folder keeps the run apart from the
// user's own LibreOffice settings.
bool Convert(const std::vector<std::string>& inputs, const std::string& format, const fs::path& out,
             const fs::path& profile) {
  std::vector<std::string> args = {"soffice", "--headless", "-env:UserInstallation=file://" + profile.string(),
                                   "--convert-to", format, "--outdir", out.string()};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const pid_t pid = lw::spawn_process("/usr/bin/soffice", args, {}, false);
  return pid > 0 && lw::wait_process(pid) == 0;
}

class TextImportOfficeSlow : public textimport_test::TextImportTest {};

TEST_F(TextImportOfficeSlow, WordDocumentsSavedAsRtf) {
  const char* corpus = std::getenv("LW_CORPUS");
  // An LW_CORPUS that is set but empty counts as unset.
  const fs::path docx = fs::path(corpus && *corpus ? corpus : LW_CORPUS_DIR) / "docx";
  if (!fs::is_directory(docx)) GTEST_SKIP() << "no corpus at " << docx;
  if (!fs::exists("/usr/bin/soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  // Two small documents keep the LibreOffice run short: one with character
  // formatting, one with tables and several paragraphs.
  std::vector<std::string> inputs;
  for (const char* name : {"txt-font-props.docx", "blk-paras-and-tables.docx"})
    if (fs::exists(docx / name)) inputs.push_back((docx / name).string());
  if (inputs.empty()) GTEST_SKIP() << "the sample documents are not in " << docx;
  const fs::path out = dir_ / "converted";
  fs::create_directories(out);
  ASSERT_TRUE(Convert(inputs, "rtf", out, dir_ / "profile"));
  // UTF-8 is requested so that words can be compared byte for byte with the text of the runs.
  ASSERT_TRUE(Convert(inputs, "txt:Text (encoded):UTF8", out, dir_ / "profile"));

  int imported = 0;
  for (const std::string& input : inputs) {
    const std::string stem = fs::path(input).stem().string();
    const fs::path rtf = out / (stem + ".rtf"), txt = out / (stem + ".txt");
    // A missing result is passed over here but still fails the test, because the final count must
    // equal the number of inputs.
    if (!fs::exists(rtf) || !fs::exists(txt)) continue;
    SCOPED_TRACE(stem);
    std::string plain = ReadFile(txt);
    // A byte order mark would stick to the first word, which would then not be found.
    if (plain.rfind("\xEF\xBB\xBF", 0) == 0) plain.erase(0, 3);
    const std::vector<std::string> expected = Words(plain);
    CEmfDocument doc;
    const DWORD code = doc.OpenFile(rtf.string().c_str());
    if (expected.empty()) continue;
    ASSERT_EQ(code, EMFDOC_SUB_RTF | EMFDOC_KIND_TEXT);
    ++imported;
    std::string text;
    for (unsigned i = 0; i < doc.GetPageCount(); ++i) {
      EXPECT_EQ(doc.GetPage(i)->GetPath().str(), stem + "_rtf_p" + std::to_string(i + 1) + ".emf");
      for (const auto& run : ReadPage(doc.GetPageMetafile(i)).runs) text += run.text;
    }
    // Every word of the plain-text version, in order.
    size_t at = 0;
    for (const std::string& word : expected) {
      // Searching from the end of the previous match enforces order and lets a repeated word match
      // only once per occurrence. Additional text between words is allowed, and a word split over
      // two runs is still found, since the runs are joined without separators.
      const size_t found = text.find(word, at);
      EXPECT_NE(found, std::string::npos) << "\"" << word << "\" missing after: " << text.substr(at, 80);
      // After a miss, `at` no longer marks a meaningful place, so one failure is reported instead
      // of a series.
      if (found == std::string::npos) break;
      at = found + word.size();
    }
  }
  EXPECT_EQ(imported, static_cast<int>(inputs.size()));
}

}  // namespace
