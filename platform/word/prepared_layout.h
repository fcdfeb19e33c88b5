// A document laid out before anyone asks for it: when the person has named
// the document (and before Convert), the word processor's backend starts
// on it on a thread of its own. The next Documents.Add of the same document
// takes that layout instead of laying it out again. The document is the
// same when its absolute path, its size and its change time are; a changed
// or another document discards the layout made in the background, and
// with it everything its backend still runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/word/backend.h"
#include "platform/word/page_model.h"

namespace lw::word {

// What tells one state of a document file from another.
struct DocumentKey {
  std::string path;  // absolute
  uintmax_t size = 0;
  int64_t changed_ns = 0;
  bool operator==(const DocumentKey&) const = default;
};
// False when the file cannot be found.
bool ReadDocumentKey(const std::string& document, DocumentKey* key);

// Starts laying the document out with the backend, unless the same
// document is already prepared or being prepared; a preparation of another
// document (or of an earlier state of this one) is discarded first. A
// document that cannot be found is not prepared.
void StartPreparedLayout(const std::string& document, std::unique_ptr<WordBackend> backend);

// The layout of this document when one was started for it: waits until it
// is done and hands over its backend (which keeps the files the model
// names) and the result of its Open. False when none was started for the
// document as it is now; a preparation of anything else is discarded.
struct PreparedResult {
  std::unique_ptr<WordBackend> backend;
  PageModel model;
  bool opened = false;
  std::string error;  // when not opened
};
bool TakePreparedLayout(const std::string& document, PreparedResult* out);

// Cancels and ends the preparation, if any, and lets its files go.
void DiscardPreparedLayout();

// Whether a preparation is held (started, running or done, not yet taken).
bool HasPreparedLayout();

// Whether a preparation is held and its layout is done (the backend's Open
// has returned), so that taking it does not wait.
bool PreparedLayoutDone();

}  // namespace lw::word
