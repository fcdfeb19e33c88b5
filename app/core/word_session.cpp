/*
 * Chooses the session a conversion runs through, the installed factory's or else the automation
 * one, and passes background layout requests on to the platform layer.
 */
#include "app/core/word_session.h"

#include <mutex>

#include "platform/word/word_application.h"

namespace {

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

WordSessionFactory& Factory() {
  static WordSessionFactory factory;
  return factory;
}

}  // namespace

WordSessionFactory SetWordSessionFactory(WordSessionFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryLock());
  std::swap(Factory(), factory);
  return factory;
}

std::unique_ptr<WordSession> MakeWordSession() {
  WordSessionFactory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryLock());
    // Copied under the lock but called outside it, so a factory may itself call
    // SetWordSessionFactory without deadlock.
    factory = Factory();
  }
  if (factory) return factory();
  return MakeAutomationWordSession();
}

void StartBackgroundLayout(const CString& inputFile) {
  if (inputFile.IsEmpty()) return;
  lw::word::PrepareDocument(inputFile.str());
}

void DiscardBackgroundLayout() { lw::word::DiscardPreparedDocument(); }
