// Popup menus from the menus as data: shown by the toolkit, the chosen
// command posted to the owner (or returned), and through the chooser seam.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/ui/choosers.h"
#include "platform/ui/menu.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

using lw::ui::ChooserAnswer;
using lw::ui::ChooserRecorder;
using lw::ui::ChooserRequest;

// A window that records the commands it gets.
class Owner : public CWnd {
 public:
  static const lw::ui::MessageMap& ClassMessageMap() {
    // The handler takes command ids from 100 to 200, which covers the menu's 114, 115 and 116. The
    // chain to the map of CWnd leaves other messages to the base class.
    static const lw::ui::MessageMap map(&CWnd::ClassMessageMap(), {lw::ui::OnCommandRange(100, 200, &Owner::OnItem)});
    return map;
  }
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }
  std::vector<UINT> commands;

 protected:
  void OnItem(UINT id) { commands.push_back(id); }
};

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes the framework skip the test body, so the tests can rely on
    // the owner and the menu.
    ASSERT_TRUE(owner.CreateEx(0, "owner", "", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr, 0));
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 114, "&About");
    // The separator takes a position of its own: Help is item 3, not 2. Its id of -1 is reported
    // as 0 with an empty text.
    menu.AppendMenu(MF_SEPARATOR, static_cast<UINT_PTR>(-1), nullptr);
    menu.AppendMenu(MF_STRING | MF_GRAYED, 115, "Grey");
    menu.AppendMenu(MF_STRING, 116, "Help");
  }
  void TearDown() override {
    owner.DestroyWindow();
    lw::ui::FlushDeferredDeletes();
  }
  Owner owner;
  CMenu menu;
};

TEST_F(MenuTest, TheSeamRecordsTheMenuAndPostsTheChosenCommand) {
  // The answers are used up in order, one for each of the next three menus: 116 is posted, the
  // second is cancelled, 114 is returned.
  ChooserRecorder recorder({ChooserAnswer::Command(116), ChooserAnswer::Cancel(), ChooserAnswer::Command(114)});
  EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 30, 40, &owner));
  EXPECT_TRUE(owner.commands.empty());  // posted: it arrives after the caller returns
  lw::ui::PumpMessages();
  EXPECT_EQ(owner.commands, (std::vector<UINT>{116}));
  // A cancelled menu still returns TRUE without TPM_RETURNCMD; what tells it from a choice is that
  // no command is posted.
  EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 30, 40, &owner));
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 30, 40, &owner), 114);
  lw::ui::PumpMessages();
  // The list still holds just 116: the cancel posted nothing, and TPM_RETURNCMD hands 114 to the
  // caller in place of posting it.
  EXPECT_EQ(owner.commands, (std::vector<UINT>{116}));
  const auto requests = recorder.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].kind, ChooserRequest::Kind::kMenu);
  EXPECT_EQ(requests[0].owner, owner.m_hWnd);
  EXPECT_EQ(requests[0].position.x, 30);
  EXPECT_EQ(requests[0].position.y, 40);
  const std::vector<std::pair<UINT, std::string>> items{{114, "&About"}, {0, ""}, {115, "Grey"}, {116, "Help"}};
  EXPECT_EQ(requests[0].items, items);
  // No owner, no menu.
  EXPECT_FALSE(menu.TrackPopupMenu(TPM_LEFTALIGN, 0, 0, nullptr));
  EXPECT_FALSE(TrackPopupMenu(nullptr, 0, 0, 0, 0, owner.m_hWnd, nullptr));
}

TEST_F(MenuTest, TheToolkitShowsTheMenuWithItsStates) {
  int round = 0;
  // TrackPopupMenu does not return until the menu is closed, so the click has to come from a timer
  // that runs while it waits.
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Ticks that find no open popup do nothing and are not counted in round.
    if (!popup) return;
    const QList<QAction*> actions = popup->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "&About");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_EQ(popup->pos(), QPoint(30, 40));
    if (round++ == 0)
      QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(actions[3]).center());
    else
      popup->close();  // closed without a choice
  });
  driver.start(5);
  EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, 30, 40, &owner));
  lw::ui::PumpMessages();
  EXPECT_EQ(owner.commands, (std::vector<UINT>{116}));
  // With TPM_RETURNCMD, 0 means that nothing was chosen, so 0 cannot serve as a command id.
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 30, 40, &owner), 0);
  lw::ui::PumpMessages();
  EXPECT_EQ(owner.commands.size(), 1u);
  // Two counted ticks for two menus: the click closed the first and close() the second, with no
  // extra tick on either.
  EXPECT_EQ(round, 2);
}

}  // namespace
