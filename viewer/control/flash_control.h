// The real control: IShockwaveFlash over the player view. Properties are
// kept as they are put and read by the player when Movie is put, which
// loads the movie; FSCommand calls of the movie reach every advised sink.
#pragma once

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "viewer/control/player_view.h"
#include "viewer/control/shockwave_flash.h"

namespace viewer {

class FlashControl : public IShockwaveFlash {
 public:
  explicit FlashControl(QWidget* parent = nullptr);
  ~FlashControl() override;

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

  // The player itself (null once its window has been destroyed).
  PlayerView* Player() const { return view_.data(); }

 private:
  QPointer<PlayerView> view_;
  PlayerSettings settings_;
  std::vector<IShockwaveFlashEvents*> sinks_;
};

}  // namespace viewer
