/*
 * Reads the line in two passes: OptionPositions marks where each option begins, then
 * ParseCommandLine cuts out the text between one mark and the next and stores it by the option's
 * letter.
 */
#include "viewer/vitrine/command_line.h"

#include <vector>

#include "platform/core/crt.h"

namespace vitrine {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Where each option's '/' stands.
std::vector<size_t> OptionPositions(const std::u16string& line) {
  std::vector<size_t> found;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] != u'/' || (i > 0 && !IsBlank(line[i - 1])) || !IsLetter(line[i + 1])) continue;
    if (i + 2 < line.size() && !IsBlank(line[i + 2])) continue;
    found.push_back(i);
  }
  return found;
}

}  // namespace

void ParseCommandLine(std::u16string line, std::u16string& movie, uint32_t& colour) {
  movie.clear();
  colour = 0;
  const std::vector<size_t> options = OptionPositions(line);
  for (size_t k = 0; k < options.size(); ++k) {
    const size_t at = options[k];
    // An option at the very end has no blank after it: for "/f" alone, at + 3 is 3 but the size is
    // 2, and substr throws on a start past the end.
    const size_t start = std::min(at + 3, line.size());
    const size_t end = k + 1 < options.size() ? options[k + 1] : line.size();
    const std::u16string value = line.substr(start, end - start);
    switch (line[at + 1]) {
      case u'c':
        // _wtoi stops at the blank left before the next option: "/c 255 /f a.swf" gives "255 " and
        // so 255.
        colour = static_cast<uint32_t>(_wtoi(value.c_str()));
        break;
      case u'f':
        movie = value;
        break;
      default:
        break;
    }
  }
}

}  // namespace vitrine
