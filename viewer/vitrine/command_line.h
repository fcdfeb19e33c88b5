// Vitrine's command line, "/c <colour> /f <movie>": the background colour as
// a Windows colour value (0x00BBGGRR) in unsigned decimal, and the movie's
// path, always last.
//
// An option is a '/' at the start of the line or after a blank, then one
// letter, then a blank or the end of the line; its value runs from after
// that blank to the next option (a blank before it included) or the end.
// So a POSIX path, which holds '/' of its own, stays whole. Letters are
// case-sensitive; options other than /c and /f are skipped with their
// values; a later /c or /f overrides an earlier one.
#pragma once

#include <cstdint>
#include <string>

namespace vitrine {

// Empties movie and sets colour to 0 (so a line without /c gives black),
// then reads the options. The colour is read as the run-time library reads
// a decimal integer: blanks, an optional sign, digits; 0 without digits.
void ParseCommandLine(std::u16string line, std::u16string& movie, uint32_t& colour);

// A Windows colour value 0x00BBGGRR as 0x00RRGGBB (the top byte cleared).
constexpr uint32_t SwapRedAndBlue(uint32_t c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

}  // namespace vitrine
