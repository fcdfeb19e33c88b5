// A drawing device for tests that records every slot call with its
// arguments, copied into plain values, so a test can check what a device in
// front of it (a filter, a renderer, the page converter) sent on.
//
// Every one of the 23 slots is filled (slot 13, which nobody calls, stays
// empty). Paths, colours, matrices, colour transforms, gradients, point
// arrays and texts are copied; fonts and images are recorded by address,
// with the glyph index for drawchar. Results: setparameter and the swf
// device's own int slots return configurable values; finish returns a
// result record owned by the recorder (its save returns save_result, its
// destroy does nothing).
#ifndef LEAFWRIGHT_TESTSUPPORT_RECORDING_DEVICE_H
#define LEAFWRIGHT_TESTSUPPORT_RECORDING_DEVICE_H

#include <string>
#include <vector>

#include "swfwriter/gfx/gfx_device.h"

namespace lwtest {

struct RecordedNode {
  int type = 0;  // gfx_moveTo, gfx_lineTo, gfx_splineTo
  double x = 0, y = 0, sx = 0, sy = 0;
};

struct RecordedStop {
  gfxcolor color{};
  float pos = 0;
};

struct RecordedCall {
  std::string op;                  // the slot's name: "fill", "drawchar", ...
  bool has_line = false;           // a path argument was given (maybe null)
  std::vector<RecordedNode> line;  // the path, node by node
  std::vector<double> numbers;     // numeric arguments in their order
  std::vector<std::string> texts;  // text arguments in their order
  bool has_color = false;
  gfxcolor color{};
  bool has_matrix = false;
  gfxmatrix matrix{};
  bool has_cxform = false;
  gfxcxform cxform{};
  std::vector<RecordedStop> gradient;
  std::vector<float> xs, ys;       // point arrays of drawpolyline, fillpolygon
  const void* font = nullptr;      // addfont, drawchar
  const void* image = nullptr;     // fillbitmap
  int glyph = -1;                  // drawchar
};

class RecordingDevice {
 public:
  RecordingDevice();
  RecordingDevice(const RecordingDevice&) = delete;
  RecordingDevice& operator=(const RecordingDevice&) = delete;

  gfxdevice* device() { return &dev_; }
  const std::vector<RecordedCall>& calls() const { return calls_; }
  // The names of the calls in order.
  std::vector<std::string> ops() const;
  // The calls with this name.
  std::vector<RecordedCall> calls_of(const std::string& op) const;
  void clear() { calls_.clear(); }

  // Results the slots give back.
  int setparameter_result = 1;
  int loadfont_result = 1;
  int int_result = 0;  // the other int slots (drawtext ... linkrect)
  int save_result = 0;

 private:
  RecordedCall& record(const char* op);
  static RecordingDevice* self(gfxdevice* dev) { return static_cast<RecordingDevice*>(dev->internal); }
  static void copy_line(RecordedCall& c, const gfxline* line);

  gfxdevice dev_{};
  gfxresult result_{};
  std::vector<RecordedCall> calls_;

  friend struct RecordingSlots;
};

}  // namespace lwtest

#endif
