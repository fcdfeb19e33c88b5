/*
 * Turns dialog templates into windows with their controls, and runs them modally or modelessly.
 * Creation measures the template's font to get base units, scales positions with them, builds the
 * dialog and then its controls, and sends WM_INITDIALOG once the controls exist. CDialog adds the
 * class side: DoModal creates the window from a modified template copy and spins a nested event
 * loop, while EndDialog stores the result and makes that loop return. The result, the end flag and
 * the loop pointer are the state those two share, so they must be reset before creation begins.
 */
#include "platform/ui/dialog.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstring>

#include "platform/core/muldiv.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/app.h"
#include "platform/ui/paint_internal.h"
#include "platform/ui/resources.h"
#include "platform/ui/window_internal.h"

using namespace lw::ui::detail;

namespace lw::ui::detail {
// Modal loops running on the GUI thread (test seams wait on it).
int g_modal_depth = 0;
}  // namespace lw::ui::detail

namespace lw::ui {

namespace {

// The negative height asks for a character height instead of a cell height. Nine points at 96
// pixels per inch gives 9 * 96 / 72 = 12, so lfHeight is -12.
LOGFONTA TemplateFont(const DialogTemplate& tpl) {
  LOGFONTA lf{};
  lf.lfHeight = -MulDiv(tpl.point_size, lw::gdi::DisplayCaps().logPixelsY, 72);
  lf.lfWeight = tpl.font_weight;
  lf.lfItalic = tpl.font_italic;
  lf.lfCharSet = tpl.font_charset;
  // Copying at most LF_FACESIZE - 1 characters into the zeroed structure keeps the final byte as
  // terminator, even for a face name that is too long.
  if (tpl.font_face) std::strncpy(lf.lfFaceName, tpl.font_face, LF_FACESIZE - 1);
  return lf;
}

// Measures the font in a temporary device context. The previous font is selected back before the
// context is deleted, so the caller may delete its own font afterwards.
SIZE BaseUnitsOfFont(HFONT font) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  HDC dc = lw::gdi::CreateDcOfType(OBJ_DC, lw::gdi::DisplayCaps());
  HGDIOBJ old = ::SelectObject(dc, font);
  TEXTMETRICA tm{};
  ::GetTextMetricsA(dc, &tm);
  SIZE extent{};
  ::GetTextExtentPoint32A(dc, kLetters, 52, &extent);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  // Dividing by 26 leaves twice the average letter width, and adding 1 before halving rounds it.
  // An extent of 340 gives 13, then 14 / 2 = 7, where the exact average is about 6.5.
  return SIZE{(extent.cx / 26 + 1) / 2, tm.tmHeight};
}

WindowClass ClassOfItem(ItemKind kind) {
  switch (kind) {
    case ItemKind::kButton: return WindowClass::kButton;
    case ItemKind::kStatic: return WindowClass::kStatic;
    case ItemKind::kEdit: return WindowClass::kEdit;
    case ItemKind::kComboBox: return WindowClass::kComboBox;
    case ItemKind::kControl: return WindowClass::kHosted;
  }
  return WindowClass::kGeneric;
}

// For kControl this name is only the fallback; an item with a CLSID is created under that text
// instead.
const char* ClassName(ItemKind kind) {
  switch (kind) {
    case ItemKind::kButton: return "Button";
    case ItemKind::kStatic: return "Static";
    case ItemKind::kEdit: return "Edit";
    case ItemKind::kComboBox: return "ComboBox";
    case ItemKind::kControl: return "";
  }
  return "";
}

}  // namespace

// Without a face name the stock system font is measured, and it is not deleted because stock
// objects are shared. A font created from the template lives only for the measurement.
SIZE DialogBaseUnits(const DialogTemplate& tpl) {
  if (!tpl.font_face) return BaseUnitsOfFont(static_cast<HFONT>(::GetStockObject(SYSTEM_FONT)));
  const LOGFONTA lf = TemplateFont(tpl);
  HFONT font = ::CreateFontIndirectA(&lf);
  const SIZE units = BaseUnitsOfFont(font);
  ::DeleteObject(font);
  return units;
}

// A horizontal unit is a quarter of the base width and a vertical unit an eighth of the base
// height. With base units 6 by 13, a width of 50 becomes 75 pixels and a height of 16 becomes 26.
RECT DialogUnitsToPixels(const DialogTemplate& tpl, const RECT& rc) {
  const SIZE u = DialogBaseUnits(tpl);
  return RECT{MulDiv(rc.left, u.cx, 4), MulDiv(rc.top, u.cy, 8), MulDiv(rc.right, u.cx, 4), MulDiv(rc.bottom, u.cy, 8)};
}

// The order matters: window, record fields, position, font, controls, WM_INITDIALOG, focus, and
// showing last. The handler of WM_INITDIALOG can therefore reach the controls and change them
// before the user sees the dialog.
HWND CreateDialogFromTemplate(const DialogTemplate& tpl, HWND parent, CWnd* object, DLGPROC proc, LPARAM param) {
  return OnGui([&]() -> HWND {
    HFONT font = nullptr;
    SIZE units;
    if (tpl.font_face) {
      const LOGFONTA lf = TemplateFont(tpl);
      font = ::CreateFontIndirectA(&lf);
      units = BaseUnitsOfFont(font);
    } else {
      units = BaseUnitsOfFont(static_cast<HFONT>(::GetStockObject(SYSTEM_FONT)));
    }
    auto px = [&](int v) { return MulDiv(v, units.cx, 4); };
    auto py = [&](int v) { return MulDiv(v, units.cy, 8); };
    const bool child = (tpl.style & WS_CHILD) != 0;
    HWND owner = parent;
    if (!child) {
      // A top-level dialog is owned by its owner's top-level window.
      while (owner && (::GetWindowLongPtrA(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
    }
    // WS_VISIBLE is held back here and applied at the very end, so a half-built dialog does not
    // appear on screen.
    HWND dlg = CreateWindowRecord(WindowClass::kDialog, "#32770", tpl.ex_style, tpl.caption,
                                  tpl.style & ~WS_VISIBLE, px(tpl.x), py(tpl.y), px(tpl.cx), py(tpl.cy), owner,
                                  static_cast<UINT>(tpl.id), object);
    // No record holds the font yet, so this path must delete it. Later failures leave it to the
    // dialog's record, which receives the handle in own_font.
    if (!dlg) {
      if (font) ::DeleteObject(font);
      return nullptr;
    }
    auto rec = Find(dlg);
    // With a CWnd object the messages go to that object, so a procedure passed along with it is
    // dropped.
    rec->dlgproc = object ? nullptr : proc;
    rec->dlgparam = param;
    rec->own_font = font;
    // Kept so that MapDialogRect can convert later with the units the dialog was built with,
    // without measuring the font again.
    rec->base_units = units;
    if (!child) {
      QWidget* w = rec->widget;
      // Without a sizing border the window is locked to the size computed from the template.
      if (!(tpl.style & WS_THICKFRAME)) w->setFixedSize(w->size());
      // Centred on the owner, or on the screen.
      QRect area;
      if (QWidget* o = lw::ui::WidgetOf(owner); o && o->isVisible()) area = o->frameGeometry();
      else if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
      // This replaces the template's x and y for a top-level dialog. In an area of 1000 by 800 at
      // the origin, QRect's centre is (499, 399), so a 300 by 200 dialog moves to (349, 299). A
      // child dialog keeps its template position.
      if (area.isValid()) w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
    if (font) ::SendMessageA(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    for (const DialogItem& item : tpl.items) {
      DWORD style = item.style | WS_CHILD;
      const WindowClass cls = ClassOfItem(item.kind);
      const std::string name = item.kind == ItemKind::kControl && item.clsid ? item.clsid : ClassName(item.kind);
      int cy = py(item.cy);
      if (item.kind == ItemKind::kComboBox) {
        // The template height is the list's; the box itself is one line.
        cy = std::min(cy, py(14));
      }
      HWND control = CreateWindowRecord(cls, name, item.ex_style, item.text, style & ~WS_VISIBLE, px(item.x),
                                        py(item.y), px(item.cx), cy, dlg, static_cast<UINT>(item.id), nullptr);
      // One control that cannot be created fails the whole dialog, so callers do not get a window
      // with missing controls.
      if (!control) {
        ::DestroyWindow(dlg);
        return nullptr;
      }
      // Entries are added in template order, which is also the order an unsorted list shows. Items
      // without entries skip the loop.
      for (const char* entry : item.items) ::SendMessageA(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
      // The static type is a value in the low style bits, not a set of flags, so it is masked out
      // and compared as a whole.
      const DWORD type = item.style & SS_TYPEMASK;
      if (item.kind == ItemKind::kStatic && item.picture && (type == SS_BITMAP || type == SS_ICON)) {
        HANDLE picture = nullptr;
        if (type == SS_BITMAP) {
          picture = ::LoadBitmapA(nullptr, MAKEINTRESOURCEA(item.picture));
          // The loaded bitmap is entered in the dialog's record, since the control is only handed
          // the handle. Icons are not entered there.
          if (picture) rec->owned_objects.push_back(picture);
        } else {
          picture = ::LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(item.picture));
        }
        ::SendMessageA(control, type == SS_BITMAP ? STM_SETIMAGE : STM_SETICON,
                       type == SS_BITMAP ? IMAGE_BITMAP : reinterpret_cast<WPARAM>(picture),
                       reinterpret_cast<LPARAM>(picture));
        // With either of these styles the control keeps its template size.
        if (picture && !(item.style & (SS_CENTERIMAGE | SS_REALSIZEIMAGE))) {
          // A picture control takes the size of its picture.
          QSize size;
          if (type == SS_BITMAP) {
            BITMAP bm{};
            if (::GetObjectA(picture, sizeof(bm), &bm)) size = QSize(bm.bmWidth, bm.bmHeight);
          } else if (auto icon = FindIcon(static_cast<HICON>(picture))) {
            size = icon->image.size();
          }
          if (size.isValid()) {
            auto c = Find(control);
            // The client edge takes space on both sides, so a 32 by 32 picture with an edge of 2
            // needs a 36 by 36 widget.
            c->widget->resize(size + QSize(2 * c->client_edge, 2 * c->client_edge));
          }
        }
      }
      if (font) ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      // Showing waits until text, picture and font are set. As the parent is still hidden, Qt
      // makes the control appear together with the dialog.
      if (item.style & WS_VISIBLE) {
        if (QWidget* w = lw::ui::WidgetOf(control)) w->show();
      }
    }

    // A null start control yields the first enabled tab stop, or null when there is none.
    HWND first = ::GetNextDlgTabItem(dlg, nullptr, FALSE);
    const LRESULT focus = CallProcedure(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    // The handler may have destroyed the dialog; its handle must not be returned then.
    if (!Find(dlg)) return nullptr;
    // A nonzero answer asks for the default focus, and zero means the handler has set its own. The
    // control is looked up again because the handler may have destroyed it.
    if (focus && first && Find(first)) ::SetFocus(first);
    if (tpl.style & WS_VISIBLE) ::ShowWindow(dlg, SW_SHOW);
    return dlg;
  });
}

}  // namespace lw::ui

// Templates are found by number only, so a name given as a string returns null. The instance is
// not used.
HWND CreateDialogParamA(HINSTANCE, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  const auto* tpl = lw::ui::FindDialogTemplate(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
  return tpl ? lw::ui::CreateDialogFromTemplate(*tpl, parent, nullptr, proc, param) : nullptr;
}

// Converts in place with the base units saved at creation. An unknown window, a null rectangle or
// a zero base width returns FALSE and leaves the rectangle unchanged.
BOOL MapDialogRect(HWND dialog, LPRECT rc) {
  return OnGui([&]() -> BOOL {
    auto rec = Find(dialog);
    if (!rec || !rc || rec->base_units.cx == 0) return FALSE;
    const SIZE u = rec->base_units;
    *rc = RECT{MulDiv(rc->left, u.cx, 4), MulDiv(rc->top, u.cy, 8), MulDiv(rc->right, u.cx, 4),
               MulDiv(rc->bottom, u.cy, 8)};
    return TRUE;
  });
}

// A window with a CDialog object goes through the member function, which records the result and
// stops the modal loop. Any other window is only hidden, and the result is not used.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  return OnGui([&]() -> BOOL {
    if (!Find(dialog)) return FALSE;
    if (auto* dlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(dialog))) {
      dlg->EndDialog(static_cast<int>(result));
      return TRUE;
    }
    ::ShowWindow(dialog, SW_HIDE);
    return TRUE;
  });
}

// Collects the direct children that are enabled and have WS_TABSTOP, then steps through them as a
// ring. With stops A, B, C, the one after C is A and the one before A is C.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  return OnGui([&]() -> HWND {
    auto rec = Find(dialog);
    if (!rec) return nullptr;
    std::vector<HWND> stops;
    for (HWND child : rec->children) {
      auto c = Find(child);
      if (c && (c->style & WS_TABSTOP) && !(c->style & WS_DISABLED)) stops.push_back(child);
    }
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), control);
    // A null control, or one that is not a tab stop, starts at the matching end of the ring.
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    if (previous) return it == stops.begin() ? stops.back() : *(it - 1);
    return (it + 1) == stops.end() ? stops.front() : *(it + 1);
  });
}

// ---------------------------------------------------------------------------

const CRuntimeClass* CDialog::ThisClass() { return lw::ui::RuntimeClassOf<CDialog, CWnd>("CDialog"); }

// Messages without an entry here fall back to the CWnd map. OnOK and OnCancel are virtual, so
// calls through these member pointers reach a derived class's override.
const lw::ui::MessageMap& CDialog::ClassMessageMap() {
  static const lw::ui::MessageMap map(&CWnd::ClassMessageMap(),
                                      {
                                          lw::ui::OnMessage(WM_INITDIALOG, &CDialog::HandleInitDialog),
                                          lw::ui::OnCommand(IDOK, &CDialog::OnOK),
                                          lw::ui::OnCommand(IDCANCEL, &CDialog::OnCancel),
                                      });
  return map;
}

// Only stores the ids and the parent; the window comes with DoModal or Create.
CDialog::CDialog(UINT template_id, CWnd* parent) : m_nIDHelp(template_id), m_nIDTemplate(template_id), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  if (in_modal_loop_ && loop_) loop_->exit();
}

INT_PTR CDialog::DoModal() {
  return OnGui([&]() -> INT_PTR {
    const lw::ui::DialogTemplate* tpl = lw::ui::FindDialogTemplate(m_nIDTemplate);
    // An object that already has a window cannot be run again until that window is gone.
    if (!tpl || m_hWnd) return -1;
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner) {
      if (CWnd* main = AfxGetMainWnd(); main && main != this) owner = main->m_hWnd;
    }
    // Both are reset before creation because OnInitDialog may already call EndDialog, whose result
    // must survive.
    end_requested_ = false;
    m_nModalResult = -1;
    // The registered template is shared, so the style changes are made on a copy. Removing
    // WS_CHILD selects the top-level path with its centring, and removing WS_VISIBLE keeps the
    // dialog hidden until its modality is set.
    lw::ui::DialogTemplate modal = *tpl;
    modal.style &= ~(WS_CHILD | WS_VISIBLE);
    modal.style |= WS_POPUP;
    if (!lw::ui::CreateDialogFromTemplate(modal, owner, this)) return -1;
    // If OnInitDialog has already ended the dialog, it is neither shown nor given a loop.
    if (!end_requested_ && m_hWnd) {
      QWidget* w = lw::ui::WidgetOf(m_hWnd);
      // Qt applies modality when a window is shown, so this must come before ShowWindow.
      w->setWindowModality(Qt::ApplicationModal);
      ::ShowWindow(m_hWnd, SW_SHOW);
      QEventLoop loop;
      loop_ = &loop;
      in_modal_loop_ = true;
      ++g_modal_depth;
      // Showing the window can run handlers that end the dialog, and an exit requested before exec
      // would be lost. The flag is therefore tested again.
      if (!end_requested_) loop.exec(QEventLoop::DialogExec);
      --g_modal_depth;
      in_modal_loop_ = false;
      loop_ = nullptr;
    }
    // EndDialog only hides the window, so it is destroyed here, after the loop has returned.
    if (m_hWnd) DestroyWindow();
    return m_nModalResult;
  });
}

// Uses the template's styles unchanged and returns without a loop, so WS_VISIBLE in the template
// decides whether the dialog is shown at once.
BOOL CDialog::Create(UINT template_id, CWnd* parent) {
  return OnGui([&]() -> BOOL {
    const lw::ui::DialogTemplate* tpl = lw::ui::FindDialogTemplate(template_id);
    if (!tpl || m_hWnd) return FALSE;
    m_nIDTemplate = template_id;
    m_pParentWnd = parent;
    return lw::ui::CreateDialogFromTemplate(*tpl, parent ? parent->m_hWnd : nullptr, this) ? TRUE : FALSE;
  });
}

// Does not destroy the window, so a handler that calls it can still use the controls until it
// returns. A modeless dialog is hidden and continues to exist.
void CDialog::EndDialog(int result) {
  OnGui([&] {
    m_nModalResult = result;
    end_requested_ = true;
    if (in_modal_loop_ && loop_) loop_->exit();
    if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
  });
}

// The return value travels back to CreateDialogFromTemplate, where nonzero gives the focus to the
// first tab stop.
LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
  // FALSE moves the members' values into the controls; TRUE, as in OnOK, reads them back.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // When the data exchange fails, the dialog stays open so the input can be corrected.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // Only the keyboard message range is offered to IsDialogMessage; mouse, paint and other messages
  // continue on their normal route.
  if (msg->message < WM_KEYDOWN || msg->message > WM_SYSKEYUP) return FALSE;
  return ::IsDialogMessageA(m_hWnd, msg);
}

// The dialog's own map comes first. Only code 0, a plain command, is passed on, so control
// notifications with other codes stop here.
BOOL CDialog::OnCmdMsg(UINT id, int code) {
  if (CWnd::OnCmdMsg(id, code)) return TRUE;
  // Commands the dialog does not handle reach the application (ID_HELP).
  if (code == 0) {
    if (CWinApp* app = AfxGetApp(); app && app != static_cast<CCmdTarget*>(this)) return app->OnCmdMsg(id, code);
  }
  return FALSE;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control) ::SetFocus(control->m_hWnd);
}

// In Win32 the low word of this result is the button's id and the high word is DC_HASDEFID, so
// mask it before comparing ids.
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(SendMessage(DM_GETDEFID)); }
