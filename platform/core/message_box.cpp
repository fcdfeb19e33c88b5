/*
 * Carries each message box request to whoever answers it. MessageBoxA and AfxMessageBox both end
 * in show, which picks the handler and the thread it runs on from settings guarded by one mutex.
 * MessageBoxRecorder plugs into the same path by installing itself as the handler.
 */
#include "platform/core/message_box.h"

#include <cstdio>

namespace {

std::mutex g_mutex;
lw::MessageBoxHandler g_handler;
lw::GuiThreadInvoker g_invoker;
std::thread::id g_gui_thread;
std::string g_app_name = "Leafwright";

int show(const lw::MessageBoxRequest& request) {
  lw::MessageBoxHandler handler;
  lw::GuiThreadInvoker invoker;
  std::thread::id gui;
  {
    // Copies the settings so that the handler runs with the mutex free. It is not recursive, so a
    // handler that asked for AppName or opened another box would otherwise deadlock.
    std::lock_guard lock(g_mutex);
    handler = g_handler;
    invoker = g_invoker;
    gui = g_gui_thread;
  }
  if (!handler) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return lw::DefaultMessageBoxButton(request.type);
  }
  if (!invoker || std::this_thread::get_id() == gui) return handler(request);
  // Preset in case the invoker returns without running the task. The task refers to locals of this
  // call, so the invoker must not return while it can still run.
  int answer = lw::DefaultMessageBoxButton(request.type);
  invoker([&] { answer = handler(request); });
  return answer;
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  lw::MessageBoxRequest request;
  request.owner = owner;
  request.text = text ? text : "";
  request.caption = caption ? caption : "Error";
  request.type = type;
  return show(request);
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) { return MessageBoxA(nullptr, text, lw::AppName().c_str(), type); }

namespace lw {

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(g_mutex);
  std::swap(g_handler, handler);
  return handler;
}

void SetGuiThreadInvoker(GuiThreadInvoker invoker, std::thread::id gui_thread) {
  std::lock_guard lock(g_mutex);
  g_invoker = std::move(invoker);
  g_gui_thread = gui_thread;
}

void SetAppName(const std::string& name) {
  std::lock_guard lock(g_mutex);
  g_app_name = name;
}

std::string AppName() {
  std::lock_guard lock(g_mutex);
  return g_app_name;
}

// For MB_YESNO | MB_DEFBUTTON2 (0x104) the row is 4 and the column 1, giving IDNO. Short rows
// repeat their last button; a default beyond the third falls back to the first.
int DefaultMessageBoxButton(UINT type) {
  static constexpr int kButtons[6][3] = {
      {IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},  {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL},      {IDYES, IDNO, IDNO},         {IDRETRY, IDCANCEL, IDCANCEL},
  };
  const UINT kind = type & MB_TYPEMASK;
  const UINT def = (type & MB_DEFMASK) >> 8;
  if (kind > 5) return IDOK;
  return kButtons[kind][def > 2 ? 0 : def];
}

MessageBoxRecorder::MessageBoxRecorder(std::vector<int> answers) : answers_(std::move(answers)) {
  previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (next_answer_ < answers_.size()) return answers_[next_answer_++];
    return DefaultMessageBoxButton(request.type);
  });
}

// Nested recorders must be destroyed in reverse order, or a handler pointing at a dead recorder
// would be put back.
MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxHandler(std::move(previous_)); }

std::vector<MessageBoxRequest> MessageBoxRecorder::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ResetMessageSeam() {
  std::lock_guard lock(g_mutex);
  g_handler = nullptr;
  g_invoker = nullptr;
  g_gui_thread = std::thread::id();
  g_app_name = "Leafwright";
}

}  // namespace lw
