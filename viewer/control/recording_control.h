// A control for tests: it plays nothing, records every property put in
// order with its value, and fires FSCommand on request. Its window is a
// plain widget, so a container's placing and sizing can be read back.
#pragma once

#include <string>
#include <vector>

#include "viewer/control/shockwave_flash.h"

namespace viewer {

class RecordingControl : public FlashControlBase<RecordingControl> {
 public:
  // A put as it arrived: the property's name and its value as text (numbers
  // in decimal).
  struct Put {
    std::string property;
    std::u16string value;
    bool operator==(const Put&) const = default;
  };

  // A new control whose window is a child of parent (or a window of its
  // own); the caller holds the one reference.
  static CComPtr<RecordingControl> Create(QWidget* parent = nullptr);

  HRESULT get_ReadyState(LONG* state) override;
  HRESULT put_Movie(BSTR path) override;
  HRESULT put_BackgroundColor(LONG colour) override;
  HRESULT put_AlignMode(int mode) override;
  HRESULT put_SAlign(BSTR align) override;
  HRESULT put_Scale(BSTR scale) override;
  HRESULT put_AllowFullScreen(BSTR allow) override;

  const std::vector<Put>& Puts() const { return puts_; }

 protected:
  RecordingControl() = default;
  ~RecordingControl();

 private:
  HRESULT Record(const char* property, std::u16string value);

  std::vector<Put> puts_;
};

}  // namespace viewer
