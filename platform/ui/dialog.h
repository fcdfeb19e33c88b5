// Dialogs: templates as constant tables, their conversion from dialog units
// to pixels, and CDialog (modal and modeless).
#pragma once

#include <span>

#include "platform/ui/cwnd.h"

namespace lw::ui {

// The kinds of controls a template holds.
enum class ItemKind { kButton, kStatic, kEdit, kComboBox, kControl };

// One control of a dialog template. Positions are dialog units.
struct DialogItem {
  ItemKind kind;
  int id;
  const char* text;
  short x, y, cx, cy;
  DWORD style;  // WS_CHILD is implied; WS_VISIBLE and WS_TABSTOP are not
  DWORD ex_style = 0;
  // Initial entries of a combo box (the dialog's initialisation data).
  std::span<const char* const> items = {};
  // Bitmap or icon resource of a picture control (SS_BITMAP / SS_ICON).
  int picture = 0;
  // Class of an embedded control (kControl): its CLSID text.
  const char* clsid = nullptr;
};

struct DialogTemplate {
  int id;
  DWORD style;
  DWORD ex_style;
  short x, y, cx, cy;
  const char* caption;
  const char* font_face;
  WORD point_size;
  std::span<const DialogItem> items;
  WORD font_weight = FW_NORMAL;
  BYTE font_italic = 0;
  BYTE font_charset = DEFAULT_CHARSET;
};

// The base units of a template font, computed as the platform computes them:
// the average width of the 52 letters (rounded) and the font's cell height.
SIZE DialogBaseUnits(const DialogTemplate& tpl);
// Dialog units to pixels for that font.
RECT DialogUnitsToPixels(const DialogTemplate& tpl, const RECT& rc);

// Creates a dialog from a template: the dialog window (attached to
// `object` when given, so every message reaches it), then its controls,
// their font, WM_INITDIALOG. Hidden unless the template says WS_VISIBLE.
// Null when the dialog or one of its embedded controls cannot be created,
// or when WM_CREATE refuses.
HWND CreateDialogFromTemplate(const DialogTemplate& tpl, HWND parent, CWnd* object, DLGPROC proc = nullptr,
                              LPARAM param = 0);

}  // namespace lw::ui

// Win32 forms: a template of the registered resources, by ID.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
BOOL MapDialogRect(HWND dialog, LPRECT rc);
BOOL EndDialog(HWND dialog, INT_PTR result);
// Gives the focus to a control of a dialog.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT template_id, CWnd* parent = nullptr);
  ~CDialog() override;

  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  // Runs the dialog modally: creates it (owned by the parent, or by the
  // application's main window), shows it, runs a message loop until
  // EndDialog, then destroys it (WM_DESTROY to the dialog and all its
  // windows before any widget is deleted). Returns the EndDialog result,
  // -1 when the dialog could not be created.
  virtual INT_PTR DoModal();
  // A modeless dialog from a template (a child dialog when the template
  // says WS_CHILD).
  virtual BOOL Create(UINT template_id, CWnd* parent = nullptr);
  void EndDialog(int result);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // Dialog keys (IsDialogMessage) for messages of this dialog's windows.
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCmdMsg(UINT id, int code) override;

  void MapDialogRect(LPRECT rc) const { ::MapDialogRect(m_hWnd, rc); }
  void GotoDlgCtrl(CWnd* control);
  DWORD GetDefID() const;
  void SetDefID(UINT id) { SendMessage(DM_SETDEFID, id); }

  UINT m_nIDHelp = 0;
  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;
  INT_PTR m_nModalResult = -1;

 protected:
  LRESULT HandleInitDialog(WPARAM wp, LPARAM lp);

 private:
  bool in_modal_loop_ = false;
  bool end_requested_ = false;
  class QEventLoop* loop_ = nullptr;
};
