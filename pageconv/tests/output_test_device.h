// A recording drawing device for the output controller's tests: it fills a
// gfxdevice record whose operations append what they were given to a log,
// and whose loadfont answers as the test tells it. Optionally it forwards
// loadfont to the real swf device so that its result can be observed.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "swfwriter/device/swf_device.h"
#include "swfwriter/gfx/gfx_device.h"

namespace outputtest {

struct Call {
  std::string op;
  std::vector<double> args;  // numbers in argument order; points as x0, y0, x1, y1, ...
  std::string text;          // path, name or URL
  float alpha = -1.0f;
};

struct Recorder {
  std::vector<Call> calls;
  // loadfont: the result to give, and the family name reported into an
  // empty name buffer.
  int loadfontResult = 1;
  std::string loadfontFamily = "Reported Family";
  int linkrectResult = 1;
  int saveResult = 0;
  // The real swf device's loadfont, when the test forwards to it.
  int (*forwardLoadfont)(gfxdevice*, const char*, char*, int*) = nullptr;

  std::vector<std::string> Ops() const {
    std::vector<std::string> ops;
    for (const Call& c : calls) ops.push_back(c.op);
    return ops;
  }
  const Call* Last(const std::string& op) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->op == op) return &*it;
    return nullptr;
  }
  int Count(const std::string& op) const {
    int n = 0;
    for (const Call& c : calls) n += c.op == op;
    return n;
  }
};

inline Recorder& Rec() {
  static Recorder r;
  return r;
}

inline void Log(const char* op, std::vector<double> args = {}, std::string text = {}, float alpha = -1.0f) {
  Rec().calls.push_back({op, std::move(args), std::move(text), alpha});
}

inline std::vector<double> Points(const float* xs, const float* ys, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    v.push_back(xs[i]);
    v.push_back(ys[i]);
  }
  return v;
}

inline gfxresult g_result = {
    nullptr,
    [](gfxresult*, const char* filename) {
      Log("save", {}, filename ? filename : "");
      return Rec().saveResult;
    },
    nullptr,
    [](gfxresult*) { Log("destroy"); },
    nullptr,
};

inline void RecordingDeviceInit(gfxdevice* dev) {
  std::memset(dev, 0, sizeof(*dev));
  dev->name = "recording";
  dev->startpage = [](gfxdevice*, int w, int h) { Log("startpage", {double(w), double(h)}); };
  dev->endclip = [](gfxdevice*) { Log("endclip"); };
  dev->endpage = [](gfxdevice*) { Log("endpage"); };
  dev->finish = [](gfxdevice* d) {
    Log("finish");
    std::memset(d, 0, sizeof(*d));
    return &g_result;
  };
  dev->loadfont = [](gfxdevice*, const char* path, char* name, int* style) {
    Log("loadfont", {double(*style)}, std::string(path) + "|" + name);
    Recorder& r = Rec();
    if (r.loadfontResult == 1 && name[0] == '\0') std::strcpy(name, r.loadfontFamily.c_str());
    return r.loadfontResult;
  };
  dev->setparameter = [](gfxdevice*, const char* key, const char* value) {
    Log("setparameter", {}, std::string(key) + "=" + (value ? value : ""));
    return 1;
  };
  dev->drawglyph = [](gfxdevice*, int cp, float x, float y, float size, int unused, int r, int g, int b,
                      float alpha) {
    Log("drawglyph", {double(cp), x, y, size, double(unused), double(r), double(g), double(b)}, {}, alpha);
    return 1;
  };
  dev->drawline = [](gfxdevice*, float x1, float y1, float x2, float y2, float w, int r, int g, int b,
                     float alpha) {
    Log("drawline", {x1, y1, x2, y2, w, double(r), double(g), double(b)}, {}, alpha);
    return 0;
  };
  dev->drawpolyline = [](gfxdevice*, float* xs, float* ys, int n, int unused, int r, int g, int b, float alpha) {
    std::vector<double> a = Points(xs, ys, n);
    a.insert(a.end(), {double(unused), double(r), double(g), double(b)});
    Log("drawpolyline", a, {}, alpha);
    return 0;
  };
  dev->drawimage = [](gfxdevice*, float x, float y, float w, float h, const char* path, float alpha) {
    Log("drawimage", {x, y, w, h}, path, alpha);
    return 0;
  };
  dev->fillpolygon = [](gfxdevice*, float* xs, float* ys, int n, int r, int g, int b, float alpha) {
    std::vector<double> a = Points(xs, ys, n);
    a.insert(a.end(), {double(r), double(g), double(b)});
    Log("fillpolygon", a, {}, alpha);
    return 1;
  };
  dev->drawbackground = [](gfxdevice*) {
    Log("drawbackground");
    return 0;
  };
  dev->linkrect = [](gfxdevice*, float x, float y, float w, float h, const char* url) {
    Log("linkrect", {x, y, w, h}, url);
    return Rec().linkrectResult;
  };
}

// The real swf device with its loadfont calls logged (path, name given,
// style) and forwarded.
inline void LoggingSwfDeviceInit(gfxdevice* dev) {
  gfxdevice_swf_init(dev);
  Rec().forwardLoadfont = dev->loadfont;
  dev->loadfont = [](gfxdevice* d, const char* path, char* name, int* style) {
    std::string given = name;
    int result = Rec().forwardLoadfont(d, path, name, style);
    Log("loadfont", {double(*style), double(result)}, std::string(path) + "|" + given);
    return result;
  };
}

inline void ResetRecorder() { Rec() = Recorder(); }

}  // namespace outputtest
