// Dialogs from templates: dialog units, controls, the modal loop, keys,
// data exchange, radio groups, the destroy sequence and stale handles.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/muldiv.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

using lw::ui::DialogItem;
using lw::ui::DialogTemplate;
using lw::ui::ItemKind;
using namespace lw::ui::test;

constexpr int kDialog = 500;
constexpr int kPage = 501;
constexpr const char* kLanguages[] = {"English", "French", "German"};

constexpr DWORD kVisible = WS_VISIBLE;
// Positions and sizes are in dialog units. WS_GROUP starts a new group that lasts until the next
// control with that style, so 1010 and 1011 form one radio group and 1012 and 1013 another, with
// the static text between them closing the first.
constexpr DialogItem kItems[] = {
    {ItemKind::kButton, IDOK, "OK", 10, 90, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | kVisible},
    {ItemKind::kButton, IDCANCEL, "Cancel", 70, 90, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | kVisible},
    {ItemKind::kEdit, 1001, "", 10, 10, 100, 12, ES_AUTOHSCROLL | WS_TABSTOP | kVisible, WS_EX_CLIENTEDGE},
    {ItemKind::kButton, 1010, "A", 10, 30, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | kVisible},
    {ItemKind::kButton, 1011, "B", 60, 30, 40, 10, BS_AUTORADIOBUTTON | kVisible},
    {ItemKind::kStatic, IDC_STATIC, "between", 10, 42, 40, 8, SS_LEFT | WS_GROUP | kVisible},
    {ItemKind::kButton, 1012, "C", 10, 52, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | kVisible},
    {ItemKind::kButton, 1013, "D", 60, 52, 40, 10, BS_AUTORADIOBUTTON | kVisible},
    {ItemKind::kComboBox, 1020, "", 120, 10, 60, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | kVisible, 0,
     kLanguages},
    {ItemKind::kStatic, 1030, "Click me", 120, 30, 60, 8, SS_LEFT | SS_NOTIFY | kVisible},
    {ItemKind::kButton, 1040, "Check", 120, 45, 60, 10, BS_CHECKBOX | WS_TABSTOP | kVisible},
    {ItemKind::kButton, 1041, "Auto", 120, 57, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP | kVisible},
};
constexpr DialogItem kPageItems[] = {
    {ItemKind::kEdit, 1101, "page text", 5, 5, 80, 12, ES_AUTOHSCROLL | WS_TABSTOP | kVisible},
    {ItemKind::kStatic, 1102, "page label", 5, 25, 80, 8, SS_LEFT | kVisible},
};
// The main template lacks WS_VISIBLE, which the modeless test relies on. The page starts hidden
// and disabled, so its owner has to show and enable it.
constexpr DialogTemplate kTemplates[] = {
    {kDialog, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 200, 120, "Test dialog", "MS Sans Serif", 8,
     kItems},
    {kPage, WS_CHILD | WS_DISABLED, 0, 0, 0, 100, 50, nullptr, "MS Sans Serif", 8, kPageItems},
};
constexpr lw::ui::StringResource kStrings[] = {{101, "&About..."}, {113, "Close"}};
const lw::ui::ResourceModule kModule{kTemplates, kStrings};

// Shared by the dialog and its page, so that the order of calls across both windows can be
// compared. The fixture empties it before each test.
std::vector<std::string> g_log;

// A modeless child dialog: its own OnCancel, and it reads a control while it
// is being destroyed.
class Page : public CDialog {
 public:
  Page() : CDialog(kPage) {}
  static const lw::ui::MessageMap& ClassMessageMap() {
    static const lw::ui::MessageMap map(&CDialog::ClassMessageMap(), {
                                                                          lw::ui::On<WM_DESTROY>(&Page::OnDestroy),
                                                                          lw::ui::On<WM_NCDESTROY>(&Page::OnNcDestroy),
                                                                      });
    return map;
  }
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }
  // Does not call the base, which would end the dialog. The page stays open and only the log shows
  // that the key arrived.
  void OnCancel() override { g_log.push_back("page cancel"); }
  void OnOK() override { g_log.push_back("page ok"); }
  int cancels = 0;
  CString text_at_destroy;

 protected:
  void OnDestroy() {
    // Read before the base handler runs. Getting the text back proves that the page's child
    // controls still exist during WM_DESTROY.
    GetDlgItemText(1101, text_at_destroy);
    g_log.push_back("page destroy");
    CDialog::OnDestroy();
  }
  void OnNcDestroy() {
    g_log.push_back("page ncdestroy");
    CDialog::OnNcDestroy();
  }
};

class TestDialog : public CDialog {
 public:
  TestDialog() : CDialog(kDialog) {}
  static const lw::ui::MessageMap& ClassMessageMap() {
    using namespace lw::ui;
    // OnControl entries match a notification code together with a control id, OnMessage entries a
    // message number. Whatever is not listed goes to CDialog's map.
    static const MessageMap map(&CDialog::ClassMessageMap(), {
                                                                 On<WM_DESTROY>(&TestDialog::OnDestroy),
                                                                 On<WM_NCDESTROY>(&TestDialog::OnNcDestroy),
                                                                 On<WM_TIMER>(&TestDialog::OnTimer),
                                                                 OnControl(STN_CLICKED, 1030, &TestDialog::OnLabel),
                                                                 OnControl(CBN_SELENDOK, 1020, &TestDialog::OnPick),
                                                                 OnMessage(WM_APP + 1, &TestDialog::OnPosted),
                                                             });
    return map;
  }
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  BOOL OnInitDialog() override {
    // The base comes first, because it runs the data exchange that fills the controls from the
    // members.
    CDialog::OnInitDialog();
    if (with_page) {
      page.Create(kPage, this);
      // Moves the page to the corner of the dialog. The flags keep its size and its place in the
      // stacking order, so the zeros for width and height are ignored.
      page.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      page.EnableWindow(TRUE);
      page.ShowWindow(SW_SHOW);
    }
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    // One line serves both directions: text goes into the edit when the dialog opens, and back
    // into the member when OK saves the data.
    DDX_Text(dx, 1001, text);
  }
  void OnCancel() override {
    // Logged before the base ends the dialog, so this entry comes ahead of those from the
    // destruction.
    g_log.push_back("dialog cancel");
    CDialog::OnCancel();
  }

  bool with_page = false;
  Page page;
  CString text;
  std::vector<UINT_PTR> timers;
  int label_clicks = 0;
  int picks = 0;
  std::vector<std::string> posted_order;

 protected:
  void OnDestroy() {
    g_log.push_back("dialog destroy");
    CDialog::OnDestroy();
  }
  void OnNcDestroy() {
    g_log.push_back("dialog ncdestroy");
    CDialog::OnNcDestroy();
  }
  void OnTimer(UINT_PTR id) { timers.push_back(id); }
  void OnLabel() { ++label_clicks; }
  void OnPick() { ++picks; }
  LRESULT OnPosted(WPARAM, LPARAM) {
    posted_order.push_back("posted");
    return 0;
  }
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  // Widgets of destroyed windows may be kept until their own event is over. Deleting them here
  // keeps one test's leftovers out of the next.
  void TearDown() override { lw::ui::FlushDeferredDeletes(); }
  // As a member it is set up before SetUp and released after TearDown, so the templates and
  // strings are there for the whole of each test.
  ScopedResources resources_{kModule};
};

TEST_F(DialogTest, TemplateConvertsDialogUnitsWithTheFontsBaseUnits) {
  // The template's face maps to the Tahoma replacement.
  LOGFONTA lf{};
  // 8 points at 96 dots per inch: 8 * 96 / 72 is 10.67, rounded to 11. The minus sign asks for a
  // character height without the internal leading.
  lf.lfHeight = -MulDiv(8, 96, 72);
  std::strcpy(lf.lfFaceName, "MS Sans Serif");
  LOGFONTW lfw{};
  lfw.lfHeight = lf.lfHeight;
  const std::u16string face = u"MS Sans Serif";
  // The copy brings no terminator of its own; the zero-filled structure supplies it.
  std::copy(face.begin(), face.end(), lfw.lfFaceName);
  lw::gdi::ResolvedFont resolved;
  ASSERT_TRUE(lw::gdi::ResolveFont(lfw, &resolved));
  EXPECT_EQ(resolved.file, "/usr/share/wine/fonts/tahoma.ttf");
  // Bold has a font file of its own, so the weight must lead to a different result for the same
  // face.
  lfw.lfWeight = FW_BOLD;
  ASSERT_TRUE(lw::gdi::ResolveFont(lfw, &resolved));
  EXPECT_EQ(resolved.file, "/usr/share/wine/fonts/tahomabd.ttf");

  // Base units measured as the platform measures them.
  HDC dc = lw::gdi::CreateDcOfType(OBJ_DC, lw::gdi::DisplayCaps());
  HFONT font = CreateFontIndirectA(&lf);
  // The metrics are those of the selected font, so this must come before both measurements. The
  // context is deleted before the font, since a font should not be deleted while it is selected.
  SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SIZE letters{};
  GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
  DeleteDC(dc);
  DeleteObject(font);
  // The average width of the 52 letters, rounded to the nearest pixel. A total of 338 gives 338 /
  // 26 = 13 and (13 + 1) / 2 = 7, that is 6.5 rounded up. The height is taken from the font as it
  // is.
  const SIZE expected{(letters.cx / 26 + 1) / 2, tm.tmHeight};
  const SIZE units = lw::ui::DialogBaseUnits(kTemplates[0]);
  EXPECT_EQ(units.cx, expected.cx);
  EXPECT_EQ(units.cy, expected.cy);
  // Guards against a font that failed to load, where both sides could agree on a uselessly small
  // size.
  EXPECT_GT(units.cx, 4);
  EXPECT_GT(units.cy, 10);

  TestDialog dlg;
  const INT_PTR result = lw::ui::RunModal(dlg, {[&] {
    RECT client{};
    GetClientRect(dlg.m_hWnd, &client);
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height. With a base of 6 by 13, for example, 200 by 120 units become 300 by 195 pixels. That
    // is the client area, without caption and frame.
    EXPECT_EQ(client.right, MulDiv(200, units.cx, 4));
    EXPECT_EQ(client.bottom, MulDiv(120, units.cy, 8));
    const RECT ok = ChildRect(dlg.GetDlgItemHandle(IDOK));
    EXPECT_EQ(ok.left, MulDiv(10, units.cx, 4));
    EXPECT_EQ(ok.top, MulDiv(90, units.cy, 8));
    EXPECT_EQ(ok.right - ok.left, MulDiv(50, units.cx, 4));
    EXPECT_EQ(ok.bottom - ok.top, MulDiv(14, units.cy, 8));
    // The OK button's rectangle from the template as corners: 10 + 50 = 60 and 90 + 14 = 104.
    // MapDialogRect must place it where the button really is.
    RECT mapped{10, 90, 60, 104};
    dlg.MapDialogRect(&mapped);
    EXPECT_EQ(mapped.left, ok.left);
    EXPECT_EQ(mapped.top, ok.top);
    // Every control has the dialog's font.
    EXPECT_EQ(dlg.GetDlgItem(1001)->GetFont()->m_hObject, dlg.GetFont()->m_hObject);
    dlg.EndDialog(IDCANCEL);
  }});
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(DialogTest, EnterOnTheDefaultButtonSavesTheDataAndEndsWithOk) {
  TestDialog dlg;
  dlg.text = "start";
  const INT_PTR result = lw::ui::RunModal(dlg, {[&] {
    CString shown;
    dlg.GetDlgItemText(1001, shown);
    EXPECT_EQ(shown, "start");
    dlg.SetDlgItemText(1001, "typed");
    dlg.GetDlgItem(1001)->SetFocus();
    // The focus is in the edit, not on a button, so Enter has to find the default button. OnOK
    // then runs the data exchange before the dialog ends.
    PressKey(dlg.m_hWnd, Qt::Key_Return);
  }});
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dlg.text, "typed");
  // The window is gone once the modal run returns, and the object has let go of its handle. The
  // text member outlives it.
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogTest, EscInAChildDialogReachesItsOwnCancelNotTheDialogs) {
  TestDialog dlg;
  dlg.with_page = true;
  const INT_PTR result = lw::ui::RunModal(dlg, {
                                                   [&] {
                                                     // The focus decides which dialog gets the key: with
                                                     // it in the page's edit, Esc and Enter go to the
                                                     // page's handlers.
                                                     dlg.page.GetDlgItem(1101)->SetFocus();
                                                     PressKey(dlg.m_hWnd, Qt::Key_Escape);
                                                     PressKey(dlg.m_hWnd, Qt::Key_Return);
                                                   },
                                                   [&] {
                                                     // A second step, run after the keys have been
                                                     // handled: the outer dialog must still be open. With
                                                     // the focus back in its own edit, the same Esc now
                                                     // closes it.
                                                     EXPECT_TRUE(IsWindowVisible(dlg.m_hWnd));
                                                     EXPECT_EQ(g_log, (std::vector<std::string>{"page cancel", "page ok"}));
                                                     dlg.GetDlgItem(1001)->SetFocus();
                                                     PressKey(dlg.m_hWnd, Qt::Key_Escape);
                                                   },
                                               });
  EXPECT_EQ(result, IDCANCEL);
  // At least three and not exactly three, because the destruction that follows adds its own
  // entries to the log.
  ASSERT_GE(g_log.size(), 3u);
  EXPECT_EQ(g_log[2], "dialog cancel");
}

TEST_F(DialogTest, DestroySendsEveryWmDestroyWhileAllWindowsExist) {
  // A baseline, so that windows left over from elsewhere don't disturb the comparison at the end.
  const size_t before = lw::ui::LiveWindowCount();
  TestDialog dlg;
  dlg.with_page = true;
  // Kept outside the dialog because its members lose their handles on destruction, while the
  // checks below need the old values.
  HWND page_edit = nullptr;
  HWND dialog = nullptr;
  lw::ui::RunModal(dlg, {[&] {
    dialog = dlg.m_hWnd;
    page_edit = dlg.page.GetDlgItemHandle(1101);
    SetWindowTextA(page_edit, "kept");
    dlg.EndDialog(IDOK);
  }});
  // Destruction: WM_DESTROY to the dialog and then to its page, while the
  // page's controls still answer; WM_NCDESTROY from the inside out.
  const std::vector<std::string> expected{"dialog destroy", "page destroy", "page ncdestroy", "dialog ncdestroy"};
  // The page stands inside the dialog in both passes: parents hear WM_DESTROY before their
  // children, and WM_NCDESTROY after them.
  EXPECT_EQ(g_log, expected);
  EXPECT_EQ(dlg.page.text_at_destroy, "kept");
  EXPECT_EQ(dlg.page.m_hWnd, nullptr);
  // The handles are stale: every call on them fails cleanly.
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(IsWindow(page_edit));
  EXPECT_EQ(GetDlgItem(dialog, 1001), nullptr);
  EXPECT_FALSE(SetWindowTextA(page_edit, "x"));
  EXPECT_EQ(SendMessageA(page_edit, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_FALSE(DestroyWindow(dialog));
  // Every window made by this test, controls included, must be out of the handle table again.
  EXPECT_EQ(lw::ui::LiveWindowCount(), before);
}

TEST_F(DialogTest, RadioButtonsFollowTheirGroupsAndCheckBoxesTheirKind) {
  TestDialog dlg;
  lw::ui::RunModal(dlg, {[&] {
    // BM_CLICK goes through the control's real click handling, unlike CheckDlgButton, which only
    // sets a state. The radio buttons clear their neighbours because of that click.
    auto click = [&](int id) { SendMessageA(dlg.GetDlgItemHandle(id), BM_CLICK, 0, 0); };
    click(1010);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1010), BST_CHECKED);
    click(1012);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1010), BST_CHECKED);  // another group
    click(1011);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1010), BST_UNCHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1011), BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1012), BST_CHECKED);
    // Setting a radio button's check touches that button only.
    dlg.CheckDlgButton(1013, BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1012), BST_CHECKED);
    // Clears every button from 1012 to 1013 and then checks 1013, so this call does what the plain
    // CheckDlgButton above did not.
    dlg.CheckRadioButton(1012, 1013, 1013);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1012), BST_UNCHECKED);
    // A plain check box only reports the click; an automatic one toggles.
    click(1040);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1040), BST_UNCHECKED);
    click(1041);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1041), BST_CHECKED);
    dlg.EndDialog(IDOK);
  }});
}

TEST_F(DialogTest, SingleLineEditKeepsPastedTextUpToTheFirstLineBreak) {
  TestDialog dlg;
  lw::ui::RunModal(dlg, {[&] {
    dlg.SetDlgItemText(1001, "ab");
    auto* edit = qobject_cast<QLineEdit*>(lw::ui::WidgetOf(dlg.GetDlgItemHandle(1001)));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Between "a" and "b". Each paste goes in there and moves the cursor on: "axb", then "axzb",
    // then "axzplainb". The line breaks and what follows them ("y" and "w") are dropped.
    edit->setCursorPosition(1);
    for (const char* pasted : {"x\r\ny", "z\nw", "plain"}) {
      QApplication::clipboard()->setText(QString::fromUtf8(pasted));
      // Pasting with the keys takes the path a user's paste takes. Setting the text directly would
      // not exercise it.
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    CString text;
    dlg.GetDlgItemText(1001, text);
    EXPECT_EQ(text, "axzplainb");
    dlg.EndDialog(IDOK);
  }});
}

TEST_F(DialogTest, TimersPostedMessagesAndNotificationsReachTheMaps) {
  TestDialog dlg;
  lw::ui::RunModal(dlg, {
                            [&] {
                              // Zero is a valid timer id here: it must come back to OnTimer as 0
                              // and be accepted by KillTimer.
                              dlg.SetTimer(0, 5, nullptr);
                              // Posting only queues the message. "handler" is therefore noted
                              // first, and "posted" follows once this step has returned to the
                              // event loop.
                              dlg.PostMessage(WM_APP + 1);
                              dlg.posted_order.push_back("handler");
                              // A static with SS_NOTIFY reports a click.
                              QTest::mouseClick(lw::ui::WidgetOf(dlg.GetDlgItemHandle(1030)), Qt::LeftButton);
                              EXPECT_EQ(dlg.label_clicks, 1);
                              // The selection made final in a list.
                              auto* combo = qobject_cast<QComboBox*>(lw::ui::WidgetOf(dlg.GetDlgItemHandle(1020)));
                              ASSERT_NE(combo, nullptr);
                              EXPECT_EQ(combo->count(), 3);
                              // Raises the toolkit's signal for a choice made by the user, which
                              // must arrive at the dialog as CBN_SELENDOK.
                              emit combo->activated(2);
                              EXPECT_EQ(dlg.picks, 1);
                            },
                            [&] { QTest::qWait(40); },
                            [&] {
                              EXPECT_EQ(dlg.posted_order, (std::vector<std::string>{"handler", "posted"}));
                              // The wait in the step before gives the 5 ms timer time to fire. The
                              // assert protects the access to the first element.
                              ASSERT_FALSE(dlg.timers.empty());
                              EXPECT_EQ(dlg.timers[0], 0u);
                              EXPECT_TRUE(dlg.KillTimer(0));
                              dlg.EndDialog(IDOK);
                            },
                        });
}

TEST_F(DialogTest, CallsFromAWorkerRunOnTheGuiThread) {
  TestDialog dlg;
  // Atomic because two threads use it. It is set last, so a GUI thread that sees it true also sees
  // the finished read_back.
  std::atomic<bool> done{false};
  CString read_back;
  std::thread worker;
  lw::ui::RunModal(dlg, {
                            [&] {
                              HWND dialog = dlg.m_hWnd;
                              // The handle is captured by value, since it is local to a step that
                              // returns while the thread still runs. The rest is captured by
                              // reference and belongs to the test body.
                              worker = std::thread([&, dialog] {
                                SetDlgItemTextA(dialog, 1001, "from worker");
                                char buffer[64] = {};
                                GetDlgItemTextA(dialog, 1001, buffer, sizeof buffer);
                                read_back = buffer;
                                EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
                                done = true;
                              });
                            },
                            [&] {
                              while (!done) QTest::qWait(5);
                              // Reached only after the loop above has pumped events until the
                              // worker was done. The worker's calls need the GUI thread, so a join
                              // straight away would leave both waiting for each other.
                              worker.join();
                              EXPECT_EQ(read_back, "from worker");
                              EXPECT_FALSE(IsWindowEnabled(dlg.GetDlgItemHandle(IDOK)));
                              dlg.EndDialog(IDOK);
                            },
                        });
}

TEST_F(DialogTest, TheCloseBoxReachesOnCancel) {
  TestDialog dlg;
  const INT_PTR result =
      lw::ui::RunModal(dlg, {[&] { lw::ui::WidgetOf(dlg.m_hWnd)->close(); }});
  EXPECT_EQ(result, IDCANCEL);
  // Closing has to go through the dialog's own OnCancel, not just destroy the window. The cancel
  // entry therefore comes before any from the destruction.
  EXPECT_EQ(g_log.front(), "dialog cancel");
}

TEST_F(DialogTest, ModelessDialogLivesUntilDestroyed) {
  TestDialog dlg;
  dlg.with_page = true;
  // Create returns at once, without a modal loop, but OnInitDialog has already run by then, so the
  // page exists and can be read.
  ASSERT_TRUE(dlg.Create(kDialog, nullptr));
  EXPECT_FALSE(dlg.IsWindowVisible());  // the template does not say WS_VISIBLE
  EXPECT_TRUE(dlg.page.IsWindowEnabled());
  CString text;
  dlg.page.GetDlgItemText(1101, text);
  EXPECT_EQ(text, "page text");
  // The parent's handle must lead back to the very object that created it, not to a temporary
  // wrapper around the same window.
  EXPECT_EQ(dlg.page.GetParent(), &dlg);  // the permanent object
  EXPECT_TRUE(dlg.DestroyWindow());
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  // Destroying the dialog takes its child page along, and the page's object lets go of its handle
  // as well.
  EXPECT_EQ(dlg.page.m_hWnd, nullptr);
}

// A class whose map handles what its base's map handles too.
class Derived : public TestDialog {
 public:
  static const lw::ui::MessageMap& ClassMessageMap() {
    // Linked to TestDialog's map, not directly to CDialog's. The search goes from the most derived
    // map down, and the first match for STN_CLICKED on 1030 ends it.
    static const lw::ui::MessageMap map(&TestDialog::ClassMessageMap(),
                                        {lw::ui::OnControl(STN_CLICKED, 1030, &Derived::OnOwnLabel)});
    return map;
  }
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }
  int own_clicks = 0;

 protected:
  void OnOwnLabel() { ++own_clicks; }
};

TEST_F(DialogTest, TheDerivedMapComesBeforeTheBaseMap) {
  Derived dlg;
  lw::ui::RunModal(dlg, {[&] {
    // WM_COMMAND carries the control id in the low word and the notification code in the high word
    // of its first parameter.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1030, STN_CLICKED), reinterpret_cast<LPARAM>(dlg.GetDlgItemHandle(1030)));
    EXPECT_EQ(dlg.own_clicks, 1);
    EXPECT_EQ(dlg.label_clicks, 0);
    // What only the base handles still reaches it.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1020, CBN_SELENDOK), 0);
    EXPECT_EQ(dlg.picks, 1);
    dlg.EndDialog(IDOK);
  }});
}

TEST_F(DialogTest, StringTableAndRuntimeClasses) {
  EXPECT_EQ(lw::ui::LoadStringResource(113), "Close");
  // An unknown id gives an empty string and is no error.
  EXPECT_EQ(lw::ui::LoadStringResource(999), "");
  char buffer[4];
  // The buffer holds four bytes, so "&About..." is cut to three characters and the terminator. The
  // result counts the characters only.
  EXPECT_EQ(LoadStringA(nullptr, 101, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "&Ab");
  Derived dlg;
  EXPECT_TRUE(dlg.IsKindOf(CDialog::ThisClass()));
  EXPECT_TRUE(dlg.IsKindOf(CWnd::ThisClass()));
  EXPECT_FALSE(dlg.IsKindOf(CButton::ThisClass()));
  // Neither Derived nor TestDialog declares a runtime class, so the nearest ancestor that has one
  // is reported.
  EXPECT_STREQ(dlg.GetRuntimeClass()->m_lpszClassName, "CDialog");
}

// A window that ends itself from its own handlers.
class SelfEnding : public CDialog {
 public:
  SelfEnding() : CDialog(kDialog) {}
  static const lw::ui::MessageMap& ClassMessageMap() {
    static const lw::ui::MessageMap map(&CDialog::ClassMessageMap(), {
                                                                         lw::ui::OnCommand(1040, &SelfEnding::OnEnd),
                                                                         lw::ui::On<WM_TIMER>(&SelfEnding::OnTimer),
                                                                     });
    return map;
  }
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

 protected:
  // Runs while the button's click is still being handled, so the window destroys the very control
  // that the call came from.
  void OnEnd() { DestroyWindow(); }
  void OnTimer(UINT_PTR) { DestroyWindow(); }
};

TEST_F(DialogTest, AWindowMayDestroyItselfFromAClickOrATimer) {
  SelfEnding by_click;
  ASSERT_TRUE(by_click.Create(kDialog, nullptr));
  by_click.ShowWindow(SW_SHOW);
  // The button being clicked is deleted only once its click is over.
  QTest::mouseClick(lw::ui::WidgetOf(by_click.GetDlgItemHandle(1040)), Qt::LeftButton);
  // The object loses its handle at once, even though the button's widget may live on until its
  // click has been dealt with.
  EXPECT_EQ(by_click.m_hWnd, nullptr);

  SelfEnding by_timer;
  ASSERT_TRUE(by_timer.Create(kDialog, nullptr));
  by_timer.SetTimer(7, 1, nullptr);
  // Waits for the timer to have destroyed the window, but for no more than about 200 * 5 ms, or
  // one second, so a timer that never fires ends in a failed check.
  for (int i = 0; i < 200 && by_timer.m_hWnd; ++i) QTest::qWait(5);
  EXPECT_EQ(by_timer.m_hWnd, nullptr);
  // Runs the pending deletes while both dialog objects still exist. TearDown comes only after they
  // have gone out of scope.
  lw::ui::FlushDeferredDeletes();
}

}  // namespace
