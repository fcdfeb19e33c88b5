// The Flash-playing control as the viewer uses it: the members of its
// IShockwaveFlash interface that the viewer calls, its ReadyState, and its
// FSCommand event. Two controls implement it: the recording control of the
// tests and the real control that plays movies.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

#include "platform/core/win_types.h"

namespace viewer {

// The control's class and interface identifiers, in their text form.
inline constexpr char16_t kShockwaveFlashClsid[] = u"{D27CDB6E-AE6D-11CF-96B8-444553540000}";
inline constexpr char16_t kShockwaveFlashIid[] = u"{D27CDB6C-AE6D-11CF-96B8-444553540000}";
// DISPID of the FSCommand event on the control's default source interface.
inline constexpr int32_t kDispidFSCommand = 150;

// ReadyState values: the movie is loading, there is none, it is loaded,
// it can be interacted with, it is complete.
inline constexpr int32_t kReadyStateLoading = 0;
inline constexpr int32_t kReadyStateUninitialized = 1;
inline constexpr int32_t kReadyStateLoaded = 2;
inline constexpr int32_t kReadyStateInteractive = 3;
inline constexpr int32_t kReadyStateComplete = 4;

// AlignMode bits (5 is top left).
inline constexpr int32_t kAlignLeft = 1;
inline constexpr int32_t kAlignRight = 2;
inline constexpr int32_t kAlignTop = 4;
inline constexpr int32_t kAlignBottom = 8;

// Receives the movie's FSCommand calls.
class IShockwaveFlashEvents {
 public:
  virtual void FSCommand(const std::u16string& command, const std::u16string& args) = 0;

 protected:
  ~IShockwaveFlashEvents() = default;
};

class IShockwaveFlash {
 public:
  virtual ~IShockwaveFlash() = default;

  virtual HRESULT put_AllowFullScreen(const std::u16string& value) = 0;  // "true"/"false", any case
  virtual HRESULT put_AlignMode(int32_t value) = 0;                      // kAlign* bits
  virtual HRESULT put_SAlign(const std::u16string& value) = 0;           // "", "L", "T", "TL", ...
  virtual HRESULT put_Scale(const std::u16string& value) = 0;  // "showAll", "noBorder", "exactFit", "noScale"
  virtual HRESULT put_BackgroundColor(int32_t value) = 0;      // 0x00RRGGBB; -1: the movie's own
  virtual HRESULT put_Movie(const std::u16string& value) = 0;  // the movie's path
  virtual HRESULT get_ReadyState(int32_t* value) = 0;

  // The control's window, which its container places and sizes.
  virtual QWidget* Window() = 0;

  // Event sinks: every FSCommand of the movie reaches each sink advised.
  virtual HRESULT Advise(IShockwaveFlashEvents* sink) = 0;
  virtual HRESULT Unadvise(IShockwaveFlashEvents* sink) = 0;
};

}  // namespace viewer
