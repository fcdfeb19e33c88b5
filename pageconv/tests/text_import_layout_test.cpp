// The import control's layout: lines broken at blanks, long words broken,
// tabs, the vertical fit, and the guarantee that a usable rectangle always
// takes at least one character.

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "pageconv/document/import_rich_edit.h"
#include "pageconv/tests/text_import_test_util.h"
#include "platform/core/muldiv.h"
#include "platform/metafile/recorder.h"

namespace {

using textimport_test::PageRecords;
using textimport_test::ReadPage;
using textimport_test::TextRun;

class TextImportLayout : public textimport_test::TextImportTest {
 protected:
  void Load(const std::string& content, bool rtf) {
    ASSERT_TRUE(control_.Create(rtf));
    ASSERT_TRUE(control_.StreamIn(Write(rtf ? "in.rtf" : "in.txt", content).c_str(), rtf));
  }
  // One layout call drawn into a metafile on the screen.
  LONG Format(RECT rc, LONG from, PageRecords* page) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateEnhMetaFileA(screen, nullptr, nullptr, nullptr);
    FORMATRANGE range{dc, screen, rc, RECT{0, 0, 20000, 20000}, {from, -1}};
    const LONG next = control_.FormatRange(&range, TRUE);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    *page = ReadPage(emf);
    DeleteEnhMetaFile(emf);
    control_.FormatRange(nullptr, FALSE);
    ReleaseDC(nullptr, screen);
    return next;
  }
  static int Px(LONG twips) { return MulDiv(twips, 96, 1440); }
  static int Width(const TextRun& r, size_t count) {
    return std::accumulate(r.dx.begin(), r.dx.begin() + static_cast<long>(count), 0);
  }

  CImportRichEdit control_;
};

TEST_F(TextImportLayout, LinesBreakAtBlanksAndAreFilledGreedily) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += (i % 3 ? "word" : "longerword") + std::to_string(i) + " ";
  text.pop_back();
  Load(text, false);
  const RECT rc{1440, 1440, 1440 + 4000, 1440 + 20000};
  PageRecords page;
  EXPECT_EQ(Format(rc, 0, &page), control_.GetTextLength());
  ASSERT_GT(page.runs.size(), 3u);
  EXPECT_EQ(page.Text(), text);
  const int avail = Px(rc.right) - Px(rc.left);
  for (size_t i = 0; i < page.runs.size(); ++i) {
    const TextRun& run = page.runs[i];
    EXPECT_EQ(run.x, Px(rc.left));
    if (i) {
      EXPECT_GT(run.y, page.runs[i - 1].y);
    }
    // Every line but the last ends after a blank, which may hang.
    std::string trimmed = run.text;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    EXPECT_LE(Width(run, trimmed.size()), avail) << run.text;
    if (i + 1 == page.runs.size()) break;
    EXPECT_EQ(run.text.back(), ' ');
    // The next line's first word would not have fitted.
    const TextRun& next = page.runs[i + 1];
    const size_t word = next.text.find(' ');
    EXPECT_GT(Width(run, run.text.size()) + Width(next, word == std::string::npos ? next.text.size() : word), avail)
        << run.text << "|" << next.text;
  }
  // Plain text takes the default GUI font.
  EXPECT_EQ(page.runs[0].face, "MS Shell Dlg");
  EXPECT_EQ(page.runs[0].height, -MulDiv(MulDiv(11, 1440, 96), 96, 1440));
}

TEST_F(TextImportLayout, WordsLongerThanTheLineAreBroken) {
  const std::string word(200, 'm');
  Load("ab " + word + " cd", false);
  const RECT rc{0, 0, 1440, 30000};
  PageRecords page;
  EXPECT_EQ(Format(rc, 0, &page), control_.GetTextLength());
  EXPECT_EQ(page.Text(), "ab " + word + " cd");
  ASSERT_GE(page.runs.size(), 4u);
  EXPECT_EQ(page.runs.front().text, "ab ");
  EXPECT_EQ(page.runs.back().text, "cd");
  for (const TextRun& run : page.runs) EXPECT_LE(Width(run, run.text.size()), Px(rc.right)) << run.text;
}

TEST_F(TextImportLayout, TabsParagraphsAndLineBreaks) {
  Load("{\\rtf1{\\colortbl;\\red0\\green128\\blue0;}a\\tab b\\par\\par c\\line{\\cf1\\b d}e}", true);
  const RECT rc{720, 720, 10000, 20000};
  PageRecords page;
  Format(rc, 0, &page);
  ASSERT_EQ(page.runs.size(), 5u);
  EXPECT_EQ(page.runs[0].text, "a");
  EXPECT_EQ(page.runs[1].text, "b");
  EXPECT_EQ(page.runs[1].x, Px(rc.left) + MulDiv(720, 96, 1440));
  EXPECT_EQ(page.runs[1].y, page.runs[0].y);
  // An empty paragraph still takes a line.
  EXPECT_GT(page.runs[2].y - page.runs[1].y, 0);
  EXPECT_EQ(page.runs[2].y - page.runs[1].y, 2 * (page.runs[4].y - page.runs[2].y));
  EXPECT_EQ(page.runs[2].text, "c");
  EXPECT_EQ(page.runs[3].text, "d");
  EXPECT_EQ(page.runs[3].weight, FW_BOLD);
  EXPECT_EQ(page.runs[3].color, COLORREF{0x008000});
  EXPECT_EQ(page.runs[4].text, "e");
  EXPECT_EQ(page.runs[4].x, page.runs[3].x + Width(page.runs[3], 1));
  EXPECT_EQ(page.runs[4].color, COLORREF{0});
  // RTF text without a font table takes the control's face.
  for (const TextRun& run : page.runs) EXPECT_EQ(run.face, "Arial");
}

TEST_F(TextImportLayout, MixedSizesShareTheBaseline) {
  Load("{\\rtf1\\fs20 small {\\fs60 BIG} small}", true);
  PageRecords page;
  Format(RECT{0, 0, 20000, 20000}, 0, &page);
  ASSERT_EQ(page.runs.size(), 3u);
  HDC screen = GetDC(nullptr);
  std::vector<int> baselines;
  for (const TextRun& run : page.runs) {
    HFONT font = CreateFontA(run.height, 0, 0, 0, run.weight, 0, 0, 0, 0, 0, 0, 0, 0, run.face.c_str());
    HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(screen, &tm);
    SelectObject(screen, old);
    DeleteObject(font);
    baselines.push_back(run.y + tm.tmAscent);
  }
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(baselines[0], baselines[1]);
  EXPECT_EQ(baselines[1], baselines[2]);
  EXPECT_LT(page.runs[1].y, page.runs[0].y);
}

TEST_F(TextImportLayout, EveryCallWithRoomMovesOnAndAnEmptyRectangleTakesNothing) {
  const std::string text = "one two\r\n\r\nthree";
  Load(text, false);
  const LONG length = control_.GetTextLength();
  PageRecords page;
  // A rectangle far smaller than one character: one line of one character
  // (or a blank) per call, never none.
  LONG pos = 0;
  std::string all;
  int calls = 0;
  while (pos < length && calls <= length) {
    const LONG next = Format(RECT{0, 0, 10, 10}, pos, &page);
    ASSERT_GT(next, pos);
    all += page.Text();
    pos = next;
    ++calls;
  }
  EXPECT_EQ(pos, length);
  EXPECT_EQ(all, "one two" "three");
  // No room at all: nothing placed, nothing drawn.
  for (RECT empty : {RECT{0, 0, 0, 1000}, RECT{0, 0, 1000, 0}, RECT{500, 500, 100, 100}}) {
    EXPECT_EQ(Format(empty, 2, &page), 2);
    EXPECT_TRUE(page.runs.empty());
  }
  // A range outside the text.
  EXPECT_EQ(Format(RECT{0, 0, 5000, 5000}, length + 7, &page), length);
}

TEST_F(TextImportLayout, TheLinesThatFitVertically) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "line" + std::to_string(i) + "\n";
  Load(text, false);
  PageRecords all;
  Format(RECT{0, 0, 10000, 30000}, 0, &all);
  ASSERT_EQ(all.runs.size(), 10u);
  const int lineHeight = all.runs[1].y - all.runs[0].y;
  ASSERT_GT(lineHeight, 0);
  // Room for three lines and a bit: three lines, then the fourth's start.
  const LONG height = MulDiv(3 * lineHeight + lineHeight / 2, 1440, 96);
  PageRecords page;
  const LONG next = Format(RECT{0, 0, 10000, height}, 0, &page);
  ASSERT_EQ(page.runs.size(), 3u);
  EXPECT_EQ(next, static_cast<LONG>(control_.GetRichText().text.find(u"line3")));
  // The first line of a call is placed even when it is taller than the room.
  const LONG after = Format(RECT{0, 0, 10000, 15}, next, &page);
  ASSERT_EQ(page.runs.size(), 1u);
  EXPECT_EQ(page.runs[0].text, "line3");
  EXPECT_EQ(after, static_cast<LONG>(control_.GetRichText().text.find(u"line4")));
}

}  // namespace
