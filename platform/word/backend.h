// What lays a document out for the word-processor stand-in: the scripted
// fake of the tests or LibreOffice. The automation objects call Open when
// a document is added and Close when the application quits.
#pragma once

#include <string>

#include "platform/word/page_model.h"

namespace lw::word {

class WordBackend {
 public:
  virtual ~WordBackend() = default;
  // Lays the document out into the model; false, with a reason, when it
  // cannot be opened or laid out in time.
  virtual bool Open(const std::string& document, PageModel* model, std::string* error) = 0;
  // Ends whatever still runs for the document and lets its files go.
  virtual void Close() = 0;
  // Asks an Open running on another thread to give up soon (it then fails
  // and leaves nothing running). For a layout made in the background that
  // is no longer wanted.
  virtual void Cancel() {}
};

}  // namespace lw::word
