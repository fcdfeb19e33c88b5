// The web engine's own talk on standard error: at every start it reports
// its set-up (the sandbox, the graphics it found, the runtime folder, a
// dump of its start parameters) and its helpers log what they could not
// reach (the session bus, the GPU process). None of it is the person's
// business, so it is kept out of the terminal unless the environment
// variable VITRINE_ENGINE_LOG is set (to anything but 0); the viewer's own
// messages, and any warning it does not know as the engine's, still show.
#pragma once

#include <QString>
#include <QtGlobal>

namespace viewer {

// The variable that lets the engine's own messages through.
inline constexpr char kEngineLogVariable[] = "VITRINE_ENGINE_LOG";

// Whether a message of the toolkit is the engine's own start-up talk.
bool IsEngineNoise(QtMsgType type, const char* category, const QString& message);

// Unless the variable asks for them: the engine's helpers log fatal errors
// only (a flag put first in QTWEBENGINE_CHROMIUM_FLAGS, so a flag of the
// person's own there still wins), and the toolkit's messages that are the
// engine's noise are dropped. Before the QApplication exists.
void QuietEngineMessages();

}  // namespace viewer
