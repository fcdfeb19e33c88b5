/*
 * Carries the state of a conversion between the thread that converts and the dialog that displays
 * it. StartWait builds a session and hands it to the presenter; Tick then turns the shared text
 * and flags into what the dialog shows, while Stop raises a flag for the converting side to poll.
 * SetFinished and SetResult move Tick to its final view, and StopWait signals the event that makes
 * Tick report close. The pause and the presenter call run outside g_progressLock, so neither holds
 * up a tick.
 */
#include "app/core/progress.h"

#include <mutex>

CString g_strProgress;
CCriticalSection g_progressLock;
// Lives for the whole process and is never destroyed: it may hold handles
// of the platform's object table, which static destruction may already have
// taken down.
cWaitDialog& g_waitDialog = *new cWaitDialog;

void SetProgressText(const CString& text) {
  CSingleLock lock(&g_progressLock, TRUE);
  g_strProgress = text;
}

CString GetProgressText() {
  CSingleLock lock(&g_progressLock, TRUE);
  return g_strProgress;
}

// ---------------------------------------------------------------------------

cWaitDlgThread::cWaitDlgThread() = default;
cWaitDlgThread::~cWaitDlgThread() = default;

void cWaitDlgThread::SetFinished() {
  CSingleLock lock(&g_progressLock, TRUE);
  m_bFinished = 1;
}

void cWaitDlgThread::SetResult(const CString& /*mainMovie*/, bool success) {
  CSingleLock lock(&g_progressLock, TRUE);
  // A press of Stop wins over a later success: the result text stays empty, so Tick goes on
  // showing the last progress text and the button keeps its caption.
  if (m_bStopPressed == 0 && success) {
    m_strResultText = kConvertCompletely;
    m_buttonCaption = kCloseCaption;
  }
}

ProgressTickView cWaitDlgThread::Tick(UINT timerId) {
  ProgressTickView view;
  {
    CSingleLock lock(&g_progressLock, TRUE);
    if (m_bFinished == 0) {
      view.status = g_strProgress;
      if (timerId == kProgressTimerId) {
        ++m_tick;
        view.barPosition = m_tick;
        // Wraps after the position was taken: a tick from 99 shows 100 and stores 0, so the next
        // one shows 1.
        m_tick %= 100;
      } else {
        view.barPosition = m_tick;
      }
    } else {
      view.barPosition = 100;
      // Without the completion text (a failed or stopped conversion) the
      // status line keeps the last progress text.
      view.status = m_strResultText.IsEmpty() ? g_strProgress : m_strResultText;
      view.barVisible = false;
    }
  }
  view.close = CompletionSignalled();
  return view;
}

void cWaitDlgThread::Stop() {
  // Decided under the lock but acted on after it: sleeping with the lock held would stall Tick and
  // SetProgressText for the whole pause.
  bool endDisplay = false;
  {
    CSingleLock lock(&g_progressLock, TRUE);
    if (m_bStop.load() == 0) {
      m_bStop.store(1);
      endDisplay = m_bFinished != 0;
    }
    m_bStopPressed = 1;
  }
  // StopWait pauses before it signals; it takes the lock itself.
  if (endDisplay && m_pOwner) m_pOwner->StopWait();
}

bool cWaitDlgThread::RequestClose() {
  if (!IsFinished()) return false;
  Stop();
  return true;
}

CString cWaitDlgThread::ButtonCaption() const {
  CSingleLock lock(&g_progressLock, TRUE);
  return m_buttonCaption;
}

bool cWaitDlgThread::IsFinished() const {
  CSingleLock lock(&g_progressLock, TRUE);
  return m_bFinished != 0;
}

bool cWaitDlgThread::StopPressed() const {
  CSingleLock lock(&g_progressLock, TRUE);
  return m_bStopPressed != 0;
}

bool cWaitDlgThread::CompletionSignalled() const {
  return m_pEvent && WaitForSingleObject(static_cast<HANDLE>(*m_pEvent), 0) == WAIT_OBJECT_0;
}

// ---------------------------------------------------------------------------

cWaitDialog::~cWaitDialog() {
  if (m_hEvent) CloseHandle(m_hEvent);
  m_pThread.reset();
}

void cWaitDialog::StartWait() {
  auto thread = std::make_shared<cWaitDlgThread>();
  thread->m_strEventName = m_strEventName;
  thread->m_strText = m_strText;
  thread->m_pOwner = this;
  // Starts unsignalled and is manual-reset, so the zero-length wait in CompletionSignalled does
  // not use the signal up and later ticks still report close.
  thread->m_pEvent = std::make_unique<CEvent>(
      FALSE, TRUE, m_strEventName.IsEmpty() ? nullptr : m_strEventName.GetString());
  Presenter presenter;
  {
    CSingleLock lock(&g_progressLock, TRUE);
    if (m_hEvent) CloseHandle(m_hEvent);
    m_hEvent = CreateEventA(nullptr, TRUE, FALSE, m_strEventName.IsEmpty() ? nullptr : m_strEventName.GetString());
    m_pThread = thread;
    // Copied so it can be called without the lock. m_pThread is already set by then, so a
    // presenter that calls Thread() finds a session.
    presenter = m_presenter;
  }
  if (presenter) presenter(thread);
}

void cWaitDialog::StopWait() {
  DWORD delay;
  {
    CSingleLock lock(&g_progressLock, TRUE);
    delay = m_stopDelay;
  }
  Sleep(delay);
  CSingleLock lock(&g_progressLock, TRUE);
  // Two callers can both get through the pause; the first empties m_pThread under the lock, and
  // the second returns here without signalling again.
  if (!m_pThread) return;
  if (m_pThread->m_pEvent) m_pThread->m_pEvent->SetEvent();
  if (m_hEvent) {
    CloseHandle(m_hEvent);
    m_hEvent = nullptr;
  }
  // Drops only the launcher's reference; a dialog with its own shared_ptr can still read the
  // signalled event.
  m_pThread.reset();
}

std::shared_ptr<cWaitDlgThread> cWaitDialog::Thread() const {
  CSingleLock lock(&g_progressLock, TRUE);
  return m_pThread;
}

cWaitDialog::Presenter cWaitDialog::SetPresenter(Presenter presenter) {
  CSingleLock lock(&g_progressLock, TRUE);
  std::swap(m_presenter, presenter);
  return presenter;
}

DWORD cWaitDialog::SetStopWaitDelay(DWORD milliseconds) {
  CSingleLock lock(&g_progressLock, TRUE);
  std::swap(m_stopDelay, milliseconds);
  return milliseconds;
}
