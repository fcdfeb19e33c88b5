#include "platform/word/libreoffice_backend.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/process.h"
#include "platform/pdfpage/page_zones.h"
#include "platform/pdfpage/pdf_content.h"

namespace lw::word {

namespace {

// The page as the office laid it out, in the model's terms.
WordPage PageOf(const office::LaidOutPage& laid) {
  WordPage page;
  page.number = laid.number;
  page.setup = laid.setup;
  page.rects = laid.rects;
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

// The layout's page behind each page of the PDF. The pages a reader sees
// are the PDF's: where the layout counts as many, page for page; where it
// counts more only by the blank pages it inserted (which the export leaves
// out), its other pages; otherwise page for page as far as the layout
// goes, and its last page beyond.
std::vector<size_t> LayoutPagesOfPdf(const office::Layout& layout, size_t pdf_pages) {
  std::vector<size_t> source;
  const size_t count = layout.pages.size();
  if (count == 0) return source;
  if (count != pdf_pages) {
    for (size_t i = 0; i < count; ++i)
      if (!layout.pages[i].blank) source.push_back(i);
    if (source.size() == pdf_pages) return source;
    source.clear();
  }
  for (size_t j = 0; j < pdf_pages; ++j) source.push_back(std::min(j, count - 1));
  return source;
}

// A rectangle in whole 0.01 mm, as the layout's rectangles are given.
pdf::Box Whole(const pdf::Box& b) {
  return pdf::Box{std::nearbyint(b.left), std::nearbyint(b.top), std::nearbyint(b.right), std::nearbyint(b.bottom)};
}

// A link target as Word's Address gives it: without the sub-address after
// '#'.
std::string WordAddress(const std::string& address) { return address.substr(0, address.find('#')); }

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
  if (layout.pdf.empty()) {
    // Pictures the office wrote itself, page for page of its layout.
    for (const office::LaidOutPage& laid : layout.pages) model->pages.push_back(PageOf(laid));
    return true;
  }
  if (!PagesFromPdf(layout, run_.run_folder(), model, error)) {
    model->pages.clear();
    return false;
  }
  return true;
}

bool LibreOfficeBackend::PagesFromPdf(const office::Layout& layout, const std::string& folder, PageModel* model,
                                      std::string* error) {
  pdf::PdfPageReader first;
  std::string why;
  if (!first.Open(layout.pdf, &why)) {
    *error = "the office's PDF cannot be read: " + why;
    return false;
  }
  const size_t count = size_t(first.PageCount());
  const std::vector<size_t> source = LayoutPagesOfPdf(layout, count);
  if (source.empty()) {
    *error = "the office laid out no page";
    return false;
  }
  // Every page the PDF has, with what the layout tells of it; a page beyond
  // the layout is numbered on from its last.
  std::vector<bool> taken(layout.pages.size(), false);
  for (size_t j = 0; j < count; ++j) {
    const office::LaidOutPage& laid = layout.pages[source[j]];
    WordPage page = PageOf(laid);
    page.links.clear();
    if (taken[source[j]]) {
      page.number = model->pages.back().number + 1;
      page.continues_paragraph = false;
    }
    taken[source[j]] = true;
    model->pages.push_back(std::move(page));
  }
  std::map<std::string, std::string> originals;  // a float's link: the link it had
  for (const office::FloatMarker& m : layout.markers) originals[m.link] = m.original;
  // The PDF's links, per page.
  std::vector<std::vector<pdf::PageLink>> pdf_links(count);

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
        // The body's floats: where the office laid out each one, by the
        // link it was marked with.
        const office::LaidOutPage& laid = layout.pages[source[i]];
        pdf::PageZoneInfo info;
        info.header_on = laid.header_on;
        info.footer_on = laid.footer_on;
        if (!reader.ReadLinks(int(i), &pdf_links[i])) pdf_links[i].clear();
        for (const pdf::PageLink& link : pdf_links[i])
          if (link.has_address && originals.count(link.address)) info.floats.push_back(Whole(link.rect));
        pdf::PageZones zones;
        pdf::MakePageZones(content, FrameOf(page.setup), info, &zones);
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
  const size_t processors = static_cast<size_t>(lw::usable_processors());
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
  LinksOfPages(layout, source, originals, pdf_links, model);
  return true;
}

void LibreOfficeBackend::LinksOfPages(const office::Layout& layout, const std::vector<size_t>& source,
                                      const std::map<std::string, std::string>& originals,
                                      const std::vector<std::vector<pdf::PageLink>>& pdf_links, PageModel* model) {
  // The PDF's links count when it has any but the marks of floats that had
  // no link of their own. An RTF document's links reach the PDF without
  // annotations: then the text's own, as the layout gives them per page.
  bool real_links = false;
  for (const auto& page_links : pdf_links) {
    for (const pdf::PageLink& link : page_links) {
      const auto it = link.has_address ? originals.find(link.address) : originals.end();
      real_links |= it == originals.end() || !it->second.empty();
    }
  }
  std::vector<bool> taken(layout.pages.size(), false);
  for (size_t j = 0; j < model->pages.size(); ++j) {
    WordPage& page = model->pages[j];
    if (!real_links) {
      if (!taken[source[j]]) page.links = layout.pages[source[j]].links;
      taken[source[j]] = true;
      continue;
    }
    // A float's own link counts wherever the float lies, any other link
    // only outside the header and footer; a link that goes on where the
    // one before it ended is one link.
    const PageSetup& s = page.setup;
    const office::LaidOutPage& laid = layout.pages[source[j]];
    const double units = 2540.0 / 72.0;
    bool have_previous = false;
    std::string previous;
    for (const pdf::PageLink& link : pdf_links[j]) {
      bool has_address = link.has_address;
      std::string address = link.address;
      const auto it = has_address ? originals.find(address) : originals.end();
      if (it != originals.end()) {
        if (it->second.empty()) continue;
        address = it->second;
      } else {
        const double middle = (link.rect.top + link.rect.bottom) / 2.0 / units;
        if ((laid.header_on && middle < s.top) || (laid.footer_on && middle > s.height - s.bottom)) continue;
      }
      if (has_address && have_previous && address == previous) continue;
      have_previous = has_address;
      previous = address;
      page.links.push_back(has_address ? WordAddress(address) : std::string());
    }
  }
}

void LibreOfficeBackend::Cancel() { run_.Cancel(); }

void LibreOfficeBackend::Close() { run_.Close(); }

}  // namespace lw::word
