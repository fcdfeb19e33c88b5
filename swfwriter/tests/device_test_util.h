// Helpers for the swf device tests: run a device to a saved movie and read it
// back, and decoders for the tag bodies the device writes (shapes, text,
// placements, buttons, actions, fonts).
#ifndef LEAFWRIGHT_SWFWRITER_TESTS_DEVICE_TEST_UTIL_H
#define LEAFWRIGHT_SWFWRITER_TESTS_DEVICE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "swfwriter/device/swf_device.h"
#include "swfwriter/gfx/gfx_device.h"
#include "swfwriter/tags/mem.h"
#include "testsupport/swf_decoders.h"
#include "testsupport/swf_reader.h"
#include "testsupport/swf_text.h"

namespace device_test {

using lwtest::BitReader;
using lwtest::Bytes;
using lwtest::SwfMovie;
using lwtest::SwfTag;

enum TagCode : uint16_t {
  kEnd = 0,
  kShowFrame = 1,
  kDefineShape = 2,
  kDefineButton = 7,
  kSetBackgroundColor = 9,
  kDoAction = 12,
  kDefineBitsLossless = 20,
  kDefineBitsJPEG2 = 21,
  kDefineShape2 = 22,
  kProtect = 24,
  kPlaceObject2 = 26,
  kRemoveObject2 = 28,
  kDefineShape3 = 32,
  kDefineText2 = 33,
  kDefineButton2 = 34,
  kDefineBitsJPEG3 = 35,
  kDefineBitsLossless2 = 36,
  kDefineFont2 = 48,
};

// A fresh swf device; finishes and frees it on destruction when the test did
// not.
struct Device {
  gfxdevice dev;
  gfxresult *result = nullptr;
  Device() { gfxdevice_swf_init(&dev); }
  ~Device() {
    if (dev.finish) result = dev.finish(&dev);
    if (result) result->destroy(result);
  }
  gfxdevice *operator->() { return &dev; }
  gfxdevice *get() { return &dev; }

  // A page with the white background, as the page converter starts it.
  void StartPage(int width, int height) {
    dev.startpage(&dev, width, height);
    dev.drawbackground(&dev);
  }
  // Ends the page as the page converter does, finishes the movie, saves it
  // to <test output>/<folder>/<name>.swf and reads it back.
  SwfMovie Finish(const std::string &folder, const std::string &name, bool endpage = true) {
    if (endpage) {
      dev.endclip(&dev);
      dev.endpage(&dev);
    }
    result = dev.finish(&dev);
    std::filesystem::path file = lwtest::TestOutputDir(folder) / (name + ".swf");
    EXPECT_EQ(result->save(result, file.c_str()), 0);
    result->destroy(result);
    result = nullptr;
    SwfMovie movie;
    std::string error;
    EXPECT_TRUE(lwtest::ReadSwfFile(file, &movie, &error)) << error;
    return movie;
  }
};

inline std::vector<uint16_t> Codes(const SwfMovie &movie) {
  std::vector<uint16_t> codes;
  for (const auto &t : movie.tags) codes.push_back(t.code);
  return codes;
}

inline std::vector<const SwfTag *> TagsOf(const SwfMovie &movie, uint16_t code) {
  std::vector<const SwfTag *> tags;
  for (const auto &t : movie.tags)
    if (t.code == code) tags.push_back(&t);
  return tags;
}

// ---- Actions

// An action list as (code, data) pairs, comparable with what a tag holds.
using Actions = std::vector<std::pair<uint8_t, Bytes>>;

inline Actions ActionsOf(const lwtest::ActionList &list) {
  Actions a;
  for (const auto &action : list.actions) a.push_back({action.op, action.data});
  return a;
}

// Builds the expected bytes of an action list.
struct ActionBytes {
  Actions list;
  ActionBytes &op(uint8_t code) {
    list.push_back({code, {}});
    return *this;
  }
  ActionBytes &str(const std::string &s) {
    Bytes d{0};
    d.insert(d.end(), s.begin(), s.end());
    d.push_back(0);
    list.push_back({0x96, d});
    return *this;
  }
  ActionBytes &integer(int32_t v) {
    Bytes d{7};
    for (int k = 0; k < 4; k++) d.push_back((uint8_t)((uint32_t)v >> (8 * k)));
    list.push_back({0x96, d});
    return *this;
  }
  ActionBytes &geturl(const std::string &url, const std::string &target) {
    Bytes d(url.begin(), url.end());
    d.push_back(0);
    d.insert(d.end(), target.begin(), target.end());
    d.push_back(0);
    list.push_back({0x83, d});
    return *this;
  }
  ActionBytes &end() { return op(0); }
};

// The actions of a link to a web or mail address: _root.mcBook.GotoURL(url,
// window), its result dropped.
inline ActionBytes GotoUrl(const std::string &url, const std::string &window) {
  return ActionBytes()
      .str(window)
      .str(url)
      .integer(2)
      .str("_root")
      .op(0x1C)
      .str("mcBook")
      .op(0x4E)
      .str("GotoURL")
      .op(0x52)
      .op(0x17)
      .end();
}

// The actions of a link to a page: _root.mcBook.GotoPage(page / 2, page),
// its result dropped.
inline ActionBytes GotoPage(int page) {
  return ActionBytes()
      .integer(page)
      .integer(page / 2)
      .integer(2)
      .str("_root")
      .op(0x1C)
      .str("mcBook")
      .op(0x4E)
      .str("GotoPage")
      .op(0x52)
      .op(0x17)
      .end();
}

// ---- PNG files

// Writes width x height pixels {r, g, b, a} as an 8-bit RGBA PNG file.
inline void WritePng(const std::filesystem::path &file, int width, int height,
                     const std::vector<uint32_t> &rgba) {
  auto be32 = [](Bytes &out, uint32_t v) {
    for (int k = 3; k >= 0; k--) out.push_back((uint8_t)(v >> (8 * k)));
  };
  auto chunk = [&](Bytes &out, const char *type, const Bytes &data) {
    be32(out, (uint32_t)data.size());
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, (uint32_t)crc32(0, body.data(), (uInt)body.size()));
  };
  Bytes raw;
  for (int y = 0; y < height; y++) {
    raw.push_back(0);
    for (int x = 0; x < width; x++) {
      uint32_t p = rgba[(size_t)y * width + x];
      raw.insert(raw.end(), {(uint8_t)(p >> 24), (uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p});
    }
  }
  uLongf size = compressBound((uLong)raw.size());
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), (uLong)raw.size());
  packed.resize(size);
  Bytes png{137, 'P', 'N', 'G', 13, 10, 26, 10};
  Bytes ihdr;
  be32(ihdr, (uint32_t)width);
  be32(ihdr, (uint32_t)height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  FILE *f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(png.data(), 1, png.size(), f);
  fclose(f);
}

// The tags drawn on the page: those after the background's clip placement up
// to the frame's stop action or ShowFrame.
inline std::vector<const SwfTag *> Drawn(const SwfMovie &movie) {
  std::vector<const SwfTag *> tags;
  size_t k = 0;
  for (; k < movie.tags.size(); k++) {
    const SwfTag &t = movie.tags[k];
    if (t.code == kPlaceObject2 && lwtest::DecodePlaceObject2(t.body).clip_depth == 65535) break;
  }
  for (k++; k < movie.tags.size(); k++) {
    uint16_t code = movie.tags[k].code;
    if (code == kDoAction || code == kShowFrame) break;
    tags.push_back(&movie.tags[k]);
  }
  return tags;
}

inline std::vector<uint16_t> CodesOf(const std::vector<const SwfTag *> &tags) {
  std::vector<uint16_t> codes;
  for (auto *t : tags) codes.push_back(t->code);
  return codes;
}

// Collects every diagnostic while it lives.
class Diagnostics {
 public:
  Diagnostics() { old_ = swf_SetDiagSink(&Diagnostics::sink, this, &old_context_); }
  ~Diagnostics() { swf_SetDiagSink(old_, old_context_, nullptr); }
  Diagnostics(const Diagnostics &) = delete;
  Diagnostics &operator=(const Diagnostics &) = delete;
  bool contains(const std::string &text) const {
    for (const auto &m : messages_)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  int count(const std::string &text) const {
    int n = 0;
    for (const auto &m : messages_)
      if (m.find(text) != std::string::npos) n++;
    return n;
  }

 private:
  static void sink(int, const char *message, void *context) {
    static_cast<Diagnostics *>(context)->messages_.push_back(message);
  }
  swf_diag_sink old_ = nullptr;
  void *old_context_ = nullptr;
  std::vector<std::string> messages_;
};

}  // namespace device_test

#endif
