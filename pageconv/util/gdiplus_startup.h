// A reference-counted guard around starting and stopping GDI+. The
// application object owns one; everything that uses GDI+ runs between its
// Startup and Shutdown.
#pragma once

#include "platform/core/kernel.h"
#include "platform/gdiplus/startup.h"

class CGdiplusStartup {
 public:
  CGdiplusStartup();
  CGdiplusStartup(const CGdiplusStartup&) = delete;
  CGdiplusStartup& operator=(const CGdiplusStartup&) = delete;
  virtual ~CGdiplusStartup();

  // Starts GDI+ for the first user; TRUE while it runs. A failed start is
  // tried again by the next call.
  BOOL Startup();
  // Gives one use back; the last one stops GDI+. Always 1.
  BOOL Shutdown();

  BOOL IsStarted() const { return m_started; }
  int Users() const { return m_users; }

 private:
  BOOL m_started = FALSE;
  ULONG_PTR m_token = 0;
  Gdiplus::GdiplusStartupInput m_input;
  int m_users = 0;
  CRITICAL_SECTION m_lock;
};
