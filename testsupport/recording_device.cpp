// A drawing device that records every call.
#include "testsupport/recording_device.h"

namespace lwtest {

// Static functions with the signatures of the gfxdevice and gfxresult slots. Each drawing slot
// finds its recorder through dev->internal, appends one call and fills in the arguments; being a
// friend gives access to the recorder's private members.
struct RecordingSlots {
  static int setparameter(gfxdevice* dev, const char* key, const char* value) {
    RecordedCall& c = RecordingDevice::self(dev)->record("setparameter");
    // A null text is stored as an empty string, so a test can't tell the two apart here.
    c.texts = {key ? key : "", value ? value : ""};
    return RecordingDevice::self(dev)->setparameter_result;
  }
  static void startpage(gfxdevice* dev, int width, int height) {
    // The casts are needed because a braced list refuses the narrowing from int to double; floats
    // go in without one.
    RecordingDevice::self(dev)->record("startpage").numbers = {(double)width, (double)height};
  }
  static void startclip(gfxdevice* dev, gfxline* line) {
    RecordingDevice::copy_line(RecordingDevice::self(dev)->record("startclip"), line);
  }
  static void endclip(gfxdevice* dev) { RecordingDevice::self(dev)->record("endclip"); }
  static void stroke(gfxdevice* dev, gfxline* line, double width, gfxcolor* color, int cap, int joint,
                     double miterLimit) {
    // The reference points into the recorder's vector and holds only until the next call is
    // recorded, so each slot finishes its entry before it returns.
    RecordedCall& c = RecordingDevice::self(dev)->record("stroke");
    RecordingDevice::copy_line(c, line);
    // Order for tests that index numbers: 0 width, 1 cap, 2 joint, 3 miter limit.
    c.numbers = {width, (double)cap, (double)joint, miterLimit};
    set_color(c, color);
  }
  static void fill(gfxdevice* dev, gfxline* line, gfxcolor* color) {
    RecordedCall& c = RecordingDevice::self(dev)->record("fill");
    RecordingDevice::copy_line(c, line);
    set_color(c, color);
  }
  static void fillbitmap(gfxdevice* dev, gfxline* line, gfximage* img, gfxmatrix* matrix, gfxcxform* cxform) {
    RecordedCall& c = RecordingDevice::self(dev)->record("fillbitmap");
    RecordingDevice::copy_line(c, line);
    // Only the address is kept. A test may compare it, but may follow it only while the caller's
    // image is still alive.
    c.image = img;
    set_matrix(c, matrix);
    if (cxform) {
      c.has_cxform = true;
      c.cxform = *cxform;
    }
  }
  static void fillgradient(gfxdevice* dev, gfxline* line, gfxgradient* gradient, int type, gfxmatrix* matrix) {
    RecordedCall& c = RecordingDevice::self(dev)->record("fillgradient");
    RecordingDevice::copy_line(c, line);
    // Copies the linked stops in list order, so the caller may free them afterwards; a null
    // gradient leaves the vector empty.
    for (const gfxgradient* g = gradient; g; g = g->next) c.gradient.push_back({g->color, g->pos});
    c.numbers = {(double)type};
    set_matrix(c, matrix);
  }
  static void addfont(gfxdevice* dev, gfxfont* font) { RecordingDevice::self(dev)->record("addfont").font = font; }
  static void drawchar(gfxdevice* dev, gfxfont* font, int glyph, gfxcolor* color, gfxmatrix* matrix) {
    RecordedCall& c = RecordingDevice::self(dev)->record("drawchar");
    c.font = font;
    c.glyph = glyph;
    set_color(c, color);
    set_matrix(c, matrix);
  }
  static void drawlink(gfxdevice* dev, gfxline* line, const char* action) {
    RecordedCall& c = RecordingDevice::self(dev)->record("drawlink");
    RecordingDevice::copy_line(c, line);
    c.texts = {action ? action : ""};
  }
  static void endpage(gfxdevice* dev) { RecordingDevice::self(dev)->record("endpage"); }
  static gfxresult* finish(gfxdevice* dev) {
    RecordingDevice* r = RecordingDevice::self(dev);
    r->record("finish");
    // Hands out the address of a member: the result lives as long as the recorder, must not be
    // freed, and is the same record on a second finish.
    return &r->result_;
  }
  static int loadfont(gfxdevice* dev, const char* path, char* faceName, int* style) {
    RecordedCall& c = RecordingDevice::self(dev)->record("loadfont");
    c.texts = {path ? path : "", faceName ? faceName : ""};
    // faceName and style are read as inputs and never written to. A null style is recorded as 0,
    // the same as a style of 0.
    c.numbers = {style ? (double)*style : 0.0};
    return RecordingDevice::self(dev)->loadfont_result;
  }
  static int drawtext(gfxdevice* dev, const char* text, int x1, int y1, int x2, int y2) {
    RecordedCall& c = RecordingDevice::self(dev)->record("drawtext");
    c.texts = {text ? text : ""};
    c.numbers = {(double)x1, (double)y1, (double)x2, (double)y2};
    return RecordingDevice::self(dev)->int_result;
  }
  static int drawglyph(gfxdevice* dev, int code, float x, float y, float size, int unused, int r, int g, int b,
                       float alpha) {
    // Floats are widened to double, so an alpha of 0.5f compares equal to 0.5 but 0.1f does not
    // equal 0.1; compare such values with a float literal or a tolerance.
    RecordingDevice::self(dev)->record("drawglyph").numbers = {(double)code, x, y, size, (double)unused,
                                                               (double)r, (double)g, (double)b, alpha};
    return RecordingDevice::self(dev)->int_result;
  }
  static int drawline(gfxdevice* dev, float x1, float y1, float x2, float y2, float width, int r, int g, int b,
                      float alpha) {
    RecordingDevice::self(dev)->record("drawline").numbers = {x1, y1, x2, y2, width, (double)r, (double)g,
                                                              (double)b, alpha};
    return RecordingDevice::self(dev)->int_result;
  }
  static int drawpolyline(gfxdevice* dev, float* xs, float* ys, int count, int unused, int r, int g, int b,
                          float alpha) {
    RecordedCall& c = RecordingDevice::self(dev)->record("drawpolyline");
    copy_points(c, xs, ys, count);
    // count is recorded as passed, even when a null array means that no points were copied.
    c.numbers = {(double)count, (double)unused, (double)r, (double)g, (double)b, alpha};
    return RecordingDevice::self(dev)->int_result;
  }
  static int drawimage(gfxdevice* dev, float x, float y, float width, float height, const char* path,
                       float alpha) {
    RecordedCall& c = RecordingDevice::self(dev)->record("drawimage");
    c.numbers = {x, y, width, height, alpha};
    c.texts = {path ? path : ""};
    return RecordingDevice::self(dev)->int_result;
  }
  static int fillpolygon(gfxdevice* dev, float* xs, float* ys, int count, int r, int g, int b, float alpha) {
    RecordedCall& c = RecordingDevice::self(dev)->record("fillpolygon");
    copy_points(c, xs, ys, count);
    // There is no unused argument here, so red is at index 1, where drawpolyline has it at index
    // 2.
    c.numbers = {(double)count, (double)r, (double)g, (double)b, alpha};
    return RecordingDevice::self(dev)->int_result;
  }
  static int drawbackground(gfxdevice* dev) {
    RecordingDevice::self(dev)->record("drawbackground");
    return RecordingDevice::self(dev)->int_result;
  }
  static int linkrect(gfxdevice* dev, float x, float y, float width, float height, const char* url) {
    RecordedCall& c = RecordingDevice::self(dev)->record("linkrect");
    c.numbers = {x, y, width, height};
    c.texts = {url ? url : ""};
    return RecordingDevice::self(dev)->int_result;
  }

  static int save(gfxresult* result, const char*) {
    // The result's internal pointer is the recorder too. The file name is ignored and nothing is
    // written.
    return static_cast<RecordingDevice*>(result->internal)->save_result;
  }
  static void* get(gfxresult*, const char*) { return nullptr; }
  // Has nothing to free, since the result record is a member of the recorder.
  static void destroy(gfxresult*) {}

  // A null colour leaves has_color false and the default colour in place, so check the flag before
  // the value.
  static void set_color(RecordedCall& c, const gfxcolor* color) {
    if (!color) return;
    c.has_color = true;
    c.color = *color;
  }
  static void set_matrix(RecordedCall& c, const gfxmatrix* matrix) {
    if (!matrix) return;
    c.has_matrix = true;
    c.matrix = *matrix;
  }
  static void copy_points(RecordedCall& c, const float* xs, const float* ys, int count) {
    // Points are copied in pairs, which keeps xs and ys the same length; if either array is null,
    // or count is not positive, both stay empty.
    for (int k = 0; k < count && xs && ys; k++) {
      c.xs.push_back(xs[k]);
      c.ys.push_back(ys[k]);
    }
  }
};

// Both records start out zeroed, so a slot not assigned here stays null. A new slot needs a
// function in RecordingSlots and an assignment here.
RecordingDevice::RecordingDevice() {
  dev_.name = "recording";
  dev_.setparameter = RecordingSlots::setparameter;
  dev_.startpage = RecordingSlots::startpage;
  dev_.startclip = RecordingSlots::startclip;
  dev_.endclip = RecordingSlots::endclip;
  dev_.stroke = RecordingSlots::stroke;
  dev_.fill = RecordingSlots::fill;
  dev_.fillbitmap = RecordingSlots::fillbitmap;
  dev_.fillgradient = RecordingSlots::fillgradient;
  dev_.addfont = RecordingSlots::addfont;
  dev_.drawchar = RecordingSlots::drawchar;
  dev_.drawlink = RecordingSlots::drawlink;
  dev_.endpage = RecordingSlots::endpage;
  dev_.finish = RecordingSlots::finish;
  dev_.loadfont = RecordingSlots::loadfont;
  dev_.drawtext = RecordingSlots::drawtext;
  dev_.drawglyph = RecordingSlots::drawglyph;
  dev_.drawline = RecordingSlots::drawline;
  dev_.drawpolyline = RecordingSlots::drawpolyline;
  dev_.drawimage = RecordingSlots::drawimage;
  dev_.fillpolygon = RecordingSlots::fillpolygon;
  dev_.drawbackground = RecordingSlots::drawbackground;
  dev_.linkrect = RecordingSlots::linkrect;
  // The slots cast this pointer back to RecordingDevice. It ties the device to this object's
  // address, which is why the class can't be copied.
  dev_.internal = this;
  result_.save = RecordingSlots::save;
  result_.get = RecordingSlots::get;
  result_.destroy = RecordingSlots::destroy;
  result_.internal = this;
}

// Appends an entry with default values and returns it for the slot to fill. The next record() may
// move the vector's storage, and clear() drops the entries, so the reference must not be kept
// across either.
RecordedCall& RecordingDevice::record(const char* op) {
  calls_.emplace_back();
  calls_.back().op = op;
  return calls_.back();
}

void RecordingDevice::copy_line(RecordedCall& c, const gfxline* line) {
  // Set even for a null path, so that a call given a null path (has_line true, no nodes) differs
  // from one without a path argument.
  c.has_line = true;
  // sx and sy are copied for every node, whatever its type.
  for (const gfxline* l = line; l; l = l->next) c.line.push_back({(int)l->type, l->x, l->y, l->sx, l->sy});
}

std::vector<std::string> RecordingDevice::ops() const {
  std::vector<std::string> out;
  for (const RecordedCall& c : calls_) out.push_back(c.op);
  return out;
}

// Returns copies in recording order, which outlast clear(); an unknown name gives an empty vector.
// The font and image addresses in them are still the caller's objects.
std::vector<RecordedCall> RecordingDevice::calls_of(const std::string& op) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : calls_)
    if (c.op == op) out.push_back(c);
  return out;
}

}  // namespace lwtest
