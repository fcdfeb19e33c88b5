// Progress of a conversion. The worker thread converts and writes the
// progress text; the GUI thread shows the progress dialog, which follows
// that text on a 50 ms timer, animates its bar, offers Stop (Close once the
// conversion is complete) and closes itself when the launcher signals the
// completion event. The progress text and the dialog's completion state
// are guarded by one lock, g_progressLock.
//
// This is the toolkit-free half: the shared state, the launcher
// g_waitDialog with StartWait/StopWait, the progress session (the design's
// progress thread object) and the dialog's state machine. The dialog itself
// (app/gui) presents a session and calls Tick, Stop and CanClose.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/core/cstring.h"
#include "platform/core/kernel.h"
#include "platform/core/win_types.h"

// The progress text the driver publishes, and the lock over it and over
// the dialog's completion state.
extern CString g_strProgress;
extern CCriticalSection g_progressLock;

void SetProgressText(const CString& text);
CString GetProgressText();

inline constexpr const char* kConvertCompletely = "Convert completely.";  // string 112
inline constexpr const char* kCloseCaption = "Close";                     // string 113
inline constexpr const char* kStopCaption = "Stop";
inline constexpr UINT kProgressTimerId = 0;
inline constexpr UINT kProgressTimerPeriodMs = 50;
// StopWait waits this long before it signals, so a short conversion still
// shows its last state.
inline constexpr DWORD kStopWaitDelayMs = 500;

class cWaitDialog;

// What one timer tick shows.
struct ProgressTickView {
  CString status;      // the status line
  int barPosition = 0; // the bar's position, 0..100
  bool barVisible = true;
  bool close = false;  // the completion event is signalled: close the dialog
};

// One progress display, from StartWait until the dialog has closed and
// StopWait has let go of it: the stop flag the driver tests, the completion
// event, and the dialog's own state (finished, Stop pressed, final text,
// the bar's tick counter).
class cWaitDlgThread {
 public:
  cWaitDlgThread();
  ~cWaitDlgThread();
  cWaitDlgThread(const cWaitDlgThread&) = delete;
  cWaitDlgThread& operator=(const cWaitDlgThread&) = delete;

  // The driver's EndProgress: the conversion is over; on success the
  // status becomes "Convert completely." and the button "Close" (unless
  // Stop was pressed).
  void SetFinished();
  void SetResult(const CString& mainMovie, bool success);

  // The dialog's timer: what to show now. Timer 0 advances the bar
  // (1, 2, ..., 100, then 1 again) while the conversion runs.
  ProgressTickView Tick(UINT timerId);
  // The Stop/Close button: the first press sets the stop flag, and once the
  // conversion is finished also ends the display (StopWait).
  void Stop();
  // Esc and the close box: ignored until the conversion is finished, then
  // the same as Close. Returns whether the press was taken.
  bool RequestClose();
  // The button's caption now.
  CString ButtonCaption() const;

  bool StopRequested() const { return m_bStop.load() != 0; }
  bool IsFinished() const;
  bool StopPressed() const;
  bool CompletionSignalled() const;

  CString m_strEventName;
  std::unique_ptr<CEvent> m_pEvent;
  CString m_strText;  // the first status text
  cWaitDialog* m_pOwner = nullptr;
  // Set by the dialog, tested by the driver before every page.
  std::atomic<int> m_bStop{0};

 private:
  friend class cWaitDialog;
  // The dialog's fields, under g_progressLock.
  int m_bStopPressed = 0;
  int m_bFinished = 0;
  CString m_strResultText;
  CString m_buttonCaption = kStopCaption;
  int m_tick = 0;
};

// The launcher. StartWait opens a progress session and asks the presenter
// (the GUI) to show its dialog; StopWait, after its pause, signals the
// session's completion event and lets go of it, exactly once however often
// and from whichever thread it is called.
class cWaitDialog {
 public:
  using Presenter = std::function<void(std::shared_ptr<cWaitDlgThread>)>;

  cWaitDialog() = default;
  ~cWaitDialog();
  cWaitDialog(const cWaitDialog&) = delete;
  cWaitDialog& operator=(const cWaitDialog&) = delete;

  void StartWait();
  void StopWait();

  // The running session, or null.
  std::shared_ptr<cWaitDlgThread> Thread() const;
  bool HasThread() const { return Thread() != nullptr; }

  // Who shows a session's dialog; returns the previous presenter. Called
  // on the thread that runs StartWait, it must not wait for the dialog.
  Presenter SetPresenter(Presenter presenter);
  // The pause of StopWait (tests shorten it); returns the previous one.
  DWORD SetStopWaitDelay(DWORD milliseconds);

  CString m_strText;
  CString m_strEventName;

 private:
  std::shared_ptr<cWaitDlgThread> m_pThread;
  HANDLE m_hEvent = nullptr;
  Presenter m_presenter;
  DWORD m_stopDelay = kStopWaitDelayMs;
};

extern cWaitDialog& g_waitDialog;
