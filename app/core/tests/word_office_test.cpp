// "Word.Application" over LibreOffice, through the wrappers and procedures
// as the converter's page loop uses them: every page of a document
// numbered from 5 copied once, from the last to the first, its body,
// header and footer saved from the clipboard as metafile files that keep
// the word processor's picture (its frame and its text); and without
// soffice on PATH the application cannot be created.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/clipboard_picture.h"
#include "app/core/page_copy.h"
#include "app/core/tests/word_test_support.h"
#include "platform/core/utf.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/wmf_file.h"
#include "platform/metafile/wmf_to_emf.h"
#include "platform/word/libreoffice_backend.h"
#include "platform/word/word_application.h"

namespace {

namespace fs = std::filesystem;

// What is read back from a saved picture: the frame in the EMF header, in 0.01 mm, and the text of
// its drawing records, with a space after each.
struct Saved {
  RECTL frame{};
  std::string text;
};

// Parses the file as a WMF, takes out the EMF embedded in it and parses that. It returns false at
// the first step that fails, with *out unchanged. The frame is overwritten but text is appended,
// so a Saved used twice holds the text of both files.
bool ReadSaved(const std::string& path, Saved* out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const auto wmf = lw::metafile::ParseWmf(bytes.data(), bytes.size());
  if (!wmf) return false;
  const auto embedded = lw::metafile::ExtractEmbeddedEmf(*wmf);
  if (!embedded) return false;
  const auto emf = lw::metafile::ParseEmf(*embedded);
  if (!emf) return false;
  out->frame = emf->header.rclFrame;
  for (const auto& r : emf->records) {
    // Invalid records are passed over, so the cast below sees only records the parser accepted.
    if (!r.valid || r.type != EMR_EXTTEXTOUTW) continue;
    const uint8_t* rec = emf->bytes.data() + r.offset;
    // The A and W names stand for the same structure, so this layout also fits a W record.
    const auto* t = reinterpret_cast<const EMREXTTEXTOUTA*>(rec);
    // nChars counts UTF-16 units and offString runs from the start of the record. Page has 4
    // units, so 8 bytes are copied.
    std::u16string text(t->emrtext.nChars, u'\0');
    std::memcpy(text.data(), rec + t->emrtext.offString, 2 * text.size());
    out->text += lw::utf16_to_utf8(text) + " ";
  }
  return true;
}

// The environment variable wins over the path built into the program.
std::string SourceDir() {
  const char* dir = std::getenv("LW_SOURCE_DIR");
  return dir ? dir : LW_SOURCE_DIR;
}

class WordOfficeSlow : public wordtest::WordFixture {
 protected:
  void SetUp() override {
    lw::office::OfficeTools tools;
    // The skip leaves SetUp at once, and TearDown still runs, then with cookie_ 0 and an empty
    // dir_.
    if (!lw::office::FindOfficeTools(&tools)) GTEST_SKIP() << "LibreOffice or python3-uno not installed";
    cookie_ = lw::word::RegisterLibreOfficeWord();
    const char* tmp = std::getenv("TMPDIR");
    dir_ = fs::path(tmp ? tmp : "/tmp") / "word-office";
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The registration is revoked before the base class resets the COM state. The error_code form
    // of remove_all keeps a failed delete from throwing.
    lw::word::RevokeWordApplication(cookie_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    wordtest::WordFixture::TearDown();
  }
  DWORD cookie_ = 0;
  fs::path dir_;
};

TEST_F(WordOfficeSlow, EveryPageOfADocumentNumberedFromFiveIsCopiedOnce) {
  wordtest::OpenDocument open;
  const std::string doc = SourceDir() + "/platform/word/tests/data/numbered-from-5.fodt";
  ASSERT_TRUE(open.Open(doc.c_str()));
  Word::Selection selection(open.app.GetSelection());
  Word::PageSetup setup(open.doc.GetPageSetup());
  Word::Window window(open.doc.GetActiveWindow());
  Word::Pane pane(window.GetActivePane());
  Word::View view(pane.GetView());
  COleVariant count_info(selection.GetInformation(Word::wdNumberOfPagesInDocument));
  // lVal may be read only once the variant holds a VT_I4, so the type is changed first.
  count_info.ChangeType(VT_I4);
  const LONG n = count_info.lVal;
  ASSERT_EQ(n, 3);
  // These measures are in points, 72 to the inch.
  const float L = setup.GetLeftMargin(), R = setup.GetRightMargin(), W = setup.GetPageWidth();
  const float T = setup.GetTopMargin(), HD = setup.GetHeaderDistance();

  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> links;
  // Runs from the last page to the first, so i is 2, 1, 0 and p is 3, 2, 1. Each page's content is
  // deleted once copied, and the pages still to come keep their places. p is the place in the
  // document, not the printed number.
  for (LONG i = n - 1; i >= 0; --i) {
    const int p = static_cast<int>(i + 1);
    view.SetSeekView(Word::wdSeekMainDocument);
    CStringArray page_links;
    CopyPageAndLinks(open.app, open.doc, p, 0, page_links);
    const std::string body = (dir_ / "drd.ed").string();
    float w = 0, h = 0;
    ASSERT_TRUE(SaveClipboardPicture(body.c_str(), 500, 700, &w, &h));
    Saved saved;
    ASSERT_TRUE(ReadSaved(body, &saved)) << "page " << p;
    // The body picture must hold the page's own text but not its header, which is saved as a
    // separate picture.
    EXPECT_NE(saved.text.find("Page"), std::string::npos) << saved.text;
    EXPECT_EQ(saved.text.find("Header of page"), std::string::npos) << saved.text;
    EXPECT_NEAR(saved.frame.right - saved.frame.left, w, 2.0f);

    const CString header = SelectHeaderFooter(view, selection, Word::wdSeekCurrentPageHeader);
    // The text ends in a paragraph mark, so a length of 1 would be a header with nothing in it.
    // Header of page 7 with its mark has 17.
    ASSERT_GT(header.GetLength(), 1);
    selection.Copy();
    const std::string header_file = (dir_ / "drd1.ed").string();
    ASSERT_TRUE(SaveClipboardPicture(header_file.c_str(), 400, 30, &w, &h));
    ASSERT_TRUE(ReadSaved(header_file, &saved));
    // The header picture is framed to the header box, to a fifth of a millimetre.
    EXPECT_NEAR(w, (W - L - R) * 2540.0f / 72.0f, 20.0f);
    // Points become 0.01 mm by 2540 / 72, so 36 points give 1270.
    EXPECT_NEAR(h, (T - HD) * 2540.0f / 72.0f, 20.0f);
    headers.push_back(header.GetString());
    std::vector<std::string> texts;
    for (const CString& s : page_links) texts.push_back(s.GetString());
    links.push_back(texts);

    // No footer in this document: the copy leaves the clipboard empty.
    SelectHeaderFooter(view, selection, Word::wdSeekCurrentPageFooter);
    selection.Copy();
    EXPECT_FALSE(SaveClipboardPicture((dir_ / "drd2.ed").string().c_str(), 400, 30, &w, &h));

    // The footer step left the view in the footer; it returns to the main text before the content
    // is deleted.
    view.SetSeekView(Word::wdSeekMainDocument);
    if (i > 0) DeletePageContent(open.app, open.doc, p);
  }
  // The lists follow the order of copying. Numbering starts at 5, so place 3 prints as 5 + 3 - 1 =
  // 7. The middle page has no links and gives an empty list.
  EXPECT_EQ(headers, (std::vector<std::string>{"Header of page 7\r", "Header of page 6\r", "Header of page 5\r"}));
  EXPECT_EQ(links, (std::vector<std::vector<std::string>>{
                       {"https://example.com/three"}, {}, {"http://example.org/one"}}));
  // The false value tells Quit not to save the changed working copy; the other two arguments stay
  // empty.
  COleVariant no(static_cast<SHORT>(0), VT_BOOL), empty1, empty2;
  open.app.Quit(&no, &empty1, &empty2);
}

TEST_F(WordOfficeSlow, WithoutSofficeOnPathThereIsNoWord) {
  const char* old = std::getenv("PATH");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("PATH", "/nonexistent", 1);
  Word::_Application app;
  COleException error;
  EXPECT_FALSE(app.CreateDispatch("Word.Application", &error));
  setenv("PATH", saved.c_str(), 1);
}

// An unreadable document is a failed call: the dispatch exception, and no
// office left running.
TEST_F(WordOfficeSlow, AnUnreadableDocumentRaisesTheDispatchException) {
  // A zip archive's signature over garbage: no document the office can read.
  const fs::path broken = dir_ / "broken.docx";
  { std::ofstream(broken, std::ios::binary) << "PK\x03\x04" << std::string(200, '\x7f') << "not a zip archive"; }
  wordtest::OpenDocument open;
  bool raised = false;
  try {
    open.Open(broken.string().c_str());
  } catch (COleDispatchException* e) {
    raised = true;
    // MFC exceptions are thrown as pointers, and the handler that ends one must free it with
    // Delete.
    e->Delete();
  }
  EXPECT_TRUE(raised);
}

}  // namespace
