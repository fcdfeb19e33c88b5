/*
 * Builds the Qt widgets that stand behind window handles and keeps them in step with their window
 * records. MakeWidget picks a widget class from the window class and style bits, then ApplyStyle
 * and ApplyText carry the record's style and text over to the widget. In the other direction,
 * clicks, edits and selections go to the parent as notification codes through NotifyParent.
 * Handlers look the record up again by handle when they run, so style changes made after creation
 * count, and a record that is gone is handled. Owner-drawn buttons and statics send WM_DRAWITEM to
 * the parent from within their paint event.
 */
#include "platform/ui/widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include "platform/gdi/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/paint_internal.h"

namespace lw::ui::detail {

namespace {

// Falls back to BS_PUSHBUTTON when the record is gone. That matches none of the automatic types,
// so the nextCheckState overrides then leave the state alone.
UINT ButtonType(HWND wnd) {
  auto rec = Find(wnd);
  return rec ? (rec->style & BS_TYPEMASK) : BS_PUSHBUTTON;
}

// The format a static control draws its text with.
UINT StaticTextFormat(DWORD style) {
  UINT format = DT_EXPANDTABS;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP: format |= DT_LEFT; break;
    // Assigns instead of adding, so a simple static loses DT_EXPANDTABS as well as word wrapping.
    case SS_SIMPLE: format = DT_LEFT | DT_SINGLELINE; break;
    default: format |= DT_LEFT | DT_WORDBREAK; break;
  }
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  // DT_VCENTER takes effect only together with DT_SINGLELINE, so both are added even where
  // DT_WORDBREAK is already set.
  if (style & SS_CENTERIMAGE) format |= DT_SINGLELINE | DT_VCENTER;
  return format;
}

void FillSys(HDC dc, const RECT& rc, int color) {
  CDC* cdc = CDC::FromHandle(dc);
  cdc->FillSolidRect(&rc, GetSysColor(color));
}

void FrameSys(HDC dc, const RECT& rc, int color) {
  CBrush brush(GetSysColor(color));
  CDC::FromHandle(dc)->FrameRect(&rc, &brush);
}

}  // namespace

// Cuts at the first CR or LF: "ab\r\ncd" gives "ab", text that starts with a break gives an empty
// string, and text without one comes back whole.
QString FirstLine(const QString& text) {
  qsizetype cut = text.size();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      cut = i;
      break;
    }
  }
  return text.left(cut);
}

// ---------------------------------------------------------------------------

void GenericWidget::paintEvent(QPaintEvent*) {}

DialogWidget::DialogWidget(QWidget* parent, Qt::WindowFlags flags) : WindowWidget<QWidget>(parent, flags) {
  // Without auto-fill Qt would not paint the palette's Window colour behind a child widget.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QtColor(GetSysColor(COLOR_BTNFACE)));
  setPalette(pal);
}

PushButtonWidget::PushButtonWidget(QWidget* parent) : WindowWidget<QPushButton>(parent) {
  // Qt's auto-default can make a focused button the default one; here ApplyStyle decides that from
  // BS_DEFPUSHBUTTON.
  setAutoDefault(false);
  // The lambda reads hwnd at click time, because the constructor is given no handle.
  QObject::connect(this, &QAbstractButton::clicked, this, [this] { NotifyParent(hwnd, BN_CLICKED); });
}

void PushButtonWidget::paintEvent(QPaintEvent* e) {
  auto rec = Find(hwnd);
  if (!rec || (rec->style & BS_TYPEMASK) != BS_OWNERDRAW) {
    QPushButton::paintEvent(e);
    return;
  }
  QPainter painter(this);
  HDC dc = CreatePainterDC(&painter, QPoint(0, 0), rect());
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = rec->id;
  // Each paint asks for the whole item, also when only the focus or pressed state has changed.
  dis.itemAction = ODA_DRAWENTIRE;
  if (isDown()) dis.itemState |= ODS_SELECTED;
  if (hasFocus()) dis.itemState |= ODS_FOCUS;
  if (!isEnabled()) dis.itemState |= ODS_DISABLED;
  dis.hwndItem = hwnd;
  dis.hDC = dc;
  dis.rcItem = RECT{0, 0, width(), height()};
  // The send returns only after the parent has drawn, so the structure on the stack and the DC are
  // valid throughout. The DC must not be deleted before this.
  SendMessageA(rec->parent, WM_DRAWITEM, rec->id, reinterpret_cast<LPARAM>(&dis));
  DeleteUiDC(dc);
}

CheckBoxWidget::CheckBoxWidget(QWidget* parent) : WindowWidget<QCheckBox>(parent) {
  QObject::connect(this, &QAbstractButton::clicked, this, [this] { NotifyParent(hwnd, BN_CLICKED); });
}

// Qt calls this before it emits clicked, so a parent handling BN_CLICKED already sees the new
// state. For non-automatic types nothing changes here and the parent has to set the check itself.
void CheckBoxWidget::nextCheckState() {
  const UINT type = ButtonType(hwnd);
  if (type == BS_AUTOCHECKBOX) setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  if (type == BS_AUTO3STATE) {
    // Cycles unchecked, checked, partially checked, unchecked. Qt's own order visits the partial
    // state first, so the base implementation can't be used.
    static constexpr Qt::CheckState kNext[] = {Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked};
    setCheckState(kNext[checkState() == Qt::Unchecked ? 0 : checkState() == Qt::Checked ? 1 : 2]);
  }
}

RadioButtonWidget::RadioButtonWidget(QWidget* parent) : WindowWidget<QRadioButton>(parent) {
  // Qt's auto-exclusion would treat all sibling radio buttons as one group; RadioGroupOf supplies
  // the group instead.
  setAutoExclusive(false);
  QObject::connect(this, &QAbstractButton::clicked, this, [this] { NotifyParent(hwnd, BN_CLICKED); });
}

// Clears the rest of the group by message before checking this button, and both happen before
// clicked is emitted. A plain radio button returns early and keeps its state.
void RadioButtonWidget::nextCheckState() {
  if (ButtonType(hwnd) != BS_AUTORADIOBUTTON) return;
  for (HWND other : RadioGroupOf(hwnd))
    if (other != hwnd) SendMessageA(other, BM_SETCHECK, BST_UNCHECKED, 0);
  setChecked(true);
}

GroupBoxWidget::GroupBoxWidget(QWidget* parent) : WindowWidget<QGroupBox>(parent) {
  // The controls inside the frame are siblings of the group box, not its children, so it must let
  // mouse events through to them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

StaticWidget::StaticWidget(QWidget* parent) : WindowWidget<QWidget>(parent) {}

void StaticWidget::paintEvent(QPaintEvent*) {
  auto rec = Find(hwnd);
  if (!rec) return;
  QPainter painter(this);
  const int edge = rec->client_edge;
  // The edge lies outside the client area: a 100 pixel wide control with an edge of 2 has a client
  // area 96 wide starting at x = 2. Drawing through the DC uses client coordinates from 0,0, while
  // direct painter calls use widget coordinates.
  const QRect client = rect().adjusted(edge, edge, -edge, -edge);
  HDC dc = CreatePainterDC(&painter, client.topLeft(), client);
  const RECT rc{0, 0, client.width(), client.height()};
  CDC* cdc = CDC::FromHandle(dc);
  switch (rec->style & SS_TYPEMASK) {
    case SS_BITMAP:
    case SS_ICON: {
      // Leaves only the switch, so the DC is still deleted and the edge still drawn.
      if (!rec->image) break;
      const bool icon = (rec->style & SS_TYPEMASK) == SS_ICON;
      QImage image = icon ? (FindIcon(static_cast<HICON>(rec->image)) ? FindIcon(static_cast<HICON>(rec->image))->image
                                                                         : QImage())
                          : ImageOfBitmap(static_cast<HBITMAP>(rec->image));
      QPoint at = client.topLeft();
      // A 16 pixel image in a 40 pixel client area moves 12 to the right; an image larger than the
      // area gets a negative offset and is cropped on both sides.
      if (rec->style & SS_CENTERIMAGE)
        at += QPoint((client.width() - image.width()) / 2, (client.height() - image.height()) / 2);
      painter.drawImage(at, image);
      break;
    }
    case SS_BLACKRECT: FillSys(dc, rc, COLOR_WINDOWFRAME); break;
    case SS_GRAYRECT: FillSys(dc, rc, COLOR_BTNSHADOW); break;
    case SS_WHITERECT: FillSys(dc, rc, COLOR_WINDOW); break;
    case SS_BLACKFRAME: FrameSys(dc, rc, COLOR_WINDOWFRAME); break;
    case SS_GRAYFRAME: FrameSys(dc, rc, COLOR_BTNSHADOW); break;
    case SS_WHITEFRAME: FrameSys(dc, rc, COLOR_WINDOW); break;
    // QRect::right() and bottom() name the last pixel inside, while a RECT ends one past it, hence
    // the + 1.
    case SS_ETCHEDHORZ: PaintEdge(painter, RECT{client.left(), client.top(), client.right() + 1, client.bottom() + 1}, EDGE_ETCHED, BF_TOP); break;
    case SS_ETCHEDVERT: PaintEdge(painter, RECT{client.left(), client.top(), client.right() + 1, client.bottom() + 1}, EDGE_ETCHED, BF_LEFT); break;
    case SS_ETCHEDFRAME: PaintEdge(painter, RECT{client.left(), client.top(), client.right() + 1, client.bottom() + 1}, EDGE_ETCHED, BF_RECT); break;
    case SS_OWNERDRAW: {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_STATIC;
      dis.CtlID = rec->id;
      dis.itemAction = ODA_DRAWENTIRE;
      if (!isEnabled()) dis.itemState |= ODS_DISABLED;
      dis.hwndItem = hwnd;
      dis.hDC = dc;
      dis.rcItem = rc;
      SendMessageA(rec->parent, WM_DRAWITEM, rec->id, reinterpret_cast<LPARAM>(&dis));
      break;
    }
    default: {
      if (rec->font) cdc->SelectObject(CFont::FromHandle(rec->font));
      cdc->SetBkMode(TRANSPARENT);
      cdc->SetTextColor(GetSysColor(isEnabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
      RECT text_rc = rc;
      cdc->DrawText(CString(rec->text), &text_rc, StaticTextFormat(rec->style));
      break;
    }
  }
  DeleteUiDC(dc);
  // Drawn last and over the full widget, since the client rectangle leaves the edge out. A width
  // of 1 gets the single outer line, 2 the full sunken edge.
  if (edge > 0) {
    const RECT outer{0, 0, width(), height()};
    PaintEdge(painter, outer, edge == 1 ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
  }
}

// Reports on the press, not on the release as the buttons do.
void StaticWidget::mousePressEvent(QMouseEvent* e) {
  auto rec = Find(hwnd);
  if (rec && (rec->style & SS_NOTIFY)) NotifyParent(hwnd, STN_CLICKED);
  QWidget::mousePressEvent(e);
}

// Qt delivers a normal press first, so the parent gets STN_CLICKED before STN_DBLCLK.
void StaticWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  auto rec = Find(hwnd);
  if (rec && (rec->style & SS_NOTIFY)) NotifyParent(hwnd, STN_DBLCLK);
  QWidget::mouseDoubleClickEvent(e);
}

EditWidget::EditWidget(QWidget* parent) : WindowWidget<QLineEdit>(parent) {
  // textChanged fires for typing and for setText alike. The record is updated first so that a
  // parent handling EN_CHANGE reads the new text.
  QObject::connect(this, &QLineEdit::textChanged, this, [this] {
    if (auto rec = Find(hwnd)) rec->text = text().toStdString();
    NotifyParent(hwnd, EN_CHANGE);
  });
}

void EditWidget::PasteFirstLine() {
  // insert() is a programmatic edit that the read-only state does not stop, so it is checked here.
  // Any selected text is replaced.
  if (isReadOnly()) return;
  insert(FirstLine(QApplication::clipboard()->text()));
}

void EditWidget::keyPressEvent(QKeyEvent* e) {
  // Caught ahead of QLineEdit, whose own paste would take the whole clipboard text.
  if (e->matches(QKeySequence::Paste)) {
    PasteFirstLine();
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

void EditWidget::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu();
  for (QAction* action : menu->actions()) {
    if (action->objectName() == QLatin1String("edit-paste")) {
      // Drops Qt's own paste handler from the menu entry; otherwise both handlers would run and
      // the text would be pasted twice.
      QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
      QObject::connect(action, &QAction::triggered, this, [this] { PasteFirstLine(); });
    }
  }
  // The caller owns the standard menu and popup() returns at once, so the menu has to delete
  // itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

ComboBoxWidget::ComboBoxWidget(QWidget* parent) : WindowWidget<QComboBox>(parent) {
  // activated comes only from a user's choice, even of the item already selected; setting the
  // index from code does not notify the parent.
  QObject::connect(this, &QComboBox::activated, this, [this](int) {
    NotifyParent(hwnd, CBN_SELCHANGE);
    NotifyParent(hwnd, CBN_SELENDOK);
  });
}

// ---------------------------------------------------------------------------

QWidget* MakeWidget(WindowClass cls, const std::string&, DWORD style, DWORD, QWidget* parent_widget,
                    bool top_level) {
  // Stays empty for a child window. Only dialogs and plain windows receive the flags; the control
  // classes ignore them.
  Qt::WindowFlags flags;
  if (top_level) {
    flags = parent_widget ? Qt::Dialog : Qt::Window;
    // Turns off Qt's default decorations so that only those named by the style bits appear.
    flags |= Qt::CustomizeWindowHint;
    // WS_CAPTION consists of two bits, one of them WS_BORDER, so the whole mask is compared; a
    // border alone does not make a title bar.
    if ((style & WS_CAPTION) == WS_CAPTION) {
      flags |= Qt::WindowTitleHint;
      if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
      if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    } else {
      flags |= Qt::FramelessWindowHint;
    }
  }
  switch (cls) {
    case WindowClass::kDialog: return new DialogWidget(parent_widget, flags);
    case WindowClass::kButton:
      switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return new CheckBoxWidget(parent_widget);
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return new RadioButtonWidget(parent_widget);
        case BS_GROUPBOX: return new GroupBoxWidget(parent_widget);
        // Default push buttons and owner-drawn buttons end up here too.
        default: return new PushButtonWidget(parent_widget);
      }
    case WindowClass::kStatic: return new StaticWidget(parent_widget);
    case WindowClass::kEdit: return new EditWidget(parent_widget);
    case WindowClass::kComboBox: return new ComboBoxWidget(parent_widget);
    default: {
      auto* w = new GenericWidget(parent_widget, flags);
      return w;
    }
  }
}

// Can be run again after a style change, but it never replaces the widget: the class MakeWidget
// chose stays, and the casts below skip settings that do not fit it.
void ApplyStyle(WindowRecord& rec) {
  QWidget* w = rec.widget;
  if (!w) return;
  w->setEnabled(!(rec.style & WS_DISABLED));
  const bool tab_stop = (rec.style & WS_TABSTOP) != 0;
  switch (rec.cls) {
    case WindowClass::kButton: {
      // Without WS_TABSTOP the control is skipped by Tab but still takes the focus on a click.
      w->setFocusPolicy(tab_stop ? Qt::StrongFocus : Qt::ClickFocus);
      if (auto* push = qobject_cast<QPushButton*>(w)) push->setDefault((rec.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      if (auto* check = qobject_cast<QCheckBox*>(w)) {
        const UINT type = rec.style & BS_TYPEMASK;
        check->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
      }
      break;
    }
    case WindowClass::kEdit:
      if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        w->setFocusPolicy(tab_stop ? Qt::StrongFocus : Qt::ClickFocus);
        edit->setReadOnly(rec.style & ES_READONLY);
        edit->setEchoMode((rec.style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
        Qt::Alignment align = Qt::AlignLeft;
        if (rec.style & ES_CENTER) align = Qt::AlignHCenter;
        // Tested after ES_CENTER, so right alignment wins if both bits are set.
        if (rec.style & ES_RIGHT) align = Qt::AlignRight;
        edit->setAlignment(align | Qt::AlignVCenter);
      }
      break;
    case WindowClass::kComboBox:
      w->setFocusPolicy(tab_stop ? Qt::StrongFocus : Qt::ClickFocus);
      // The two low bits are compared as a whole because CBS_DROPDOWNLIST also contains the
      // CBS_DROPDOWN bit and must stay non-editable.
      if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setEditable((rec.style & 0x3) == CBS_DROPDOWN);
      break;
    case WindowClass::kStatic:
      w->setFocusPolicy(Qt::NoFocus);
      // The client edge wins over the thinner styles. StaticWidget::paintEvent insets its client
      // area by this width.
      rec.client_edge = (rec.ex_style & WS_EX_CLIENTEDGE) ? 2
                        : ((rec.ex_style & WS_EX_STATICEDGE) || (rec.style & (WS_BORDER | SS_SUNKEN))) ? 1
                                                                                                          : 0;
      break;
    case WindowClass::kGeneric:
      if (!w->isWindow())
        rec.client_edge = (rec.ex_style & WS_EX_CLIENTEDGE) ? 2
                          : ((rec.ex_style & WS_EX_STATICEDGE) || (rec.style & WS_BORDER)) ? 1
                                                                                            : 0;
      break;
    default: break;
  }
  // The painting code reads the record directly, so a repaint is needed even if no widget property
  // changed.
  w->update();
}

void ApplyText(WindowRecord& rec) {
  QWidget* w = rec.widget;
  if (!w) return;
  const QString text = QString::fromStdString(rec.text);
  if (w->isWindow()) w->setWindowTitle(text);
  switch (rec.cls) {
    case WindowClass::kButton:
      // A button window is either a QAbstractButton or a QGroupBox, so just one of the two casts
      // succeeds.
      if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(text);
      if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(text);
      break;
    case WindowClass::kEdit:
      if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // setText would move the cursor to the end and drop the selection and undo history, so
        // equal text is left alone. This also covers text that came from the widget's own
        // textChanged handler.
        if (edit->text() != text) edit->setText(text);
      }
      break;
    case WindowClass::kComboBox:
      // A combo box that is not editable has no edit text to set, so the call leaves it unchanged.
      if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable()) combo->setEditText(text);
      break;
    // Statics draw their text from the record, so a repaint is enough.
    default: w->update(); break;
  }
}

}  // namespace lw::ui::detail
