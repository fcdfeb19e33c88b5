// The application and its threads, the message loop with its filters and
// idle handlers, and the services the toolkit installs behind the platform's
// seams (message boxes, the GUI-thread invoker).
//
// A program defines one global application object (its constructor
// creates no toolkit object) and calls AfxWinMain from main. AfxWinMain
// creates the QApplication with the program's name as its only argument, so
// the toolkit never reads the document path as one of its own options, sets
// LC_NUMERIC to "C" again (the toolkit sets the locale from the environment,
// which number parsing and the thumbnail rasteriser must not see), installs
// the message-box handler and the GUI-thread invoker, and runs InitInstance,
// then Run (when InitInstance returned TRUE) and ExitInstance.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/kernel.h"
#include "platform/ui/cwnd.h"

// ---------------------------------------------------------------------------
// Threads

using AFX_THREADPROC = UINT (*)(LPVOID);
inline constexpr DWORD CREATE_SUSPENDED = 0x4;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;

// A thread of the program. A worker thread runs its function on a thread of
// its own. A user-interface thread (a derived class with InitInstance) runs
// on the GUI thread, the only one that may own widgets: InitInstance (and
// Run when it returns TRUE) is run there from the event loop, without
// blocking the thread that started it. m_hThread is an event signalled when
// the thread has ended.
class CWinThread : public CCmdTarget {
 public:
  CWinThread();
  CWinThread(AFX_THREADPROC proc, LPVOID param);
  ~CWinThread() override;
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }

  virtual BOOL InitInstance();
  virtual int ExitInstance();
  // Runs a message loop until PostQuitMessage; returns ExitInstance().
  virtual int Run();
  virtual CWnd* GetMainWnd() { return m_pMainWnd; }

  BOOL CreateThread(DWORD flags = 0, UINT stack_size = 0, LPSECURITY_ATTRIBUTES attributes = nullptr);
  DWORD ResumeThread();

  CWnd* m_pMainWnd = nullptr;
  BOOL m_bAutoDelete = TRUE;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;

 private:
  void Start();
  AFX_THREADPROC proc_ = nullptr;
  LPVOID param_ = nullptr;
  bool suspended_ = false;
  bool started_ = false;
};

// Starts a worker thread running proc(param).
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stack_size = 0, DWORD flags = 0, LPSECURITY_ATTRIBUTES attributes = nullptr);
// Starts a user-interface thread object made by the caller (it is deleted
// when it ends unless m_bAutoDelete is cleared).
CWinThread* AfxBeginThread(CWinThread* thread, int priority = THREAD_PRIORITY_NORMAL, UINT stack_size = 0,
                           DWORD flags = 0, LPSECURITY_ATTRIBUTES attributes = nullptr);

// ---------------------------------------------------------------------------
// The application

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCSTR app_name = nullptr);
  ~CWinApp() override;

  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  BOOL InitInstance() override;
  int ExitInstance() override;

  // The profile of the application (platform/core): its INI file.
  UINT GetProfileInt(LPCSTR section, LPCSTR key, int default_value);
  BOOL WriteProfileInt(LPCSTR section, LPCSTR key, int value);
  CString GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value = nullptr);
  BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);

  HICON LoadIcon(UINT id) const;
  HCURSOR LoadCursor(UINT id) const;
  HICON LoadStandardIcon(LPCSTR name) const;
  HCURSOR LoadStandardCursor(LPCSTR name) const;

  // The help command (ID_HELP): there is no help engine; nothing happens.
  void OnHelp() {}

  // The program's name (its file name without folder and extension), the
  // help file's path (the program's path with the extension ".HLP").
  CString m_strAppName;
  CString m_strExeName;
  CString m_strHelpFilePath;
  LPCSTR m_pszAppName = nullptr;
  LPCSTR m_pszExeName = nullptr;
  LPCSTR m_pszHelpFilePath = nullptr;
  HINSTANCE m_hInstance = nullptr;

 private:
  friend int AfxWinMain(int argc, char** argv);
  void SetNames();
  CString requested_name_;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// The program's entry: see the top of this file. Returns the exit code;
// without a display (and no platform chosen in QT_QPA_PLATFORM) it says so
// on standard error and returns 1.
int AfxWinMain(int argc, char** argv);

// The class library's start-up calls that have nothing to do here.
inline void AfxEnableControlContainer() {}
inline void Enable3dControls() {}

// ---------------------------------------------------------------------------
// Message loop, filters and idle handlers

class CMessageFilter {
 public:
  virtual ~CMessageFilter() = default;
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;
};

class CIdleHandler {
 public:
  virtual ~CIdleHandler() = default;
  virtual BOOL OnIdle() = 0;
};

// A message loop of the GUI thread: every message the loop delivers (keys,
// posted messages, timers) is offered to the filters (the last added first)
// after the windows' own PreTranslateMessage; the idle handlers run each
// time the queue has run empty.
class CMessageLoop {
 public:
  CMessageLoop() = default;
  ~CMessageLoop();
  CMessageLoop(const CMessageLoop&) = delete;
  CMessageLoop& operator=(const CMessageLoop&) = delete;

  BOOL AddMessageFilter(CMessageFilter* filter);
  BOOL RemoveMessageFilter(CMessageFilter* filter);
  BOOL AddIdleHandler(CIdleHandler* handler);
  BOOL RemoveIdleHandler(CIdleHandler* handler);
  // Runs until PostQuitMessage; returns its code.
  int Run();
  BOOL PreTranslateMessage(MSG* msg);
  BOOL OnIdle(int count);

 private:
  std::vector<CMessageFilter*> filters_;
  std::vector<CIdleHandler*> idle_handlers_;
};

// The module of a program built on message loops: one loop per thread.
class CAppModule {
 public:
  HRESULT Init(void* object_map, HINSTANCE instance);
  void Term();
  BOOL AddMessageLoop(CMessageLoop* loop);
  BOOL RemoveMessageLoop();
  CMessageLoop* GetMessageLoop() const;
  HINSTANCE GetModuleInstance() const { return instance_; }
  HINSTANCE GetResourceInstance() const { return instance_; }

 private:
  HINSTANCE instance_ = nullptr;
  CMessageLoop* loop_ = nullptr;
};

namespace lw::ui {

// Runs a message loop of the GUI thread until PostQuitMessage (a quit
// posted before it starts ends it at once); returns the quit code.
int RunMessageLoop();

// The message-box handler that shows a box of the toolkit, and the
// GUI-thread invoker, installed behind the seam of platform/core (a box
// asked for by another thread is shown on the GUI thread while that thread
// waits). The palette of the system colours is applied to the toolkit.
void InstallUiServices();
void RemoveUiServices();
// The toolkit's message box for a request (what the handler shows).
int ShowToolkitMessageBox(const lw::MessageBoxRequest& request);
// The palette the system colours give the toolkit's own widgets.
void ApplySystemPalette();

}  // namespace lw::ui
