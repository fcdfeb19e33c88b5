/*
 * Runs a Windows-style application on top of Qt: start-up, message loops, threads, message boxes
 * and system colours. AfxWinMain builds the QApplication, installs the UI services and drives the
 * CWinApp object, which registers itself in g_app when constructed and so must exist before that
 * call. Every loop started here goes through RunLoop, which keeps a stack in g_loops; a quit
 * request ends the top entry, or waits in g_quit_pending for the next loop. Worker threads get a
 * thread of their own, while user-interface threads are queued to the GUI thread and nest their
 * loop there.
 */
#include "platform/ui/app.h"

#include <QAbstractEventDispatcher>
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/core/kernel.h"
#include "platform/core/message_box.h"
#include "platform/core/module.h"
#include "platform/core/process.h"
#include "platform/core/profile.h"
#include "platform/ui/paint_internal.h"
#include "platform/ui/resources.h"
#include "platform/ui/window_internal.h"

using namespace lw::ui::detail;

namespace lw::ui::detail {

namespace {

// Not owned. The CWinApp constructed last wins, and its destructor clears the pointer.
CWinApp* g_app = nullptr;

// The message loops running on the GUI thread, innermost last.
struct RunningLoop {
  QEventLoop* loop;
  // Null for a loop started without a CMessageLoop; LoopFilter then looks further out.
  CMessageLoop* filters;
  int exit_code = 0;
};
// Points at locals of the RunLoop calls in progress and has no lock, so it must be touched on the
// GUI thread alone.
std::vector<RunningLoop*> g_loops;
bool g_quit_pending = false;
int g_quit_code = 0;

// Offers a message to the nearest loop, from the inside out, that has filters. A nested loop
// without filters thus leaves the outer loop's filters working, but the search stops at the first
// set found even if it declines the message.
bool LoopFilter(MSG* msg) {
  for (auto it = g_loops.rbegin(); it != g_loops.rend(); ++it)
    if ((*it)->filters) return (*it)->filters->PreTranslateMessage(msg) != FALSE;
  return false;
}

int RunLoop(CMessageLoop* filters) {
  // A quit that arrived before any loop ran is used up here: this loop returns the stored code
  // without starting, and the one after it runs normally.
  if (g_quit_pending) {
    g_quit_pending = false;
    return g_quit_code;
  }
  SetLoopFilterHook(&LoopFilter);
  QEventLoop loop;
  RunningLoop running{&loop, filters};
  g_loops.push_back(&running);
  QMetaObject::Connection idle;
  if (filters) {
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
      // Qt signals aboutToBlock when the event queue has run dry, which stands in for idle time.
      // The signal also fires while a nested loop runs, so the test on the top of the stack keeps
      // an outer loop's idle handlers quiet until it is innermost again.
      idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [filters, &running] {
        if (!g_loops.empty() && g_loops.back() == &running) filters->OnIdle(0);
      });
    }
  }
  loop.exec();
  // The dispatcher outlives this call and the lambda refers to the local entry, so the connection
  // must go before this function returns.
  QObject::disconnect(idle);
  g_loops.pop_back();
  return running.exit_code;
}

}  // namespace

// The code is kept in the loop's entry because RunLoop returns that field and not the result of
// exec. With no loop running, a second call before the next loop overwrites the first code.
void QuitInnermostLoop(int code) {
  if (g_loops.empty()) {
    g_quit_pending = true;
    g_quit_code = code;
    return;
  }
  g_loops.back()->exit_code = code;
  g_loops.back()->loop->exit(code);
}

// The main window ends the application's message loop when it goes.
void MainWindowDestroyed(CWnd* wnd) {
  if (g_app && g_app->m_pMainWnd == wnd) {
    g_app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
}

}  // namespace lw::ui::detail

// ---------------------------------------------------------------------------
// Threads

const CRuntimeClass* CWinThread::ThisClass() { return lw::ui::RuntimeClassOf<CWinThread, CCmdTarget>("CWinThread"); }

// The handle is an event, not a system thread: Start signals it when the work ends. It is created
// with manual reset, so once signalled it stays so for every waiter.
CWinThread::CWinThread() { m_hThread = CreateEventA(nullptr, TRUE, FALSE, nullptr); }

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : CWinThread() {
  proc_ = proc;
  param_ = param;
}

CWinThread::~CWinThread() {
  if (m_hThread) CloseHandle(m_hThread);
}

BOOL CWinThread::InitInstance() { return FALSE; }
int CWinThread::ExitInstance() { return 0; }

int CWinThread::Run() {
  lw::ui::RunMessageLoop();
  return ExitInstance();
}

// Stack size and security attributes are ignored. With CREATE_SUSPENDED nothing runs until
// ResumeThread, which leaves the caller time to change members such as m_bAutoDelete.
BOOL CWinThread::CreateThread(DWORD flags, UINT, LPSECURITY_ATTRIBUTES) {
  if (started_) return FALSE;
  suspended_ = (flags & CREATE_SUSPENDED) != 0;
  if (!suspended_) Start();
  return TRUE;
}

// Returns the earlier suspend count, as the platform does: 1 when this call started the work, 0
// when it was not suspended.
DWORD CWinThread::ResumeThread() {
  if (!suspended_) return 0;
  suspended_ = false;
  Start();
  return 1;
}

// Runs proc_ on a detached thread if there is one, otherwise InitInstance and Run on the GUI
// thread. m_nThreadID is filled in by the work itself, so it may not be set yet when CreateThread
// returns.
void CWinThread::Start() {
  started_ = true;
  HANDLE done = m_hThread;
  if (proc_) {
    std::thread([this, done] {
      m_nThreadID = GetCurrentThreadId();
      proc_(param_);
      // Read before the event is set: a waiter that owns the object may delete it as soon as the
      // signal comes, and no member may be touched after that.
      const bool auto_delete = m_bAutoDelete != FALSE;
      SetEvent(done);
      if (auto_delete) delete this;
    }).detach();
    return;
  }
  // A user-interface thread runs where widgets may live: on the GUI thread.
  auto run = [this, done] {
    m_nThreadID = GetCurrentThreadId();
    const bool ok = InitInstance() != FALSE;
    // Run ends by calling ExitInstance, so it is called directly only when InitInstance refuses;
    // calling it after both would run the clean-up twice.
    if (ok) Run();
    else ExitInstance();
    const bool auto_delete = m_bAutoDelete != FALSE;
    SetEvent(done);
    if (auto_delete) delete this;
  };
  // Queued even when called from the GUI thread, so CreateThread returns before InitInstance
  // begins. Without an application object the work runs right here, and is over when Start
  // returns.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, run, Qt::QueuedConnection);
  else
    run();
}

// Priority and stack size are ignored. When m_bAutoDelete is set the object deletes itself after
// its work, so a caller that wants to keep the pointer should start suspended, clear the flag and
// then resume.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int, UINT, DWORD flags, LPSECURITY_ATTRIBUTES) {
  auto* thread = new CWinThread(proc, param);
  thread->CreateThread(flags);
  return thread;
}

CWinThread* AfxBeginThread(CWinThread* thread, int, UINT, DWORD flags, LPSECURITY_ATTRIBUTES) {
  if (!thread) return nullptr;
  thread->CreateThread(flags);
  return thread;
}

// ---------------------------------------------------------------------------
// The application

const CRuntimeClass* CWinApp::ThisClass() { return lw::ui::RuntimeClassOf<CWinApp, CWinThread>("CWinApp"); }

const lw::ui::MessageMap& CWinApp::ClassMessageMap() {
  static const lw::ui::MessageMap map(&CCmdTarget::ClassMessageMap(), {});
  return map;
}

CWinApp::CWinApp(LPCSTR app_name) : requested_name_(app_name ? app_name : "") {
  // Start must not delete the application object, whose lifetime belongs to whoever defined it.
  m_bAutoDelete = FALSE;
  g_app = this;
  SetNames();
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

// Derives the names from the program's path: "/opt/app/view.exe" gives the name "view" and the
// help file "/opt/app/view.HLP". A requested name replaces the application name but not the other
// two.
void CWinApp::SetNames() {
  char path[4096] = {};
  ::GetModuleFileNameA(nullptr, path, sizeof path);
  std::string program = path;
  const size_t slash = program.find_last_of("/\\");
  std::string file = slash == std::string::npos ? program : program.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  m_strExeName = CString(base);
  m_strAppName = requested_name_.IsEmpty() ? m_strExeName : requested_name_;
  std::string help = program;
  const size_t help_dot = help.find_last_of('.');
  // A dot counts as an extension only after the last slash: "/opt/a.b/prog" has its dot at 6 and
  // its slash at 8, so it stays whole and becomes "/opt/a.b/prog.HLP".
  if (help_dot != std::string::npos && (slash == std::string::npos || help_dot > slash)) help.resize(help_dot);
  m_strHelpFilePath = CString(help + ".HLP");
  // These point into the strings' own buffers, so they must be taken after the last assignment and
  // again if a string changes.
  m_pszAppName = m_strAppName.GetString();
  m_pszExeName = m_strExeName.GetString();
  m_pszHelpFilePath = m_strHelpFilePath.GetString();
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR key, int default_value) {
  return lw::GetAppProfileInt(section, key, default_value);
}
BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR key, int value) { return lw::WriteAppProfileInt(section, key, value); }
CString CWinApp::GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value) {
  return lw::GetAppProfileString(section, key, default_value);
}
BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
  return lw::WriteAppProfileString(section, key, value);
}

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)); }
HCURSOR CWinApp::LoadCursor(UINT id) const { return ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)); }
HICON CWinApp::LoadStandardIcon(LPCSTR name) const { return ::LoadIconA(nullptr, name); }
HCURSOR CWinApp::LoadStandardCursor(LPCSTR name) const { return ::LoadCursorA(nullptr, name); }

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->GetMainWnd() : nullptr; }

HINSTANCE AfxGetInstanceHandle() {
  static HINSTANCE instance = ::GetModuleHandleA(nullptr);
  // Never null, so callers that test the handle for null see a loaded module.
  return instance ? instance : reinterpret_cast<HINSTANCE>(1);
}
HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

int AfxWinMain(int argc, char** argv) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty variable counts as unset. The check comes first because QApplication aborts the
  // process when it can't reach a display, whereas this gives a message and exit code 1.
  if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland)) {
    std::fprintf(stderr, "%s: no display to show windows on (set DISPLAY, or QT_QPA_PLATFORM=offscreen)\n",
                 argc > 0 && argv[0] ? argv[0] : "program");
    return 1;
  }
  // The toolkit sees the program's name only.
  static std::string program = argc > 0 && argv[0] ? argv[0] : "program";
  // QApplication keeps references to argc and argv, so both must outlive it; hence the statics.
  static char* qt_argv[] = {program.data(), nullptr};
  static int qt_argc = 1;
  QApplication application(qt_argc, qt_argv);
  // On Unix the QApplication constructor adopts the user's locale, so this has to follow it.
  // Otherwise C number parsing and printing could use a decimal comma.
  std::setlocale(LC_NUMERIC, "C");
  // Closing a last window, such as a dialog shown before the main one, must not end the program;
  // the loops end through QuitInnermostLoop.
  QApplication::setQuitOnLastWindowClosed(false);
  lw::ui::InstallUiServices();
  int code = 0;
  if (CWinApp* app = AfxGetApp()) {
    lw::SetAppName(app->m_strAppName.str());
    if (!app->InitInstance()) {
      // A refused start may still have left a main window behind. It is destroyed before
      // ExitInstance, and no loop is run.
      if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
      code = app->ExitInstance();
    } else {
      code = app->Run();
    }
  }
  lw::ui::RemoveUiServices();
  // Objects given to deleteLater wait for an event loop, and none runs any more. They are deleted
  // here while the QApplication still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return code;
}

// ---------------------------------------------------------------------------
// Message loops

CMessageLoop::~CMessageLoop() = default;

// The loop doesn't own its filters. One added twice is asked twice, and each removal takes out a
// single entry.
BOOL CMessageLoop::AddMessageFilter(CMessageFilter* filter) {
  if (!filter) return FALSE;
  filters_.push_back(filter);
  return TRUE;
}

BOOL CMessageLoop::RemoveMessageFilter(CMessageFilter* filter) {
  auto it = std::find(filters_.begin(), filters_.end(), filter);
  if (it == filters_.end()) return FALSE;
  filters_.erase(it);
  return TRUE;
}

BOOL CMessageLoop::AddIdleHandler(CIdleHandler* handler) {
  if (!handler) return FALSE;
  idle_handlers_.push_back(handler);
  return TRUE;
}

BOOL CMessageLoop::RemoveIdleHandler(CIdleHandler* handler) {
  auto it = std::find(idle_handlers_.begin(), idle_handlers_.end(), handler);
  if (it == idle_handlers_.end()) return FALSE;
  idle_handlers_.erase(it);
  return TRUE;
}

int CMessageLoop::Run() { return OnGui([&] { return RunLoop(this); }); }

BOOL CMessageLoop::PreTranslateMessage(MSG* msg) {
  // A filter may remove itself while it runs: walk a copy.
  const std::vector<CMessageFilter*> filters = filters_;
  // The filter added last is asked first, and the first to return TRUE stops the walk. Because
  // this is a copy, a filter removed during the walk may still be called and must stay alive until
  // it ends.
  for (auto it = filters.rbegin(); it != filters.rend(); ++it)
    if ((*it)->PreTranslateMessage(msg)) return TRUE;
  return FALSE;
}

// Handlers run in the order they were added, from a copy so that they may add or remove handlers.
// FALSE asks for no further idle pass.
BOOL CMessageLoop::OnIdle(int) {
  const std::vector<CIdleHandler*> handlers = idle_handlers_;
  for (CIdleHandler* h : handlers) h->OnIdle();
  return FALSE;
}

HRESULT CAppModule::Init(void*, HINSTANCE instance) {
  instance_ = instance ? instance : AfxGetInstanceHandle();
  return S_OK;
}

void CAppModule::Term() { loop_ = nullptr; }

// Holds one loop at a time, without owning it; a second is refused until RemoveMessageLoop or Term
// clears the first.
BOOL CAppModule::AddMessageLoop(CMessageLoop* loop) {
  if (!loop || loop_) return FALSE;
  loop_ = loop;
  return TRUE;
}

BOOL CAppModule::RemoveMessageLoop() {
  if (!loop_) return FALSE;
  loop_ = nullptr;
  return TRUE;
}

CMessageLoop* CAppModule::GetMessageLoop() const { return loop_; }

// ---------------------------------------------------------------------------
// Services

namespace lw::ui {

int RunMessageLoop() { return OnGui([] { return RunLoop(nullptr); }); }

int ShowToolkitMessageBox(const lw::MessageBoxRequest& request) {
  QWidget* owner = WidgetOf(request.owner);
  // The box should be modal to a top-level window, so a child control given as owner is replaced
  // by the window that holds it.
  if (owner) owner = owner->window();
  if (!owner) owner = QApplication::activeWindow();
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromStdString(request.caption));
  box.setText(QString::fromStdString(request.text));
  switch (request.type & MB_ICONMASK) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int id;
  };
  // Kept in the platform's button order, because the default button is picked by index; Qt may lay
  // the buttons out differently.
  std::vector<Choice> choices;
  switch (request.type & MB_TYPEMASK) {
    case MB_OKCANCEL: choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      choices = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: choices = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Choice& c : choices) buttons |= c.button;
  box.setStandardButtons(buttons);
  // The default button's number sits in bits 8 to 11: MB_DEFBUTTON2 is 0x100 and gives index 1.
  // MB_DEFBUTTON3 gives 2, which in an OK and Cancel box is cut to 1, so Cancel.
  const size_t def = std::min<size_t>((request.type & MB_DEFMASK) >> 8, choices.size() - 1);
  box.setDefaultButton(choices[def].button);
  // Esc gives Cancel where there is one, OK in a box with OK alone;
  // otherwise it does nothing, as on the platform.
  QMessageBox::StandardButton escape = QMessageBox::NoButton;
  for (const Choice& c : choices)
    if (c.id == IDCANCEL) escape = c.button;
  if (choices.size() == 1) escape = choices[0].button;
  if (escape != QMessageBox::NoButton) box.setEscapeButton(escape);
  else box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
  // A count and not a flag, since one box can open while another is up.
  ++g_modal_depth;
  box.exec();
  --g_modal_depth;
  const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
  for (const Choice& c : choices)
    if (c.button == clicked) return c.id;
  // Reached when the box closed without one of its buttons being clicked.
  return lw::DefaultMessageBoxButton(request.type);
}

void ApplySystemPalette() {
  if (!qApp) return;
  QPalette pal;
  // Sets a role for all colour groups at once, so the greyed colours for disabled widgets must be
  // set after these calls or they would be overwritten.
  auto set = [&](QPalette::ColorRole role, int index) {
    pal.setColor(QPalette::All, role, QtColor(GetSysColor(index)));
  };
  set(QPalette::Window, COLOR_BTNFACE);
  set(QPalette::WindowText, COLOR_WINDOWTEXT);
  set(QPalette::Base, COLOR_WINDOW);
  set(QPalette::AlternateBase, COLOR_BTNFACE);
  set(QPalette::Text, COLOR_WINDOWTEXT);
  set(QPalette::Button, COLOR_BTNFACE);
  set(QPalette::ButtonText, COLOR_BTNTEXT);
  set(QPalette::Highlight, COLOR_HIGHLIGHT);
  set(QPalette::HighlightedText, COLOR_HIGHLIGHTTEXT);
  set(QPalette::Light, COLOR_BTNHIGHLIGHT);
  set(QPalette::Midlight, COLOR_3DLIGHT);
  set(QPalette::Mid, COLOR_BTNSHADOW);
  set(QPalette::Dark, COLOR_BTNSHADOW);
  set(QPalette::Shadow, COLOR_3DDKSHADOW);
  set(QPalette::ToolTipBase, COLOR_INFOBK);
  set(QPalette::ToolTipText, COLOR_INFOTEXT);
  set(QPalette::Link, COLOR_HOTLIGHT);
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QtColor(GetSysColor(COLOR_GRAYTEXT)));
  pal.setColor(QPalette::Disabled, QPalette::Text, QtColor(GetSysColor(COLOR_GRAYTEXT)));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, QtColor(GetSysColor(COLOR_GRAYTEXT)));
  QApplication::setPalette(pal);
}

// Call on the GUI thread once the QApplication exists: the calling thread's id is recorded as the
// GUI thread's. Without an application it does nothing.
void InstallUiServices() {
  if (!qApp) return;
  EnsureKeyTranslation();
  ApplySystemPalette();
  lw::SetGuiThreadInvoker([](const std::function<void()>& task) { InvokeOnGuiThread(task); },
                          std::this_thread::get_id());
  lw::SetMessageBoxHandler(&ShowToolkitMessageBox);
}

void RemoveUiServices() {
  lw::SetMessageBoxHandler(nullptr);
  lw::SetGuiThreadInvoker(nullptr, std::thread::id());
}

}  // namespace lw::ui
