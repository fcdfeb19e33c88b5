#include "app/core/word_session.h"

#include <mutex>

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
    factory = Factory();
  }
  if (factory) return factory();
  return MakeAutomationWordSession();
}
