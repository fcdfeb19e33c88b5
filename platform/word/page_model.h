// The page model behind the word-processor stand-in: what a laid-out
// document shows, page by page, in the terms the converter asks for them
// (points, Word's margins, pictures in 0.01 mm). A backend fills it once
// when a document is opened; the automation objects answer from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/office/manifest.h"

namespace lw::word {

// A page's setup, its rectangles and its stories are what the office's
// layout tells of them (points, Word's margins).
using PageSetup = office::PageSetup;
using PageRect = office::PageRect;
using Story = office::Story;
using office::kStoryCount;

// A picture of one story of a page: a Windows metafile (placeable or not)
// whose frame is the box the converter draws it into. It comes from a file
// or from bytes held here; empty when the story shows nothing.
struct PagePicture {
  std::string path;
  std::vector<uint8_t> data;
  int32_t width = 0;   // 0.01 mm
  int32_t height = 0;  // 0.01 mm
  bool present() const { return !path.empty() || !data.empty(); }
};

struct WordPage {
  int32_t number = 0;  // adjusted page number (follows the document's numbering)
  PageSetup setup;
  std::vector<PageRect> rects;
  std::array<PagePicture, kStoryCount> pictures;
  // Header and footer text (UTF-8, paragraphs ended by '\r'); the body's
  // is not kept.
  std::array<std::string, kStoryCount> texts;
  std::vector<std::string> links;  // hyperlink addresses of the main text, in order
  bool continues_paragraph = false;  // its first paragraph began on an earlier page

  const PagePicture& picture(Story s) const { return pictures[static_cast<int>(s)]; }
  PagePicture& picture(Story s) { return pictures[static_cast<int>(s)]; }
  const std::string& text(Story s) const { return texts[static_cast<int>(s)]; }
};

struct PageModel {
  std::vector<WordPage> pages;
};

}  // namespace lw::word
