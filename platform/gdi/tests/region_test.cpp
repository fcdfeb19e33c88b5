/*
 * Tests region arithmetic from two sides. Pseudo-random rectangle lists are combined and compared
 * pixel by pixel with plain boolean logic on the source rectangles, while the stored form is
 * checked for canonical banding. The Win32 calls are then driven with small regions whose results
 * can be worked out by hand, one destination region being reused from call to call, so the order
 * of those calls matters. The last test writes a region to bytes, rebuilds it, and feeds in
 * damaged headers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"

using namespace lw::gdi;

namespace {

// Our own small generator for reproducible rectangle sets.
struct Lcg {
  uint32_t state = 1;
  int Next(int lo, int hi) {
    state = state * 214013u + 2531011u;
    // Bits 16 to 30 give a non-negative value, so the remainder stays in range and both ends are
    // inclusive. From state 1 the first draw is 41, and Next(-4, 14) gives -4 + 41 % 19 = -1.
    return lo + static_cast<int>((state >> 16) & 0x7FFF) % (hi - lo + 1);
  }
};

// Range of the first corner. With offsets of -3 to 8, coordinates stay within -7 to 22, inside the
// scanned -8 to 25.
constexpr int kLo = -4, kHi = 14;

// Expected membership of one pixel; RGN_COPY takes the default branch and ignores b.
bool Op(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

// The banded form's rules: rectangles non-empty, sorted in bands, spans in
// a band sorted, apart, and bands with equal spans not touching.
void ExpectBanded(const Region& r) {
  const auto& rects = r.rects();
  for (size_t i = 0; i < rects.size(); ++i) {
    ASSERT_LT(rects[i].left, rects[i].right);
    ASSERT_LT(rects[i].top, rects[i].bottom);
    if (i == 0) continue;
    const RECT& p = rects[i - 1];
    if (p.top == rects[i].top) {
      ASSERT_EQ(p.bottom, rects[i].bottom);
      // Strictly less, because touching spans such as 0..5 and 5..9 must have been merged.
      ASSERT_LT(p.right, rects[i].left);
    } else {
      ASSERT_GE(rects[i].top, p.bottom);
    }
  }
  auto bands = r.ToBands();
  for (size_t i = 1; i < bands.size(); ++i)
    if (bands[i - 1].bottom == bands[i].top) {
      ASSERT_FALSE(bands[i - 1].spans == bands[i].spans);
    }
}

std::vector<RECT> RandomRects(Lcg& g, int n) {
  std::vector<RECT> rs;
  for (int i = 0; i < n; ++i) {
    int l = g.Next(kLo, kHi), t = g.Next(kLo, kHi);
    // Braced initialisers are evaluated left to right, so the draws keep a fixed order.
    rs.push_back({l, t, l + g.Next(-3, 8), t + g.Next(-3, 8)});  // some reversed or empty
  }
  return rs;
}

bool InAny(const std::vector<RECT>& rs, int x, int y) {
  // Taken by value, so ordering the corners leaves the caller's list alone.
  for (RECT r : rs) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  }
  return false;
}

}  // namespace

TEST(Region, CombineMatchesAPixelOracle) {
  Lcg g;
  for (int round = 0; round < 60; ++round) {
    // The two list sizes cycle with periods 5 and 4, so 60 rounds meet each pairing three times.
    std::vector<RECT> ra = RandomRects(g, 1 + round % 5), rb = RandomRects(g, 1 + round % 4);
    Region a = Region::FromRects(ra.data(), ra.size()), b = Region::FromRects(rb.data(), rb.size());
    ExpectBanded(a);
    for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY}) {
      Region out;
      ASSERT_TRUE(Region::Combine(a, b, mode, &out));
      ExpectBanded(out);
      for (int y = kLo - 4; y < kHi + 12; ++y)
        for (int x = kLo - 4; x < kHi + 12; ++x)
          ASSERT_EQ(out.Contains(x, y), Op(mode, InAny(ra, x, y), InAny(rb, x, y)))
              << "round " << round << " mode " << mode << " at " << x << "," << y;
    }
  }
}

TEST(Region, Win32CallsReportRegionTypes) {
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
  RECT box;
  EXPECT_EQ(GetRgnBox(d, &box), NULLREGION);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_AND), SIMPLEREGION);
  EXPECT_EQ(GetRgnBox(d, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.bottom, 10);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(CombineRgn(d, a, a, RGN_DIFF), NULLREGION);
  EXPECT_EQ(CombineRgn(d, a, nullptr, RGN_COPY), SIMPLEREGION);
  // A refused mode must leave d as it was: the offset below still expects the copied square.
  EXPECT_EQ(CombineRgn(d, a, b, 9), ERROR);
  EXPECT_EQ(OffsetRgn(d, 3, -2), SIMPLEREGION);
  EXPECT_TRUE(PtInRegion(d, 3, -2));
  // d now covers 3,-2 to 13,8, and the right and bottom edges are outside.
  EXPECT_FALSE(PtInRegion(d, 13, 8));
  EXPECT_EQ(OffsetRgn(d, 0x7FFFFFFF, 0), ERROR);  // would leave the coordinate range
  RECT probe{12, 7, 20, 20};
  EXPECT_TRUE(RectInRegion(b, &probe));
  // Reversed corners are ordered.
  HRGN rev = CreateRectRgn(10, 10, 0, 0);
  EXPECT_TRUE(EqualRgn(rev, a));
  for (HRGN h : {a, b, d, rev}) EXPECT_TRUE(DeleteObject(h));
  EXPECT_EQ(GetRgnBox(a, &box), ERROR);  // stale handle
}

TEST(Region, RegionDataRoundTripAndHeaderChecks) {
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(20, 0, 30, 5), u = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(u, a, b, RGN_OR);
  DWORD size = GetRegionData(u, 0, nullptr);
  // The top band holds two spans and the band below it one, hence three rectangles.
  ASSERT_EQ(size, sizeof(RGNDATAHEADER) + 3 * sizeof(RECT));
  std::vector<BYTE> data(size);
  ASSERT_EQ(GetRegionData(u, size, reinterpret_cast<RGNDATA*>(data.data())), size);
  HRGN copy = ExtCreateRegion(nullptr, size, reinterpret_cast<RGNDATA*>(data.data()));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(EqualRgn(copy, u));

  // A translating transform moves the region.
  XFORM move{1, 0, 0, 1, 100, 50};
  HRGN moved = ExtCreateRegion(&move, size, reinterpret_cast<RGNDATA*>(data.data()));
  EXPECT_TRUE(PtInRegion(moved, 125, 52));

  struct Case {
    const char* what;
    DWORD dwSize, iType, nCount, given;
  };
  // Four rectangles need 32 + 64 bytes, more than the 80 given. 0x10000000 rectangles of 16 bytes
  // come to 2^32, which wraps to 0 in 32-bit arithmetic.
  const Case cases[] = {
      {"header size 31", 31, RDH_RECTANGLES, 3, size},
      {"unknown type", 32, 2, 3, size},
      {"more rectangles than bytes", 32, RDH_RECTANGLES, 4, size},
      {"count larger than the buffer", 32, RDH_RECTANGLES, 0x10000000, size},
      {"buffer shorter than a header", 32, RDH_RECTANGLES, 0, 31},
  };
  for (const Case& c : cases) {
    // Starting from the valid block leaves one thing wrong per case.
    std::vector<BYTE> bad(data);
    RGNDATAHEADER h;
    std::memcpy(&h, bad.data(), sizeof h);
    h.dwSize = c.dwSize;
    h.iType = c.iType;
    h.nCount = c.nCount;
    std::memcpy(bad.data(), &h, sizeof h);
    bad.resize(c.given);
    EXPECT_EQ(ExtCreateRegion(nullptr, c.given, reinterpret_cast<RGNDATA*>(bad.data())), nullptr) << c.what;
  }
  // Rectangles out of order and overlapping still make their union.
  std::vector<BYTE> messy(sizeof(RGNDATAHEADER) + 2 * sizeof(RECT));
  // The zero region size and empty bounds must not cause a refusal.
  RGNDATAHEADER h{32, RDH_RECTANGLES, 2, 0, {0, 0, 0, 0}};
  RECT rs[2] = {{5, 5, 15, 15}, {0, 0, 10, 10}};
  std::memcpy(messy.data(), &h, sizeof h);
  std::memcpy(messy.data() + sizeof h, rs, sizeof rs);
  HRGN m = ExtCreateRegion(nullptr, static_cast<DWORD>(messy.size()), reinterpret_cast<RGNDATA*>(messy.data()));
  HRGN expect = CreateRectRgn(0, 0, 0, 0), second = CreateRectRgn(5, 5, 15, 15);
  CombineRgn(expect, a, second, RGN_OR);
  EXPECT_TRUE(EqualRgn(m, expect));
  for (HRGN r : {a, b, u, copy, moved, m, expect, second}) DeleteObject(r);
}
