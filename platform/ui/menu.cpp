/*
 * Shows the menu data of an HMENU as a QMenu, or hands a description of it to the chooser recorder
 * when one is active. Both routes end in one command number, where 0 means that nothing was
 * chosen, and the flags decide whether it is returned or posted to the owner. The CMenu methods
 * hold a single handle and forward to the global functions of the same names.
 */
#include "platform/ui/menu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "platform/core/utf.h"
#include "platform/ui/choosers.h"
#include "platform/ui/paint_internal.h"
#include "platform/ui/window_internal.h"

using namespace lw::ui::detail;

namespace {

std::string Utf8(const std::u16string& s) { return CString(std::u16string_view(s)).str(); }

// The command ID travels as the action's data, which TrackPopupMenu reads back after exec.
// Separators and submenu entries get no data.
void Fill(QMenu* qmenu, HMENU menu, int depth) {
  if (depth > 16) return;  // menus that hold themselves end here
  for (const lw::MenuItemData& item : lw::menu_items(menu)) {
    switch (item.type) {
      case lw::MenuItemType::kSeparator: qmenu->addSeparator(); break;
      case lw::MenuItemType::kPopup: {
        QMenu* sub = qmenu->addMenu(QString::fromStdString(Utf8(item.text)));
        sub->setEnabled(item.enabled && !item.grayed);
        Fill(sub, item.submenu, depth + 1);
        break;
      }
      default: {
        QAction* action = qmenu->addAction(QString::fromStdString(Utf8(item.text)));
        if (item.type == lw::MenuItemType::kBitmap)
          action->setIcon(QIcon(QPixmap::fromImage(ImageOfBitmap(item.item_bitmap))));
        action->setEnabled(item.enabled && !item.grayed);
        if (item.checked) {
          action->setCheckable(true);
          action->setChecked(true);
        }
        action->setData(static_cast<qulonglong>(item.id));
        break;
      }
    }
  }
}

// Lists the top level without descending into submenus. A separator becomes ID 0 with empty text.
void Describe(HMENU menu, std::vector<std::pair<UINT, std::string>>* items) {
  for (const lw::MenuItemData& item : lw::menu_items(menu))
    items->emplace_back(item.type == lw::MenuItemType::kSeparator ? 0 : item.id,
                        item.type == lw::MenuItemType::kSeparator ? std::string() : Utf8(item.text));
}

}  // namespace

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return OnGui([&]() -> BOOL {
    if (!IsMenu(menu) || !IsWindow(owner)) return FALSE;
    UINT command = 0;
    lw::ui::ChooserRequest request;
    request.kind = lw::ui::ChooserRequest::Kind::kMenu;
    request.owner = owner;
    request.flags = flags;
    request.position = POINT{x, y};
    Describe(menu, &request.items);
    if (lw::ui::ChooserRecorder* recorder = lw::ui::ActiveChooserRecorder()) {
      const lw::ui::ChooserAnswer answer = recorder->Answer(request);
      if (answer.accept) command = answer.command;
    } else {
      QMenu qmenu(lw::ui::WidgetOf(owner));
      Fill(&qmenu, menu, 0);
      const QSize size = qmenu.sizeHint();
      // exec wants the top left corner, so the alignment flags shift the point by the menu's size:
      // with x 300 and a width of 120, right alignment starts at 180 and centring at 240.
      QPoint at(x, y);
      if (flags & TPM_RIGHTALIGN) at.rx() -= size.width();
      else if (flags & TPM_CENTERALIGN) at.rx() -= size.width() / 2;
      if (flags & TPM_BOTTOMALIGN) at.ry() -= size.height();
      else if (flags & TPM_VCENTERALIGN) at.ry() -= size.height() / 2;
      // exec runs a nested event loop, so the count stays raised exactly while the menu is open.
      ++g_modal_depth;
      QAction* chosen = qmenu.exec(at);
      --g_modal_depth;
      if (chosen && chosen->data().isValid()) command = static_cast<UINT>(chosen->data().toULongLong());
    }
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
    if (command) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return TRUE;
  });
}

BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }

// Detaching first leaves the member null, so a second call, or the destructor after this one,
// returns FALSE without destroying anything.
BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  return ::DestroyMenu(Detach());
}

// Overwrites the member without destroying the handle it held, so release that one first. A null
// menu leaves the member as it was.
BOOL CMenu::Attach(HMENU menu) {
  if (!menu) return FALSE;
  m_hMenu = menu;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  m_hMenu = nullptr;
  return menu;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}
