/*
 * A button that shows a colour and, when clicked, lets the user pick another from a drop-down
 * menu. The click arrives through OnChildNotify, which calls Choose; that asks the active chooser
 * recorder if there is one, and otherwise runs a menu with a default entry, a swatch grid and an
 * entry for the full colour dialog. An accepted choice goes through SetColour, which stores it and
 * triggers a repaint by DrawItem. CLR_DEFAULT is stored as a marker for "use the default" and is
 * resolved to default_colour_ only where a real colour is needed.
 */
#include "platform/ui/colour_picker.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

#include <iterator>

#include "platform/ui/choosers.h"
#include "platform/ui/paint_internal.h"
#include "platform/ui/window_internal.h"

using namespace lw::ui::detail;

namespace {

// Eight columns, five rows: darks, strong colours, lights, pastels, greys.
constexpr COLORREF kGrid[] = {
    RGB(0, 0, 0),       RGB(153, 51, 0),    RGB(51, 51, 0),     RGB(0, 51, 0),      RGB(0, 51, 102),
    RGB(0, 0, 128),     RGB(51, 51, 153),   RGB(51, 51, 51),    RGB(128, 0, 0),     RGB(255, 102, 0),
    RGB(128, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 128),   RGB(0, 0, 255),     RGB(102, 102, 153),
    RGB(128, 128, 128), RGB(255, 0, 0),     RGB(255, 153, 0),   RGB(153, 204, 0),   RGB(51, 153, 102),
    RGB(51, 204, 204),  RGB(51, 102, 255),  RGB(128, 0, 128),   RGB(153, 153, 153), RGB(255, 0, 255),
    RGB(255, 204, 0),   RGB(255, 255, 0),   RGB(0, 255, 0),     RGB(0, 255, 255),   RGB(0, 204, 255),
    RGB(153, 51, 102),  RGB(192, 192, 192), RGB(255, 153, 204), RGB(255, 204, 153), RGB(255, 255, 153),
    RGB(204, 255, 204), RGB(204, 255, 255), RGB(153, 204, 255), RGB(204, 153, 255), RGB(255, 255, 255),
};
// The table is laid out row by row, so its 40 entries fill five rows of this width.
constexpr int kColumns = 8;

}  // namespace

const CRuntimeClass* CColourPicker::ThisClass() { return lw::ui::RuntimeClassOf<CColourPicker, CButton>("CColourPicker"); }

// The default colour is read once here; a later change of the system colours does not alter it.
CColourPicker::CColourPicker() : default_colour_(GetSysColor(COLOR_BTNFACE)) {}

// The pointer refers to a static table, so the caller must not free it. A null count is accepted.
const COLORREF* CColourPicker::GridColours(int* count) {
  if (count) *count = static_cast<int>(std::size(kGrid));
  return kGrid;
}

// The button type is one value within BS_TYPEMASK rather than a separate flag, so the old type has
// to be cleared before BS_OWNERDRAW is set; DrawItem depends on that style.
void CColourPicker::PreSubclassWindow() { ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW); }

void CColourPicker::SetColour(COLORREF colour) {
  colour_ = colour;
  // Without a window only the value is stored, so a colour may be set before the button is
  // created.
  if (m_hWnd) Invalidate(TRUE);
}

BOOL CColourPicker::OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (message == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
    Choose();
    *result = 0;
    return TRUE;
  }
  return CButton::OnChildNotify(message, wp, lp, result);
}

void CColourPicker::Choose() {
  RECT rc;
  GetWindowRect(&rc);
  lw::ui::ChooserRequest request;
  request.kind = lw::ui::ChooserRequest::Kind::kColour;
  request.owner = m_hWnd;
  request.colour = colour_;
  // The lower left corner of the button in screen coordinates, the same point at which the real
  // menu opens.
  request.position = POINT{rc.left, rc.bottom};
  if (lw::ui::ChooserRecorder* recorder = lw::ui::ActiveChooserRecorder()) {
    const lw::ui::ChooserAnswer answer = recorder->Answer(request);
    if (answer.accept) SetColour(answer.colour);
    return;
  }
  QWidget* button = lw::ui::WidgetOf(m_hWnd);
  QMenu menu(button);
  bool chosen = false;
  COLORREF choice = colour_;
  QAction* automatic = menu.addAction(QString::fromStdString(default_text_.str()));
  // The menu owns this action, and the action takes over the grid through setDefaultWidget, so
  // everything is freed when the menu goes out of scope.
  auto* grid_action = new QWidgetAction(&menu);
  auto* grid = new QWidget;
  auto* layout = new QGridLayout(grid);
  layout->setSpacing(2);
  layout->setContentsMargins(4, 4, 4, 4);
  for (int i = 0; i < static_cast<int>(std::size(kGrid)); ++i) {
    auto* swatch = new QToolButton(grid);
    swatch->setObjectName(QString("swatch%1").arg(i));
    swatch->setFixedSize(18, 18);
    swatch->setAutoRaise(false);
    const QColor c = QtColor(kGrid[i]);
    swatch->setStyleSheet(QString("background-color: %1; border: 1px solid gray;").arg(c.name()));
    // A swatch is a widget inside the menu, not a menu entry, so exec does not report it. The
    // handler records the choice in the locals and closes the menu itself. The index is captured
    // by value because the loop variable is gone by the time of the click.
    QObject::connect(swatch, &QToolButton::clicked, &menu, [&, i] {
      chosen = true;
      choice = kGrid[i];
      menu.close();
    });
    // Index 10, for example, lands in row 1, column 2.
    layout->addWidget(swatch, i / kColumns, i % kColumns);
  }
  grid_action->setDefaultWidget(grid);
  menu.addAction(grid_action);
  menu.addSeparator();
  QAction* custom = menu.addAction(QString::fromStdString(custom_text_.str()));
  ++g_modal_depth;
  QAction* picked = menu.exec(QPoint(rc.left, rc.bottom));
  --g_modal_depth;
  // After a swatch click or a dismissal picked is null and matches neither entry, so chosen alone
  // tells the two apart.
  if (picked == automatic) {
    chosen = true;
    choice = CLR_DEFAULT;
  } else if (picked == custom) {
    // The marker is not a displayable colour, so the dialog starts from the default colour in its
    // place.
    const QColor initial = colour_ == CLR_DEFAULT ? QtColor(default_colour_) : QtColor(colour_);
    ++g_modal_depth;
    const QColor c = QColorDialog::getColor(initial, button);
    --g_modal_depth;
    // An invalid colour means the dialog was cancelled; chosen stays false and the current colour
    // is kept.
    if (c.isValid()) {
      chosen = true;
      choice = RGB(c.red(), c.green(), c.blue());
    }
  }
  if (chosen) SetColour(choice);
}

void CColourPicker::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  CRect rc(dis->rcItem);
  UINT state = DFCS_BUTTONPUSH;
  if (dis->itemState & ODS_SELECTED) state |= DFCS_PUSHED;
  dc->DrawFrameControl(&rc, DFC_BUTTON, state);
  const bool disabled = (dis->itemState & ODS_DISABLED) != 0;
  // The arrow zone at the right.
  CRect arrow(rc.right - 14, rc.top + 3, rc.right - 3, rc.bottom - 3);
  const CPoint tip = arrow.CenterPoint();
  CPen pen(PS_SOLID, 1, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  CPen* old = dc->SelectObject(&pen);
  // Three lines spanning 5, 3 and 1 units, each starting one further right and one lower, form a
  // triangle that points down.
  for (int row = 0; row < 3; ++row) {
    dc->MoveTo(tip.x - 2 + row, tip.y - 1 + row);
    dc->LineTo(tip.x + 3 - row, tip.y - 1 + row);
  }
  // The pen is a local object, so it must be out of the device context before it is destroyed.
  dc->SelectObject(old);
  // The swatch.
  CRect swatch(rc.left + 4, rc.top + 4, arrow.left - 3, rc.bottom - 4);
  // The margins and the arrow zone use up 21 units of width and 8 of height; a button no larger
  // than that has no room for a swatch.
  if (swatch.IsRectEmpty()) return;
  const COLORREF shown = colour_ == CLR_DEFAULT ? default_colour_ : colour_;
  CBrush frame(GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  dc->FrameRect(&swatch, &frame);
  swatch.DeflateRect(1, 1);
  // A disabled button hides its colour behind the button face, but colour_ itself is unchanged.
  dc->FillSolidRect(&swatch, disabled ? GetSysColor(COLOR_BTNFACE) : shown);
  if (colour_ == CLR_DEFAULT) {
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    CFont* font = GetFont();
    // Without a font of its own the button draws with whatever the device context holds, and there
    // is then nothing to restore.
    CFont* old_font = font ? dc->SelectObject(font) : nullptr;
    dc->DrawText(default_text_, &swatch, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (old_font) dc->SelectObject(old_font);
  }
  if (dis->itemState & ODS_FOCUS) {
    CRect focus(rc);
    focus.DeflateRect(3, 3);
    dc->DrawFocusRect(&focus);
  }
}
