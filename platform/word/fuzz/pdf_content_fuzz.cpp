// libFuzzer target for the interpreter of a PDF page's content: the office
// wrote the PDF from an outside document, so its content is outside input.
// Whatever the content, the page's marks stay inside the interpreter's
// limits and the pictures made of them are whole metafiles.
#include <cstddef>
#include <cstdint>

#include "platform/metafile/wmf_file.h"
#include "platform/metafile/wmf_to_emf.h"
#include "platform/word/page_zones.h"
#include "platform/word/pdf_content.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lw::word::pdf::ContentLimits limits;
  limits.max_operations = 200000;
  limits.max_marks = 20000;
  limits.max_points = 200000;
  lw::word::pdf::PageContent content;
  lw::word::pdf::InterpretContent(data, size, 612, 792, &content, limits);
  if (content.marks.size() > limits.max_marks) __builtin_trap();
  lw::word::WordPage page;
  page.setup = {612, 792, 72, 72, 72, 72, 36, 36, 0};
  lw::word::PageZoneInfo info;
  info.header_on = info.footer_on = true;
  lw::word::MakePageZones(content, info, &page);
  const lw::word::PagePicture& body = page.picture(lw::word::Story::kBody);
  const auto wmf = lw::metafile::ParseWmf(body.data.data(), body.data.size());
  if (!wmf || !lw::metafile::ExtractEmbeddedEmf(*wmf)) __builtin_trap();
  return 0;
}
