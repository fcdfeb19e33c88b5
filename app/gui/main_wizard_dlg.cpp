/*
 * Hosts the wizard's pages and turns their choices into one conversion. RunConversion gathers the
 * page fields into a ConversionOptions, copies the dialog's own option fields into a block, and
 * gives both to a driver on a worker thread while a local event loop keeps this thread handling
 * events. The worker fills a ConversionResult, and ApplyResult stores it in the dialog and the
 * finish page only after the thread has been joined. Between the two BlockDuringConversion calls
 * m_bConverting is set, which makes OnCancel do nothing.
 */
#include "app/gui/main_wizard_dlg.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <atomic>
#include <iterator>
#include <thread>

#include "app/core/output_paths.h"
#include "app/core/word_session.h"
#include "app/core/progress.h"
#include "app/gui/progress_dlg.h"
#include "app/gui/resource.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "platform/core/process.h"

namespace {

// The wizard's own buttons, blocked while a conversion runs.
constexpr int kWizardButtons[] = {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL, IDC_HELP_BUTTON};

}  // namespace

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

// The pages are members passed by address, so they live exactly as long as this dialog. The
// AddPage calls follow the order in which the user walks through the pages.
CMainWizardDlg::CMainWizardDlg(CWnd* parent) : CWizardDlg(IDD_MAIN_WIZARD, parent) {
  m_hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
  AddPage(&m_inputPage, IDD_INPUT_PAGE);
  AddPage(&m_readingPage, IDD_READING_PAGE);
  AddPage(&m_optionsPage, IDD_OPTIONS_PAGE);
  AddPage(&m_finishPage, IDD_FINISH_PAGE);
}

CMainWizardDlg::~CMainWizardDlg() = default;

const lw::ui::MessageMap& CMainWizardDlg::ClassMessageMap() {
  using namespace lw::ui;
  // Built once, on the first call, and chained to the base wizard's map so that messages without
  // an entry here still reach the base handlers.
  static const MessageMap map(&CWizardDlg::ClassMessageMap(),
                              {
                                  lw::ui::OnCommand(ID_CMD_HELP, &CMainWizardDlg::OnHelp),
                                  lw::ui::OnCommand(ID_CMD_ABOUT, &CMainWizardDlg::OnAbout),
                                  On<WM_SYSCOMMAND>(&CMainWizardDlg::OnSysCommand),
                                  On<WM_PAINT>(&CMainWizardDlg::OnPaint),
                                  On<WM_QUERYDRAGICON>(&CMainWizardDlg::OnQueryDragIcon),
                                  On<WM_DESTROY>(&CMainWizardDlg::OnDestroy),
                              });
  return map;
}

BOOL CMainWizardDlg::OnInitDialog() {
  // Set before the base class initialises, so that the placeholder is already known while the base
  // sets up the window.
  SetPlaceholderId(IDC_PAGE_PLACEHOLDER);
  CWizardDlg::OnInitDialog();
  // The About entry of the system menu: the toolkit's windows have no
  // system menu a program can change (GetSystemMenu gives none), so About
  // is reached through the Help button's menu.
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  m_btnHelp.SubclassDlgItem(IDC_HELP_BUTTON, this);
  // The menu's commands are sent to this dialog, where the message map leads ID_CMD_ABOUT to
  // OnAbout and ID_CMD_HELP to OnHelp.
  m_btnHelp.SetMenuTarget(this);
  m_btnHelp.SetPicture(IDB_HELP_BUTTON, 0xFF00FF);
  m_btnHelp.AddMenuItem(ID_CMD_ABOUT, lw::ui::LoadStringResource(IDS_ABOUT).GetString(), 0);
  m_btnHelp.AddMenuItem(ID_CMD_HELP, lw::ui::LoadStringResource(IDS_HELP).GetString(), 0);
  return TRUE;
}

void CMainWizardDlg::OnSysCommand(UINT id, LPARAM param) {
  // Windows uses the low four bits of a WM_SYSCOMMAND id internally, so they are masked off before
  // the comparison: 0xF012 becomes 0xF010.
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
  } else {
    CWizardDlg::OnSysCommand(id, param);
  }
}

void CMainWizardDlg::OnAbout() {
  CAboutDlg about;
  about.DoModal();
}

void CMainWizardDlg::OnHelp() {
  const CString help = GetProgramFolder() + "Sorrelcast.chm";
  ShellExecuteA(m_hWnd, "open", help.GetString(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CMainWizardDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // Centres the icon, with an odd leftover pixel going to the left and top: a width of 37 and an
    // icon of 32 give (37 - 32 + 1) / 2 = 3.
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CWizardDlg::OnPaint();
  }
}

HCURSOR CMainWizardDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CMainWizardDlg::OnDestroy() {
  CWizardDlg::OnDestroy();
  // WM_DESTROY arrives however the window ends, so the background layout is also dropped when
  // OnCancel was not the way out.
  DiscardBackgroundLayout();
}

void CMainWizardDlg::OnCancel() {
  if (m_bConverting) return;
  CWizardDlg::OnCancel();
  // A document laid out in the background is not wanted any more.
  DiscardBackgroundLayout();
}

ConversionOptions CMainWizardDlg::CollectConversionOptions() {
  // Must come first: it moves the typed texts and the picked colour from the controls into the
  // fields that are copied below. Without it the conversion would use the values of the last
  // exchange.
  m_optionsPage.CollectOptions();
  ConversionOptions o;
  o.inputFile = m_strInputFile;
  o.outputFolder = m_strOutputFolder;
  o.flip3d = m_readingPage.m_b3dFlip;
  o.continuous = m_readingPage.m_bContinuous;
  o.flipSound = m_readingPage.m_bFlipSound;
  o.paperFold = m_readingPage.m_bPaperFold;
  o.language = m_optionsPage.m_nLanguage;
  o.logoSet = m_optionsPage.m_nLogoSet;
  o.logoIsPicture = m_optionsPage.m_bLogoIsPicture;
  o.logoText = m_optionsPage.m_strLogoText;
  o.logoPicture = m_optionsPage.m_strLogoPicture;
  o.music = m_optionsPage.m_strMusic;
  o.background = m_optionsPage.m_crBackground;
  o.rightToLeft = m_optionsPage.m_bRightToLeft;
  o.print = m_optionsPage.m_bPrint;
  o.share = m_optionsPage.m_bShare;
  o.about = m_optionsPage.m_bAbout;
  o.thumbnails = m_optionsPage.m_bThumbnails;
  o.packageExe = m_optionsPage.m_bPackageExe;
  o.title = m_optionsPage.m_strTitle;
  o.author = m_optionsPage.m_strAuthor;
  o.url = m_optionsPage.m_strUrl;
  return o;
}

// Calls must come in pairs, true and then false. A second call with true would record the buttons
// as disabled, and the closing call would then leave them so.
void CMainWizardDlg::BlockDuringConversion(bool block) {
  m_bConverting = block;
  for (size_t i = 0; i < std::size(kWizardButtons); ++i) {
    CWnd* button = GetDlgItem(kWizardButtons[i]);
    if (!button) continue;
    if (block) {
      // The state is kept under the button's index in kWizardButtons, so m_buttonsEnabled needs as
      // many entries as that list. A button that was already disabled stays disabled afterwards.
      m_buttonsEnabled[i] = button->IsWindowEnabled();
      button->EnableWindow(FALSE);
    } else {
      button->EnableWindow(m_buttonsEnabled[i]);
    }
  }
}

void CMainWizardDlg::ApplyResult(const ConversionResult& r) {
  m_bRightToLeft = r.block.m_bRightToLeft;
  m_bPaperFold = r.block.m_bPaperFold;
  m_bPrint = r.block.m_bPrint;
  m_bShare = r.block.m_bShare;
  m_bAbout = r.block.m_bAbout;
  m_bThumbnails = r.block.m_bThumbnails;
  m_bContinuous = r.block.m_bContinuous;
  m_b3dFlip = r.block.m_b3dFlip;
  m_crBackground = r.block.m_crBackground;
  m_nLanguage = r.block.m_nLanguage;
  // An empty path means the conversion has nothing new to report, and the value of the previous
  // run is kept.
  if (!r.mainMovie.IsEmpty()) m_strMainMovie = r.mainMovie;
  // Unlike the paths, an empty base name does replace the old one when the publication was
  // written.
  if (!r.baseName.IsEmpty() || r.written) m_strBaseName = r.baseName;
  if (!r.outputDir.IsEmpty()) m_strOutputDir = r.outputDir;
  if (r.finishBackgroundSet) m_finishPage.m_crBackground = r.finishBackground;
  if (r.finishMainMovieSet) m_finishPage.m_strMainMovie = r.finishMainMovie;
}

int CMainWizardDlg::RunConversion() {
  const ConversionOptions options = CollectConversionOptions();
  ConversionOptionsBlock block;
  // The block starts from the dialog's own fields, which hold the header's defaults before the
  // first run and what ApplyResult stored after later ones. The page choices travel separately in
  // options.
  block.m_bRightToLeft = m_bRightToLeft;
  block.m_bPaperFold = m_bPaperFold;
  block.m_bPrint = m_bPrint;
  block.m_bShare = m_bShare;
  block.m_bAbout = m_bAbout;
  block.m_bThumbnails = m_bThumbnails;
  block.m_bContinuous = m_bContinuous;
  block.m_b3dFlip = m_b3dFlip;
  block.m_crBackground = m_crBackground;
  block.m_nLanguage = m_nLanguage;

  BlockDuringConversion(true);
  // The progress dialog is shown on this thread, queued from the worker's
  // StartWait, so the worker never waits for it.
  const cWaitDialog::Presenter previous = g_waitDialog.SetPresenter([](std::shared_ptr<cWaitDlgThread> session) {
    // The lambda holds its own shared_ptr, so the session outlives the worker's use of it for as
    // long as the dialog is open.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [session] {
          CProgressDlg dialog(session);
          dialog.DoModal();
        },
        Qt::QueuedConnection);
  });

  QEventLoop loop;
  ConversionResult result;
  std::thread worker([&] {
    CConversionDriver driver(options, block);
    driver.ConvertDocument();
    result = driver.Result();
    // Queued, so that a worker that finishes before loop.exec() has started is not missed: the
    // call waits in this thread's event queue until the loop runs. A direct quit at that moment
    // would be lost.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  // The thread's end makes its writes to result visible here. It also has to end before the locals
  // it captured by reference go out of scope.
  worker.join();

  // Restored only after the join, when the worker can no longer ask for a dialog.
  g_waitDialog.SetPresenter(previous);
  BlockDuringConversion(false);
  ApplyResult(result);
  return result.written ? 1 : 0;
}
