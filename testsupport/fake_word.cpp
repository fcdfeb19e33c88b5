/*
 * Supplies the scripted application that tests drive through automation. FakeWord registers two
 * factories, one for backends and one for scripts, and revokes them by cookie when it is
 * destroyed. Calls reach Script, which turns each argument into text and appends a record to the
 * log that FakeWord reads back. Document opens and closes go to a separate record, shared in the
 * same way.
 */
#include "testsupport/fake_word.h"

#include <cinttypes>
#include <cstdio>

#include "platform/com/automation.h"

namespace lw::test {

namespace {

// The application object's script: every call logged, the SeekView misses
// counted down, the paragraph's value given.
class Script : public lw::word::WordScript {
 public:
  Script(std::shared_ptr<std::vector<CallRecord>> log, int seek_view_misses, float paragraph_value)
      : log_(std::move(log)), seek_misses_left_(seek_view_misses), paragraph_value_(paragraph_value) {}
  void Called(const char* object, DISPID dispid, WORD flags, const DISPPARAMS* params) override {
    CallRecord record{object, dispid, flags, {}};
    if (params) {
      // DISPPARAMS holds arguments last first, so counting down restores call order: with cArgs 3
      // it reads indexes 2, 1, 0. With cArgs 0 the body never runs.
      for (UINT i = params->cArgs; i-- > 0;) record.args.push_back(DescribeArgument(params->rgvarg[i]));
    }
    log_->push_back(std::move(record));
  }
  bool SeekViewTakes() override {
    // With 2 misses, the first two calls return false and the third returns true. A count of zero
    // or less takes at once.
    if (seek_misses_left_ <= 0) return true;
    --seek_misses_left_;
    return false;
  }
  float ParagraphValue() override { return paragraph_value_; }

 private:
  std::shared_ptr<std::vector<CallRecord>> log_;
  int seek_misses_left_;
  float paragraph_value_;
};

}  // namespace

std::string DescribeArgument(const VARIANT& v) {
  char buffer[64];
  const VARTYPE type = v.vt;
  // Only this by-reference type is followed; VT_BYREF | VT_I4, for one, reaches the default case
  // and reads "VT 16387".
  if (type == (VT_BYREF | VT_VARIANT)) return "VARIANT*(" + (v.pvarVal ? DescribeArgument(*v.pvarVal) : "null") + ")";
  switch (type) {
    case VT_EMPTY: return "EMPTY";
    case VT_I2: return "I2 " + std::to_string(v.iVal);
    case VT_I4: return "I4 " + std::to_string(v.lVal);
    case VT_R4:
      std::snprintf(buffer, sizeof(buffer), "R4 %g", static_cast<double>(v.fltVal));
      return buffer;
    case VT_R8:
      std::snprintf(buffer, sizeof(buffer), "R8 %g", v.dblVal);
      return buffer;
    case VT_BOOL: return std::string("BOOL ") + (v.boolVal ? "true" : "false");
    case VT_BSTR: return "BSTR " + lw::com::bstr_utf8(v.bstrVal);
    case VT_ERROR:
      // Automation passes this code for an omitted optional argument.
      if (v.scode == DISP_E_PARAMNOTFOUND) return "ERROR missing";
      std::snprintf(buffer, sizeof(buffer), "ERROR 0x%08" PRIX32, static_cast<uint32_t>(v.scode));
      return buffer;
    case VT_DISPATCH: return "DISPATCH";
    default:
      std::snprintf(buffer, sizeof(buffer), "VT %u", static_cast<unsigned>(type));
      return buffer;
  }
}

bool FakeWordBackend::Open(const std::string& document, lw::word::PageModel* model, std::string* error) {
  // Logged before the refusal check, so refused documents are listed too.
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
  // The factories capture locals instead of `this`, and the shared pointers keep the log and
  // record alive for objects that outlive FakeWord.
  auto record = record_;
  const bool refuse = script.refuse_creation;
  const bool fail_add = script.fail_add;
  lw::word::PageModel model = std::move(script.model);
  auto log = log_;
  const int misses = script.seek_view_misses;
  const float paragraph_value = script.paragraph_value;
  cookie_ = lw::word::RegisterWordApplication(
      [record, refuse, fail_add, model]() -> std::unique_ptr<lw::word::WordBackend> {
        if (refuse) return nullptr;
        return std::make_unique<FakeWordBackend>(model, fail_add, record);
      },
      [log, misses, paragraph_value]() -> std::unique_ptr<lw::word::WordScript> {
        return std::make_unique<Script>(log, misses, paragraph_value);
      });
}

FakeWord::~FakeWord() { lw::word::RevokeWordApplication(cookie_); }

}  // namespace lw::test
