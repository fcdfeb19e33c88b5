// The reader movie: the publication's main movie, which lays out the stage,
// loads the page movies at run time and lets the reader page through them.
// It is one frame holding the flip sound and the reader's program, compiled
// from our ActionScript source with the publication's values in front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "siblings/loomwork/publication_settings.h"

namespace loomwork {

enum class ReadingStyle { kFlipping, kScrolling };

struct ReaderOptions {
  ReadingStyle style = ReadingStyle::kFlipping;
  int pageWidth = 0;   // points = movie pixels
  int pageHeight = 0;
  uint32_t background = 0x888888;  // Windows colour value 0x00BBGGRR
  std::string poweredBy;
  PublicationSettings settings;
};

// The reader's ActionScript program: reader.as beside this header, built
// into the library as it stands.
extern const char kReaderScript[];

// The movie's bytes (a compressed SWF 8 movie); empty with a reason when the
// program does not compile.
std::vector<uint8_t> BuildReaderMovie(const ReaderOptions& options, std::string* error);

// The flip sound: 16-bit mono samples at 22050 Hz, the same every time.
std::vector<int16_t> FlipSoundSamples();
inline constexpr int kFlipSoundRate = 22050;

}  // namespace loomwork
