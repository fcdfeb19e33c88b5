#include "siblings/loomwork/reader_movie.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "siblings/avm1/compiler.h"
#include "siblings/avm1/emitter.h"
#include "swfwriter/tags/swf.h"

namespace loomwork {
namespace {

constexpr uint8_t kSwfVersion = 8;
constexpr uint16_t kFrameRate = 30 << 8;  // 8.8 frames per second
constexpr uint16_t kFlipSoundId = 1;
constexpr U16 kTagDefineSound = 14;
constexpr U16 kTagExportAssets = 56;
constexpr int kTwips = 20;

// A WRITER that appends to a byte vector.
int MemoryWrite(WRITER* w, const void* data, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(w->internal);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + count);
  w->pos += static_cast<uint32_t>(count);
  return count;
}
void MemoryFinish(WRITER* w) { w->internal = nullptr; }

// The publication's values, defined on the main timeline as the object
// `cfg` before the program runs.
void EmitConfig(const ReaderOptions& o, avm1::Emitter* e) {
  const PublicationSettings& s = o.settings;
  using avm1::Value;
  struct Entry {
    const char* key;
    Value value;
  };
  uint32_t c = o.background;
  uint32_t rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  const Entry entries[] = {
      {"mode", Value::String(o.style == ReadingStyle::kFlipping ? "flip" : "scroll")},
      {"pageWidth", Value::Integer(o.pageWidth)},
      {"pageHeight", Value::Integer(o.pageHeight)},
      {"pageCount", Value::Integer(s.pageCount)},
      {"pageDir", Value::String(s.pageDir)},
      {"logo", Value::String(s.logo)},
      {"flipSound", Value::Boolean(s.flipSound != "[mute]")},
      {"bgSound", Value::String(s.bgSound)},
      {"rightToLeft", Value::Boolean(s.rightToLeft)},
      {"hideSew", Value::Boolean(s.hideSew)},
      {"print", Value::Boolean(s.print)},
      {"title", Value::String(s.title)},
      {"author", Value::String(s.author)},
      {"thumbnails", Value::Boolean(s.thumbnails)},
      {"continuous", Value::Boolean(s.continuous)},
      {"shareButton", Value::Boolean(s.shareButton)},
      {"controlBar", Value::Boolean(s.controlBar)},
      {"aboutButton", Value::Boolean(s.aboutButton)},
      {"logoUrl", Value::String(s.logoUrl)},
      {"poweredBy", Value::String(o.poweredBy)},
      {"dataFile", Value::String(o.style == ReadingStyle::kFlipping ? "data.xml" : "data2.xml")},
      {"background", Value::Integer(static_cast<int32_t>(rgb))},
  };
  e->PushString("cfg");
  for (const Entry& entry : entries) {
    e->PushString(entry.key);
    e->Push(entry.value);
  }
  e->PushNumber(static_cast<double>(std::size(entries)));
  e->Op(avm1::kInitObject);
  e->Op(avm1::kDefineLocal);
}

}  // namespace

std::vector<int16_t> FlipSoundSamples() {
  // A short rustle of paper: noise through a band-pass that opens and
  // closes, under a swelling and fading envelope, with a soft slap at the end
  // when the page lands. The noise is our own generator, seeded fixed.
  constexpr double kSeconds = 0.42;
  const int n = static_cast<int>(kSeconds * kFlipSoundRate);
  std::vector<int16_t> out(static_cast<size_t>(n));
  uint32_t state = 1;
  double low = 0.0, band = 0.0, slap = 0.0;
  for (int k = 0; k < n; ++k) {
    state = state * 214013u + 2531011u;
    double noise = static_cast<double>((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
    double t = static_cast<double>(k) / n;
    double env = std::sin(M_PI * std::min(1.0, t / 0.85)) * (0.6 + 0.4 * std::sin(9.0 * t));
    double cutoff = 0.05 + 0.25 * t;  // the rustle brightens as the page moves
    low += cutoff * (noise - low);
    band += 0.5 * (low - band);
    double v = (low - band) * env * 2.2;
    if (t > 0.82) {
      double u = (t - 0.82) / 0.18;
      slap += 0.3 * (noise - slap);
      v += slap * std::exp(-6.0 * u) * 0.8;
    }
    v = std::max(-1.0, std::min(1.0, v));
    out[static_cast<size_t>(k)] = static_cast<int16_t>(std::lround(v * 20000.0));
  }
  return out;
}

std::vector<uint8_t> BuildReaderMovie(const ReaderOptions& o, std::string* error) {
  avm1::Emitter emitter;
  EmitConfig(o, &emitter);
  std::string why;
  if (!avm1::Compile(kReaderScript, &emitter, &why)) {
    if (error) *error = "reader program: " + why;
    return {};
  }
  std::vector<uint8_t> code;
  if (!emitter.Finish(&code, &why)) {
    if (error) *error = "reader program: " + why;
    return {};
  }

  SWF swf;
  std::memset(&swf, 0, sizeof swf);
  swf.version = kSwfVersion;
  swf.compressed = 1;
  swf.frameRate = kFrameRate;
  // The stage is laid out by the program from the player's size; the frame
  // is the size of an open spread with the control bar, for players that
  // scale the movie.
  int w = std::clamp(o.pageWidth, 1, 4000);
  int h = std::clamp(o.pageHeight, 1, 4000);
  int frame_w = o.style == ReadingStyle::kFlipping ? 2 * w + 80 : w + 80;
  swf.movieSize = {0, 0, std::min(frame_w, 8000) * kTwips, std::min(h + 120, 8000) * kTwips};

  uint32_t c = o.background;
  RGBA bg = {0xFF, static_cast<U8>(c & 0xFF), static_cast<U8>((c >> 8) & 0xFF), static_cast<U8>((c >> 16) & 0xFF)};
  TAG* tag = InsertTag(nullptr, ST_SETBACKGROUNDCOLOR);
  swf.firstTag = tag;
  SetRGB(tag, &bg);

  // The flip sound, exported so the program can attach it by name.
  std::vector<int16_t> samples = FlipSoundSamples();
  tag = InsertTag(tag, kTagDefineSound);
  SetU16(tag, kFlipSoundId);
  // Uncompressed little-endian (3), 22 kHz (2), 16-bit (1), mono (0).
  SetU8(tag, static_cast<U8>((3 << 4) | (2 << 2) | (1 << 1) | 0));
  SetU32(tag, static_cast<U32>(samples.size()));
  for (int16_t v : samples) SetU16(tag, static_cast<U16>(v));
  tag = InsertTag(tag, kTagExportAssets);
  SetU16(tag, 1);
  SetU16(tag, kFlipSoundId);
  SetString(tag, "flipSound");

  tag = InsertTag(tag, ST_DOACTION);
  SetBlock(tag, code.data(), static_cast<int>(code.size()));
  tag = InsertTag(tag, ST_SHOWFRAME);
  tag = InsertTag(tag, ST_END);

  std::vector<uint8_t> bytes;
  WRITER writer;
  std::memset(&writer, 0, sizeof writer);
  writer.write = MemoryWrite;
  writer.finish = MemoryFinish;
  writer.internal = &bytes;
  int ok = WriteSWF(&writer, &swf);
  FreeTags(&swf);
  if (ok < 0 || writer.error) {
    if (error) *error = "the movie could not be written";
    return {};
  }
  return bytes;
}

}  // namespace loomwork
