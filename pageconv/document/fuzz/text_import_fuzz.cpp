// libFuzzer target for the text and RTF import: the bytes are read as RTF
// and as plain text, then opened as a document the way a user opens a text
// file, which lays the text out into page metafiles. Every page must hold a
// metafile that reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pageconv/document/emf_document.h"
#include "pageconv/document/rtf_reader.h"
#include "platform/core/message_box.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/enh_metafile.h"
#include "testsupport/fuzz_scratch.h"

namespace {

// Every character has a format, and every format index is in range.
void CheckRichText(const lw::document::RichText& rich) {
  if (rich.formatOfChar.size() != rich.text.size()) __builtin_trap();
  for (uint32_t f : rich.formatOfChar)
    if (f >= rich.formats.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lw::SetMessageBoxHandler([](const lw::MessageBoxRequest&) { return IDOK; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckRichText(lw::document::ReadRtf(bytes));
  CheckRichText(lw::document::ReadPlainText(bytes));

  const bool rtf = bytes.substr(0, 5) == "{\\rtf";
  const std::string path = lwfuzz::Scratch().Write(rtf ? "notes.rtf" : "notes.txt", data, size);
  CEmfDocument document;
  document.OpenFile(path.c_str());
  for (unsigned i = 0; i < document.GetPageCount(); i++) {
    HENHMETAFILE emf = document.GetPageMetafile(i);
    if (!emf) __builtin_trap();
    const UINT n = GetEnhMetaFileBits(emf, 0, nullptr);
    std::vector<uint8_t> bits(n);
    if (n == 0 || GetEnhMetaFileBits(emf, n, bits.data()) != n) __builtin_trap();
    if (!lw::metafile::ParseEmf(bits.data(), bits.size())) __builtin_trap();
  }
  return 0;
}
