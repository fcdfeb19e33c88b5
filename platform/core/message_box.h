// The message seam. MessageBoxA and AfxMessageBox hand their request to
// the installed handler: the GUI's shows a dialog, a test's records it.
// When a GUI-thread invoker is installed, a request made on any other
// thread runs the handler on the GUI thread and waits for the answer.
// Without a handler the text goes to standard error and the default
// button is the answer.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/win_types.h"

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// A null caption is "Error", as the platform has it.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// The class library's form: the caption is the application's name.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT help_id = 0);

namespace lw {

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = MB_OK;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;
// Runs a task on the GUI thread and returns when it has run.
using GuiThreadInvoker = std::function<void(const std::function<void()>&)>;

// Each returns the previous setting; an empty function removes it.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
void SetGuiThreadInvoker(GuiThreadInvoker invoker, std::thread::id gui_thread);

// The application's name (the caption of AfxMessageBox); "Leafwright" unless set.
void SetAppName(const std::string& name);
std::string AppName();

// The answer a box gives when nobody chooses: its default button.
int DefaultMessageBoxButton(UINT type);

// Records every request while it lives and answers them in turn from a
// script (the default button once the script runs out).
class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(std::vector<int> answers = {});
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;
  std::vector<MessageBoxRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<int> answers_;
  size_t next_answer_ = 0;
  std::vector<MessageBoxRequest> requests_;
  MessageBoxHandler previous_;
};

// Test hook: no handler, no invoker, the default name.
void ResetMessageSeam();

}  // namespace lw
