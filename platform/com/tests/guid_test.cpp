/*
 * Checks the text forms of a GUID: parsing braced text, writing it back in upper case, and the
 * Windows-style calls that do the same with caller buffers and task memory. One GUID built from
 * literal text serves both tests as the reference value. The first test sends a table of good and
 * bad texts through the narrow, UTF-16 and CLSIDFromString paths and expects them to agree. The
 * second checks buffer limits, and that strings and blocks from the COM calls can be measured and
 * freed through the shell's IMalloc.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/unknown.h"

namespace {

// make_guid takes the text without braces, the form guid_from_string refuses in the table below.
constexpr GUID kScavenger = lw::com::make_guid("3DA82256-056C-4FEB-A2FB-8E982B3D6114");

}  // namespace

TEST(GuidTest, TextFormBothWays) {
  EXPECT_EQ(kScavenger.Data1, 0x3DA82256u);
  EXPECT_EQ(kScavenger.Data2, 0x056Cu);
  EXPECT_EQ(kScavenger.Data3, 0x4FEBu);
  // The last two text groups are stored as bytes in the order written, so Data4 begins with A2 FB.
  const BYTE tail[8] = {0xA2, 0xFB, 0x8E, 0x98, 0x2B, 0x3D, 0x61, 0x14};
  EXPECT_EQ(std::memcmp(kScavenger.Data4, tail, 8), 0);

  struct Case {
    const char* text;
    bool valid;
    const char* written;  // the upper-case form written back
  } cases[] = {
      {"{3DA82256-056C-4FEB-A2FB-8E982B3D6114}", true, "{3DA82256-056C-4FEB-A2FB-8E982B3D6114}"},
      {"{3da82256-056c-4feb-a2fb-8e982b3d6114}", true, "{3DA82256-056C-4FEB-A2FB-8E982B3D6114}"},
      {"{00000000-0000-0000-C000-000000000046}", true, "{00000000-0000-0000-C000-000000000046}"},
      {"3DA82256-056C-4FEB-A2FB-8E982B3D6114", false, nullptr},   // braces needed in this form
      {"{3DA82256-056C-4FEB-A2FB-8E982B3D611}", false, nullptr},  // one digit short
      {"{3DA82256-056C-4FEB-A2FB-8E982B3D611G}", false, nullptr},
      {"{3DA82256+056C-4FEB-A2FB-8E982B3D6114}", false, nullptr},
      {"(3DA82256-056C-4FEB-A2FB-8E982B3D6114)", false, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    const auto g = lw::com::guid_from_string(std::string_view(c.text));
    // Stops the test on a mismatch, so *g below is reached only when there is a value.
    ASSERT_EQ(g.has_value(), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(lw::com::guid_to_string(*g), c.written);
    const std::u16string wide = lw::com::guid_to_u16string(*g);
    EXPECT_EQ(lw::com::guid_from_string(std::u16string_view(wide)), g);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString(wide.c_str(), &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, *g));
  }
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromString(u"{not-a-guid}", &clsid), CO_E_CLASSSTRING);
  // The length is right here, so the refusal has to come from the non-ASCII last digit.
  EXPECT_EQ(CLSIDFromString(u"{3DA82256-056C-4FEB-A2FB-8E982B3D611\u00e9}", &clsid), CO_E_CLASSSTRING);
  IID iid{};
  EXPECT_EQ(IIDFromString(u"x", &iid), E_INVALIDARG);
}

TEST(GuidTest, BuffersAndTaskMemory) {
  char16_t buffer[39];
  // The text has 38 characters and needs one more for the terminator: 38 gives 0, not a shortened
  // text.
  EXPECT_EQ(StringFromGUID2(kScavenger, buffer, 38), 0);
  EXPECT_EQ(StringFromGUID2(kScavenger, buffer, 39), 39);
  EXPECT_EQ(std::u16string(buffer), u"{3DA82256-056C-4FEB-A2FB-8E982B3D6114}");
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kScavenger, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"{3DA82256-056C-4FEB-A2FB-8E982B3D6114}");
  IMalloc* malloc = nullptr;
  ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
  EXPECT_EQ(malloc->GetSize(text), 39 * sizeof(char16_t));
  malloc->Free(text);
  void* p = CoTaskMemRealloc(nullptr, 10);
  p = CoTaskMemRealloc(p, 4000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(malloc->GetSize(p), 4000u);
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
  EXPECT_TRUE(IsEqualGUID(lw::com::iid_of<IClassFactory>(), IID_IClassFactory));
  EXPECT_FALSE(IsEqualGUID(IID_IUnknown, IID_IClassFactory));
}
