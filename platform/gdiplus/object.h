// The status bookkeeping every GDI+ object shares: an operation's result is
// returned and also remembered until GetLastStatus reads it. Objects can be
// held and deleted through this base.
#pragma once

#include "platform/gdiplus/gdiplus_types.h"
#include "platform/gdiplus/startup.h"

namespace Gdiplus {

class GdiplusBase {
 public:
  virtual ~GdiplusBase() = default;

  // Returns the last failure (or Ok) and clears it.
  Status GetLastStatus() const {
    Status s = lastResult_;
    lastResult_ = Ok;
    return s;
  }

 protected:
  GdiplusBase() { if (!GdiplusIsRunning()) lastResult_ = GdiplusNotInitialized; }
  GdiplusBase(const GdiplusBase&) = default;
  GdiplusBase& operator=(const GdiplusBase&) = default;

  Status SetStatus(Status s) const {
    if (s != Ok) lastResult_ = s;
    return s;
  }
  // The library must be running for any operation.
  bool Usable() const { return GdiplusIsRunning(); }

 private:
  mutable Status lastResult_ = Ok;
};

}  // namespace Gdiplus
