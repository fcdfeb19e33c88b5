// The converter's wizard driven offscreen: first-run defaults, a prepared
// settings file, the settings file's bytes after Cancel, the enable and
// visibility rules, the Next captions, the language rule, Enter swallowed,
// the background start on leaving the input page, a conversion through
// the wizard, and View It, Open Folder and the
// problem report on the finish page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/contact_mail.h"
#include "app/core/output_paths.h"
#include "app/core/tests/driver_test_support.h"
#include "app/gui/images.h"
#include "app/gui/main_wizard_dlg.h"
#include "app/gui/resource.h"
#include "app/gui/templates.h"
#include "platform/core/message_box.h"
#include "platform/core/module.h"
#include "platform/core/process.h"
#include "platform/core/profile.h"
#include "platform/ui/choosers.h"
#include "platform/ui/tests/ui_test_util.h"
#include "testsupport/fake_word.h"
#include "platform/word/prepared_layout.h"

namespace {

namespace fs = std::filesystem;
using lw::ui::test::ScopedResources;

HWND Item(CWnd& wnd, int id) { return wnd.GetDlgItemHandle(id); }
// SendMessage returns once the click has been handled, so the next line of a test can check its
// effect.
void Click(CWnd& wnd, int id) { SendMessageA(Item(wnd, id), BM_CLICK, 0, 0); }
bool Enabled(CWnd& wnd, int id) { return IsWindowEnabled(Item(wnd, id)) != FALSE; }
bool Visible(CWnd& wnd, int id) { return IsWindowVisible(Item(wnd, id)) != FALSE; }
bool Checked(CWnd& wnd, int id) { return wnd.IsDlgButtonChecked(id) == BST_CHECKED; }
// Reads the text from the control itself, so a value held only in a page's member does not show up
// here.
std::string Text(CWnd& wnd, int id) {
  CString text;
  wnd.GetDlgItemText(id, text);
  return text.str();
}
void SelectLanguage(COptionsPage& page, int index) {
  // CB_SETCURSEL changes the selection without telling the parent. The notification that a
  // person's choice would cause is therefore sent by hand; without it the page's language rule
  // would not run.
  SendMessageA(Item(page, IDC_LANGUAGE), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE, CBN_SELENDOK),
                   reinterpret_cast<LPARAM>(Item(page, IDC_LANGUAGE)));
}

// Keeps each test's settings in its own temporary folder, so tests start without a settings file
// unless they write one. The wizard, its dialogs and its pictures are the real ones; the document,
// the output folder and the collected messages come from the base fixture.
class ConverterWizard : public apptest::DriverBench {
 protected:
  void SetUp() override {
    apptest::DriverBench::SetUp();
    // Together with the profile name on the next line this decides the path that Ini and WriteIni
    // use, so both must be set before a wizard reads its settings.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    lw::SetAppProfileName("Leafwright");
    g_waitDialog.SetPresenter(nullptr);
  }
  void TearDown() override {
    lw::ResetAppProfile();
    apptest::DriverBench::TearDown();
  }
  // Returns the raw bytes, so a test also covers the \r\n line ends and the order of the keys.
  std::string Ini() const { return apptest::ReadBytes(dir_ / "config" / "Leafwright.INI"); }
  // Has to be called before the wizard is created, or the wizard may already have read its
  // settings.
  void WriteIni(const std::string& text) {
    fs::create_directories(dir_ / "config");
    apptest::WriteBytes(dir_ / "config" / "Leafwright.INI", text);
  }
  // Fills the input page and moves to the options page.
  void ToOptions(CMainWizardDlg& dlg) {
    // Expects a running wizard on its input page. Both fields have to be filled, because Next
    // refuses to leave the page otherwise and the second click would then fail in the same way.
    dlg.m_inputPage.SetDlgItemText(IDC_INPUT_FILE, input_.c_str());
    dlg.m_inputPage.SetDlgItemText(IDC_OUTPUT_FOLDER, output_.c_str());
    // The first click leads to the reading page and the second to the options page, whose own Next
    // would start the conversion.
    Click(dlg, ID_WIZNEXT);
    Click(dlg, ID_WIZNEXT);
  }

  // Registered for the life of the fixture, so they are in place before a test builds its wizard
  // and until after it is gone.
  ScopedResources images_{leafwright::GuiImages()};
  ScopedResources dialogs_{leafwright::GuiDialogs()};
};

TEST_F(ConverterWizard, FirstRunDefaultsAndTheSettingsAfterCancel) {
  CMainWizardDlg dlg;
  // The options block before any conversion.
  EXPECT_EQ(dlg.m_b3dFlip, TRUE);
  // All three bytes are equal, so this grey reads the same in RGB and in COLORREF's blue-green-red
  // order.
  EXPECT_EQ(dlg.m_crBackground, 0x888888u);
  EXPECT_EQ(dlg.m_nLanguage, 0);
  // This is the value before the options page has been used; the page itself starts with
  // thumbnails checked, and a conversion brings that TRUE back into the wizard.
  EXPECT_EQ(dlg.m_bThumbnails, FALSE);
  EXPECT_EQ(dlg.m_finishPage.m_crBackground, 0x888888u);
  const INT_PTR result = lw::ui::RunModal(
      dlg, {[&] {
              EXPECT_TRUE(dlg.m_inputPage.m_bActive);
              EXPECT_FALSE(Enabled(dlg, ID_WIZBACK));
              EXPECT_FALSE(Visible(dlg, ID_WIZFINISH));
              EXPECT_TRUE(Visible(dlg, ID_WIZNEXT));
              EXPECT_EQ(Text(dlg.m_inputPage, IDC_INPUT_FILE), "");
              EXPECT_EQ(Text(dlg.m_inputPage, IDC_OUTPUT_FOLDER), "");
              // Next with the fields empty: the message, and the page stays.
              Click(dlg, ID_WIZNEXT);
              // An ASSERT inside a step leaves only that lambda, not the test. Here it guards the
              // index on the next line.
              ASSERT_EQ(Messages().size(), 1u);
              EXPECT_EQ(Messages()[0], "The input Word file or output folder does not exist.");
              EXPECT_TRUE(dlg.m_inputPage.m_bActive);
              dlg.m_inputPage.SetDlgItemText(IDC_INPUT_FILE, input_.c_str());
              dlg.m_inputPage.SetDlgItemText(IDC_OUTPUT_FOLDER, output_.c_str());
              Click(dlg, ID_WIZNEXT);
            },
            [&] {
              ASSERT_TRUE(dlg.m_readingPage.m_bActive);
              // Leaving the input page is what copies the two fields into the wizard's own
              // members.
              EXPECT_EQ(dlg.m_strInputFile, CString(input_.string()));
              EXPECT_EQ(dlg.m_strOutputFolder, CString(output_.string()));
              EXPECT_FALSE(Visible(dlg, ID_WIZFINISH));
              EXPECT_TRUE(Checked(dlg.m_readingPage, IDC_FLIP3D));
              EXPECT_FALSE(Checked(dlg.m_readingPage, IDC_SCROLLING));
              EXPECT_TRUE(Checked(dlg.m_readingPage, IDC_PAGINATION));
              EXPECT_TRUE(Checked(dlg.m_readingPage, IDC_FLIP_SOUND));
              EXPECT_TRUE(Checked(dlg.m_readingPage, IDC_PAPER_FOLD));
              EXPECT_EQ(Text(dlg, ID_WIZNEXT), "Next");
              Click(dlg, ID_WIZNEXT);
            },
            [&] {
              ASSERT_TRUE(dlg.m_optionsPage.m_bActive);
              COptionsPage& page = dlg.m_optionsPage;
              EXPECT_EQ(Text(dlg, ID_WIZNEXT), "Convert");
              EXPECT_EQ(SendMessageA(Item(page, IDC_LANGUAGE), CB_GETCURSEL, 0, 0), 0);
              // One entry for each name in the template's language list.
              EXPECT_EQ(SendMessageA(Item(page, IDC_LANGUAGE), CB_GETCOUNT, 0, 0), 12);
              EXPECT_TRUE(Checked(page, IDC_LOGO_BLANK));
              // The URL follows the logo choice; the 3D-only controls
              // (the logo's edits among them) follow the reading mode.
              EXPECT_FALSE(Enabled(page, IDC_URL));
              EXPECT_TRUE(Enabled(page, IDC_LOGO_TEXT));
              for (const int id : {IDC_PRINT, IDC_SHARE, IDC_THUMBNAILS, IDC_ABOUT_BUTTON, IDC_PACKAGE_EXE})
                EXPECT_TRUE(Checked(page, id)) << id;
              EXPECT_FALSE(Checked(page, IDC_RIGHT_TO_LEFT));
              EXPECT_TRUE(Visible(page, IDC_LTR_PICTURE));
              EXPECT_FALSE(Visible(page, IDC_RTL_PICTURE));
              EXPECT_EQ(page.m_bPackageExe, TRUE);
              // Brings the page's choices into its members without leaving the page, so they can
              // be checked while the dialog is open.
              page.CollectOptions();
              EXPECT_EQ(page.m_crBackground, 0x888888u);
              // Back gives Next its caption again.
              Click(dlg, ID_WIZBACK);
              EXPECT_EQ(Text(dlg, ID_WIZNEXT), "Next");
              // Cancelled from the reading page after the options page has been seen, so the file
              // compared below holds the keys of both.
              Click(dlg, IDCANCEL);
            }});
  EXPECT_EQ(result, IDCANCEL);
  // The reading page's keys, then the options page's, in table order.
  EXPECT_EQ(Ini(),
            "[Tallowin2]\r\nPagination=0\r\n3dflip=1\r\nFlipSound=1\r\nFlip3deffect=1\r\nLanguage=0\r\nLogonSet=0\r\n"
            "LogoContent=\r\nPicFile=\r\nbackgoundSound=\r\nRtoL=0\r\nPrint=1\r\nShare=1\r\nThumb=1\r\nAbout=1\r\n");
}

// The counterpart of the test above: neither the reading page nor the options page has been shown,
// so there is nothing to store and not even an empty file may appear.
TEST_F(ConverterWizard, CancelOnTheFirstPageWritesNoSettings) {
  CMainWizardDlg dlg;
  EXPECT_EQ(lw::ui::RunModal(dlg, {[&] { Click(dlg, IDCANCEL); }}), IDCANCEL);
  EXPECT_FALSE(fs::exists(dir_ / "config" / "Leafwright.INI"));
}

// Next on the input page starts the word processor on the document, once
// however often the person comes back to it, and writes nothing into the
// output folder; Cancel ends it.
TEST_F(ConverterWizard, LeavingTheInputPageStartsTheLayout) {
  lw::test::FakeWordScript script;
  // Two empty pages are enough, since this test watches when the document is opened and closed and
  // not what it contains.
  script.model.pages.resize(2);
  // Declared before the wizard, so it is destroyed after it and still answers when the wizard
  // shuts the layout down.
  lw::test::FakeWord word(script);
  CMainWizardDlg dlg;
  lw::ui::RunModal(dlg, {[&] {
                           dlg.m_inputPage.SetDlgItemText(IDC_INPUT_FILE, input_.c_str());
                           dlg.m_inputPage.SetDlgItemText(IDC_OUTPUT_FOLDER, output_.c_str());
                           Click(dlg, ID_WIZNEXT);
                           ASSERT_TRUE(dlg.m_readingPage.m_bActive);
                           // Going back and forward again, with the same document in the field,
                           // must reuse the running layout. A second start would show up as a
                           // second entry in opened.
                           Click(dlg, ID_WIZBACK);
                           Click(dlg, ID_WIZNEXT);
                           ASSERT_TRUE(dlg.m_readingPage.m_bActive);
                           // Checked before Cancel, because the same question asked after the
                           // dialog has closed must give the opposite answer.
                           EXPECT_TRUE(lw::word::HasPreparedLayout());
                           Click(dlg, IDCANCEL);
                         }});
  EXPECT_FALSE(lw::word::HasPreparedLayout());
  ASSERT_EQ(word.record().opened.size(), 1u);
  EXPECT_EQ(word.record().opened[0], input_.string());
  // One close for the one open, so the cancelled layout leaves no document behind in the word
  // processor.
  EXPECT_EQ(word.record().closes, 1);
  EXPECT_FALSE(fs::exists(output_));
}

TEST_F(ConverterWizard, APreparedSettingsFile) {
  // Differs from the first-run values in nearly every key, so a key that was ignored would show as
  // a default. Language 9 is deliberately combined with RtoL=0 to see which of the two decides the
  // direction.
  WriteIni("[Tallowin2]\r\nPagination=1\r\n3dflip=1\r\nFlipSound=0\r\nFlip3deffect=0\r\nLanguage=9\r\nLogonSet=1\r\n"
           "LogoContent=Acme & Co\r\nPicFile=/p/logo.jpg\r\nbackgoundSound=/m/a.mp3\r\nRtoL=0\r\nPrint=0\r\n"
           "Share=0\r\nThumb=0\r\nAbout=0\r\n");
  CMainWizardDlg dlg;
  lw::ui::RunModal(dlg, {[&] {
                           // Passing through both pages is what fills their controls from the
                           // file.
                           ToOptions(dlg);
                           ASSERT_TRUE(dlg.m_optionsPage.m_bActive);
                           CReadingPage& reading = dlg.m_readingPage;
                           // Pagination=1 selects the continuous choice and 0 the paginated one,
                           // as the first-run test shows; the key reads the opposite way to its
                           // name.
                           EXPECT_TRUE(Checked(reading, IDC_CONTINUOUS));
                           EXPECT_FALSE(Checked(reading, IDC_FLIP_SOUND));
                           EXPECT_FALSE(Checked(reading, IDC_PAPER_FOLD));
                           COptionsPage& page = dlg.m_optionsPage;
                           EXPECT_EQ(SendMessageA(Item(page, IDC_LANGUAGE), CB_GETCURSEL, 0, 0), 9);
                           EXPECT_TRUE(Checked(page, IDC_LOGO_TEXT_CHOICE));
                           EXPECT_EQ(Text(page, IDC_LOGO_TEXT), "Acme & Co");
                           EXPECT_EQ(Text(page, IDC_MUSIC), "/m/a.mp3");
                           EXPECT_TRUE(Enabled(page, IDC_LOGO_TEXT));
                           // LogonSet=1 means a text logo. The address field belongs to a logo, so
                           // it is enabled here, while the blank choice disables it.
                           EXPECT_TRUE(Enabled(page, IDC_URL));
                           // Arabic reads right to left on the first showing.
                           EXPECT_TRUE(Checked(page, IDC_RIGHT_TO_LEFT));
                           EXPECT_TRUE(Visible(page, IDC_RTL_PICTURE));
                           EXPECT_FALSE(Visible(page, IDC_LTR_PICTURE));
                           for (const int id : {IDC_PRINT, IDC_SHARE, IDC_THUMBNAILS, IDC_ABOUT_BUTTON})
                             EXPECT_FALSE(Checked(page, id)) << id;
                           Click(dlg, IDCANCEL);
                         }});
  const std::string ini = Ini();
  // The file came in with RtoL=0. The direction that Arabic forced on the page is what Cancel
  // stores, so the stored key now agrees with the language.
  EXPECT_NE(ini.find("RtoL=1\r\n"), std::string::npos);
  // The ampersand passes through a control and back into the file, and must be neither doubled nor
  // lost on the way.
  EXPECT_NE(ini.find("LogoContent=Acme & Co\r\n"), std::string::npos);
}

TEST_F(ConverterWizard, ReadingModeEnablesAndTheLanguageRule) {
  CMainWizardDlg dlg;
  lw::ui::RunModal(dlg, {[&] {
                           ToOptions(dlg);
                           COptionsPage& page = dlg.m_optionsPage;
                           CReadingPage& reading = dlg.m_readingPage;
                           // 3D flipping: Arabic reads right to left, another language not.
                           SelectLanguage(page, 9);
                           EXPECT_TRUE(Checked(page, IDC_RIGHT_TO_LEFT));
                           EXPECT_TRUE(Visible(page, IDC_RTL_PICTURE));
                           // Index 2 is German. Leaving Arabic clears the box again, so the rule
                           // works in both directions.
                           SelectLanguage(page, 2);
                           EXPECT_FALSE(Checked(page, IDC_RIGHT_TO_LEFT));
                           EXPECT_TRUE(Visible(page, IDC_LTR_PICTURE));
                           // Scrolling: the reading-mode controls and the 3D-only options go.
                           Click(dlg, ID_WIZBACK);
                           Click(reading, IDC_SCROLLING);
                           // Both the choices and the texts that explain them are disabled, since
                           // they describe only the flipping mode.
                           for (const int id : {IDC_CONTINUOUS, IDC_PAGINATION, IDC_FLIP_SOUND, IDC_PAPER_FOLD,
                                                IDC_MAGNIFIED_TEXT, IDC_CONTINUOUS_TEXT, IDC_PAGINATION_TEXT})
                             EXPECT_FALSE(Enabled(reading, id)) << id;
                           // The click alone updates the member, without a page change, which is
                           // how the options page can follow the mode when it is shown next.
                           EXPECT_EQ(reading.m_b3dFlip, FALSE);
                           Click(dlg, ID_WIZNEXT);
                           for (const int id : {IDC_RIGHT_TO_LEFT, IDC_LOGO_BLANK, IDC_LOGO_TEXT, IDC_MUSIC,
                                                IDC_ABOUT_BUTTON, IDC_TITLE, IDC_THUMBNAILS, IDC_SHARE, IDC_PRINT})
                             EXPECT_FALSE(Enabled(page, id)) << id;
                           // These three apply to both reading modes, so they must stay usable
                           // when the rest is disabled.
                           for (const int id : {IDC_LANGUAGE, IDC_BACKGROUND, IDC_PACKAGE_EXE})
                             EXPECT_TRUE(Enabled(page, id)) << id;
                           // In scrolling a language change leaves the direction.
                           SelectLanguage(page, 9);
                           // The box was cleared when German was chosen and Arabic does not set it
                           // again here. In flipping mode the same selection checked it.
                           EXPECT_FALSE(Checked(page, IDC_RIGHT_TO_LEFT));
                           // Back to 3D flipping: all of it comes back.
                           Click(dlg, ID_WIZBACK);
                           Click(reading, IDC_FLIP3D);
                           EXPECT_TRUE(Enabled(reading, IDC_FLIP_SOUND));
                           Click(dlg, ID_WIZNEXT);
                           // The options page works out its enabled controls again each time it is
                           // shown, and one control stands for the whole set here.
                           EXPECT_TRUE(Enabled(page, IDC_THUMBNAILS));
                           // Logo choices.
                           Click(page, IDC_LOGO_PICTURE_CHOICE);
                           // The picture and text choices enable one edit each and disable the
                           // other, so only the field that will be used accepts input.
                           EXPECT_TRUE(Enabled(page, IDC_LOGO_PICTURE));
                           EXPECT_FALSE(Enabled(page, IDC_LOGO_TEXT));
                           EXPECT_EQ(page.m_bLogoIsPicture, TRUE);
                           Click(page, IDC_LOGO_BLANK);
                           EXPECT_FALSE(Enabled(page, IDC_LOGO_PICTURE));
                           // The address field was enabled by the picture choice above, so this
                           // shows that the blank choice takes it away again.
                           EXPECT_FALSE(Enabled(page, IDC_URL));
                           Click(dlg, IDCANCEL);
                         }});
}

TEST_F(ConverterWizard, BackgroundColourFromThePicker) {
  CMainWizardDlg dlg;
  // The answers are handed out in order, one for each chooser that opens. As a COLORREF, 0x0000FF
  // is red, because red occupies the lowest byte; CLR_DEFAULT stands for the picker's automatic
  // entry.
  lw::ui::ChooserRecorder choosers(
      {lw::ui::ChooserAnswer::Colour(0x0000FF), lw::ui::ChooserAnswer::Colour(CLR_DEFAULT)});
  lw::ui::RunModal(dlg, {[&] {
                           ToOptions(dlg);
                           COptionsPage& page = dlg.m_optionsPage;
                           Click(page, IDC_BACKGROUND);
                           // The click leaves the colour with the page's control, and this call
                           // brings it into m_crBackground.
                           page.CollectOptions();
                           EXPECT_EQ(page.m_crBackground, 0x0000FFu);
                           // "Automatic" is the default grey.
                           Click(page, IDC_BACKGROUND);
                           page.CollectOptions();
                           EXPECT_EQ(page.m_crBackground, 0x888888u);
                           Click(dlg, IDCANCEL);
                         }});
  // Shows that each click really opened a chooser, so the second colour did not come from a click
  // that did nothing.
  EXPECT_EQ(choosers.requests().size(), 2u);
}

TEST_F(ConverterWizard, BrowsingForTheDocumentNamesTheOutputFolder) {
  CMainWizardDlg dlg;
  // Two traps for finding the extension: the folder name contains a dot, and so does the file
  // name. Only the last ".docx" may go, which gives "annual.report" inside the unchanged "v1.2"
  // folder.
  lw::ui::ChooserRecorder choosers({lw::ui::ChooserAnswer::Path("/docs/v1.2/annual.report.docx"),
                                    lw::ui::ChooserAnswer::Cancel()});
  lw::ui::RunModal(dlg, {[&] {
                           CInputPage& page = dlg.m_inputPage;
                           // A folder typed by hand is replaced once a document has been chosen,
                           // since the folder is then named after the document.
                           page.SetDlgItemText(IDC_OUTPUT_FOLDER, "typed");
                           Click(page, IDC_BROWSE_INPUT);
                           EXPECT_EQ(Text(page, IDC_INPUT_FILE), "/docs/v1.2/annual.report.docx");
                           EXPECT_EQ(Text(page, IDC_OUTPUT_FOLDER), "/docs/v1.2/annual.report/");
                           // A cancelled chooser changes nothing.
                           page.SetDlgItemText(IDC_OUTPUT_FOLDER, "kept");
                           Click(page, IDC_BROWSE_INPUT);
                           EXPECT_EQ(Text(page, IDC_INPUT_FILE), "/docs/v1.2/annual.report.docx");
                           EXPECT_EQ(Text(page, IDC_OUTPUT_FOLDER), "kept");
                           Click(dlg, IDCANCEL);
                         }});
  const std::vector<lw::ui::ChooserRequest> requests = choosers.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, lw::ui::ChooserRequest::Kind::kFile);
  EXPECT_TRUE(requests[0].open);
  // The expected filter goes through the same conversion as the page's own, so the test fixes the
  // list of file types and not the toolkit's notation.
  EXPECT_EQ(requests[0].filter, lw::ui::ToolkitFileFilter("Word files (*.DOC;*.DOCX)|*.DOC;*.DOCX||"));
  EXPECT_EQ(requests[0].default_extension, "DOC");
}

TEST_F(ConverterWizard, ChoosingTheOutputFolderAddsOneSeparator) {
  CMainWizardDlg dlg;
  // The first path lacks a closing separator and gains one; the root already ends in one and must
  // not become "//".
  lw::ui::ChooserRecorder choosers({lw::ui::ChooserAnswer::Path("/data/My Out"), lw::ui::ChooserAnswer::Path("/")});
  lw::ui::RunModal(dlg, {[&] {
                           CInputPage& page = dlg.m_inputPage;
                           page.SetDlgItemText(IDC_OUTPUT_FOLDER, "/data/start");
                           Click(page, IDC_BROWSE_OUTPUT);
                           EXPECT_EQ(Text(page, IDC_OUTPUT_FOLDER), "/data/My Out/");
                           Click(page, IDC_BROWSE_OUTPUT);
                           EXPECT_EQ(Text(page, IDC_OUTPUT_FOLDER), "/");
                           Click(dlg, IDCANCEL);
                         }});
  const std::vector<lw::ui::ChooserRequest> requests = choosers.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, lw::ui::ChooserRequest::Kind::kFolder);
  EXPECT_EQ(requests[0].title, "Select a folder you want convert to:");
  // The chooser starts from the folder that is in the field at that moment. This is the first
  // request, made before an answer has replaced the text.
  EXPECT_EQ(requests[0].initial, "/data/start");
}

TEST_F(ConverterWizard, TheHelpMenuOpensTheAboutBox) {
  CMainWizardDlg dlg;
  // The menu is answered by the recorder as well, so no popup appears; the answer acts as if About
  // had been picked.
  lw::ui::ChooserRecorder choosers({lw::ui::ChooserAnswer::Command(ID_CMD_ABOUT)});
  bool aboutShown = false;
  lw::ui::RunModal(dlg, {[&] {
                           // Sends a real mouse click to the button's widget and not BM_CLICK, so
                           // the path from the mouse event to the menu is covered too.
                           QTest::mouseClick(lw::ui::WidgetOf(Item(dlg, IDC_HELP_BUTTON)), Qt::LeftButton);
                         },
                         [&] {
                           // The about box is the active window now.
                           HWND about = GetActiveWindow();
                           // The comparison with the wizard matters: if no about box had opened,
                           // the active window would be the wizard, and IDOK must not go there.
                           aboutShown = about && about != dlg.m_hWnd;
                           if (aboutShown) SendMessageA(about, WM_COMMAND, IDOK, 0);
                         },
                         [&] { Click(dlg, IDCANCEL); }});
  const std::vector<lw::ui::ChooserRequest> requests = choosers.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, lw::ui::ChooserRequest::Kind::kMenu);
  // Guards the two indexed checks below, which also fix the order of the entries.
  ASSERT_EQ(requests[0].items.size(), 2u);
  EXPECT_EQ(requests[0].items[0], (std::pair<UINT, std::string>{ID_CMD_ABOUT, "About"}));
  EXPECT_EQ(requests[0].items[1], (std::pair<UINT, std::string>{ID_CMD_HELP, "Help"}));
  EXPECT_TRUE(aboutShown);
}

TEST_F(ConverterWizard, EnterDoesNothingInThePages) {
  CMainWizardDlg dlg;
  lw::ui::RunModal(dlg, {[&] {
                           // Focus goes to an edit because Enter in a dialog normally presses the
                           // default button, which is Next in the wizard's template.
                           dlg.m_inputPage.GetDlgItem(IDC_INPUT_FILE)->SetFocus();
                           lw::ui::test::PressKey(dlg.m_hWnd, Qt::Key_Return);
                         },
                         [&] {
                           // With both fields empty, a pressed Next would have produced a message.
                           // An active page and an empty message list together show that the key
                           // was swallowed.
                           EXPECT_TRUE(dlg.m_inputPage.m_bActive);
                           EXPECT_TRUE(Messages().empty());
                           Click(dlg, IDCANCEL);
                         }});
}

TEST_F(ConverterWizard, CommandLineDocumentFillsTheInputPage) {
  CMainWizardDlg dlg;
  // Both members have to be set before the dialog runs, because the input page takes them over
  // when it is created.
  dlg.m_inputPage.m_bInputFromCommandLine = TRUE;
  dlg.m_inputPage.m_strInputFile = "/home/a/my.docs/Report.docx";
  lw::ui::RunModal(dlg, {[&] {
                           EXPECT_EQ(Text(dlg.m_inputPage, IDC_INPUT_FILE), "/home/a/my.docs/Report.docx");
                           // The dot in the folder name "my.docs" must survive; only the
                           // document's extension is replaced by a separator.
                           EXPECT_EQ(Text(dlg.m_inputPage, IDC_OUTPUT_FOLDER), "/home/a/my.docs/Report/");
                           Click(dlg, IDCANCEL);
                         }});
}

TEST_F(ConverterWizard, ConversionLeadsToTheFinishPage) {
  // Two pages are the smallest number that shows the page movies being numbered.
  script_.pageCount = 2;
  CMainWizardDlg dlg;
  // Catches what the finish page wants to start, so the two clicks there leave records to be
  // checked below.
  lw::LaunchRecorder launches;
  std::vector<int> presented;
  lw::ui::RunModal(dlg, {[&] {
                           ToOptions(dlg);
                           dlg.m_optionsPage.CheckDlgButton(IDC_PACKAGE_EXE, BST_UNCHECKED);
                           Click(dlg.m_optionsPage, IDC_PACKAGE_EXE);
                           Click(dlg, ID_WIZNEXT);  // Convert
                         },
                         [&] {
                           EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
                           ASSERT_TRUE(dlg.m_finishPage.m_bActive);
                           EXPECT_TRUE(Enabled(dlg, ID_WIZBACK));
                           EXPECT_TRUE(Visible(dlg, ID_WIZFINISH));
                           // Finish takes the place of Next; the template puts both at the same
                           // position, so exactly one may be visible.
                           EXPECT_FALSE(Visible(dlg, ID_WIZNEXT));
                           EXPECT_TRUE(Enabled(dlg, IDCANCEL));
                           Click(dlg.m_finishPage, IDC_VIEW_IT);
                           Click(dlg.m_finishPage, IDC_OPEN_FOLDER);
                           Click(dlg, ID_WIZFINISH);
                         }});
  const std::string o = output_.string() + "/";
  EXPECT_TRUE(fs::exists(o + "Files/1.swf"));
  EXPECT_TRUE(fs::exists(o + "Files/2.swf"));
  EXPECT_TRUE(fs::exists(o + "setting.xml"));
  EXPECT_EQ(dlg.m_strMainMovie, CString(o + "main.swf"));
  EXPECT_EQ(dlg.m_finishPage.m_strMainMovie, CString(o + "main.swf"));
  // The document's name without folder and extension, with its space kept.
  EXPECT_EQ(dlg.m_strBaseName, "Annual Report");
  // Was FALSE before the wizard ran; the checked box on the options page has been carried into the
  // wizard's options.
  EXPECT_EQ(dlg.m_bThumbnails, TRUE);
  const std::vector<lw::LaunchRecord> records = launches.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].verb.value_or(""), "open");
  EXPECT_EQ(records[0].file, (GetProgramFolder() + "Vitrine.exe").str());
  // 8947848 is the default grey 0x888888 written in decimal, so the viewer receives the background
  // colour as well as the movie's path.
  EXPECT_EQ(records[0].parameters.value_or(""), "/c 8947848 /f " + o + "main.swf");
  EXPECT_EQ(records[0].show, SW_SHOWNORMAL);
  EXPECT_EQ(records[1].verb.value_or(""), "explore");
  // Open Folder passes the folder with its closing separator and not the movie inside it.
  EXPECT_EQ(records[1].file, o);
  // No package was asked for.
  EXPECT_EQ(SiblingLog().find("DoPackage"), std::string::npos);
}

TEST_F(ConverterWizard, AFailedConversionStaysOnTheOptionsPage) {
  // Makes the first page fail, so the run stops before any page is complete and the message can
  // name page 1.
  script_.bodyNotSavedOnPage = 1;
  CMainWizardDlg dlg;
  lw::LaunchRecorder launches;
  lw::ui::RunModal(dlg, {[&] {
                           ToOptions(dlg);
                           Click(dlg, ID_WIZNEXT);
                         },
                         [&] {
                           EXPECT_TRUE(dlg.m_optionsPage.m_bActive);
                           ASSERT_EQ(Messages().size(), 1u);
                           EXPECT_EQ(Messages()[0], "Page 1: the page picture could not be made.");
                           // Next, Back and the Convert caption are all as they were before the
                           // attempt, so the person can change an option and try again.
                           EXPECT_TRUE(Enabled(dlg, ID_WIZNEXT));
                           EXPECT_TRUE(Enabled(dlg, ID_WIZBACK));
                           EXPECT_EQ(Text(dlg, ID_WIZNEXT), "Convert");
                           // The finish page was never given a movie: View It does nothing.
                           dlg.m_finishPage.SendMessage(WM_COMMAND, IDC_VIEW_IT, 0);
                           Click(dlg, IDCANCEL);
                         }});
  EXPECT_TRUE(launches.records().empty());
  // The failure comes before the publication's settings are written, so no folder looks finished
  // when it is not.
  EXPECT_FALSE(fs::exists(output_ / "setting.xml"));
}

TEST_F(ConverterWizard, ContactWithoutAMailLibrary) {
  // A program folder without libMAPI32.so.
  lw::SetProgramFolder((dir_ / "program").string());
  CFinishPage page;
  CMainWizardDlg dlg;
  lw::ui::RunModal(dlg, {[&] {
                           dlg.m_inputPage.SetDlgItemText(IDC_INPUT_FILE, input_.c_str());
                           // The test skips the wizard's Next button, so the typed path has to be
                           // moved from the control into the page's member by hand before the last
                           // page asks for it.
                           dlg.m_inputPage.UpdateData(TRUE);
                           dlg.ShowLastPage();
                           // A click on the link label.
                           QTest::mouseClick(lw::ui::WidgetOf(Item(dlg.m_finishPage, IDC_CONTACT)), Qt::LeftButton);
                           Click(dlg, IDCANCEL);
                         }});
  // Restored before the checks, since a failing ASSERT would leave the test here and pass the
  // changed folder on to later tests.
  lw::SetProgramFolder("");
  const std::vector<lw::MessageBoxRequest> requests = messages_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, kNoMapiText);
  EXPECT_EQ(requests[0].caption, kNoMapiCaption);
  // The type also carries the button flags, so only its icon bits are compared.
  EXPECT_EQ(requests[0].type & MB_ICONMASK, MB_ICONSTOP);
}

// The problem report through libMAPI32.so and xdg-email (a recorder on
// PATH): the subject, the body, the support address and a copy of the
// document under a safe name.
TEST_F(ConverterWizard, ContactSendsTheDocument) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  // Writes each argument on a line of its own. Quoting "$@" keeps an argument with spaces in one
  // piece, so a subject split into words would show up as extra lines.
  apptest::WriteBytes(bin / "xdg-email",
                      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (dir_ / "mail.txt").string() +
                          "\"\n");
  // The search through PATH passes over a file that is not executable.
  fs::permissions(bin / "xdg-email", fs::perms::owner_all);
  const std::string path = getenv("PATH");
  // Put in front, so the recorder is found before an installed xdg-email, while the rest of the
  // search path keeps working.
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  CMainWizardDlg dlg;
  lw::ui::RunModal(dlg, {[&] {
                           dlg.m_inputPage.SetDlgItemText(IDC_INPUT_FILE, input_.c_str());
                           dlg.m_inputPage.UpdateData(TRUE);
                           dlg.ShowLastPage();
                           QTest::mouseClick(lw::ui::WidgetOf(Item(dlg.m_finishPage, IDC_CONTACT)), Qt::LeftButton);
                           Click(dlg, IDCANCEL);
                         }});
  // The environment belongs to the whole process, so the old value returns before any check can
  // leave the test.
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
  const std::string tmp = getenv("TMPDIR");
  // The user's number in the folder name keeps people who share a temporary directory apart. The
  // document's space becomes an underscore in the copy's name.
  const std::string copy = tmp + "/leafwright-" + std::to_string(getuid()) + "/Annual_Report.docx";
  // The expected text fixes both the arguments and their order, with the address last. Its first
  // five characters are cut off, because the program hands over the address without them.
  EXPECT_EQ(apptest::ReadBytes(dir_ / "mail.txt"),
            std::string("--utf8\n--subject\n") + kContactSubject + "\n--body\n" + kContactBody + "\n--attach\n" + copy +
                "\n" + std::string(SupportMailAddress()).substr(5) + "\n");
  // Only the name may change; the attached copy must hold the same bytes as the document.
  EXPECT_EQ(apptest::ReadBytes(copy), apptest::ReadBytes(input_));
}

}  // namespace
