// Helpers of the renderer's drawing tests: a controller whose page device
// records every call with its arguments, metafiles played through it the way
// PlayPage plays a page, and the twips a logical point lands on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pageconv/output/swf_output.h"
#include "pageconv/render/emf_renderer.h"
#include "pageconv/render/render_objects.h"
#include "pageconv/tests/output_test_device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdiplus/startup.h"
#include "platform/metafile/enh_metafile.h"
#include "testsupport/emf_builder.h"

namespace rendertest {

using outputtest::Call;
using testsupport::EmfBuilder;
using testsupport::EmfPoint;
using testsupport::EmfRect;

// Stock object indexes for select_stock.
constexpr uint32_t kWhiteBrush = 0, kBlackBrush = 4, kNullBrush = 5, kWhitePen = 6, kBlackPen = 7, kNullPen = 8;

// The drawing operations a page's content reaches.
inline bool IsDrawing(const std::string& op) {
  return op == "drawline" || op == "drawpolyline" || op == "fillpolygon" || op == "drawglyph" ||
         op == "drawimage" || op == "linkrect" || op == "startclip";
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    ResetSwfOutputForTests();
    outputtest::ResetRecorder();
    SetSwfDeviceInit(&outputtest::RecordingDeviceInit);
    out_ = std::make_unique<CSwfOutput>();
    out_->m_contentWidth = 612;
    out_->m_contentHeight = 792;
    out_->m_pictureWidth = 21590;
    out_->m_pictureHeight = 27940;
    out_->BeginPage(nullptr, 612, 792, 0, 0);
  }
  void TearDown() override {
    if (out_) out_->EndPage();
    out_.reset();
    ReleaseSharedFontCollection();
    SetSwfDeviceInit(nullptr);
    ResetSwfOutputForTests();
    outputtest::ResetRecorder();
    Gdiplus::GdiplusShutdown(token_);
  }

  // Plays the metafile into the page; returns the drawing calls it made.
  std::vector<Call> Play(const EmfBuilder& b) {
    const std::vector<uint8_t> bytes = b.build();
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    EXPECT_NE(emf, nullptr);
    const size_t before = outputtest::Rec().calls.size();
    const RECT box{0, 0, 612, 792};
    out_->PlayPage(out_->m_hDisplayDC, emf, &box);
    DeleteEnhMetaFile(emf);
    std::vector<Call> drawn;
    const auto& calls = outputtest::Rec().calls;
    for (size_t i = before; i < calls.size(); ++i)
      if (IsDrawing(calls[i].op)) drawn.push_back(calls[i]);
    return drawn;
  }

  // Where a logical point lands, in twips, computed as the renderer does.
  float X(double x) const { return (static_cast<float>(g_origin_x) + static_cast<float>(x) * g_scale_x) * out_->m_twipsScale; }
  float Y(double y) const { return (static_cast<float>(g_origin_y) + static_cast<float>(y) * g_scale_y) * out_->m_twipsScale; }
  // A point list as the recording device logs it.
  std::vector<double> Pts(const std::vector<EmfPoint>& pts) const {
    std::vector<double> v;
    for (const auto& p : pts) {
      v.push_back(X(p.x));
      v.push_back(Y(p.y));
    }
    return v;
  }
  // The points of a logged polygon or polyline call (without the trailing
  // colour and width values).
  static std::vector<double> PointsOf(const Call& c, size_t trailing) {
    return std::vector<double>(c.args.begin(), c.args.end() - static_cast<long>(trailing));
  }

  ULONG_PTR token_ = 0;
  std::unique_ptr<CSwfOutput> out_;
};

}  // namespace rendertest
