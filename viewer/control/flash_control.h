// The real control: IShockwaveFlash over the player view. Properties are
// kept as they are put and read by the player when Movie is put, which
// loads the movie (BackgroundColor also colours the empty view at once);
// FSCommand calls of the movie reach every connected sink.
#pragma once

#include "viewer/control/player_view.h"
#include "viewer/control/shockwave_flash.h"

namespace viewer {

class FlashControl : public FlashControlBase<FlashControl> {
 public:
  // A new control whose player view is a child of parent (or a window of
  // its own); the caller holds the one reference. Check PlayerAvailable()
  // first: without the engine or the player's files it shows nothing.
  static CComPtr<FlashControl> Create(QWidget* parent = nullptr);

  HRESULT get_ReadyState(LONG* state) override;
  HRESULT put_Movie(BSTR path) override;
  HRESULT put_BackgroundColor(LONG colour) override;
  HRESULT put_AlignMode(int mode) override;
  HRESULT put_SAlign(BSTR align) override;
  HRESULT put_Scale(BSTR scale) override;
  HRESULT put_AllowFullScreen(BSTR allow) override;

  // The player itself (null once its window has been destroyed).
  PlayerView* Player() const { return qobject_cast<PlayerView*>(window_.data()); }

 protected:
  FlashControl() = default;
  ~FlashControl();

 private:
  PlayerSettings settings_;
};

}  // namespace viewer
