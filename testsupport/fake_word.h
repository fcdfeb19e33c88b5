// The scripted word processor of the tests: "Word.Application" answers
// from a page model the test gives, logs every call (object, member,
// flags, arguments), and fails where the script says so: creation refused,
// Documents.Add failing, a SeekView that takes only the second time. A
// copy with no picture and a page numbering offset are written into the
// model itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/word/backend.h"
#include "platform/word/word_application.h"

namespace lw::test {

struct FakeWordScript {
  lw::word::PageModel model;
  bool refuse_creation = false;
  bool fail_add = false;
  // How many puts of SeekView to a header or footer do not take.
  int seek_view_misses = 0;
  // A paragraph's first-line indent before anyone sets it.
  float paragraph_value = 0.0f;
};

// One automation call as it arrived: the object's kind, the member, the
// flags and each argument in order as "KIND value" (VARIANT* arguments as
// "VARIANT*(KIND value)"; an omitted one is "ERROR missing").
struct CallRecord {
  std::string object;
  DISPID dispid = 0;
  WORD flags = 0;
  std::vector<std::string> args;
};

// The text of an argument as the call log writes it.
std::string DescribeArgument(const VARIANT& v);

// What the fake's backend saw.
struct FakeWordRecord {
  std::vector<std::string> opened;  // documents asked for
  int closes = 0;
};

class FakeWordBackend : public lw::word::WordBackend {
 public:
  FakeWordBackend(lw::word::PageModel model, bool fail_open, std::shared_ptr<FakeWordRecord> record)
      : model_(std::move(model)), fail_open_(fail_open), record_(std::move(record)) {}
  bool Open(const std::string& document, lw::word::PageModel* model, std::string* error) override;
  void Close() override;

 private:
  lw::word::PageModel model_;
  bool fail_open_;
  std::shared_ptr<FakeWordRecord> record_;
};

// Registers the scripted "Word.Application" for its lifetime.
class FakeWord {
 public:
  explicit FakeWord(FakeWordScript script);
  ~FakeWord();
  FakeWord(const FakeWord&) = delete;
  FakeWord& operator=(const FakeWord&) = delete;

  const std::vector<CallRecord>& calls() const { return *log_; }
  void clear_calls() { log_->clear(); }
  const FakeWordRecord& record() const { return *record_; }

 private:
  std::shared_ptr<std::vector<CallRecord>> log_;
  std::shared_ptr<FakeWordRecord> record_;
  DWORD cookie_ = 0;
};

}  // namespace lw::test
