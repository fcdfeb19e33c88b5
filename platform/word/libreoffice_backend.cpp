#include "platform/word/libreoffice_backend.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pdfpage/page_zones.h"
#include "platform/pdfpage/pdf_content.h"

namespace lw::word {

namespace {

// The page as the office laid it out, in the model's terms.
WordPage PageOf(const office::LaidOutPage& laid) {
  WordPage page;
  page.number = laid.number;
  const office::PageSetup& s = laid.setup;
  page.setup = PageSetup{s.width,           s.height, s.top, s.bottom, s.left, s.right, s.header_distance,
                         s.footer_distance, s.different_first};
  for (const office::PageRect& r : laid.rects) page.rects.push_back(PageRect{r.left, r.top, r.width, r.height});
  for (int k = 0; k < kStoryCount; ++k) {
    const office::PictureFile& file = laid.pictures[size_t(k)];
    PagePicture& picture = page.pictures[size_t(k)];
    picture.path = file.path;
    picture.width = file.width;
    picture.height = file.height;
  }
  page.texts = laid.texts;
  page.links = laid.links;
  page.continues_paragraph = laid.continues_paragraph;
  return page;
}

pdf::PageFrame FrameOf(const PageSetup& s) {
  return pdf::PageFrame{s.width, s.height, s.top, s.bottom, s.left, s.right, s.header_distance, s.footer_distance};
}

pdf::PageZoneInfo ZoneInfoOf(const office::LaidOutPage& laid) {
  pdf::PageZoneInfo info;
  info.header_on = laid.header_on;
  info.footer_on = laid.footer_on;
  for (const office::FloatBox& f : laid.floats) info.floats.push_back(pdf::Box{f.left, f.top, f.right, f.bottom});
  return info;
}

// The page's rectangles, pictures and header and footer texts from its
// zones.
void TakeZones(pdf::PageZones zones, WordPage* page) {
  page->rects.clear();
  for (const pdf::ZoneRect& r : zones.rects) page->rects.push_back(PageRect{r.left, r.top, r.width, r.height});
  for (int s = 0; s < kStoryCount; ++s) {
    pdf::ZonePicture& zone = zones.pictures[size_t(s)];
    PagePicture& picture = page->pictures[size_t(s)];
    picture = PagePicture();
    picture.data = std::move(zone.data);
    picture.width = zone.width;
    picture.height = zone.height;
    page->texts[size_t(s)] = std::move(zones.texts[size_t(s)]);
  }
}

}  // namespace

LibreOfficeBackend::LibreOfficeBackend(office::OfficeTools tools, std::chrono::seconds limit)
    : run_(std::move(tools), limit) {}

LibreOfficeBackend::~LibreOfficeBackend() { Close(); }

bool LibreOfficeBackend::Open(const std::string& document, PageModel* model, std::string* error) {
  model->pages.clear();
  office::Layout layout;
  if (!run_.Lay(document, &layout, error)) return false;
  model->pages.reserve(layout.pages.size());
  for (const office::LaidOutPage& laid : layout.pages) model->pages.push_back(PageOf(laid));
  if (!layout.pdf.empty() && !PicturesFromPdf(layout, run_.run_folder(), model, error)) {
    model->pages.clear();
    return false;
  }
  return true;
}

bool LibreOfficeBackend::PicturesFromPdf(const office::Layout& layout, const std::string& folder, PageModel* model,
                                         std::string* error) {
  pdf::PdfPageReader first;
  std::string why;
  if (!first.Open(layout.pdf, &why)) {
    *error = "the office's PDF cannot be read: " + why;
    return false;
  }
  const size_t count = model->pages.size();
  if (first.PageCount() < int(count) || layout.pages.size() != count) {
    *error = "the office's PDF has other pages than its layout";
    return false;
  }
  // Each page's pictures depend on that page alone, so a long document's
  // pages are read on a few threads, each with a reader of its own (a
  // reader is not shared between threads). Pages are taken in order; after
  // a failure no new page is begun, and the failure reported is that of
  // the first page that failed, as when the pages are read one by one.
  static const char* const kStoryNames[kStoryCount] = {"body", "header", "footer"};
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_mutex;
  size_t failed_page = count;
  std::string failure;
  auto fail = [&](size_t i, std::string text) {
    std::lock_guard lock(failure_mutex);
    if (i < failed_page) {
      failed_page = i;
      failure = std::move(text);
    }
    failed = true;
  };
  auto work = [&](pdf::PdfPageReader& reader) {
    pdf::PageContent content;
    for (size_t i = next++; i < count && !failed; i = next++) {
      try {
        WordPage& page = model->pages[i];
        if (!reader.ReadPage(int(i), &content)) {
          fail(i, "page " + std::to_string(i + 1) + " of the office's PDF cannot be read");
          return;
        }
        pdf::PageZones zones;
        pdf::MakePageZones(content, FrameOf(page.setup), ZoneInfoOf(layout.pages[i]), &zones);
        TakeZones(std::move(zones), &page);
        // The pictures go to files beside the page list, as the office's did.
        for (int s = 0; s < kStoryCount; ++s) {
          PagePicture& picture = page.pictures[size_t(s)];
          if (picture.data.empty()) continue;
          const std::string path = folder + "/p" + std::to_string(i + 1) + "-" + kStoryNames[s] + ".wmf";
          std::ofstream out(path, std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(picture.data.data()), std::streamsize(picture.data.size()));
          out.close();
          if (out.fail()) {
            fail(i, "cannot write into the work folder");
            return;
          }
          picture.path = path;
          picture.data = std::vector<uint8_t>();
        }
      } catch (...) {
        // Out of memory on a page.
        fail(i, "page " + std::to_string(i + 1) + " of the office's PDF cannot be read");
        return;
      }
    }
  };
  constexpr size_t kPagesPerThread = 16;
  constexpr size_t kMaxThreads = 4;
  const size_t processors = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = std::min({kMaxThreads, processors, (count + kPagesPerThread - 1) / kPagesPerThread});
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    helpers.emplace_back([&] {
      pdf::PdfPageReader reader;
      std::string ignored;
      // A reader that cannot open the file leaves its share to the others.
      if (reader.Open(layout.pdf, &ignored)) work(reader);
    });
  }
  work(first);
  for (std::thread& helper : helpers) helper.join();
  if (failed) {
    *error = failure;
    return false;
  }
  return true;
}

void LibreOfficeBackend::Cancel() { run_.Cancel(); }

void LibreOfficeBackend::Close() { run_.Close(); }

}  // namespace lw::word
