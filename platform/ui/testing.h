// Seams for tests of dialogs: the offscreen platform and a fixed look, and
// running a modal dialog under a script.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/dialog.h"

namespace lw::ui {

// Chooses the offscreen platform and a private runtime folder; call before
// the QApplication exists (test discovery runs the test program too).
void PrepareTestEnvironment();
// The Fusion style, the palette of the system colours, the keys' translation
// and the GUI-thread invoker (message boxes stay with the seam's default or
// a recorder, so an unexpected box never waits for a person).
void ApplyTestLook();

// What RunModal returns when the script ended with the dialog still open
// (the dialog is then ended), or when the time ran out.
inline constexpr INT_PTR kScriptLeftOpen = -2;
inline constexpr INT_PTR kScriptTimedOut = -3;

using ModalStep = std::function<void()>;
// Runs the dialog modally; once it is shown, the steps run one after the
// other from its message loop, each after the messages the previous one
// posted were delivered. A step that opens a modal loop of its own (a box,
// another dialog) lets the next steps run inside it. Returns DoModal's
// result.
INT_PTR RunModal(CDialog& dialog, std::vector<ModalStep> script, int timeout_ms = 20000);

}  // namespace lw::ui
