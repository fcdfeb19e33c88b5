// What the COM tests know of their test library.
#pragma once

#include "platform/com/unknown.h"

struct ITestCounter : IUnknown {
  static constexpr IID kIid = lw::com::make_guid("0A4C1E2B-7D3F-4B6A-9C8E-1F2A3B4C5D6E");
  virtual HRESULT Increment(LONG* value) = 0;

 protected:
  ~ITestCounter() = default;
};

inline constexpr CLSID kTestCounterClsid = lw::com::make_guid("6B1D2C3A-9E0F-4A51-8C7D-2E3F4A5B6C7D");
