// The Flash-playing control as the viewer uses it: a COM object of class
// CLSID_ShockwaveFlash with the IShockwaveFlash members the viewer calls,
// its ReadyState, and the FSCommand event of its default source interface,
// which a host connects to through IConnectionPointContainer. Two controls
// implement it: the recording control of the tests and the real control
// that plays movies.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>

#include "platform/com/automation.h"
#include "platform/com/connection_point.h"
#include "platform/com/object.h"

struct IShockwaveFlash : IDispatch {
  static constexpr IID kIid = lw::com::make_guid("D27CDB6C-AE6D-11CF-96B8-444553540000");
  using Base = IDispatch;
  // kReadyState* below.
  virtual HRESULT get_ReadyState(LONG* state) = 0;
  // The movie's path.
  virtual HRESULT put_Movie(BSTR path) = 0;
  // 0x00RRGGBB; -1: the movie's own.
  virtual HRESULT put_BackgroundColor(LONG colour) = 0;
  // kAlign* bits (5 is top left).
  virtual HRESULT put_AlignMode(int mode) = 0;
  // Letters of T, B, L, R in any order and case; empty: centred.
  virtual HRESULT put_SAlign(BSTR align) = 0;
  // "showAll", "noBorder", "exactFit" or "noScale", in any case.
  virtual HRESULT put_Scale(BSTR scale) = 0;
  // "true" or "false", in any case.
  virtual HRESULT put_AllowFullScreen(BSTR allow) = 0;

 protected:
  ~IShockwaveFlash() = default;
};

inline constexpr IID IID_IShockwaveFlash = IShockwaveFlash::kIid;
// The control's class and its default source interface (a dispinterface).
inline constexpr CLSID CLSID_ShockwaveFlash = lw::com::make_guid("D27CDB6E-AE6D-11CF-96B8-444553540000");
inline constexpr IID DIID__IShockwaveFlashEvents = lw::com::make_guid("D27CDB6D-AE6D-11CF-96B8-444553540000");
// FSCommand(command, args): two strings.
inline constexpr DISPID DISPID_FSCommand = 150;

namespace viewer {

inline constexpr LONG kReadyStateLoading = 0;
inline constexpr LONG kReadyStateUninitialized = 1;
inline constexpr LONG kReadyStateLoaded = 2;
inline constexpr LONG kReadyStateInteractive = 3;
inline constexpr LONG kReadyStateComplete = 4;

inline constexpr int kAlignLeft = 1;
inline constexpr int kAlignRight = 2;
inline constexpr int kAlignTop = 4;
inline constexpr int kAlignBottom = 8;

// The letters of an alignment, in the order T, B, L, R.
std::u16string AlignLetters(int mode);
// The alignment bits of letters.
int AlignMode(std::u16string_view letters);

// What both controls share: the events' connection point, the control's
// window, and dispatch members that no caller uses by name (the viewer
// calls the interface's members directly).
template <typename Derived>
class FlashControlBase : public lw::com::ComClass<Derived, IShockwaveFlash, IConnectionPointContainer> {
 public:
  // One IUnknown for both interfaces (the object wrapper implements it), so
  // the control can be held by its own type.
  HRESULT QueryInterface(REFIID iid, void** object) override = 0;
  ULONG AddRef() override = 0;
  ULONG Release() override = 0;

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (!IsEqualGUID(iid, DIID__IShockwaveFlashEvents)) return CONNECT_E_NOCONNECTION;
    events_.AddRef();
    *point = &events_;
    return S_OK;
  }

  // The control's window (null once its container has destroyed it).
  QWidget* Window() const { return window_.data(); }
  // Sinks connected to the events.
  size_t SinkCount() const { return events_.sink_count(); }

  // Sends the movie's FSCommand to every connected sink.
  void FireFSCommand(const std::u16string& command, const std::u16string& args) {
    CComBSTR c(command), a(args);
    VARIANT values[2];
    values[0].vt = VT_BSTR;
    values[0].bstrVal = c;
    values[1].vt = VT_BSTR;
    values[1].bstrVal = a;
    events_.FireDispatch(DISPID_FSCommand, {values[0], values[1]});
  }

 protected:
  FlashControlBase() = default;
  ~FlashControlBase() = default;

  QPointer<QWidget> window_;

 private:
  lw::com::ConnectionPoint events_{static_cast<IShockwaveFlash*>(this), DIID__IShockwaveFlashEvents};
};

}  // namespace viewer
