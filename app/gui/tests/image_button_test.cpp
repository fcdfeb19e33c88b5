// The image button with its drop-down menu: the arrow, the separator, the
// picture in its three looks, the menu and the plain-button behaviour.
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include "app/gui/image_menu_button.h"
#include "platform/ui/choosers.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

using lw::ui::ChooserAnswer;
using lw::ui::ChooserRecorder;
using lw::ui::DialogItem;
using lw::ui::DialogTemplate;
using lw::ui::ItemKind;
using namespace lw::ui::test;

constexpr UINT kPicture = 9019;
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);

constexpr DialogItem kItems[] = {
    {ItemKind::kButton, 1019, "Help", 12, 10, 50, 14, BS_OWNERDRAW | WS_TABSTOP | WS_VISIBLE},
    {ItemKind::kButton, IDCANCEL, "Cancel", 80, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
};
constexpr DialogTemplate kTemplates[] = {
    {1100, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 150, 40, "Buttons", "MS Sans Serif", 8, kItems},
};
const lw::ui::ResourceModule kModule{kTemplates};

class Host : public CDialog {
 public:
  explicit Host(bool with_menu, UINT picture = kPicture) : CDialog(1100), with_menu_(with_menu), picture_(picture) {}
  static const lw::ui::MessageMap& ClassMessageMap() {
    static const lw::ui::MessageMap map(&CDialog::ClassMessageMap(),
                                        {
                                            lw::ui::OnCommand(114, &Host::OnAbout),
                                            lw::ui::OnCommand(116, &Host::OnHelp),
                                            lw::ui::OnCommand(1019, &Host::OnButton),
                                        });
    return map;
  }
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    button.SubclassDlgItem(1019, this);
    button.SetMenuTarget(this);
    button.SetPicture(picture_, kMagenta);
    if (with_menu_) {
      button.AddMenuItem(114, "About", MF_STRING);
      button.AddMenuItem(116, "Help", MF_STRING);
    }
    return TRUE;
  }
  CImageMenuButton button;
  std::vector<std::string> events;

 protected:
  void OnAbout() { events.push_back("about"); }
  void OnHelp() { events.push_back("help"); }
  void OnButton() { events.push_back("clicked"); }

 private:
  bool with_menu_;
  UINT picture_;
};

class ImageButtonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An 8 x 8 red picture whose top-left pixel is the transparent magenta.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(qRgb(255, 0, 0));
    picture.setPixel(0, 0, qRgb(255, 0, 255));
    path_ = QDir::tempPath().toStdString() + "/button_picture.bmp";
    picture.save(QString::fromStdString(path_));
    images_[0] = lw::ui::ImageResource{lw::ui::ImageKind::kBitmap, kPicture, path_.c_str()};
  }
  void TearDown() override { lw::ui::FlushDeferredDeletes(); }
  static inline std::string path_;
  static inline lw::ui::ImageResource images_[1];
  lw::ui::ResourceModule pictures_{{}, {}, images_};
  ScopedResources resources_{kModule};
  ScopedResources own_pictures_{pictures_};
};

// Where the separator and the arrow's tip are for a button of that size.
struct Layout {
  int separator;
  QPoint tip;
};
Layout LayoutOf(int w, int h) {
  // rc = item rectangle less 1 (the default bit), rs = rc less 2, the
  // arrow zone the 16 pixels right of rs.
  const int rs_left = 3, rs_top = 3, rs_right = w - 3 - 16, rs_bottom = h - 3;
  (void)rs_left;
  return Layout{rs_right, QPoint((rs_right + rs_right + 16) / 2, (rs_top + rs_bottom) / 2)};
}

TEST_F(ImageButtonTest, DrawsItsPictureSeparatorAndArrowInEachLook) {
  Host host(false);
  lw::ui::RunModal(host, {[&] {
    RECT rc;
    host.button.GetClientRect(&rc);
    const Layout l = LayoutOf(rc.right, rc.bottom);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    QImage image = Grab(host.button.m_hWnd);
    // Normal: the picture at (6, 3), its magenta left out.
    EXPECT_EQ(PixelAt(image, 7, 4), kRed);
    EXPECT_EQ(PixelAt(image, 13, 10), kRed);
    EXPECT_NE(PixelAt(image, 6, 3), kMagenta);
    EXPECT_EQ(PixelAt(image, 0, 0), kBlack);  // the default button's frame
    // The separator: shadow, then highlight, from rs.top to rs.bottom (left out).
    EXPECT_EQ(PixelAt(image, l.separator + 1, 3), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(PixelAt(image, l.separator + 1, rc.bottom - 4), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(PixelAt(image, l.separator, 5), GetSysColor(COLOR_BTNSHADOW));
    // The arrow: a triangle seven pixels wide and four rows high.
    const QPoint t = l.tip;
    EXPECT_EQ(PixelAt(image, t.x(), t.y()), kBlack);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(PixelAt(image, t.x() - k, t.y() - k), kBlack) << k;
      EXPECT_EQ(PixelAt(image, t.x() + k, t.y() - k), kBlack) << k;
      EXPECT_EQ(PixelAt(image, t.x() - k - 1, t.y() - k), face) << k;
      EXPECT_EQ(PixelAt(image, t.x() + k + 1, t.y() - k), face) << k;
    }
    EXPECT_EQ(PixelAt(image, t.x() - 1, t.y()), face);
    EXPECT_EQ(PixelAt(image, t.x(), t.y() + 1), face);
    EXPECT_EQ(PixelAt(image, t.x(), t.y() - 4), face);

    // Pressed: picture and tip one pixel right and down.
    host.button.m_bPressed = TRUE;
    image = Grab(host.button.m_hWnd);
    EXPECT_EQ(PixelAt(image, 8, 5), kRed);
    EXPECT_NE(PixelAt(image, 7, 4), kRed);  // the picture's transparent corner
    EXPECT_EQ(PixelAt(image, t.x() + 1, t.y() + 1), kBlack);
    EXPECT_EQ(PixelAt(image, 1, 1), kBlack);  // the inner black frame
    host.button.m_bPressed = FALSE;

    // Disabled: the monochrome picture embossed at (6, 6), a grey arrow
    // with a black tip, no black frame.
    host.button.EnableWindow(FALSE);
    image = Grab(host.button.m_hWnd);
    EXPECT_EQ(PixelAt(image, 7, 7), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(PixelAt(image, 14, 14), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_NE(PixelAt(image, 6, 6), GetSysColor(COLOR_BTNSHADOW));  // magenta made white: not ink
    EXPECT_EQ(PixelAt(image, t.x(), t.y()), kBlack);
    EXPECT_EQ(PixelAt(image, t.x() - 3, t.y() - 3), GetSysColor(COLOR_GRAYTEXT));
    EXPECT_NE(PixelAt(image, 0, 0), kBlack);
    host.EndDialog(IDOK);
  }});
}

TEST_F(ImageButtonTest, AClickAnywhereDropsTheMenuAndTheCommandFollowsTheHandler) {
  ChooserRecorder recorder({ChooserAnswer::Command(116)});
  Host host(true);
  HWND owner = nullptr;
  RECT window{};
  lw::ui::RunModal(host, {
                             [&] {
                               owner = host.m_hWnd;
                               host.button.GetWindowRect(&window);
                               QWidget* widget = lw::ui::WidgetOf(host.button.m_hWnd);
                               // On the caption part, not on the arrow.
                               const QPoint caption(20, widget->height() / 2);
                               QTest::mousePress(widget, Qt::LeftButton, {}, caption);
                               // The command is posted: it arrives after the click's handler.
                               EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "help"), 0);
                               EXPECT_FALSE(host.button.m_bMenuShown);
                               EXPECT_FALSE(host.button.m_bPressed);
                               QTest::mouseRelease(widget, Qt::LeftButton, {}, caption);
                             },
                             [&] {
                               EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "help"), 1);
                               // A click while the menu is marked shown only clears the mark.
                               host.button.m_bMenuShown = TRUE;
                               host.button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
                               EXPECT_FALSE(host.button.m_bMenuShown);
                               host.EndDialog(IDOK);
                             },
                         });
  const auto requests = recorder.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, lw::ui::ChooserRequest::Kind::kMenu);
  EXPECT_EQ(requests[0].owner, owner);
  // Below the button, left-aligned with it.
  EXPECT_EQ(requests[0].position.x, window.left);
  EXPECT_EQ(requests[0].position.y, window.bottom);
  const std::vector<std::pair<UINT, std::string>> items{{114, "About"}, {116, "Help"}};
  EXPECT_EQ(requests[0].items, items);
}

TEST_F(ImageButtonTest, WithoutAMenuItIsAPlainButtonThatSpringsBackWhenLeft) {
  Host host(false);
  lw::ui::RunModal(host, {[&] {
    // An item the menu refuses leaves the button without a menu.
    host.button.AddMenuItem(5, "drawn", MF_OWNERDRAW);
    EXPECT_FALSE(host.button.m_bHasMenu);
    QWidget* widget = lw::ui::WidgetOf(host.button.m_hWnd);
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(host.button.m_bPressed);
    QTest::mouseMove(widget, QPoint(-30, 10));  // over the dialog, off the button
    EXPECT_FALSE(host.button.m_bPressed);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(-30, 10));
    EXPECT_TRUE(host.events.empty());
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(host.button.m_bPressed);
    EXPECT_EQ(host.events, (std::vector<std::string>{"clicked"}));
    host.EndDialog(IDOK);
  }});
}

TEST_F(ImageButtonTest, AMissingPictureStillCountsAsLoadedAndDrawsNothing) {
  Host host(false, 4242);
  lw::ui::RunModal(host, {[&] {
    EXPECT_TRUE(host.button.m_bHasImage);
    EXPECT_EQ(host.button.m_bm.bmWidth, 0);
    const QImage image = Grab(host.button.m_hWnd);
    EXPECT_NE(PixelAt(image, 7, 4), kRed);
    host.EndDialog(IDOK);
  }});
}

}  // namespace
