#include "viewer/control/recording_control.h"

#include <algorithm>

#include "platform/core/utf.h"

namespace viewer {

namespace {
std::u16string Decimal(int64_t value) { return lw::utf8_to_utf16(std::to_string(value)); }
}  // namespace

RecordingControl::RecordingControl(QWidget* parent) : window_(new QWidget(parent)) {
  window_->setObjectName(QStringLiteral("RecordingControl"));
}

RecordingControl::~RecordingControl() { delete window_.data(); }

HRESULT RecordingControl::Record(const char* property, std::u16string value) {
  puts_.push_back({property, std::move(value)});
  return S_OK;
}

HRESULT RecordingControl::put_AllowFullScreen(const std::u16string& value) { return Record("AllowFullScreen", value); }
HRESULT RecordingControl::put_AlignMode(int32_t value) { return Record("AlignMode", Decimal(value)); }
HRESULT RecordingControl::put_SAlign(const std::u16string& value) { return Record("SAlign", value); }
HRESULT RecordingControl::put_Scale(const std::u16string& value) { return Record("Scale", value); }
HRESULT RecordingControl::put_BackgroundColor(int32_t value) { return Record("BackgroundColor", Decimal(value)); }
HRESULT RecordingControl::put_Movie(const std::u16string& value) { return Record("Movie", value); }

HRESULT RecordingControl::get_ReadyState(int32_t* value) {
  if (!value) return E_POINTER;
  *value = kReadyStateComplete;
  return S_OK;
}

QWidget* RecordingControl::Window() { return window_.data(); }

HRESULT RecordingControl::Advise(IShockwaveFlashEvents* sink) {
  if (!sink) return E_POINTER;
  sinks_.push_back(sink);
  return S_OK;
}

HRESULT RecordingControl::Unadvise(IShockwaveFlashEvents* sink) {
  const auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it == sinks_.end()) return E_INVALIDARG;
  sinks_.erase(it);
  return S_OK;
}

void RecordingControl::FireFSCommand(const std::u16string& command, const std::u16string& args) {
  const std::vector<IShockwaveFlashEvents*> sinks = sinks_;  // a sink may unadvise itself
  for (IShockwaveFlashEvents* sink : sinks) sink->FSCommand(command, args);
}

}  // namespace viewer
