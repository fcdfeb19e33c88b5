// Vitrine's command line as one table: what each line gives for the movie
// and the colour, and the colour the control then gets.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/utf.h"
#include "viewer/vitrine/command_line.h"

namespace {

using vitrine::ParseCommandLine;
using vitrine::SwapRedAndBlue;

TEST(VitrineCommandLine, OptionsAndValues) {
  struct Case {
    const char16_t* line;
    const char16_t* movie;
    uint32_t colour;
    uint32_t background;  // what BackgroundColor gets
  };
  const Case cases[] = {
      // No /c: black, not the default grey (that is only for an empty line).
      {u"", u"", 0, 0},
      {u"/f /home/user/book/main.swf", u"/home/user/book/main.swf", 0, 0},
      {u"/c 16711680 /f p", u"p", 16711680, 0x0000FF},  // blue as a Windows colour
      {u"/c 255", u"", 255, 0xFF0000},
      {u"/c 10066329", u"", 10066329, 0x999999},
      {u"/C 255", u"", 0, 0},                 // letters are case-sensitive
      {u"/c", u"", 0, 0},                     // /c at the end
      {u"/f book/main.swf /c", u"book/main.swf ", 0, 0},
      {u"/c 12 /c 34", u"", 34, 0x220000},  // a later /c overrides
      {u"/f a /f b", u"b", 0, 0},
      // The movie's value runs to the next option, its blank included.
      {u"/f /tmp/book/main.swf /c 255", u"/tmp/book/main.swf ", 255, 0xFF0000},
      // POSIX paths, blanks and slashes in them.
      {u"/c 65280 /f /home/user/My Books/out put/main.swf", u"/home/user/My Books/out put/main.swf", 65280, 0x00FF00},
      {u"/c 0 /f /ab c/d e/f.swf", u"/ab c/d e/f.swf", 0, 0},
      // The rule's limit: a one-letter folder name before a blank reads as an option.
      {u"/c 0 /f /a b/c.swf", u"", 0, 0},
      {u"/c 1 /f /media/x /y/z.swf", u"/media/x /y/z.swf", 1, 0x010000},  // " /y/" is no option
      // How the colour reads.
      {u"/c +5", u"", 5, 0x050000},
      {u"/c -1", u"", 0xFFFFFFFFu, 0xFFFFFF},
      {u"/c  12abc", u"", 12, 0x0C0000},
      {u"/c abc", u"", 0, 0},
      {u"/c 4294967295", u"", 2147483647, 0xFFFFFF},  // beyond the int range: saturates
      // What is not an option.
      {u"/c123 /f p", u"p", 0, 0},      // no blank after the letter
      {u"x/c 255", u"", 0, 0},          // no blank before the '/'
      {u"/1 255 /f p", u"p", 0, 0},     // not a letter
      {u"/x 9 /f p /y 3", u"p ", 0, 0},  // unknown options skipped with their values
      {u"/", u"", 0, 0},
      {u"   ", u"", 0, 0},
      {u"/f", u"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lw::utf16_to_utf8(c.line));
    std::u16string movie = u"stale";
    uint32_t colour = 99;
    ParseCommandLine(c.line, movie, colour);
    EXPECT_EQ(lw::utf16_to_utf8(movie), lw::utf16_to_utf8(c.movie));
    EXPECT_EQ(colour, c.colour);
    EXPECT_EQ(SwapRedAndBlue(colour), c.background);
  }
}

TEST(VitrineCommandLine, ColourSwap) {
  static_assert(SwapRedAndBlue(0x00112233u) == 0x00332211u);
  static_assert(SwapRedAndBlue(0xAB112233u) == 0x00332211u);  // the top byte cleared
  static_assert(SwapRedAndBlue(0x999999u) == 0x999999u);      // the default grey unchanged
  static_assert(SwapRedAndBlue(0x0000FFu) == 0xFF0000u);
  static_assert(SwapRedAndBlue(0u) == 0u);
}

}  // namespace
