/*
 * Covers file drop lists and the data object that carries them. A drop list is one global block: a
 * DROPFILES header whose pFiles gives the byte offset of the list and whose fWide gives the
 * character width, then paths each ended by a null, then one empty path. The tests build such
 * blocks with MakeDropFiles or byte by byte, read them through DragQueryFile, and check that
 * broken ones give 0. The last test follows a block through GetData to ReleaseStgMedium and checks
 * who frees it.
 */
#include "platform/com/data_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/clipboard.h"
#include "platform/com/global_memory.h"

namespace {

// A block holding exactly these bytes.
HGLOBAL block_of(const std::vector<uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(GHND, bytes.size());
  // An empty vector has nothing to copy and may have a null data pointer, which memcpy must not be
  // given.
  if (!bytes.empty()) std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

std::vector<uint8_t> header(DWORD offset, BOOL wide) {
  DROPFILES d{};
  d.pFiles = offset;
  d.fWide = wide;
  std::vector<uint8_t> out(sizeof d);
  std::memcpy(out.data(), &d, sizeof d);
  return out;
}

void append_wide(std::vector<uint8_t>& out, std::u16string_view s) {
  for (char16_t c : s) {
    // Low byte first, as little-endian UTF-16 lies in memory: U+00E9 becomes E9 00. No terminator
    // is added, so callers append their own nulls.
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
}

HDROP as_drop(HGLOBAL h) { return reinterpret_cast<HDROP>(h); }

}  // namespace

TEST(DropFilesTest, GoodListsReadWhole) {
  // 8 + 600 + 4 = 612 characters, longer than the 260 of MAX_PATH, so a fixed buffer of that size
  // would cut it.
  const std::u16string long_path = u"/home/u/" + std::u16string(600, u'x') + u".doc";
  const std::vector<std::u16string> paths = {u"/home/u/Report.DOC", u"/tmp/a b/\u00e9t\u00e9 \"q\".docx", long_path};
  HGLOBAL drop = lw::com::MakeDropFiles(paths);
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(DragQueryFileW(as_drop(drop), 0xFFFFFFFFu, nullptr, 0), 3u);
  for (UINT i = 0; i < paths.size(); ++i) {
    // The length first, then a buffer that holds it all.
    const UINT length = DragQueryFileW(as_drop(drop), i, nullptr, 0);
    EXPECT_EQ(length, paths[i].size());
    // The fill gives the terminator check below its meaning: a null at that place can only have
    // come from the call.
    std::u16string buffer(length + 1, u'?');
    EXPECT_EQ(DragQueryFileW(as_drop(drop), i, buffer.data(), length + 1), length);
    EXPECT_EQ(buffer.substr(0, length), paths[i]);
    EXPECT_EQ(buffer[length], u'\0');
  }
  // A short buffer: size - 1 characters and the terminator.
  char16_t small[6];
  std::memset(small, 0x55, sizeof small);
  EXPECT_EQ(DragQueryFileW(as_drop(drop), 0, small, 5), 4u);
  EXPECT_EQ(std::u16string(small), u"/hom");
  EXPECT_EQ(small[5], 0x5555);  // nothing past the buffer
  EXPECT_EQ(DragQueryFileW(as_drop(drop), 0, small, 0), 0u);
  EXPECT_EQ(DragQueryFileW(as_drop(drop), 3, small, 6), 0u);  // past the end
  char narrow[64];
  // The narrow call gives UTF-8 and counts bytes: 23 here, against 21 characters in the wide form,
  // as each accented letter takes two.
  EXPECT_EQ(DragQueryFileA(as_drop(drop), 1, narrow, sizeof narrow), std::strlen("/tmp/a b/\xc3\xa9t\xc3\xa9 \"q\".docx"));
  EXPECT_STREQ(narrow, "/tmp/a b/\xc3\xa9t\xc3\xa9 \"q\".docx");
  DragFinish(as_drop(drop));
  EXPECT_EQ(DragQueryFileW(as_drop(drop), 0xFFFFFFFFu, nullptr, 0), 0u);  // freed

  // A narrow list, and one starting at an odd offset after padding.
  std::vector<uint8_t> narrow_block = header(sizeof(DROPFILES), FALSE);
  for (const char* s : {"/a/x.doc", "/b/y.doc"}) narrow_block.insert(narrow_block.end(), s, s + std::strlen(s) + 1);
  narrow_block.push_back(0);
  HGLOBAL n = block_of(narrow_block);
  EXPECT_EQ(DragQueryFileW(as_drop(n), 0xFFFFFFFFu, nullptr, 0), 2u);
  char16_t buf[16];
  EXPECT_EQ(DragQueryFileW(as_drop(n), 1, buf, 16), 8u);
  EXPECT_EQ(std::u16string(buf), u"/b/y.doc");
  GlobalFree(n);
  std::vector<uint8_t> odd = header(21, TRUE);
  // The header takes 20 bytes, so this one byte of padding puts the list at offset 21, where its
  // 16-bit units are not aligned.
  odd.push_back(0xEE);
  append_wide(odd, u"/odd.doc");
  // The first null ends the path and the second ends the list. They are built by count because a
  // view made from a literal would stop at its first null.
  append_wide(odd, std::u16string(2, u'\0'));
  HGLOBAL o = block_of(odd);
  EXPECT_EQ(DragQueryFileW(as_drop(o), 0, buf, 16), 8u);
  EXPECT_EQ(std::u16string(buf), u"/odd.doc");
  GlobalFree(o);
  // An empty list.
  std::vector<uint8_t> empty = header(sizeof(DROPFILES), TRUE);
  append_wide(empty, std::u16string(1, u'\0'));
  HGLOBAL e = block_of(empty);
  EXPECT_EQ(DragQueryFileW(as_drop(e), 0xFFFFFFFFu, nullptr, 0), 0u);
  GlobalFree(e);
}

TEST(DropFilesTest, MalformedBlocksFail) {
  std::vector<std::vector<uint8_t>> blocks;
  blocks.push_back({});                                     // nothing
  blocks.push_back({1, 2, 3});                              // shorter than the header
  blocks.push_back(header(sizeof(DROPFILES), TRUE));        // no list at all
  blocks.push_back(header(4000, TRUE));                     // offset past the block
  // This offset is 16 short of the 32-bit limit: adding the 20 header bytes in 32 bits would wrap
  // to 4 and look in range, so a bounds check cannot rest on such a sum.
  blocks.push_back(header(0xFFFFFFF0u, TRUE));
  {
    std::vector<uint8_t> b = header(sizeof(DROPFILES), TRUE);
    append_wide(b, u"/unterminated.doc");                   // no terminator
    blocks.push_back(b);
  }
  {
    std::vector<uint8_t> b = header(sizeof(DROPFILES), TRUE);
    append_wide(b, u"/one.doc");
    b.push_back(0);
    b.push_back(0);                                         // one path, but no empty one after it
    blocks.push_back(b);
  }
  {
    std::vector<uint8_t> b = header(sizeof(DROPFILES), TRUE);
    append_wide(b, u"/half.doc");
    b.push_back(0);                                         // half a terminator
    blocks.push_back(b);
  }
  {
    std::vector<uint8_t> b = header(sizeof(DROPFILES), FALSE);
    const char* s = "/narrow.doc";
    b.insert(b.end(), s, s + std::strlen(s) + 1);           // no final empty path
    blocks.push_back(b);
  }
  {
    std::vector<uint8_t> b = header(8, TRUE);               // the list inside the header
    append_wide(b, std::u16string(2, u'\0'));
    blocks.push_back(b);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    HGLOBAL h = block_of(blocks[i]);
    char16_t buf[8];
    // A count of 0 is also what an empty list gives, so the result alone does not tell a broken
    // block from an empty one.
    EXPECT_EQ(DragQueryFileW(as_drop(h), 0xFFFFFFFFu, nullptr, 0), 0u) << "block " << i;
    EXPECT_EQ(DragQueryFileW(as_drop(h), 0, buf, 8), 0u) << "block " << i;
    EXPECT_EQ(DragQueryFileW(as_drop(h), 0, nullptr, 0), 0u) << "block " << i;
    GlobalFree(h);
  }
  EXPECT_EQ(DragQueryFileW(nullptr, 0xFFFFFFFFu, nullptr, 0), 0u);
}

TEST(DataObjectTest, DropListThroughGetData) {
  IDataObject* data = lw::com::CreateGlobalDataObject(CF_HDROP, lw::com::MakeDropFiles({u"/x/Report.doc"}));
  ASSERT_NE(data, nullptr);
  FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&format, &medium), S_OK);
  EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
  EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(medium.hGlobal), 0xFFFFFFFFu, nullptr, 0), 1u);
  const HGLOBAL given = medium.hGlobal;
  ReleaseStgMedium(&medium);
  EXPECT_EQ(medium.tymed, TYMED_NULL);
  EXPECT_EQ(GlobalSize(given), 0u);  // freed
  // Each GetData hands out a block of its own.
  ASSERT_EQ(data->GetData(&format, &medium), S_OK);
  EXPECT_NE(medium.hGlobal, given);
  ReleaseStgMedium(&medium);

  // Each case differs from the accepted format in one field, so each error code belongs to that
  // field: format, medium, aspect, then index.
  struct Case {
    FORMATETC format;
    HRESULT hr;
  } cases[] = {
      {{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
      {{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, DV_E_TYMED},
      {{CF_HDROP, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL}, DV_E_DVASPECT},
      {{CF_HDROP, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL}, DV_E_LINDEX},
  };
  for (auto& c : cases) {
    STGMEDIUM m{};
    EXPECT_EQ(data->GetData(&c.format, &m), c.hr);
    EXPECT_EQ(data->QueryGetData(&c.format), c.hr);
  }
  EXPECT_EQ(data->GetData(nullptr, &medium), E_INVALIDARG);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  EXPECT_EQ(data->Release(), 0u);

  // A medium whose owner releases it instead.
  IDataObject* owner = lw::com::CreateGlobalDataObject(CF_HDROP, lw::com::MakeDropFiles({}));
  HGLOBAL kept = GlobalAlloc(GHND, 4);
  STGMEDIUM shared{};
  shared.tymed = TYMED_HGLOBAL;
  shared.hGlobal = kept;
  // With pUnkForRelease set, ReleaseStgMedium releases that object and leaves the block alone, so
  // the test frees the block itself.
  shared.pUnkForRelease = owner;
  // This reference is the one ReleaseStgMedium gives up: the count goes 1, 2, 1, and the last
  // Release brings it to 0.
  owner->AddRef();
  ReleaseStgMedium(&shared);
  EXPECT_EQ(GlobalSize(kept), 4u);
  GlobalFree(kept);
  EXPECT_EQ(owner->Release(), 0u);
}
