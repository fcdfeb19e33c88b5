// A control for tests: it plays nothing, records every property put in
// order with its value, and fires FSCommand on request. Its window is a
// plain widget, so a container's placing and sizing can be read back.
#pragma once

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "viewer/control/shockwave_flash.h"

namespace viewer {

class RecordingControl : public IShockwaveFlash {
 public:
  // A put as it arrived: the property's name and its value as text (numbers
  // in decimal).
  struct Put {
    std::string property;
    std::u16string value;
    bool operator==(const Put&) const = default;
  };

  explicit RecordingControl(QWidget* parent = nullptr);
  ~RecordingControl() override;

  HRESULT put_AllowFullScreen(const std::u16string& value) override;
  HRESULT put_AlignMode(int32_t value) override;
  HRESULT put_SAlign(const std::u16string& value) override;
  HRESULT put_Scale(const std::u16string& value) override;
  HRESULT put_BackgroundColor(int32_t value) override;
  HRESULT put_Movie(const std::u16string& value) override;
  HRESULT get_ReadyState(int32_t* value) override;
  QWidget* Window() override;
  HRESULT Advise(IShockwaveFlashEvents* sink) override;
  HRESULT Unadvise(IShockwaveFlashEvents* sink) override;

  const std::vector<Put>& Puts() const { return puts_; }
  size_t SinkCount() const { return sinks_.size(); }
  // Sends an FSCommand to every sink, as a movie would.
  void FireFSCommand(const std::u16string& command, const std::u16string& args);

 private:
  HRESULT Record(const char* property, std::u16string value);

  QPointer<QWidget> window_;  // deleted here unless its parent deleted it first
  std::vector<Put> puts_;
  std::vector<IShockwaveFlashEvents*> sinks_;
};

}  // namespace viewer
