// The page manifest the LibreOffice helper writes (pages.txt beside the
// pictures) and its reader. The manifest comes from a separate process
// that read an outside document, so it is checked as outside input: every
// line, number, count and picture name, the names confined to the folder.
//
// Text, one record a line, fields separated by tabs; "\\", "\t", "\n" and
// "\r" escaped in texts:
//   leafwright-word-pages <version 1>
//   pages <count>
//   pdf <file name>                 (optional: the laid-out document, whose
//                                    pages the backend reads into pictures)
//   then per page:
//   page <physical number> <adjusted number>
//   setup <width> <height> <top> <bottom> <left> <right> <header distance>
//         <footer distance> <different first page 0|1>      (points)
//   continues <0|1>
//   rect <left> <top> <width> <height>                       (whole points)
//   picture <body|header|footer> <file name> <width> <height> (0.01 mm)
//   text <header|footer> <text>
//   link <address>
//   layers <header on 0|1> <footer on 0|1>
//   float <left> <top> <right> <bottom>                      (0.01 mm)
//   end
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/word/page_model.h"
#include "platform/word/page_zones.h"

namespace lw::word {

inline constexpr const char* kManifestName = "pages.txt";

// Reads a manifest from a byte buffer; picture names become paths in the
// folder (which ends with '/', or is empty). False, with a reason, when the
// manifest is malformed; the model is then left empty.
bool ReadManifest(const uint8_t* data, size_t size, const std::string& folder, PageModel* model,
                  std::string* error);

// What the manifest tells beyond the page model: the PDF to read the
// pictures from (a path in the folder; empty when none) and per page its
// header and footer state and its floats.
struct ManifestZones {
  std::string pdf;
  std::vector<PageZoneInfo> pages;
};
bool ReadManifest(const uint8_t* data, size_t size, const std::string& folder, PageModel* model,
                  ManifestZones* zones, std::string* error);

// A text escaped as the manifest's texts are (and the helper's job file).
std::string EscapeText(std::string_view text);

}  // namespace lw::word
