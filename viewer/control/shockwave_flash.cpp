/*
 * Converts an alignment between kAlign bits and letters, with no state kept.
 */
#include "viewer/control/shockwave_flash.h"

namespace viewer {

// Mode 5 is 4 | 1 and gives "TL"; 0 gives an empty string.
std::u16string AlignLetters(int mode) {
  std::u16string letters;
  if (mode & kAlignTop) letters += u'T';
  if (mode & kAlignBottom) letters += u'B';
  if (mode & kAlignLeft) letters += u'L';
  if (mode & kAlignRight) letters += u'R';
  return letters;
}

// Repeated letters add nothing and other characters are skipped: "rxBb" gives 2 | 8 = 10.
int AlignMode(std::u16string_view letters) {
  int mode = 0;
  for (const char16_t c : letters) {
    switch (c) {
      case u'T': case u't': mode |= kAlignTop; break;
      case u'B': case u'b': mode |= kAlignBottom; break;
      case u'L': case u'l': mode |= kAlignLeft; break;
      case u'R': case u'r': mode |= kAlignRight; break;
      default: break;
    }
  }
  return mode;
}

}  // namespace viewer
