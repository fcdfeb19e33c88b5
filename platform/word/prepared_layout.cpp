#include "platform/word/prepared_layout.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace lw::word {

namespace {

namespace fs = std::filesystem;

// One preparation: its document, its backend and the thread that runs the
// backend's Open. The thread alone touches the backend and the result
// until it has been joined.
struct Preparation {
  DocumentKey key;
  PreparedResult result;
  std::thread thread;
  std::atomic<bool> done{false};

  ~Preparation() {
    if (thread.joinable()) {
      result.backend->Cancel();
      thread.join();
    }
    if (result.backend) result.backend->Close();
  }
};

class PreparedLayouts {
 public:
  static PreparedLayouts& Get() {
    // Never destroyed: a preparation still running at exit is ended by
    // the exit hook, before the objects it uses go.
    static PreparedLayouts* layouts = [] {
      auto* created = new PreparedLayouts;
      std::atexit([] { Get().Discard(); });
      return created;
    }();
    return *layouts;
  }

  // Every operation holds the lock throughout, so that one preparation
  // has ended (its backend cancelled and its thread joined) before another
  // starts, and a conversion waiting for its layout is not disturbed.
  void Start(const DocumentKey& key, std::unique_ptr<WordBackend> backend) {
    std::lock_guard lock(mutex_);
    if (current_ && current_->key == key) return;
    current_.reset();
    auto next = std::make_unique<Preparation>();
    next->key = key;
    next->result.backend = std::move(backend);
    Preparation* p = next.get();
    p->thread = std::thread([p] {
      p->result.opened = p->result.backend->Open(p->key.path, &p->result.model, &p->result.error);
      p->done = true;
    });
    current_ = std::move(next);
  }

  // The preparation for the key, joined; null (and anything else
  // discarded) when there is none.
  std::unique_ptr<Preparation> Take(const DocumentKey* key) {
    std::lock_guard lock(mutex_);
    std::unique_ptr<Preparation> taken = std::move(current_);
    if (!taken || !key || !(taken->key == *key)) return nullptr;  // discarded here
    if (taken->thread.joinable()) taken->thread.join();
    return taken;
  }

  void Discard() { Take(nullptr); }

  bool Has() {
    std::lock_guard lock(mutex_);
    return current_ != nullptr;
  }

  bool Done() {
    std::lock_guard lock(mutex_);
    return current_ && current_->done;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Preparation> current_;
};

}  // namespace

bool ReadDocumentKey(const std::string& document, DocumentKey* key) {
  std::error_code ec;
  const fs::path path = fs::absolute(document, ec).lexically_normal();
  if (ec) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  key->path = path.string();
  key->size = static_cast<uintmax_t>(st.st_size);
  key->changed_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

void StartPreparedLayout(const std::string& document, std::unique_ptr<WordBackend> backend) {
  DocumentKey key;
  if (!backend || !ReadDocumentKey(document, &key)) {
    DiscardPreparedLayout();
    return;
  }
  PreparedLayouts::Get().Start(key, std::move(backend));
}

bool TakePreparedLayout(const std::string& document, PreparedResult* out) {
  DocumentKey key;
  const bool found = ReadDocumentKey(document, &key);
  std::unique_ptr<Preparation> taken = PreparedLayouts::Get().Take(found ? &key : nullptr);
  if (!taken) return false;
  // The document may have changed while it was laid out.
  DocumentKey now;
  if (!ReadDocumentKey(document, &now) || !(now == key)) return false;
  *out = std::move(taken->result);
  return true;
}

void DiscardPreparedLayout() { PreparedLayouts::Get().Discard(); }

bool HasPreparedLayout() { return PreparedLayouts::Get().Has(); }

bool PreparedLayoutDone() { return PreparedLayouts::Get().Done(); }

}  // namespace lw::word
