/*
 * Tests global memory blocks and the clipboard that takes them over. Small helpers build picture,
 * text and enhanced metafile handles, which the tests pass to SetClipboardData; from then on the
 * clipboard owns them, and the tests keep the old handle values only to ask whether they still
 * name anything. Size queries that return 0 serve as that check. The clipboard is shared by the
 * threads of the process, so each clipboard test ends by resetting it.
 */
#include "platform/com/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/com/global_memory.h"
#include "platform/com/menu.h"
#include "platform/core/kernel.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/win_metafile.h"
#include "platform/metafile/wmf_records.h"
#include "testsupport/emf_builder.h"
#include "testsupport/wmf_builder.h"

namespace {

HMETAFILE make_metafile() {
  const std::vector<uint8_t> bytes = testsupport::WmfBuilder().set_map_mode(8).rectangle(0, 0, 100, 50).build();
  return SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
}

HENHMETAFILE make_enh_metafile() {
  const std::vector<uint8_t> bytes = testsupport::EmfBuilder().build();
  return SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
}

// A CF_METAFILEPICT block holding a new metafile; its metafile in *mf.
HGLOBAL make_picture(HMETAFILE* mf) {
  *mf = make_metafile();
  // GMEM_MOVEABLE does not zero the block, so every field of the structure is written below. The
  // metafile is a second handle stored inside it: freeing the block alone would leave the metafile
  // behind.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
  auto* pict = static_cast<METAFILEPICT*>(GlobalLock(block));
  pict->mm = 8;  // MM_ANISOTROPIC
  pict->xExt = 21000;
  pict->yExt = 29700;
  pict->hMF = *mf;
  GlobalUnlock(block);
  return block;
}

HGLOBAL make_text(const char16_t* text) {
  // The size counts the terminator, so "page" takes (4 + 1) * 2 = 10 bytes.
  const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GHND, bytes);
  std::memcpy(GlobalLock(block), text, bytes);
  GlobalUnlock(block);
  return block;
}

// With no buffer the call returns the size it would need, and 0 once the handle no longer names a
// metafile.
bool metafile_alive(HMETAFILE mf) { return GetMetaFileBitsEx(mf, 0, nullptr) != 0; }

class ClipboardTest : public ::testing::Test {
 protected:
  void TearDown() override { lw::ResetClipboard(); }
};

}  // namespace

TEST(GlobalMemoryTest, LocksSizesAndStaleHandles) {
  HGLOBAL block = GlobalAlloc(GHND, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 100u);
  auto* p = static_cast<uint8_t*>(GlobalLock(block));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[99], 0);  // zeroed
  EXPECT_EQ(GlobalLock(block), p);  // the same address, a second lock
  EXPECT_EQ(GlobalFlags(block), 2u);
  EXPECT_TRUE(GlobalUnlock(block));
  // The marker value shows that the next unlock writes NO_ERROR itself. That unlock takes the
  // count from 1 to 0 and returns FALSE, so only the last error tells it from a failed one.
  SetLastError(123);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), NO_ERROR);  // the last lock went
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(block), nullptr);

  // Freed, null, made-up and other kinds of handles fail cleanly.
  HMENU menu = CreatePopupMenu();
  const HGLOBAL bad[] = {block, nullptr, reinterpret_cast<HGLOBAL>(uintptr_t{0x12345}), reinterpret_cast<HGLOBAL>(menu)};
  for (HGLOBAL h : bad) {
    SetLastError(0);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
    // GlobalFree returns the handle on failure and null on success, so for the null entry the two
    // look alike.
    EXPECT_EQ(GlobalFree(h), h);
  }
  EXPECT_TRUE(IsMenu(menu));  // a handle of another kind is left alone
  DestroyMenu(menu);

  HGLOBAL none = GlobalAlloc(GMEM_FIXED, 0);
  EXPECT_EQ(GlobalSize(none), 0u);
  EXPECT_NE(GlobalLock(none), nullptr);
  GlobalUnlock(none);
  GlobalFree(none);
}

TEST_F(ClipboardTest, OwnershipAndFreeing) {
  EXPECT_FALSE(EmptyClipboard());  // not open
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(OpenClipboard(nullptr));  // again on the same thread
  ASSERT_TRUE(EmptyClipboard());

  HMETAFILE mf = nullptr;
  HGLOBAL picture = make_picture(&mf);
  EXPECT_EQ(SetClipboardData(CF_METAFILEPICT, picture), picture);
  HGLOBAL text = make_text(u"page");
  SetClipboardData(CF_UNICODETEXT, text);
  HENHMETAFILE emf = make_enh_metafile();
  ASSERT_NE(emf, nullptr);
  SetClipboardData(CF_ENHMETAFILE, emf);
  EXPECT_EQ(CountClipboardFormats(), 3);
  // Passing 0 starts the walk, passing a format gives the one after it, and 0 comes back past the
  // last.
  EXPECT_EQ(EnumClipboardFormats(0), CF_METAFILEPICT);
  EXPECT_EQ(EnumClipboardFormats(CF_METAFILEPICT), CF_UNICODETEXT);
  EXPECT_EQ(EnumClipboardFormats(CF_ENHMETAFILE), 0u);
  // One close is enough after two opens: the GetClipboardData call below finds the clipboard
  // closed.
  EXPECT_TRUE(CloseClipboard());

  // Reading: the clipboard's own handle; it stays the clipboard's.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_METAFILEPICT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_EQ(GetClipboardData(CF_METAFILEPICT), nullptr);  // closed
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE got = GetClipboardData(CF_METAFILEPICT);
  EXPECT_EQ(got, picture);
  const auto* pict = static_cast<const METAFILEPICT*>(GlobalLock(got));
  ASSERT_NE(pict, nullptr);
  EXPECT_EQ(pict->xExt, 21000);
  EXPECT_EQ(pict->hMF, mf);
  GlobalUnlock(got);
  EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);

  // Replacing a format frees what it held: the picture's metafile first.
  HMETAFILE mf2 = nullptr;
  HGLOBAL picture2 = make_picture(&mf2);
  SetClipboardData(CF_METAFILEPICT, picture2);
  EXPECT_FALSE(metafile_alive(mf));
  EXPECT_EQ(GlobalSize(picture), 0u);
  EXPECT_TRUE(metafile_alive(mf2));
  EXPECT_EQ(CountClipboardFormats(), 3);

  // Emptying frees everything.
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_FALSE(metafile_alive(mf2));
  EXPECT_EQ(GlobalSize(picture2), 0u);
  EXPECT_EQ(GlobalSize(text), 0u);
  EXPECT_EQ(GetEnhMetaFileBits(emf, 0, nullptr), 0u);
  EXPECT_EQ(CountClipboardFormats(), 0);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
}

TEST_F(ClipboardTest, AnotherThreadCannotOpenIt) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  SetClipboardData(CF_UNICODETEXT, make_text(u"x"));
  // The start values are the opposite of what is expected, so a result the thread failed to set
  // would show.
  bool opened = true, closed = true, read = true;
  std::thread([&] {
    opened = OpenClipboard(nullptr);
    closed = CloseClipboard();
    read = GetClipboardData(CF_UNICODETEXT) != nullptr;
  }).join();
  EXPECT_FALSE(opened);
  EXPECT_FALSE(closed);
  EXPECT_FALSE(read);
  EXPECT_TRUE(CloseClipboard());
  std::thread([&] {
    opened = OpenClipboard(nullptr);
    // The read comes before the close here, since reading needs the clipboard open. The text set
    // by the first thread is still there after that thread closed it.
    read = GetClipboardData(CF_UNICODETEXT) != nullptr;
    closed = CloseClipboard();
  }).join();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(read);
  EXPECT_TRUE(closed);
}

TEST_F(ClipboardTest, ResetFreesAndCloses) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  HMETAFILE mf = nullptr;
  SetClipboardData(CF_METAFILEPICT, make_picture(&mf));
  lw::ResetClipboard();
  EXPECT_FALSE(metafile_alive(mf));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_METAFILEPICT));
  bool opened = false;
  // A second open on this thread would succeed even if the clipboard were still open, so another
  // thread has to show that the reset closed it.
  std::thread([&] {
    opened = OpenClipboard(nullptr);
    CloseClipboard();
  }).join();
  EXPECT_TRUE(opened);
}
