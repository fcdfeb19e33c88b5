// Small movies for the player tests, made with the SWF writer's tag library:
// a stage of a colour, filled rectangles, buttons and actions. They are
// written to the test output folder, where the independent parser reads
// them too.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "swfwriter/tags/action.h"
#include "swfwriter/tags/place.h"
#include "swfwriter/tags/shape.h"
#include "swfwriter/tags/swf.h"
#include "testsupport/swf_reader.h"

namespace viewertest {

constexpr RGBA kRed{255, 255, 0, 0};
constexpr RGBA kBlue{255, 0, 0, 255};
constexpr RGBA kGreen{255, 0, 160, 0};

// DefineButton2 conditions: released over the button; a key (its code in
// bits 9 to 15).
constexpr U16 kOnRelease = 0x08;
constexpr U16 KeyCondition(int code) { return static_cast<U16>(code << 9); }

class MovieBuilder {
 public:
  MovieBuilder(int width, int height, double frameRate = 12) {
    swf_.version = 6;
    swf_.movieSize = {0, 0, width * 20, height * 20};
    swf_.frameRate = static_cast<U16>(frameRate * 256);
  }
  ~MovieBuilder() { FreeTags(&swf_); }
  MovieBuilder(const MovieBuilder&) = delete;
  MovieBuilder& operator=(const MovieBuilder&) = delete;

  void Background(RGBA colour) { SetRGB(Add(ST_SETBACKGROUNDCOLOR), &colour); }

  // A filled rectangle in pixels, defined and placed at the next depth.
  U16 Rect(int x, int y, int width, int height, RGBA colour) {
    const U16 id = DefineRect(x, y, width, height, colour);
    Place(id);
    return id;
  }

  U16 DefineRect(int x, int y, int width, int height, RGBA colour) {
    const U16 id = nextId_++;
    TAG* tag = Add(ST_DEFINESHAPE3);
    SHAPE* shape = nullptr;
    swf_ShapeCreate(&shape);
    const int fill = swf_ShapeAddSolidFill(shape, &colour);
    SetU16(tag, id);
    const SRECT bounds{x * 20, y * 20, (x + width) * 20, (y + height) * 20};
    swf_SetRect(tag, &bounds);
    swf_WriteShapeHeader(tag, shape);
    swf_ShapeSetMoveAndStyle(tag, shape, x * 20, y * 20, 0, fill, 0);
    swf_ShapeSetLine(tag, shape, width * 20, 0);
    swf_ShapeSetLine(tag, shape, 0, height * 20);
    swf_ShapeSetLine(tag, shape, -width * 20, 0);
    swf_ShapeSetLine(tag, shape, 0, -height * 20);
    swf_ShapeSetEnd(tag);
    swf_ShapeDestroy(shape);
    return id;
  }

  void Place(U16 id) { swf_PlaceObject(Add(ST_PLACEOBJECT2), id, nextDepth_++, nullptr, nullptr, nullptr); }

  // A button over a rectangle of the given colour whose condition runs the
  // actions (list freed here); placed at the next depth.
  void Button(int x, int y, int width, int height, RGBA colour, U16 condition, ACTION* actions) {
    const U16 shape = DefineRect(x, y, width, height, colour);
    const U16 id = nextId_++;
    TAG* tag = Add(ST_DEFINEBUTTON2);
    SetU16(tag, id);
    swf_ButtonSetFlags(tag, 0);
    swf_ButtonSetRecord(tag, BS_UP | BS_OVER | BS_DOWN | BS_HIT, shape, 1, nullptr, nullptr);
    SetU8(tag, 0);
    swf_ButtonSetCondition(tag, condition);
    swf_ActionWrite(tag, action_End(actions));
    swf_ActionFree(actions);
    swf_ButtonPostProcess(tag, 1);
    Place(id);
  }

  // A DoAction tag with the list (freed here); an End action is added.
  void Actions(ACTION* actions) {
    swf_ActionWrite(Add(ST_DOACTION), action_End(actions));
    swf_ActionFree(actions);
  }

  void ShowFrame() {
    Add(ST_SHOWFRAME);
    ++swf_.frameCount;
  }

  // Ends the movie and writes it to <test output>/<folder>/<name>.swf.
  std::filesystem::path Save(const std::string& folder, const std::string& name) {
    Add(ST_END);
    const std::filesystem::path file = lwtest::TestOutputDir(folder) / (name + ".swf");
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      SaveSWF(fd, &swf_);
      close(fd);
    }
    return file;
  }

 private:
  TAG* Add(U16 id) {
    last_ = InsertTag(last_, id);
    if (!swf_.firstTag) swf_.firstTag = last_;
    return last_;
  }

  SWF swf_{};
  TAG* last_ = nullptr;
  U16 nextId_ = 1;
  U16 nextDepth_ = 1;
};

// getURL("FSCommand:<command>", args), the way a movie calls fscommand.
inline ACTION* FSCommandAction(ACTION* last, const std::string& command, const std::string& args) {
  return action_GetURL(last, ("FSCommand:" + command).c_str(), args.c_str());
}

}  // namespace viewertest
