// The file dialog (its filter in the toolkit's form, the real dialog matching
// without regard to case), the chooser seam and the colour picker.
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/ui/choosers.h"
#include "platform/ui/colour_picker.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

using lw::ui::ChooserAnswer;
using lw::ui::ChooserRecorder;
using lw::ui::ChooserRequest;
using lw::ui::DialogItem;
using lw::ui::DialogTemplate;
using lw::ui::ItemKind;
using namespace lw::ui::test;

TEST(ChoosersTest, FiltersAndDefaultExtensionsTakeTheToolkitsForm) {
  struct Case {
    const char* filter;
    const char* expected;
  };
  // Names and patterns alternate between the bars. In the fourth case "Sounds (x)" loses its old
  // bracket and gets its patterns instead, "Sounds (*.b *.c)"; the space after the semicolon goes,
  // and ";;" joins the two filters. A null filter gives an empty string.
  const Case cases[] = {
      {"Word files (*.DOC;*.DOCX)|*.DOC;*.DOCX||", "Word files (*.DOC *.DOCX)"},
      {"jpeg/PNG files (*.JPG;*.PNG)|*.JPG;*.PNG||", "jpeg/PNG files (*.JPG *.PNG)"},
      {"MP3 files (*.mp3)|*.mp3||", "MP3 files (*.mp3)"},
      {"Pictures|*.a|Sounds (x)|*.b; *.c||", "Pictures (*.a);;Sounds (*.b *.c)"},
      {nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lw::ui::ToolkitFileFilter(c.filter), c.expected);
  // A leading "*." is dropped and the case of the letters is kept. "*.*" names no single
  // extension, so it gives none, and a bare "txt" passes unchanged.
  EXPECT_EQ(lw::ui::ToolkitDefaultSuffix("*.DOC"), "DOC");
  EXPECT_EQ(lw::ui::ToolkitDefaultSuffix("*.jpg"), "jpg");
  EXPECT_EQ(lw::ui::ToolkitDefaultSuffix("txt"), "txt");
  EXPECT_EQ(lw::ui::ToolkitDefaultSuffix("*.*"), "");
  EXPECT_TRUE(lw::ui::MatchesFilePatterns("report.doc", "*.DOC;*.DOCX"));
  EXPECT_TRUE(lw::ui::MatchesFilePatterns("Report.DocX", "*.DOC;*.DOCX"));
  EXPECT_FALSE(lw::ui::MatchesFilePatterns("report.txt", "*.DOC;*.DOCX"));
  // The dot belongs to the pattern, so a file called just "doc" does not match "*.DOC".
  EXPECT_FALSE(lw::ui::MatchesFilePatterns("doc", "*.DOC"));
}

TEST(ChoosersTest, TheSeamRecordsFileRequestsAndAnswersFromItsScript) {
  // While the recorder is alive, requests are answered from this list in order and no dialog
  // appears. The first DoModal below takes the path, the second the cancel.
  ChooserRecorder recorder({ChooserAnswer::Path("/tmp/My Report.docx"), ChooserAnswer::Cancel()});
  CFileDialog dialog(TRUE, "*.DOC", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "Word files (*.DOC;*.DOCX)|*.DOC;*.DOCX||");
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetPathName(), "/tmp/My Report.docx");
  EXPECT_EQ(dialog.GetFileName(), "My Report.docx");
  EXPECT_EQ(dialog.GetFileExt(), "docx");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  const auto requests = recorder.requests();
  // Must stop the test on failure, because the lines below index into the list.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, ChooserRequest::Kind::kFile);
  EXPECT_TRUE(requests[0].open);
  EXPECT_EQ(requests[0].filter, "Word files (*.DOC *.DOCX)");
  // The "*.DOC" given to the constructor is recorded in its converted form, like the filter.
  EXPECT_EQ(requests[0].default_extension, "DOC");
  EXPECT_EQ(requests[0].flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  EXPECT_EQ(requests[0].owner, nullptr);
}

// No recorder is installed here, so DoModal opens the toolkit's own dialog and blocks. A timer
// drives it from inside: one tick sets the folder, later ticks wait for the listing, and the last
// one checks it, types a name and accepts.
TEST(ChoosersTest, TheRealFileDialogMatchesPatternsWithoutRegardToCase) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "file-dialog";
  std::filesystem::create_directories(folder);
  // Neither Word file has the exact case of both its name and the pattern in common with the
  // other, and the third file matches no pattern at all.
  for (const char* name : {"lower.doc", "UPPER.DOCX", "other.txt"}) std::ofstream(folder / name) << "x";
  CFileDialog dialog(TRUE, "*.DOC", nullptr, OFN_HIDEREADONLY, "Word files (*.DOC;*.DOCX)|*.DOC;*.DOCX||");
  bool checked = false;
  bool pointed = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* file_dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!file_dialog) return;
    const QString dir = QString::fromStdString(folder.string());
    // The folder is set once only. Returning afterwards gives the dialog's event loop a chance to
    // read it before the model is examined.
    if (!pointed) {
      file_dialog->setDirectory(dir);
      pointed = true;
      return;
    }
    auto* model = file_dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex parent = model->index(dir);
    // The file system model fills its folders lazily, in the background, so rows have to be asked
    // for and may arrive some ticks later.
    if (model->canFetchMore(parent)) model->fetchMore(parent);
    // Two rows are enough and not three, because the dialog may hide the file that does not match.
    if (model->rowCount(parent) < 2) return;  // still loading
    // Stopped before the checks, so that no further tick repeats them while the dialog closes.
    driver.stop();
    // The files the dialog offers: both Word files whatever their case,
    // and not the other one (hidden or shown disabled).
    std::set<std::string> offered;
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex index = model->index(row, 0, parent);
      // A file that fails the filter can still have a row, shown disabled. Counting only enabled
      // rows covers both ways of leaving it out.
      if (index.flags() & Qt::ItemIsEnabled) offered.insert(model->fileName(index).toStdString());
    }
    EXPECT_EQ(offered, (std::set<std::string>{"UPPER.DOCX", "lower.doc"}));
    // A failed ASSERT inside the lambda leaves only the lambda, so this flag tells the test body
    // that the checks were really reached.
    checked = true;
    // The name typed in the dialog's file name field, then Open.
    auto* name = file_dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("lower.doc");
    // QFileDialog declares accept as protected while QDialog has it public, hence the cast. The
    // call is virtual and still runs the file dialog's own version.
    static_cast<QDialog*>(file_dialog)->accept();
  });
  driver.start(5);
  // A way out if the driver never succeeds: rejecting makes DoModal return something other than
  // IDOK, so the test fails and does not hang.
  QTimer::singleShot(15000, [] {
    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) d->reject();
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(checked);
  EXPECT_EQ(std::string(dialog.GetPathName().GetString()), (folder / "lower.doc").string());
}

constexpr DialogItem kItems[] = {
    {ItemKind::kButton, 1032, "", 10, 10, 144, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
};
constexpr DialogTemplate kTemplates[] = {
    {800, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 170, 40, "Colours", "MS Sans Serif", 8, kItems},
};
const lw::ui::ResourceModule kModule{kTemplates};

class ColourHost : public CDialog {
 public:
  ColourHost() : CDialog(800) {}
  // A function-local static, built on first use and linked to the base's map, so messages without
  // an entry here go on to CDialog.
  static const lw::ui::MessageMap& ClassMessageMap() {
    static const lw::ui::MessageMap map(&CDialog::ClassMessageMap(),
                                        {lw::ui::OnCommand(1032, &ColourHost::OnPickerClicked)});
    return map;
  }
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }
  // DDX_Control ties the picker member to control 1032 during the dialog's first data exchange.
  // Before that the picker has no window, so the tests touch it only inside the modal run.
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1032, picker);
  }
  CColourPicker picker;
  // Counts clicks on 1032 that get as far as the dialog. It must stay 0, as the picker deals with
  // them itself.
  int host_clicks = 0;

 protected:
  void OnPickerClicked() { ++host_clicks; }
};

TEST(ChoosersTest, ColourPickerAsksThroughTheSeamAndKeepsTheAnswer) {
  // The templates can be found only while this object lives, so it comes before the dialog and
  // outlasts it.
  ScopedResources resources(kModule);
  ChooserRecorder recorder({ChooserAnswer::Colour(RGB(1, 2, 3)), ChooserAnswer::Cancel(),
                            ChooserAnswer::Colour(CLR_DEFAULT)});
  ColourHost host;
  lw::ui::RunModal(host, {[&] {
    host.picker.SetColour(RGB(0x88, 0x88, 0x88));
    // The template asks for BS_PUSHBUTTON; the owner-draw type comes from the picker once it is
    // attached.
    EXPECT_TRUE((host.picker.GetStyle() & BS_TYPEMASK) == BS_OWNERDRAW);
    // The swatch shows the colour.
    RECT rc;
    host.picker.GetClientRect(&rc);
    EXPECT_EQ(PixelAt(Grab(host.picker.m_hWnd), 8, rc.bottom / 2), RGB(0x88, 0x88, 0x88));
    // SendMessage returns only after the click is handled, including the request to the seam, so
    // the colour can be checked on the next line.
    auto click = [&] { SendMessageA(host.picker.m_hWnd, BM_CLICK, 0, 0); };
    click();
    EXPECT_EQ(host.picker.GetColour(), RGB(1, 2, 3));
    click();  // cancelled: unchanged
    EXPECT_EQ(host.picker.GetColour(), RGB(1, 2, 3));
    click();
    // CLR_DEFAULT is no RGB value but the mark for the automatic colour, and it must be stored as
    // it is.
    EXPECT_EQ(host.picker.GetColour(), CLR_DEFAULT);
    EXPECT_EQ(host.host_clicks, 0);  // the picker handles its own clicks
    host.EndDialog(IDOK);
  }});
  const auto requests = recorder.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].kind, ChooserRequest::Kind::kColour);
  // Each request carries the colour held before the choice: first the one set above, then the (1,
  // 2, 3) that the first answer left behind.
  EXPECT_EQ(requests[0].colour, RGB(0x88, 0x88, 0x88));
  EXPECT_EQ(requests[1].colour, RGB(1, 2, 3));
}

// Without a recorder the click opens the real popup, and the sent BM_CLICK does not return until
// it closes. The timer therefore does the choosing from inside that call.
TEST(ChoosersTest, ColourPickerGridAndAutomaticEntryChooseColours) {
  ScopedResources resources(kModule);
  ColourHost host;
  int count = 0;
  const COLORREF* grid = CColourPicker::GridColours(&count);
  ASSERT_EQ(count, 40);
  int round = 0;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    // The first popup gets a click on a grid swatch, the second on the automatic entry. The number
    // in the swatch's object name is its index in GridColours, so "swatch13" must give grid[13].
    if (round == 0) {
      auto* swatch = menu->findChild<QToolButton*>("swatch13");
      ASSERT_NE(swatch, nullptr);
      swatch->click();
    } else {
      // The automatic entry is the menu's first action. It is clicked with the mouse at the centre
      // of its area, as a user would do it.
      QAction* automatic = menu->actions().first();
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(automatic).center());
    }
    ++round;
  });
  driver.start(5);
  lw::ui::RunModal(host, {[&] {
                            host.picker.SetColour(RGB(9, 9, 9));
                            SendMessageA(host.picker.m_hWnd, BM_CLICK, 0, 0);
                            EXPECT_EQ(host.picker.GetColour(), grid[13]);
                            SendMessageA(host.picker.m_hWnd, BM_CLICK, 0, 0);
                            EXPECT_EQ(host.picker.GetColour(), CLR_DEFAULT);
                            host.EndDialog(IDOK);
                          }});
  // Exactly two popups were served, one for each click sent.
  EXPECT_EQ(round, 2);
}

}  // namespace
