/*
 * Counts the users of GDI+ under a lock, so that the first Startup starts it and the last Shutdown
 * stops it. Outside the lock m_started is TRUE exactly while m_users is above 0.
 */
#include "pageconv/util/gdiplus_startup.h"

CGdiplusStartup::CGdiplusStartup() {
  // Version 1, no debug callback, background thread and codecs as usual.
  m_input.GdiplusVersion = 1;
  m_input.DebugEventCallback = nullptr;
  m_input.SuppressBackgroundThread = FALSE;
  m_input.SuppressExternalCodecs = FALSE;
  InitializeCriticalSection(&m_lock);
}

CGdiplusStartup::~CGdiplusStartup() { DeleteCriticalSection(&m_lock); }

BOOL CGdiplusStartup::Startup() {
  EnterCriticalSection(&m_lock);
  if (m_users == 0) {
    m_started = Gdiplus::GdiplusStartup(&m_token, &m_input, nullptr) == Gdiplus::Ok ? TRUE : FALSE;
  }
  // A failed start is not counted, so Shutdown belongs only to a Startup that returned TRUE.
  if (m_started) ++m_users;
  const BOOL started = m_started;
  LeaveCriticalSection(&m_lock);
  return started;
}

BOOL CGdiplusStartup::Shutdown() {
  EnterCriticalSection(&m_lock);
  if (m_started) {
    if (m_users-- == 1) {
      Gdiplus::GdiplusShutdown(m_token);
      m_started = FALSE;
      m_token = 0;
    }
  }
  LeaveCriticalSection(&m_lock);
  return 1;
}
