/*
 * Serves a scripted page model in place of a real layout: the constructor registers a factory
 * whose backends copy that model out on open, and they note opens and closes in one shared record.
 */
#include "platform/word/fake_word.h"

namespace lw::word {

bool FakeWordBackend::Open(const std::string& document, PageModel* model, std::string* error) {
  // Noted before the refusal below, so a failed open is recorded too.
  record_->opened.push_back(document);
  if (fail_open_) {
    *error = "the script refuses the document";
    return false;
  }
  *model = model_;
  return true;
}

void FakeWordBackend::Close() { ++record_->closes; }

FakeWord::FakeWord(FakeWordScript script)
    : log_(std::make_shared<std::vector<CallRecord>>()), record_(std::make_shared<FakeWordRecord>()) {
  WordOptions options;
  options.log = log_;
  options.seek_view_misses = script.seek_view_misses;
  options.paragraph_value = script.paragraph_value;
  // A local copy lets the factory share ownership of the record without capturing this.
  auto record = record_;
  const bool refuse = script.refuse_creation;
  const bool fail_add = script.fail_add;
  PageModel model = std::move(script.model);
  cookie_ = RegisterWordApplication(
      [record, refuse, fail_add, model]() -> std::unique_ptr<WordBackend> {
        if (refuse) return nullptr;
        return std::make_unique<FakeWordBackend>(model, fail_add, record);
      },
      options);
}

FakeWord::~FakeWord() { RevokeWordApplication(cookie_); }

}  // namespace lw::word
