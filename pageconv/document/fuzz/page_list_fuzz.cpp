// libFuzzer target for page-list files (.bgp): the bytes are opened as a
// document (a page list when its General section says so), its pages are
// listed with their texts, the first ones are asked for their metafiles, and
// the display settings are read.
#include <cstddef>
#include <cstdint>

#include "pageconv/document/emf_document.h"
#include "platform/core/message_box.h"
#include "testsupport/fuzz_scratch.h"

namespace {

// Pages asked for their metafile per input.
constexpr unsigned kLoadedPages = 4;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lw::SetMessageBoxHandler([](const lw::MessageBoxRequest&) { return IDOK; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = lwfuzz::Scratch().Write("book.bgp", data, size);
  CEmfDocument document;
  document.OpenFile(path.c_str());
  size_t texts = 0;
  for (unsigned i = 0; i < document.GetPageCount(); i++) {
    const CEmfPage* page = document.GetPage(i);
    if (!page) continue;
    texts += page->GetPath().GetLength() + page->m_url.GetLength() + page->m_credit.GetLength() +
             page->m_comment.GetLength();
  }
  for (unsigned i = 0; i < document.GetPageCount() && i < kLoadedPages; i++) document.GetPageMetafile(i);
  document.ReadPageListSettings();
  if (texts == size_t(-1)) __builtin_trap();  // keeps the reads
  return 0;
}
