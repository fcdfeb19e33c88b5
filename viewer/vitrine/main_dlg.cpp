/*
 * Hosts the player control and ties it to the thread's message loop while the window lives.
 * OnInitDialog registers the dialog with the loop, fetches the control's interface, connects the
 * event sink and puts the properties. It reads m_strMovie and m_bgColor there, so both have to be
 * set before Create. OnDestroy takes down the sink and the loop registrations; OnCancel sets that
 * off and posts the quit message.
 */
#include "viewer/vitrine/main_dlg.h"

#include <memory>
#include <vector>

#include "platform/core/crt.h"
#include "platform/core/module.h"
#include "platform/gdi/dc.h"
#include "platform/ui/window.h"
#include "viewer/vitrine/vitrine.h"

namespace vitrine {

CMainDlg::CMainDlg() : CDialog(IDD, nullptr) {}

CMainDlg::~CMainDlg() {
  // Done here, while the members still exist, because WM_DESTROY runs OnDestroy, which uses sink_.
  if (m_hWnd) DestroyWindow();
}

const lw::ui::MessageMap& CMainDlg::ClassMessageMap() {
  using namespace lw::ui;
  static const MessageMap map(&CDialog::ClassMessageMap(), {
                                                               On<WM_DESTROY>(&CMainDlg::OnDestroy),
                                                               On<WM_SIZE>(&CMainDlg::OnSize),
                                                               On<WM_TIMER>(&CMainDlg::OnTimer),
                                                           });
  return map;
}

BOOL CMainDlg::Create() { return CDialog::Create(IDD, nullptr); }

BOOL CMainDlg::PreTranslateMessage(MSG* msg) { return ::IsDialogMessageA(m_hWnd, msg); }

BOOL CMainDlg::OnIdle() { return FALSE; }

BOOL CMainDlg::OnInitDialog() {
  CenterWindow();

  const HINSTANCE instance = g_module.GetResourceInstance();
  const HICON big = static_cast<HICON>(::LoadImageA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                                                    ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON),
                                                    LR_DEFAULTCOLOR));
  SetIcon(big, TRUE);
  const HICON small = static_cast<HICON>(::LoadImageA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                                                      ::GetSystemMetrics(SM_CXSMICON),
                                                      ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  SetIcon(small, FALSE);

  if (CMessageLoop* loop = g_module.GetMessageLoop()) {
    loop->AddMessageFilter(this);
    loop->AddIdleHandler(this);
  }

  m_wndFlash = GetDlgItemHandle(IDC_SHOCKWAVEFLASH);
  if (const std::shared_ptr<void> object = lw::ui::ControlObject(m_wndFlash)) {
    // The cast from void holds only while the control's maker stores an IUnknown pointer, as Keep
    // does. QueryInterface gives m_spFlash a reference of its own, which outlasts object.
    static_cast<IUnknown*>(object.get())->QueryInterface(&m_spFlash.p);
  }

  // Without the control's interface there is nothing to put (nothing is
  // called through a missing interface).
  if (m_spFlash) {
    // Connected before put_Movie, so that a command sent as soon as the movie starts finds the
    // sink.
    sink_.Advise(m_spFlash, DIID__IShockwaveFlashEvents,
                 [this](DISPID dispid, const DISPPARAMS* params, VARIANT*) { return OnControlEvent(dispid, params); });
    m_spFlash->put_AllowFullScreen(CComBSTR(u"TRUE"));
    m_spFlash->put_AlignMode(5);
    m_spFlash->put_SAlign(CComBSTR(u"TL"));
    m_spFlash->put_Scale(CComBSTR(u"noscale"));
    m_spFlash->put_BackgroundColor(static_cast<LONG>(m_bgColor));
    // Mode 0 tests only that the path exists; an empty or missing one gives way to DefaultMovie.
    if (!m_strMovie.IsEmpty() && _waccess(m_strMovie, 0) == 0) {
      m_spFlash->put_Movie(CComBSTR(m_strMovie.view()));
    } else {
      m_spFlash->put_Movie(CComBSTR(DefaultMovie().view()));
    }
  }
  return TRUE;
}

CStringW CMainDlg::DefaultMovie() {
  // The program's whole path, however long.
  std::vector<char16_t> buffer(1024);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // When the buffer is too small the call returns its full size, 1024 at first, and the loop
    // retries with 2048. A failure returns 0, which ends the loop with an empty path.
    if (n < buffer.size() - 1) break;
    buffer.resize(buffer.size() * 2);
  }
  CStringW path(buffer.data());
  // ReverseFind gives -1 for an absent character, so the larger result is the last separator of
  // either kind: "C:\app\v.exe" is cut at 6, leaving "C:\app".
  const int cut = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
  if (cut >= 0) path.Delete(cut, path.GetLength() - cut);
  path += u"/main.swf";
  return path;
}

void CMainDlg::OnDestroy() {
  // The player's events arrive on their own time: none may reach a dialog
  // that is gone.
  sink_.Unadvise();
  // The loop can be null here: Run unregisters it before dlgMain is destructed.
  if (CMessageLoop* loop = g_module.GetMessageLoop()) {
    loop->RemoveMessageFilter(this);
    loop->RemoveIdleHandler(this);
  }
  Default();
}

void CMainDlg::OnSize(UINT, int, int) {
  if (!m_wndFlash) return;
  RECT client{};
  GetClientRect(&client);
  ::MoveWindow(m_wndFlash, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
}

void CMainDlg::OnTimer(UINT_PTR) {}

void CMainDlg::OnOK() {}

void CMainDlg::OnCancel() {
  DestroyWindow();
  ::PostQuitMessage(IDCANCEL);

}

HRESULT CMainDlg::OnControlEvent(DISPID dispid, const DISPPARAMS* params) {
  if (dispid != DISPID_FSCommand) return DISP_E_MEMBERNOTFOUND;
  const lw::com::DispatchArgs args(params);
  const VARIANT* command = args.at(0);
  const VARIANT* value = args.at(1);
  ++fs_commands_;
  // An argument that is absent or not a string goes on as null; the call is counted either way.
  OnFSCommand(command && command->vt == VT_BSTR ? command->bstrVal : nullptr,
              value && value->vt == VT_BSTR ? value->bstrVal : nullptr);
  return S_OK;
}

void CMainDlg::OnFSCommand(BSTR, BSTR) {}

}  // namespace vitrine
