// Kernel services the system calls: the last-error value, waiting, events
// and critical sections, and closing handles.
#pragma once

#include <pthread.h>

#include "platform/core/win_types.h"

// The calling thread's last error.
DWORD GetLastError();
void SetLastError(DWORD error);

void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start (monotonic, wraps after 49 days).
DWORD GetTickCount();
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Events. A name makes the event shared within the process: a second
// CreateEvent with the same name returns another handle to the same event
// and sets ERROR_ALREADY_EXISTS.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a handle that is not a
// live event. An auto-reset event is reset by a successful wait.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Closes an event, file or search handle; FALSE with ERROR_INVALID_HANDLE
// for a stale or unknown handle.
BOOL CloseHandle(HANDLE handle);

// A recursive lock, as the platform's critical section is.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);

// The class library's synchronisation objects.
class CSyncObject {
 public:
  virtual ~CSyncObject() = default;
  virtual BOOL Lock(DWORD timeout = INFINITE) = 0;
  virtual BOOL Unlock() = 0;
};

class CCriticalSection : public CSyncObject {
 public:
  CCriticalSection() { InitializeCriticalSection(&cs_); }
  ~CCriticalSection() override { DeleteCriticalSection(&cs_); }
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  BOOL Lock(DWORD timeout = INFINITE) override;
  BOOL Unlock() override {
    LeaveCriticalSection(&cs_);
    return TRUE;
  }
  operator CRITICAL_SECTION*() { return &cs_; }

 private:
  CRITICAL_SECTION cs_;
};

class CEvent : public CSyncObject {
 public:
  explicit CEvent(BOOL initially_signalled = FALSE, BOOL manual_reset = FALSE, LPCSTR name = nullptr,
                  LPSECURITY_ATTRIBUTES attributes = nullptr);
  ~CEvent() override;
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;
  BOOL SetEvent() { return ::SetEvent(m_hObject); }
  BOOL ResetEvent() { return ::ResetEvent(m_hObject); }
  BOOL Lock(DWORD timeout = INFINITE) override { return WaitForSingleObject(m_hObject, timeout) == WAIT_OBJECT_0; }
  BOOL Unlock() override { return TRUE; }
  operator HANDLE() const { return m_hObject; }

  HANDLE m_hObject;
};

// Holds a lock for the life of the object (or between Lock and Unlock).
class CSingleLock {
 public:
  explicit CSingleLock(CSyncObject* object, BOOL initial_lock = FALSE) : object_(object) {
    if (initial_lock) Lock();
  }
  ~CSingleLock() { Unlock(); }
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  BOOL Lock(DWORD timeout = INFINITE) {
    if (!object_ || locked_) return locked_;
    locked_ = object_->Lock(timeout);
    return locked_;
  }
  BOOL Unlock() {
    if (object_ && locked_) {
      object_->Unlock();
      locked_ = FALSE;
    }
    return TRUE;
  }
  BOOL IsLocked() const { return locked_; }

 private:
  CSyncObject* object_;
  BOOL locked_ = FALSE;
};
