// libFuzzer target for the interpreter of a PDF page's content: the office
// wrote the PDF from an outside document, so its content is outside input.
// Whatever the content, the page's marks stay inside the interpreter's
// limits and the pictures made of them are whole metafiles.
#include <cstddef>
#include <cstdint>

#include "platform/metafile/wmf_file.h"
#include "platform/metafile/wmf_to_emf.h"
#include "platform/pdfpage/page_zones.h"
#include "platform/pdfpage/pdf_content.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lw::pdf::ContentLimits limits;
  limits.max_operations = 200000;
  limits.max_marks = 20000;
  limits.max_points = 200000;
  lw::pdf::PageContent content;
  lw::pdf::InterpretContent(data, size, 612, 792, &content, limits);
  if (content.marks.size() > limits.max_marks) __builtin_trap();
  const lw::pdf::PageFrame frame{612, 792, 72, 72, 72, 72, 36, 36};
  lw::pdf::PageZoneInfo info;
  info.header_on = info.footer_on = true;
  lw::pdf::PageZones zones;
  lw::pdf::MakePageZones(content, frame, info, &zones);
  const lw::pdf::ZonePicture& body = zones.pictures[size_t(lw::pdf::Zone::kBody)];
  const auto wmf = lw::metafile::ParseWmf(body.data.data(), body.data.size());
  if (!wmf || !lw::metafile::ExtractEmbeddedEmf(*wmf)) __builtin_trap();
  return 0;
}
