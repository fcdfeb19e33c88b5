// Start-up and shutdown of the GDI+ stand-in. Every object checks that the
// library is running when it is made, so code that forgets to start it gets
// GdiplusNotInitialized instead of silently working.
#pragma once

#include "platform/gdiplus/gdiplus_types.h"

namespace Gdiplus {

enum DebugEventLevel { DebugEventLevelFatal = 0, DebugEventLevelWarning = 1 };
using DebugEventProc = void (*)(DebugEventLevel level, char* message);
using NotificationHookProc = Status (*)(ULONG_PTR* token);
using NotificationUnhookProc = void (*)(ULONG_PTR token);

struct GdiplusStartupInput {
  UINT GdiplusVersion = 1;
  DebugEventProc DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook = nullptr;
  NotificationUnhookProc NotificationUnhook = nullptr;
};

// Starts the library (versions 1 to 3 are accepted) and hands out a token
// for the matching shutdown. Start-ups nest: the library runs until every
// token has been given back.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output);
// Gives a token back; an unknown token (or one given back before) is ignored.
void GdiplusShutdown(ULONG_PTR token);

// Whether at least one start-up is not yet matched by a shutdown.
bool GdiplusIsRunning();

// Test hooks: make the next `count` start-ups fail with GenericError, and
// forget every start-up (the library stops).
void GdiplusTestFailNextStartups(int count);
void GdiplusTestReset();

}  // namespace Gdiplus
