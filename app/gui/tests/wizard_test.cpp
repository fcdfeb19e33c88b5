// The wizard framework: navigation, button states, vetoes, Finish, Cancel,
// the destroy sequence, the etched line and keys inside pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gui/wizard.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

using lw::ui::DialogItem;
using lw::ui::DialogTemplate;
using lw::ui::ItemKind;
using namespace lw::ui::test;

// Drives a wizard dialog through button commands and compares the active page, the button states
// and a log of page callbacks with what is expected. TestWizard owns the TestPage objects and
// hands plain pointers to the base class. A page writes its id and the callback to g_log before it
// returns the result set in its public fields. A test therefore sets those fields first, clears
// the log, presses a button inside a RunModal step and then reads the order of calls.
constexpr int kWizard = 600;
constexpr int kOnePage = 610;
constexpr UINT kPlaceholder = 1005;
constexpr UINT kPageIds[] = {601, 602, 603};

// Next and Finish share one place, 154, 127, so the two must not be visible together; the expected
// button states below never show both.
constexpr DialogItem kWizardItems[] = {
    {ItemKind::kButton, IDCANCEL, "Cancel", 205, 127, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {ItemKind::kStatic, static_cast<int>(kPlaceholder), "", 0, 10, 250, 110, SS_ETCHEDFRAME | WS_VISIBLE},
    {ItemKind::kButton, static_cast<int>(ID_WIZBACK), "Back", 102, 127, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {ItemKind::kButton, static_cast<int>(ID_WIZNEXT), "Next", 154, 127, 50, 14,
     BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {ItemKind::kButton, static_cast<int>(ID_WIZFINISH), "Finish", 154, 127, 50, 14,
     BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
};
constexpr DialogItem kPageItems[] = {
    {ItemKind::kEdit, 1101, "", 10, 10, 100, 12, ES_AUTOHSCROLL | WS_TABSTOP | WS_VISIBLE},
};
// Without WS_VISIBLE and with WS_DISABLED a new page can be neither seen nor used until the wizard
// activates it.
constexpr DWORD kPageStyle = WS_CHILD | WS_DISABLED;
constexpr DWORD kWizardStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DialogTemplate kTemplates[] = {
    {kWizard, kWizardStyle, 0, 0, 0, 260, 145, "Wizard", "MS Sans Serif", 8, kWizardItems},
    {kOnePage, kWizardStyle, 0, 0, 0, 260, 145, "One page", "MS Sans Serif", 8, kWizardItems},
    {601, kPageStyle, 0, 0, 0, 250, 110, nullptr, "MS Sans Serif", 8, kPageItems},
    {602, kPageStyle, 0, 0, 0, 250, 110, nullptr, "MS Sans Serif", 8, kPageItems},
    {603, kPageStyle, 0, 0, 0, 250, 110, nullptr, "MS Sans Serif", 8, kPageItems},
};
const lw::ui::ResourceModule kModule{kTemplates};

std::vector<std::string> g_log;

// Page whose answers a test can choose. The defaults let everything pass: TRUE for the vetoes, and
// 0 for Back and Next, which means the neighbouring page.
class TestPage : public CWizardPage {
 public:
  explicit TestPage(UINT id) : CWizardPage(id) {}
  static const lw::ui::MessageMap& ClassMessageMap() {
    static const lw::ui::MessageMap map(&CWizardPage::ClassMessageMap(),
                                        {lw::ui::On<WM_DESTROY>(&TestPage::OnDestroy)});
    return map;
  }
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  BOOL OnPageCreate() override {
    Log("create");
    return create_result;
  }
  void OnPageDestroy() override { Log("page destroy"); }
  BOOL OnKillActive() override {
    Log("kill");
    return kill_result;
  }
  void OnSetActive() override {
    Log("set active");
    CWizardPage::OnSetActive();
  }
  BOOL OnQueryCancel() override {
    Log("query cancel");
    return cancel_result;
  }
  int OnWizardBack() override {
    Log("back");
    return back_result;
  }
  int OnWizardNext() override {
    Log("next");
    if (show_last_in_next) m_pWizard->ShowLastPage();
    return next_result;
  }
  BOOL OnWizardFinish() override {
    Log("finish");
    return finish_result;
  }

  BOOL create_result = TRUE;
  BOOL kill_result = TRUE;
  BOOL cancel_result = TRUE;
  BOOL finish_result = TRUE;
  int back_result = 0;
  int next_result = 0;
  bool show_last_in_next = false;
  CString text_at_destroy;

 protected:
  // Runs on WM_DESTROY, before the base handler. The text is kept in a member of the page, because
  // the edit control is gone by the time RunModal returns.
  void OnDestroy() {
    // Pages write their settings here: their controls still exist.
    GetDlgItemText(1101, text_at_destroy);
    Log("wm_destroy");
    CWizardPage::OnDestroy();
  }

 private:
  void Log(const char* what) { g_log.push_back(std::to_string(m_nPageId) + " " + what); }
};

class TestWizard : public CWizardDlg {
 public:
  // Makes the first pages of kPageIds, so at most 3. The unique_ptr objects keep the pages at
  // fixed addresses when the vector grows, which the pointers given to AddPage rely on.
  explicit TestWizard(int pages, UINT tpl = kWizard) : CWizardDlg(tpl) {
    for (int i = 0; i < pages; ++i) {
      pages_.push_back(std::make_unique<TestPage>(kPageIds[i]));
      AddPage(pages_.back().get(), kPageIds[i]);
    }
  }
  BOOL OnInitDialog() override {
    // The id must be known before the base call, since that already brings up the first page.
    SetPlaceholderId(kPlaceholder);
    return CWizardDlg::OnInitDialog();
  }
  TestPage& page(int i) { return *pages_[static_cast<size_t>(i)]; }
  int ActiveIndex() const {
    for (size_t i = 0; i < pages_.size(); ++i)
      if (GetActivePage() == pages_[i].get()) return static_cast<int>(i);
    return -1;
  }
  // Sends the command straight to the wizard, whatever the state of the button, so tests can press
  // a disabled Back or a hidden Finish and see what the wizard itself decides. The call returns
  // after the command is handled, so results can be read on the next line.
  void Press(UINT button) { SendMessage(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED)); }

  struct Buttons {
    bool back_enabled, next_visible, next_enabled, finish_visible;
    bool operator==(const Buttons& o) const {
      return back_enabled == o.back_enabled && next_visible == o.next_visible && next_enabled == o.next_enabled &&
             finish_visible == o.finish_visible;
    }
  };
  // Reads the real windows rather than flags of the wizard. IsWindowVisible is true only if the
  // parents are visible too, so the result has a meaning only while the dialog is shown.
  Buttons State() const {
    return Buttons{::IsWindowEnabled(GetDlgItemHandle(ID_WIZBACK)) != 0,
                   ::IsWindowVisible(GetDlgItemHandle(ID_WIZNEXT)) != 0,
                   ::IsWindowEnabled(GetDlgItemHandle(ID_WIZNEXT)) != 0,
                   ::IsWindowVisible(GetDlgItemHandle(ID_WIZFINISH)) != 0};
  }

 private:
  std::vector<std::unique_ptr<TestPage>> pages_;
};

std::ostream& operator<<(std::ostream& os, const TestWizard::Buttons& b) {
  return os << "{back " << b.back_enabled << ", next visible " << b.next_visible << ", next enabled "
            << b.next_enabled << ", finish " << b.finish_visible << "}";
}

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  void TearDown() override { lw::ui::FlushDeferredDeletes(); }
  ScopedResources resources_{kModule};
};

constexpr TestWizard::Buttons kFirst{false, true, true, false};
constexpr TestWizard::Buttons kMiddle{true, true, true, false};
constexpr TestWizard::Buttons kLast{true, false, false, true};

// A result of 0 goes to the neighbouring page, -1 stays, and another value is the id of the page
// to go to. An unknown id, or no neighbour on that side, leaves the active page as it is.
struct NavCase {
  const char* name;
  int start;       // page shown first (reached with Next)
  UINT button;     // ID_WIZBACK or ID_WIZNEXT
  int result;      // what the active page's handler returns
  int expected;    // active page afterwards
  TestWizard::Buttons buttons;
};

TEST_F(WizardTest, NavigationFollowsThePagesResults) {
  const NavCase cases[] = {
      {"next from first", 0, ID_WIZNEXT, 0, 1, kMiddle},
      {"next stays on -1", 0, ID_WIZNEXT, -1, 0, kFirst},
      {"next to an existing ID", 0, ID_WIZNEXT, 603, 2, kLast},
      {"next to a missing ID", 0, ID_WIZNEXT, 999, 0, kFirst},
      {"back from first", 0, ID_WIZBACK, 0, 0, kFirst},
      {"back from middle", 1, ID_WIZBACK, 0, 0, kFirst},
      {"back stays on -1", 1, ID_WIZBACK, -1, 1, kMiddle},
      {"back to a missing ID", 1, ID_WIZBACK, 999, 1, kMiddle},
      {"next from middle to last", 1, ID_WIZNEXT, 0, 2, kLast},
      {"back from last", 2, ID_WIZBACK, 0, 1, kMiddle},
      {"next from last", 2, ID_WIZNEXT, 0, 2, kLast},
      {"back from last to the first's ID", 2, ID_WIZBACK, 601, 0, kFirst},
  };
  for (const NavCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestWizard wizard(3);
    lw::ui::RunModal(wizard, {[&] {
      EXPECT_EQ(wizard.State(), kFirst);
      // The walk to the start page uses the default result 0, so the case's own result is set
      // after it, on that page alone.
      for (int i = 0; i < c.start; ++i) wizard.Press(ID_WIZNEXT);
      ASSERT_EQ(wizard.ActiveIndex(), c.start);
      TestPage& page = wizard.page(c.start);
      (c.button == ID_WIZBACK ? page.back_result : page.next_result) = c.result;
      wizard.Press(c.button);
      EXPECT_EQ(wizard.ActiveIndex(), c.expected);
      EXPECT_EQ(wizard.State(), c.buttons);
      // Exactly one page is shown.
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(wizard.page(i).m_bCreated && wizard.page(i).IsWindowVisible(), i == c.expected) << i;
      wizard.EndDialog(IDCANCEL);
    }});
  }
}

TEST_F(WizardTest, APageThatRefusesToLeaveBlocksBackNextAndFinish) {
  TestWizard wizard(3);
  const INT_PTR result = lw::ui::RunModal(wizard, {[&] {
    wizard.Press(ID_WIZNEXT);
    // OnKillActive of this page now refuses. The three buttons must leave the page, the button
    // states and the dialog as they were, and Back works once the page agrees, so a refusal leaves
    // nothing stuck.
    wizard.page(1).kill_result = FALSE;
    wizard.Press(ID_WIZNEXT);
    EXPECT_EQ(wizard.ActiveIndex(), 1);
    wizard.Press(ID_WIZBACK);
    EXPECT_EQ(wizard.ActiveIndex(), 1);
    wizard.Press(ID_WIZFINISH);
    EXPECT_TRUE(wizard.IsWindowVisible());
    EXPECT_EQ(wizard.State(), kMiddle);
    wizard.page(1).kill_result = TRUE;
    wizard.Press(ID_WIZBACK);
    EXPECT_EQ(wizard.ActiveIndex(), 0);
    wizard.EndDialog(IDCANCEL);
  }});
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(WizardTest, CancelAsksEveryCreatedPageAndAnyMayRefuse) {
  TestWizard wizard(3);
  const INT_PTR result = lw::ui::RunModal(wizard, {[&] {
    wizard.Press(ID_WIZNEXT);
    // Pages are asked in page order and the first refusal ends the round: 602, though created, is
    // missing from the first log.
    wizard.page(0).cancel_result = FALSE;
    g_log.clear();
    wizard.Press(IDCANCEL);
    EXPECT_TRUE(wizard.IsWindowVisible());
    EXPECT_EQ(g_log, (std::vector<std::string>{"601 query cancel"}));
    wizard.page(0).cancel_result = TRUE;
    g_log.clear();
    wizard.Press(IDCANCEL);
    // The page never shown is not asked.
    EXPECT_EQ(g_log, (std::vector<std::string>{"601 query cancel", "602 query cancel"}));
  }});
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(WizardTest, FinishAsksTheActivePageToLeaveThenEveryCreatedPage) {
  TestWizard wizard(3);
  const INT_PTR result = lw::ui::RunModal(wizard, {[&] {
    wizard.Press(ID_WIZNEXT);
    wizard.Press(ID_WIZNEXT);
    EXPECT_EQ(wizard.State(), kLast);
    // The refusal comes from 602, which is not the active page. By then 603 has agreed to leave
    // and 601 has finished, yet the second Finish runs the whole round again, so OnWizardFinish
    // may be called more than once on a page.
    wizard.page(1).finish_result = FALSE;
    g_log.clear();
    wizard.Press(ID_WIZFINISH);
    EXPECT_TRUE(wizard.IsWindowVisible());
    EXPECT_EQ(g_log, (std::vector<std::string>{"603 kill", "601 finish", "602 finish"}));
    wizard.page(1).finish_result = TRUE;
    g_log.clear();
    wizard.Press(ID_WIZFINISH);
    EXPECT_EQ(g_log, (std::vector<std::string>{"603 kill", "601 finish", "602 finish", "603 finish"}));
  }});
  EXPECT_EQ(result, static_cast<INT_PTR>(ID_WIZFINISH));
}

TEST_F(WizardTest, OnePageWizardShowsFinishAndNoNext) {
  TestWizard wizard(1, kOnePage);
  const INT_PTR result = lw::ui::RunModal(wizard, {[&] {
    EXPECT_EQ(wizard.State(), (TestWizard::Buttons{false, false, false, true}));
    wizard.Press(ID_WIZFINISH);
  }});
  EXPECT_EQ(result, static_cast<INT_PTR>(ID_WIZFINISH));
}

TEST_F(WizardTest, DestroyingTheWizardDestroysCreatedPagesInOrderWhileTheirControlsExist) {
  TestWizard wizard(3);
  lw::ui::RunModal(wizard, {[&] {
    wizard.page(0).SetDlgItemText(1101, "first");
    wizard.Press(ID_WIZNEXT);
    wizard.page(1).SetDlgItemText(1101, "second");
    wizard.page(1).kill_result = FALSE;  // refuses: keeps its window until the dialog goes
    g_log.clear();
    wizard.EndDialog(IDCANCEL);
  }});
  // Page 601 agrees and goes through all three calls. Page 602 refuses, so "page destroy" is
  // missing for it, but its window still goes with the dialog, which is why "602 wm_destroy" comes
  // anyway. 603 never had a window and logs nothing.
  const std::vector<std::string> expected{"601 kill", "601 page destroy", "601 wm_destroy", "602 kill",
                                          "602 wm_destroy"};
  EXPECT_EQ(g_log, expected);
  EXPECT_EQ(wizard.page(0).text_at_destroy, "first");
  EXPECT_EQ(wizard.page(1).text_at_destroy, "second");
  EXPECT_FALSE(wizard.page(0).m_bCreated);
  EXPECT_TRUE(wizard.page(1).m_bCreated);  // its DestroyPage was refused
  // So m_bCreated can stay set without a window; m_hWnd tells whether there is one.
  EXPECT_EQ(wizard.page(1).m_hWnd, nullptr);
  EXPECT_EQ(wizard.page(2).text_at_destroy, "");  // never created
}

TEST_F(WizardTest, APageMayShowTheLastPageFromItsOwnNext) {
  TestWizard wizard(3);
  lw::ui::RunModal(wizard, {[&] {
    wizard.Press(ID_WIZNEXT);
    // With the default result 0 the handler still asks for the next page after it has moved the
    // wizard itself. Page 603 is therefore activated twice but created once, so OnSetActive must
    // stand being repeated.
    wizard.page(1).show_last_in_next = true;
    g_log.clear();
    wizard.Press(ID_WIZNEXT);
    EXPECT_EQ(wizard.ActiveIndex(), 2);
    EXPECT_EQ(wizard.State(), kLast);
    // ShowLastPage shows the last page, then the wizard activates the page
    // after the one that was active, which is the same page again.
    const std::vector<std::string> expected{"602 next",   "602 kill", "603 create", "603 set active",
                                            "603 kill",   "603 set active"};
    EXPECT_EQ(g_log, expected);
    wizard.EndDialog(IDCANCEL);
  }});
}

TEST_F(WizardTest, WithNoActivePageBackNextAndFinishDoNothing) {
  TestWizard wizard(2);
  // Set before RunModal, because the first page is made while the dialog is initialised.
  wizard.page(0).create_result = FALSE;  // the first page refuses to be made
  const INT_PTR result = lw::ui::RunModal(wizard, {[&] {
    EXPECT_EQ(wizard.GetActivePage(), nullptr);
    wizard.Press(ID_WIZBACK);
    wizard.Press(ID_WIZNEXT);
    wizard.Press(ID_WIZFINISH);
    EXPECT_EQ(wizard.GetActivePage(), nullptr);
    EXPECT_TRUE(wizard.IsWindowVisible());
    // Cancel works without an active page: no page was created, so none is asked.
    wizard.Press(IDCANCEL);
  }});
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(WizardTest, EtchedLineUnderThePageArea) {
  TestWizard wizard(2);
  lw::ui::RunModal(wizard, {[&] {
    RECT r{};
    wizard.GetDlgItem(kPlaceholder)->GetWindowRect(&r);
    wizard.ScreenToClient(&r);
    const QImage image = Grab(wizard.m_hWnd);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The rectangle's right and bottom lie just outside it, so the grey row is the first one under
    // the placeholder. The placeholder is 250 units, or 375 pixels, wide: grey ends at column 373
    // and the white row below it at 374, one pixel further.
    EXPECT_EQ(PixelAt(image, r.left, r.bottom), RGB(0x80, 0x80, 0x80));
    EXPECT_EQ(PixelAt(image, r.right - 2, r.bottom), RGB(0x80, 0x80, 0x80));
    EXPECT_EQ(PixelAt(image, r.right - 1, r.bottom), face);  // LineTo leaves out its end
    EXPECT_EQ(PixelAt(image, r.left, r.bottom + 1), RGB(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(PixelAt(image, r.right - 1, r.bottom + 1), RGB(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(PixelAt(image, r.right, r.bottom + 1), face);
    EXPECT_EQ(PixelAt(image, r.left, r.bottom + 2), face);
    wizard.EndDialog(IDCANCEL);
  }});
}

TEST_F(WizardTest, EscInsideAPageStaysWithThePageAndOnAButtonCancelsTheWizard) {
  TestWizard wizard(2);
  const INT_PTR result = lw::ui::RunModal(wizard, {
                                                      [&] {
                                                        wizard.page(0).GetDlgItem(1101)->SetFocus();
                                                        g_log.clear();
                                                        // The key is pressed at the end of one step and its
                                                        // effect checked at the start of the next, so the
                                                        // dialog can handle it in between.
                                                        PressKey(wizard.m_hWnd, Qt::Key_Escape);
                                                      },
                                                      [&] {
                                                        EXPECT_TRUE(wizard.IsWindowVisible());
                                                        EXPECT_TRUE(g_log.empty());
                                                        wizard.GetDlgItem(ID_WIZNEXT)->SetFocus();
                                                        PressKey(wizard.m_hWnd, Qt::Key_Escape);
                                                      },
                                                  });
  EXPECT_EQ(result, IDCANCEL);
  // Closing the wizard logs the destruction of the page as well, so the query is looked for just
  // at the front.
  EXPECT_EQ(g_log.front(), "601 query cancel");
}

}  // namespace
