#include "app/core/word_session.h"

// Until the automation wrappers are in, there is no word processor to drive.
std::unique_ptr<WordSession> MakeAutomationWordSession() { return nullptr; }
