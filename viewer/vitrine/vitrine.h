// Vitrine's start: wWinMain and Run, the application module with the
// thread's message loop, and the class of the control its dialog hosts.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/app.h"
#include "platform/ui/window.h"

namespace vitrine {

// The application module: the thread's message loop is registered here.
extern CAppModule g_module;

// Runs the viewer with its command line; returns the exit code: 0 when the
// dialog could not be created, otherwise the quit message's code (2 after
// the window is closed). The show command is not used: the window always
// shows maximised.
int Run(LPWSTR commandLine, int show);

// How the dialog's control 1001 is made: the widget in the control's window
// and the control's IUnknown (a reference the instance owns). The real
// control unless a test sets another; null restores it.
using ControlMaker = std::function<lw::ui::ControlInstance(QWidget* parent, HWND wnd)>;
void SetControlMaker(ControlMaker maker);
// The real control: empty (so the dialog is not created) when the web
// engine or the player's files are missing, which it says on stderr.
lw::ui::ControlInstance MakeRealControl(QWidget* parent, HWND wnd);

}  // namespace vitrine

// The program's entry with the parameter string as UTF-16.
int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
