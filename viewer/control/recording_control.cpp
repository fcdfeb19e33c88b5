/*
 * Turns each property put into a name and a text value and appends the pair to one list through
 * Record, so puts to different properties keep their relative order.
 */
#include "viewer/control/recording_control.h"

#include "platform/core/utf.h"

namespace viewer {

namespace {
std::u16string Decimal(int64_t value) { return lw::utf8_to_utf16(std::to_string(value)); }
}  // namespace

CComPtr<RecordingControl> RecordingControl::Create(QWidget* parent) {
  CComPtr<RecordingControl> control(lw::com::ComObject<RecordingControl>::Create());
  // A null control goes back to the caller as it is, with no widget made.
  if (control) {
    control->window_ = new QWidget(parent);
    control->window_->setObjectName(QStringLiteral("RecordingControl"));
  }
  return control;
}

// The window goes with the control unless its container destroyed it first.
RecordingControl::~RecordingControl() { delete window_.data(); }

// Appends without comparing, so putting the same value twice leaves two entries.
HRESULT RecordingControl::Record(const char* property, std::u16string value) {
  puts_.push_back({property, std::move(value)});
  return S_OK;
}

// Complete even before any put, as no movie is ever loaded.
HRESULT RecordingControl::get_ReadyState(LONG* state) {
  if (!state) return E_POINTER;
  *state = kReadyStateComplete;
  return S_OK;
}

HRESULT RecordingControl::put_Movie(BSTR path) { return Record("Movie", lw::com::bstr_text(path)); }
// The sign is kept: -1 is recorded as "-1", and 0x00FF0000 as "16711680".
HRESULT RecordingControl::put_BackgroundColor(LONG colour) { return Record("BackgroundColor", Decimal(colour)); }
HRESULT RecordingControl::put_AlignMode(int mode) { return Record("AlignMode", Decimal(mode)); }
HRESULT RecordingControl::put_SAlign(BSTR align) { return Record("SAlign", lw::com::bstr_text(align)); }
HRESULT RecordingControl::put_Scale(BSTR scale) { return Record("Scale", lw::com::bstr_text(scale)); }
HRESULT RecordingControl::put_AllowFullScreen(BSTR allow) {
  return Record("AllowFullScreen", lw::com::bstr_text(allow));
}

}  // namespace viewer
