/*
 * Provides Win32-style last-error, timing, event, handle and critical-section calls using the C++
 * library, pthreads and Linux system calls. An event is a shared EventState in lw::ObjectTable;
 * setters and waiters find it by handle and meet on its mutex and condition variable. Handles
 * opened on the same name share one state. CloseHandle also closes the file handles kept in that
 * table, and the CEvent and CCriticalSection methods wrap the plain functions.
 */
#include "platform/core/kernel.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/object_table.h"

namespace {

// Each thread has its own value, so a failure on one thread cannot overwrite what another is about
// to read.
thread_local DWORD t_last_error = 0;

// `signalled` is read and changed under `mutex`. With `manual_reset` false, a successful wait
// clears the signal.
struct EventState {
  std::mutex mutex;
  std::condition_variable cv;
  bool manual_reset = false;
  bool signalled = false;
};

// Named events: the name keeps the event alive only while a handle does.
std::mutex g_names_mutex;
// An expired entry stays in the map until CreateEventA is called with that name again and refills
// the slot.
std::map<std::string, std::weak_ptr<EventState>> g_named_events;

std::shared_ptr<EventState> event_of(HANDLE h) {
  return lw::ObjectTable::instance().get<EventState>(h, lw::ObjectKind::kEvent);
}

}  // namespace

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD error) { t_last_error = error; }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Wraps to 0 after 2^32 ms, about 49.7 days, so compare times by unsigned subtraction.
DWORD GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  std::shared_ptr<EventState> state;
  DWORD error = ERROR_SUCCESS;
  if (name && *name) {
    // Lookup and insertion share one lock, so two threads creating the same name get the same
    // state.
    std::lock_guard lock(g_names_mutex);
    auto& slot = g_named_events[name];
    state = slot.lock();
    if (state) {
      error = ERROR_ALREADY_EXISTS;
    } else {
      state = std::make_shared<EventState>();
      slot = state;
    }
  } else {
    state = std::make_shared<EventState>();
  }
  // An event that already exists keeps its mode and current state; the arguments apply only to a
  // new one.
  if (error == ERROR_SUCCESS) {
    state->manual_reset = manual_reset != 0;
    state->signalled = initial_state != 0;
  }
  const uintptr_t h = lw::ObjectTable::instance().insert(lw::ObjectKind::kEvent, state);
  SetLastError(error);
  return reinterpret_cast<HANDLE>(h);
}

BOOL SetEvent(HANDLE event) {
  const auto state = event_of(event);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard lock(state->mutex);
    state->signalled = true;
  }
  // A manual-reset signal stays on and releases every waiter; an automatic one is used up by a
  // single wait, so waking one is enough. With nobody waiting, the flag stays set for the next
  // wait.
  if (state->manual_reset) state->cv.notify_all();
  else state->cv.notify_one();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  const auto state = event_of(event);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(state->mutex);
  state->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  const auto state = event_of(handle);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  std::unique_lock lock(state->mutex);
  // Rechecking the flag guards against spurious wakeups. A timeout of 0 just tests the current
  // state.
  const auto ready = [&] { return state->signalled; };
  if (milliseconds == INFINITE) {
    state->cv.wait(lock, ready);
  } else if (!state->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return WAIT_TIMEOUT;
  }
  // Cleared under the lock the wait returned with, so one automatic signal releases one waiter.
  if (!state->manual_reset) state->signalled = false;
  return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE handle) {
  const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  const lw::ObjectKind kind = lw::ObjectTable::kind_of(h);
  // Search handles are refused here; they are closed with FindClose.
  const bool closable = kind == lw::ObjectKind::kEvent || kind == lw::ObjectKind::kFile;
  if (!closable || !lw::ObjectTable::instance().erase(h, kind)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive, so the owning thread may enter again; each entry needs its own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(&cs->mutex); }
void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(&cs->mutex); }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(&cs->mutex); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(&cs->mutex) == 0; }

BOOL CCriticalSection::Lock(DWORD timeout) {
  if (timeout == INFINITE) {
    EnterCriticalSection(&cs_);
    return TRUE;
  }
  const DWORD start = GetTickCount();
  for (;;) {
    if (TryEnterCriticalSection(&cs_)) return TRUE;
    // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. A timeout of 0
    // makes one attempt.
    if (GetTickCount() - start >= timeout) return FALSE;
    Sleep(1);
  }
}

// The initial state comes first here, but CreateEventA takes the reset mode first, so the two are
// swapped in the call.
CEvent::CEvent(BOOL initially_signalled, BOOL manual_reset, LPCSTR name, LPSECURITY_ATTRIBUTES attributes)
    : m_hObject(CreateEventA(attributes, manual_reset, initially_signalled, name)) {}

CEvent::~CEvent() { CloseHandle(m_hObject); }
