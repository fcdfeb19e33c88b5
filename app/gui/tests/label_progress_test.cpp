// The label control (formats, colours, fonts, links, cursor) and the icon
// progress bar (layout, visible icons, painting).
#include <QCursor>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gui/icon_progress_bar.h"
#include "app/gui/images.h"
#include "app/gui/styled_label.h"
#include "platform/core/muldiv.h"
#include "platform/ui/paint.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

using lw::ui::DialogItem;
using lw::ui::DialogTemplate;
using lw::ui::ItemKind;
using namespace lw::ui::test;

// Checks the label control and the icon progress bar by opening windows, grabbing their pixels and
// comparing inked areas, single pixels and public fields with expected values. Most tests open a
// Host dialog and do their checks in a step that runs while it is open and ends it with EndDialog.
// The layout and painting tests build a bare parent and a static control by hand, so that sizes
// are exact pixels. The LabelTest fixture registers the templates and pictures before a window is
// made.
constexpr int kHost = 700;
constexpr UINT kTestIcon = 9001;
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBack = RGB(0x00, 0x60, 0x60);  // the progress dialog's 0x606000

// Sizes are in dialog units, which in this font are 6/4 pixel across and 13/8 pixel down: the
// first label, 150 by 30 units, is 225 by about 49 pixels.
constexpr DialogItem kItems[] = {
    {ItemKind::kStatic, 1001, "Centred", 10, 10, 150, 30, SS_LEFT | SS_CENTERIMAGE | WS_VISIBLE},
    {ItemKind::kStatic, 1002, "Right", 10, 45, 150, 12, SS_RIGHT | WS_VISIBLE},
    {ItemKind::kStatic, 1003, "Link text", 10, 60, 150, 12, SS_LEFT | WS_VISIBLE},
    {ItemKind::kStatic, 1004, "Plain", 10, 75, 150, 40, SS_LEFT | WS_VISIBLE},
    {ItemKind::kStatic, 2006, "", 10, 120, 204, 15, SS_LEFT | WS_VISIBLE, WS_EX_CLIENTEDGE},
    {ItemKind::kStatic, 2007, "", 10, 140, 150, 40, SS_LEFT | WS_VISIBLE},
};
constexpr DialogTemplate kTemplates[] = {
    {kHost, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 240, 190, "Host", "MS Sans Serif", 8, kItems},
};
const lw::ui::ResourceModule kModule{kTemplates};

class Host : public CDialog {
 public:
  Host() : CDialog(kHost) {}
  static const lw::ui::MessageMap& ClassMessageMap() {
    static const lw::ui::MessageMap map(&CDialog::ClassMessageMap(),
                                        {
                                            lw::ui::OnNotify(kStyledLabelClicked, 1003, &Host::OnLinkNotify),
                                            lw::ui::OnControl(STN_CLICKED, 1003, &Host::OnLinkClicked),
                                        });
    return map;
  }
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }
  // Ties the four labels to controls 1001 to 1004 when the dialog is initialised, so their m_hWnd
  // can be used in the modal steps but not before RunModal. Control 2006 is left unbound for the
  // progress bar.
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1001, centred);
    DDX_Control(dx, 1002, right);
    DDX_Control(dx, 1003, link);
    DDX_Control(dx, 1004, plain);
  }
  CStyledLabel centred, right, link, plain;
  std::vector<std::string> events;

 protected:
  void OnLinkNotify(NMHDR* nm, LRESULT*) {
    events.push_back("notify " + std::to_string(nm->code) + " from " + std::to_string(nm->idFrom) +
                     (nm->hwndFrom == link.m_hWnd ? " (label)" : ""));
  }
  void OnLinkClicked() { events.push_back("clicked"); }
};

class LabelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A test icon: an opaque red square.
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(qRgb(255, 0, 0));
    icon_path_ = QDir::tempPath().toStdString() + "/red_square.png";
    icon.save(QString::fromStdString(icon_path_));
    // The entry is built from a pointer into icon_path_, so that string is static and must not
    // change while the picture is in use.
    images_[0] = lw::ui::ImageResource{lw::ui::ImageKind::kIcon, kTestIcon, icon_path_.c_str()};
  }
  void TearDown() override { lw::ui::FlushDeferredDeletes(); }

  static inline std::string icon_path_;
  static inline lw::ui::ImageResource images_[1];
  // Members are built in this order: icons_ must exist before own_icons_ registers it, and is
  // destroyed after it. images_ is already filled by then, because SetUpTestSuite runs before the
  // first fixture is made.
  lw::ui::ResourceModule icons_{{}, {}, images_};
  ScopedResources resources_{kModule};
  ScopedResources own_icons_{icons_};
  ScopedResources gui_images_{leafwright::GuiImages()};
};

// Returns the box around the pixels that differ from the dialog's face colour, so it suits
// controls that draw on that background. The box is null when nothing was drawn.
QRect InkOf(HWND wnd) { return InkBox(Grab(wnd), GetSysColor(COLOR_BTNFACE)); }

TEST_F(LabelTest, FormatsFollowTheStaticStyle) {
  Host host;
  lw::ui::RunModal(host, {[&] {
    // SS_CENTERIMAGE with one line: centred both ways.
    RECT rc;
    host.centred.GetClientRect(&rc);
    QRect ink = InkOf(host.centred.m_hWnd);
    ASSERT_FALSE(ink.isNull());
    EXPECT_NEAR(ink.center().x(), rc.right / 2.0, 2.0);
    EXPECT_NEAR(ink.center().y(), rc.bottom / 2.0, 3.0);
    // The same with a line break: centred across, from the top.
    host.centred.SetWindowText("Two\r\nlines");
    host.centred.Invalidate();
    ink = InkOf(host.centred.m_hWnd);
    EXPECT_NEAR(ink.center().x(), rc.right / 2.0, 2.0);
    EXPECT_LT(ink.top(), rc.bottom / 4);
    // A font height below zero is the character height in pixels, so its sign is turned. Ink
    // taller than one character shows that the line break made a second line.
    EXPECT_GT(ink.height(), host.centred.m_logFont.lfHeight < 0 ? -host.centred.m_logFont.lfHeight : 8);
    // SS_RIGHT: against the right edge.
    host.right.GetClientRect(&rc);
    ink = InkOf(host.right.m_hWnd);
    EXPECT_GE(ink.right(), rc.right - 3);
    EXPECT_GT(ink.left(), rc.right / 2);
    // Left and word-wrapped: a long text (longer than 260 characters) is
    // kept whole and fills line after line.
    std::string long_text;
    while (long_text.size() < 400) long_text += "word ";
    host.plain.SetWindowText(long_text.c_str());
    CString back;
    host.plain.GetWindowText(back);
    EXPECT_EQ(back.GetLength(), static_cast<int>(long_text.size()));
    host.plain.GetClientRect(&rc);
    ink = InkOf(host.plain.m_hWnd);
    EXPECT_LE(ink.left(), 2);
    EXPECT_GT(ink.bottom(), rc.bottom - 14);  // the text runs to the last line shown
    host.EndDialog(IDOK);
  }});
}

TEST_F(LabelTest, ColourBoldAndPointSizeChangeHowTheTextIsDrawn) {
  Host host;
  lw::ui::RunModal(host, {[&] {
    const QRect regular = InkOf(host.link.m_hWnd);
    host.link.SetTextColour(kBlue).SetBold(TRUE);
    EXPECT_EQ(host.link.m_logFont.lfWeight, FW_BOLD);
    const QImage image = Grab(host.link.m_hWnd);
    const QRect bold = InkBox(image, GetSysColor(COLOR_BTNFACE));
    EXPECT_GT(bold.width(), regular.width());
    EXPECT_EQ(InkBox(image, GetSysColor(COLOR_BTNFACE)), bold);
    // The ink is the text colour (its edges smoothed into the background).
    bool blue = false;
    for (int y = bold.top(); y <= bold.bottom(); ++y) {
      for (int x = bold.left(); x <= bold.right(); ++x) {
        const COLORREF p = PixelAt(image, x, y);
        blue = blue || (GetBValue(p) >= 0xF0 && GetRValue(p) <= 0x20 && GetGValue(p) <= 0x20);
      }
    }
    EXPECT_TRUE(blue);
    host.link.SetBold(FALSE).SetPointSize(12);
    EXPECT_EQ(host.link.m_logFont.lfHeight, -16);  // 12 points at 96 dpi
    const QRect big = InkOf(host.link.m_hWnd);
    EXPECT_GT(big.height(), regular.height());
    host.link.SetFace("Arial", 1).SetUnderline(TRUE);
    EXPECT_STREQ(host.link.m_logFont.lfFaceName, "Arial");
    EXPECT_EQ(host.link.m_logFont.lfUnderline, 1);
    EXPECT_EQ(host.link.m_logFont.lfCharSet, 1);
    host.EndDialog(IDOK);
  }});
}

TEST_F(LabelTest, ALinkNotifiesItsParentAndOpensNothing) {
  Host host;
  lw::ui::RunModal(host, {[&] {
    QWidget* label = lw::ui::WidgetOf(host.link.m_hWnd);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(host.events.empty());  // not a link yet: no SS_NOTIFY
    // The second argument of SetLinkMode chooses whether the parent also gets the notification:
    // with TRUE a click gives both events, the notification first, and with FALSE, further down,
    // just the command.
    host.link.SetLinkMode(TRUE, TRUE).SetHoverCursor(LoadCursorA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(130)));
    EXPECT_TRUE(host.link.GetStyle() & SS_NOTIFY);
    QTest::mouseClick(label, Qt::LeftButton);
    const std::vector<std::string> expected{"notify 33280 from 1003 (label)", "clicked"};
    EXPECT_EQ(host.events, expected);
    // Over the label the pointer is the link cursor.
    QTest::mouseMove(label, QPoint(5, 5));
    EXPECT_EQ(label->cursor().shape(), Qt::BitmapCursor);
    host.events.clear();
    host.link.SetLinkMode(TRUE, FALSE);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(host.events, (std::vector<std::string>{"clicked"}));
    host.link.SetLinkMode(FALSE, FALSE);
    EXPECT_FALSE(host.link.GetStyle() & SS_NOTIFY);
    host.EndDialog(IDOK);
  }});
}

TEST_F(LabelTest, ASystemColourChangeRemakesTheBackground) {
  Host host;
  lw::ui::RunModal(host, {[&] {
    lw::ui::SetSysColorForTests(COLOR_BTNFACE, RGB(10, 20, 30));
    host.plain.SendMessage(WM_SYSCOLORCHANGE);
    EXPECT_EQ(PixelAt(Grab(host.plain.m_hWnd), 0, 0), RGB(10, 20, 30));
    lw::ui::SetSysColorForTests(COLOR_BTNFACE, 0xFFFFFFFFu);
    host.EndDialog(IDOK);
  }});
}

struct LayoutCase {
  int width, height, spacing, wave;
  bool vertical;
  int count, start, cross;
};

TEST_F(LabelTest, ProgressBarLaysItsIconsOut) {
  // The numbers fit 32-pixel icons. In the first row (300 - 32) / 20 = 13.4 is rounded up to 14
  // icons, which span 13 * 20 + 32 = 292 pixels and leave 4 at either end. In the column of 200
  // the 9 icons span 192, and the first sits at 200 - 4 - 32 = 164. Across, the wave is taken off
  // too: (40 - 32 - 4) / 2 = 2. A bar smaller than an icon gets negative offsets, (20 - 32) / 2 =
  // -6, which keep the icon centred.
  const LayoutCase cases[] = {
      {300, 40, 20, 0, false, 14, 4, 4},   // the row starts at pixel 4
      {300, 40, 0, 0, false, 268, 0, 4},   // a spacing of 0 counts as 1
      {20, 10, 20, 0, false, 1, -6, -11},  // shorter than one icon: one place
      {40, 200, 20, 4, true, 9, 164, 2},   // a column, from the bottom up
      {100, 100, 20, 0, true, 4, 64, 34},  // not wider than high: a column
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, "host", "", WS_POPUP, RECT{0, 0, 400, 300}, nullptr, 0));
    CStatic control;
    ASSERT_TRUE(control.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, c.width, c.height}, &host, 2006));
    // Detach gives up the window without destroying it, so control 2006 is still there for the
    // bar, which is created by that id, and the CStatic destructor leaves it alone.
    control.Detach();
    CIconProgressBar bar;
    ASSERT_TRUE(bar.Create(2006, &host, kTestIcon, c.spacing, kBack, c.wave));
    EXPECT_EQ(bar.m_bVertical != FALSE, c.vertical);
    EXPECT_EQ(bar.m_nCount, c.count);
    EXPECT_EQ(bar.m_nStart, c.start);
    EXPECT_EQ(bar.m_nCross, c.cross);
    EXPECT_EQ(static_cast<int>(bar.m_icons.size()), c.count);
    // Destroys the child windows too, while their C++ objects still exist.
    host.DestroyWindow();
  }
}

TEST_F(LabelTest, ProgressBarShowsIconsForThePositionWithinItsRange) {
  Host host;
  lw::ui::RunModal(host, {[&] {
    CIconProgressBar bar;
    // The control has a client edge: 204 dialog units are 306 pixels, 302
    // inside the edge.
    ASSERT_TRUE(bar.Create(2006, &host, kTestIcon, 20, kBack, 0));
    RECT rc;
    bar.GetClientRect(&rc);
    ASSERT_EQ(rc.right, 302);
    EXPECT_EQ(bar.m_nCount, 14);
    EXPECT_EQ(bar.m_nStart, 5);
    struct Step {
      int pos, shown_pos, visible;
    };
    // The range 0 to 100 has 101 positions, so one of the 14 icons stands for 101 / 14 = 7.21 of
    // them: 50 gives 6.9 and shows 6, 99 gives 13.7 and shows 13. The top position shows all 14,
    // though the division gives 13.9. Positions outside the range are moved to its nearer end.
    const Step steps[] = {{100, 100, 14}, {50, 50, 6}, {0, 0, 0}, {-5, 0, 0}, {500, 100, 14}, {99, 99, 13}};
    int previous = 0;
    for (const Step& s : steps) {
      // SetPos returns the position held before, already brought into the range: the call after -5
      // returns 0.
      EXPECT_EQ(bar.SetPos(s.pos), previous);
      EXPECT_EQ(bar.m_nPos, s.shown_pos) << s.pos;
      EXPECT_EQ(bar.m_nVisible, s.visible) << s.pos;
      previous = bar.m_nPos;
    }
    // An empty or an inverted range shows no icon.
    bar.SetRange(10, 9);
    EXPECT_EQ(bar.m_nVisible, 0);
    // Counted with both ends, 10 to 9 has no positions and 10 to 5 has -4, so neither can be
    // shared out among the icons.
    bar.SetRange(10, 5);
    bar.SetPos(7);
    EXPECT_EQ(bar.m_nVisible, 0);
    bar.SetRange(static_cast<short>(0), static_cast<short>(100));
    bar.SetPos(50);
    EXPECT_EQ(bar.m_nVisible, 6);
    bar.DestroyWindow();
    host.EndDialog(IDOK);
  }});
}

TEST_F(LabelTest, ProgressBarPaintsItsIconsOnItsBackground) {
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, "host", "", WS_POPUP, RECT{0, 0, 400, 300}, nullptr, 0));
  CStatic control;
  ASSERT_TRUE(control.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 40}, &host, 2006));
  control.Detach();
  CIconProgressBar bar;
  // (300 - 32) / 40 = 6.7 gives 7 icons, spanning 6 * 40 + 32 = 272 pixels, hence the start at 14;
  // across, (40 - 32 - 6) / 2 = 1.
  ASSERT_TRUE(bar.Create(2006, &host, kTestIcon, 40, kBack, 6));
  ASSERT_EQ(bar.m_nCount, 7);
  ASSERT_EQ(bar.m_nStart, 14);
  ASSERT_EQ(bar.m_nCross, 1);
  bar.SetPos(50);  // 50 / (101 / 7): 3 icons
  ASSERT_EQ(bar.m_nVisible, 3);
  const QImage image = Grab(bar.m_hWnd);
  const COLORREF red = RGB(255, 0, 0);
  EXPECT_EQ(PixelAt(image, 0, 0), kBack);
  EXPECT_EQ(PixelAt(image, 14, 1), red);           // first icon
  EXPECT_EQ(PixelAt(image, 13, 1), kBack);
  EXPECT_EQ(PixelAt(image, 14 + 40 + 5, 1), kBack);  // second, moved by the wave
  // The second icon covers columns 54 to 85 and, with the wave of 6 added to the offset of 1, rows
  // 7 to 38, so row 1 is still background there.
  EXPECT_EQ(PixelAt(image, 14 + 40 + 5, 7), red);
  EXPECT_EQ(PixelAt(image, 14 + 80 + 5, 1), red);  // third
  EXPECT_EQ(PixelAt(image, 14 + 120 + 5, 10), kBack);  // fourth: not shown
  EXPECT_EQ(PixelAt(image, 14 + 32 + 2, 10), kBack);    // the gap
  host.DestroyWindow();
}

TEST_F(LabelTest, TheConvertersPicturesLoad) {
  for (UINT id : {132u, 133u, 134u, 135u, 136u, 137u, 138u, 139u, 142u, 1019u}) {
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadBitmap(id)) << id;
    BITMAP bm{};
    bitmap.GetBitmap(&bm);
    EXPECT_GT(bm.bmWidth, 0) << id;
  }
  CBitmap banner;
  banner.LoadBitmap(139);
  BITMAP bm{};
  banner.GetBitmap(&bm);
  // The banner fills its place: 473 x 60 dialog units of 8-point MS Sans Serif.
  EXPECT_EQ(bm.bmWidth, MulDiv(473, 6, 4));
  EXPECT_EQ(bm.bmHeight, MulDiv(60, 13, 8));
  for (UINT id : {128u, 143u}) EXPECT_NE(LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(id)), nullptr) << id;
  EXPECT_NE(LoadCursorA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(130)), nullptr);
}

}  // namespace
