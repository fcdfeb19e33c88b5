/*
 * Keeps the process-wide record of open start-ups, from which the library's running state is
 * worked out. A start-up checks its arguments first, then under the lock either uses up a pending
 * test failure or records a new token. Shutdown removes that token, and the library counts as
 * running while the token set is not empty.
 */
#include "platform/gdiplus/startup.h"

#include <mutex>
#include <set>

namespace Gdiplus {
namespace {

struct StartupState {
  std::mutex lock;
  std::set<ULONG_PTR> tokens;  // tokens not yet given back
  ULONG_PTR nextToken = 1;
  int failuresPending = 0;
};

StartupState& State() {
  // Built on the first call, so it is ready even for callers that run during static
  // initialisation.
  static StartupState state;
  return state;
}

Status HookNotification(ULONG_PTR* token) {
  if (!token) return InvalidParameter;
  *token = 0;
  return Ok;
}

void UnhookNotification(ULONG_PTR) {}

}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion < 1 || input->GdiplusVersion > 3) return UnsupportedGdiplusVersion;
  // Without a background thread the caller drives notifications itself and
  // must receive the hooks.
  if (input->SuppressBackgroundThread && !output) return InvalidParameter;
  StartupState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Tested after the argument checks, so a call refused for bad arguments does not use up a
  // pending failure.
  if (s.failuresPending > 0) {
    --s.failuresPending;
    return GenericError;
  }
  if (output) {
    output->NotificationHook = HookNotification;
    output->NotificationUnhook = UnhookNotification;
  }
  *token = s.nextToken++;
  s.tokens.insert(*token);
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  StartupState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.tokens.erase(token);
}

bool GdiplusIsRunning() {
  StartupState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return !s.tokens.empty();
}

void GdiplusTestFailNextStartups(int count) {
  StartupState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.failuresPending = count;
}

void GdiplusTestReset() {
  StartupState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // nextToken is left alone, so a late shutdown with a token from before the reset cannot match a
  // newer start-up.
  s.tokens.clear();
  s.failuresPending = 0;
}

}  // namespace Gdiplus
