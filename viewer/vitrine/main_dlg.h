// Vitrine's one window: dialog 129, which hosts the Flash control 1001 over
// its whole client area, puts the control's properties, chooses the movie,
// takes the movie's FSCommand calls, and ends the program's message loop
// with code 2 when it is closed.
#pragma once

#include "platform/com/cstringw.h"
#include "platform/com/connection_point.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "viewer/control/shockwave_flash.h"
#include "viewer/vitrine/resources.h"

namespace vitrine {

class CMainDlg : public CDialog, public CMessageFilter, public CIdleHandler {
 public:
  enum { IDD = IDD_MAINDLG };

  CMainDlg();
  ~CMainDlg() override;

  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  // Creates the dialog modelessly, without a parent; FALSE when it or its
  // control cannot be created.
  BOOL Create();

  // Every message of the loop goes to the dialog's keyboard handling: Esc
  // arrives as IDCANCEL, Enter as IDOK.
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle() override;

  BOOL OnInitDialog() override;
  void OnDestroy();
  // The control covers the client area (nothing before the dialog is
  // initialised: the control's window does not exist yet).
  void OnSize(UINT type, int cx, int cy);
  void OnTimer(UINT_PTR id);
  // Enter does not close the window.
  void OnOK() override;
  // Destroys the window and ends the message loop with code 2.
  void OnCancel() override;
  // Commands sent by the movie are accepted and ignored.
  void OnFSCommand(BSTR command, BSTR args);

  // FSCommand calls that reached the dialog (for tests).
  size_t FSCommandCount() const { return fs_commands_; }

  HWND m_wndFlash = nullptr;
  CComPtr<IShockwaveFlash> m_spFlash;
  CStringW m_strMovie;
  DWORD m_bgColor = 0;

 private:
  // The event sink map: FSCommand of control 1001 to OnFSCommand.
  HRESULT OnControlEvent(DISPID dispid, const DISPPARAMS* params);
  // main.swf in the program's folder.
  static CStringW DefaultMovie();

  lw::com::EventSink sink_;
  size_t fs_commands_ = 0;
};

}  // namespace vitrine
