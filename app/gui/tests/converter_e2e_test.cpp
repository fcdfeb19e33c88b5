// End to end: a corpus document through the wizard driven offscreen, the
// real word processor (LibreOffice behind "Word.Application"), page
// conversion and the real sibling libraries, to the finish page; the
// publication folder a reader shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/core/tests/driver_test_support.h"
#include "app/gui/images.h"
#include "app/gui/main_wizard_dlg.h"
#include "app/gui/resource.h"
#include "app/gui/templates.h"
#include "platform/com/clipboard.h"
#include "platform/com/unknown.h"
#include "platform/core/module.h"
#include "platform/core/profile.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/word/word_application.h"
#include "testsupport/swf_reader.h"
#include "testsupport/office_tools.h"

namespace {

using lw::test::OnPath;

namespace fs = std::filesystem;
using lw::ui::test::ScopedResources;

std::string Utf16(const std::u16string& text) {
  // The length is passed explicitly because the bytes of ASCII text in UTF-16 contain zeros, which
  // would otherwise end the string. On a little-endian machine "<p" becomes 3C 00 70 00, ready to
  // be searched for in a file's raw bytes.
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

class ConverterWizardSlow : public apptest::DriverBench {
 protected:
  void SetUp() override {
    apptest::DriverBench::SetUp();
    // Skipping leaves SetUp here, yet TearDown still runs; cookie_ is then 0, so nothing is
    // revoked.
    if (!OnPath("soffice")) GTEST_SKIP() << "LibreOffice not installed";
    // Points the settings into the test's own folder, so the run neither reads nor changes the
    // user's.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    lw::SetAppProfileName("Leafwright");
    SetWordSessionFactory(nullptr);
    g_waitDialog.SetPresenter(nullptr);
    g_waitDialog.SetStopWaitDelay(kStopWaitDelayMs);
    CoInitialize(nullptr);
    cookie_ = lw::word::RegisterLibreOfficeWord();
    // The program folder of the real programs: sibling libraries, data files.
    lw::SetProgramFolder(LW_PROGRAM_DIR);
  }
  void TearDown() override {
    lw::SetProgramFolder("");
    if (cookie_) lw::word::RevokeWordApplication(cookie_);
    lw::ResetClipboard();
    lw::ResetAppProfile();
    apptest::DriverBench::TearDown();
  }
  DWORD cookie_ = 0;
  // As fixture members, the resources are registered before SetUp and outlast the dialog in the
  // test body.
  ScopedResources images_{leafwright::GuiImages()};
  ScopedResources dialogs_{leafwright::GuiDialogs()};
};

TEST_F(ConverterWizardSlow, ADocumentBecomesAPublicationThroughTheWizard) {
  const fs::path document = fs::path(LW_CORPUS_DIR) / "word" / "mixed.docx";
  if (!fs::exists(document)) GTEST_SKIP() << "corpus document not found";
  ASSERT_NE(cookie_, 0u);
  CMainWizardDlg dlg;
  dlg.m_inputPage.m_bInputFromCommandLine = TRUE;
  dlg.m_inputPage.m_strInputFile = CString(document.string());
  bool finished = false;
  const INT_PTR result = lw::ui::RunModal(
      dlg,
      {[&] {
         // The output folder comes from the document's name; put it here instead.
         dlg.m_inputPage.SetDlgItemText(IDC_OUTPUT_FOLDER, output_.c_str());
         // The first two clicks go from the input page over the reading page to the options page.
         SendMessageA(dlg.GetDlgItemHandle(ID_WIZNEXT), BM_CLICK, 0, 0);
         SendMessageA(dlg.GetDlgItemHandle(ID_WIZNEXT), BM_CLICK, 0, 0);
         SendMessageA(dlg.GetDlgItemHandle(ID_WIZNEXT), BM_CLICK, 0, 0);  // Convert
       },
       [&] {
         // Noted while the dialog is still open and checked after it has closed.
         finished = dlg.m_finishPage.m_bActive != FALSE;
         SendMessageA(dlg.GetDlgItemHandle(ID_WIZFINISH), BM_CLICK, 0, 0);
       }},
      180000);
  EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
  EXPECT_TRUE(finished);
  EXPECT_EQ(result, static_cast<INT_PTR>(ID_WIZFINISH));

  constexpr int kPages = 5;
  for (int p = 1; p <= kPages; ++p) {
    const fs::path movie = output_ / "Files" / (std::to_string(p) + ".swf");
    lwtest::SwfMovie swf;
    std::string error;
    ASSERT_TRUE(lwtest::ReadSwfFile(movie, &swf, &error)) << movie << ": " << error;
    int texts = 0;
    // 11 and 33 are the SWF tags DefineText and DefineText2. Each match adds 1, so a page whose
    // words had become a mere picture would count 0 and fail.
    for (const auto& tag : swf.tags) texts += tag.code == 11 || tag.code == 33;
    EXPECT_GT(texts, 0) << movie;
    EXPECT_GT(fs::file_size(output_ / "Files" / (std::to_string(p) + ".jpg")), 0u) << p;
  }
  // One page past the last, to show that the count is exact and not merely sufficient.
  EXPECT_FALSE(fs::exists(output_ / "Files" / "6.swf"));
  // Compared as UTF-16 bytes, since the settings file is read back without any decoding.
  EXPECT_NE(apptest::ReadBytes(output_ / "setting.xml")
                .find(Utf16(u"<pagewidth>612</pagewidth><pageheight>792</pageheight><pagecount>5</pagecount>")),
            std::string::npos);
  // The data file is expected to arrive byte for byte as it stands in the program folder.
  EXPECT_EQ(apptest::ReadBytes(output_ / "data.xml"), apptest::ReadBytes(fs::path(LW_PROGRAM_DIR) / "data.xml"));
  lwtest::SwfMovie main;
  std::string error;
  EXPECT_TRUE(lwtest::ReadSwfFile(output_ / "main.swf", &main, &error)) << error;
  EXPECT_EQ(dlg.m_finishPage.m_strMainMovie, CString(output_.string() + "/main.swf"));
}

}  // namespace
