/*
 * Starts the program and runs it to its end. wWinMain brings up COM, the module, the resources and
 * the control class, calls Run, then undoes these steps in reverse order. Run registers a message
 * loop in g_module, where the dialog finds it, passes the parsed command line to the dialog and
 * pumps messages until the quit message.
 */
#include "viewer/vitrine/vitrine.h"

#include <cstdio>
#include <mutex>

#include "platform/com/unknown.h"
#include "viewer/control/flash_control.h"
#include "viewer/vitrine/command_line.h"
#include "viewer/vitrine/main_dlg.h"
#include "viewer/vitrine/resources.h"

namespace vitrine {

CAppModule g_module;

namespace {

// The module's lock: taken to register and unregister the thread's loop.
std::mutex g_module_lock;

ControlMaker& Maker() {
  static ControlMaker maker;
  return maker;
}

// The control's IUnknown, kept with its window.
std::shared_ptr<void> Keep(IUnknown* unknown) {
  // This reference belongs to the shared pointer, whose deleter gives it back; the CComPtr in
  // MakeRealControl releases its own on return.
  unknown->AddRef();
  return std::shared_ptr<void>(unknown, [](void* p) { static_cast<IUnknown*>(p)->Release(); });
}

}  // namespace

// wWinMain reads the maker once, before Run, so a later call does not change the running window.
void SetControlMaker(ControlMaker maker) { Maker() = std::move(maker); }

lw::ui::ControlInstance MakeRealControl(QWidget* parent, HWND) {
  QString why;
  if (!viewer::PlayerAvailable(&why)) {
    std::fprintf(stderr, "Vitrine: no Flash player to show the movie with: %s\n", qUtf8Printable(why));
    return {};
  }
  const CComPtr<viewer::FlashControl> control = viewer::FlashControl::Create(parent);
  if (!control) return {};
  return {control->Window(), Keep(static_cast<IShockwaveFlash*>(control.p))};
}

int Run(LPWSTR commandLine, int) {
  CMessageLoop theLoop;
  {
    // The lock ends with this block: std::mutex is not recursive, so holding it through the loop
    // would deadlock at the second lock below.
    std::lock_guard lock(g_module_lock);
    g_module.AddMessageLoop(&theLoop);
  }

  CMainDlg dlgMain;
  std::u16string movie;
  // This default lasts only for a null or empty line; ParseCommandLine resets it to 0 even without
  // a /c.
  uint32_t colour = 0x999999;
  const std::u16string line = commandLine ? std::u16string(commandLine) : std::u16string();
  if (!line.empty()) ParseCommandLine(line, movie, colour);
  dlgMain.m_strMovie = movie;
  dlgMain.m_bgColor = SwapRedAndBlue(colour);

  int result = 0;
  if (dlgMain.Create()) {
    dlgMain.ShowWindow(SW_SHOWMAXIMIZED);
    result = theLoop.Run();
  }

  std::lock_guard lock(g_module_lock);
  g_module.RemoveMessageLoop();
  return result;
}

}  // namespace vitrine

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int show) {
  using namespace vitrine;
  CoInitialize(nullptr);
  // Made before any window exists, as the program always has; no effect of
  // its own. The common controls need no start-up here.
  ::DefWindowProcA(nullptr, 0, 0, 0);

  g_module.Init(nullptr, instance);
  lw::ui::AddResourceModule(Resources());
  const ControlMaker maker = Maker() ? Maker() : ControlMaker(MakeRealControl);
  // Registered before Run, because the dialog template names this class for its control.
  lw::ui::RegisterControlClass(kShockwaveFlashClass, maker);

  const int result = Run(commandLine, show);

  lw::ui::UnregisterControlClass(kShockwaveFlashClass);
  lw::ui::RemoveResourceModule(Resources());
  g_module.Term();
  CoUninitialize();
  return result;
}
