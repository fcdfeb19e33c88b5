// The page reader's own cost: every page of a PDF interpreted and split
// into its body, header and footer pictures, per page, with where the time
// goes (opening the file, interpreting the content, recording the
// pictures). Arguments: PDF files (default: none, nothing to measure);
// --dump prints each page's marks (and how many glyphs of a run are drawn by
// their index in the installed face) and its header and footer texts;
// --pictures FOLDER writes each page's body picture there (p<page>.wmf), as
// the converter gives it to the thumbnails.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pdfpage/page_zones.h"
#include "platform/pdfpage/pdf_content.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* KindName(lw::pdf::MarkKind k) {
  switch (k) {
    case lw::pdf::MarkKind::kText: return "text";
    case lw::pdf::MarkKind::kFill: return "fill";
    case lw::pdf::MarkKind::kStroke: return "stroke";
    case lw::pdf::MarkKind::kImage: return "image";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  bool dump = false;
  std::string pictures;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dump") == 0) dump = true;
    else if (std::strcmp(argv[i], "--pictures") == 0 && i + 1 < argc) pictures = argv[++i];
    else files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::printf("usage: %s [--dump] file.pdf...\n", argv[0]);
    return 0;
  }
  for (const std::string& file : files) {
    const auto open_start = Clock::now();
    lw::pdf::PdfPageReader reader;
    std::string error;
    if (!reader.Open(file, &error)) {
      std::printf("%s: %s\n", file.c_str(), error.c_str());
      continue;
    }
    const double open_ms = Since(open_start);
    double interpret_ms = 0, record_ms = 0;
    size_t marks = 0, bytes = 0;
    for (int p = 0; p < reader.PageCount(); ++p) {
      lw::pdf::PageContent content;
      const auto start = Clock::now();
      reader.ReadPage(p, &content);
      interpret_ms += Since(start);
      // An A4 page with margins of 2 cm, header and footer on.
      const lw::pdf::PageFrame frame{float(content.width * 72 / 2540), float(content.height * 72 / 2540), 70, 70,
                                     56.7f, 56.7f, 35, 35};
      lw::pdf::PageZoneInfo info;
      info.header_on = info.footer_on = true;
      lw::pdf::PageZones page;
      const auto record_start = Clock::now();
      lw::pdf::MakePageZones(content, frame, info, &page);
      record_ms += Since(record_start);
      marks += content.marks.size();
      for (const auto& picture : page.pictures) bytes += picture.data.size();
      if (!pictures.empty()) {
        const auto& body = page.pictures[0].data;
        std::ofstream out(pictures + "/p" + std::to_string(p + 1) + ".wmf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
      }
      if (dump) {
        std::printf("page %d: %zu marks%s\n", p + 1, content.marks.size(), content.truncated ? " (truncated)" : "");
        for (const auto& m : content.marks) {
          std::printf("  %-6s [%.0f %.0f %.0f %.0f]", KindName(m.kind), m.box.left, m.box.top, m.box.right,
                      m.box.bottom);
          if (m.kind == lw::pdf::MarkKind::kText) {
            std::string text;
            for (char16_t c : m.chars) text += c < 128 ? char(c) : '?';
            size_t by_index = 0;
            for (int32_t g : m.glyphs) by_index += g >= 0;
            std::printf(" %s %d%s em %.0f \"%s\"", m.face.c_str(), m.weight, m.italic ? " italic" : "", m.em,
                        text.c_str());
            if (by_index) std::printf(" (%zu glyphs by their index)", by_index);
          } else if (m.kind == lw::pdf::MarkKind::kImage) {
            std::printf(" %dx%d%s", m.image_width, m.image_height, m.has_alpha ? " alpha" : "");
          } else {
            std::printf(" #%02x%02x%02x %zu polys", m.color.r, m.color.g, m.color.b, m.polys.size());
            if (m.alpha < 1) std::printf(" alpha %.2f", m.alpha);
          }
          std::printf("\n");
        }
        std::printf("  header text \"%s\" footer text \"%s\"\n", page.texts[1].c_str(), page.texts[2].c_str());
      }
    }
    const int n = reader.PageCount();
    std::printf("%s: %d pages, %zu marks, %zu picture bytes; open %.1f ms, interpret %.2f ms/page, record %.2f "
                "ms/page\n",
                file.c_str(), n, marks, bytes, open_ms, interpret_ms / n, record_ms / n);
  }
  return 0;
}
