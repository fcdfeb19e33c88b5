// The faces the player is given for texts in the device faces (_sans,
// _serif, _typewriter) that its own face, which has the Latin letters only,
// cannot draw: the CJK face for Japanese, Chinese and Korean, and a face
// with Arabic and the Latin letters beside it. A face costs the player its
// whole file, parsed, in every process that plays (the CJK collection some
// 260 MiB), so a movie gets only the faces its texts need.
//
// What a movie's texts need is read from the reader's files beside it: the
// interface data file (data.xml, data2.xml: its language, the face it names
// and its texts) and setting.xml (the title, the author and the logo's
// name, which the reader shows in the same faces). A movie without a data
// file beside it (a page movie, which carries its own glyphs) needs none.
#pragma once

#include <QString>

#include <vector>

namespace viewer {

// The faces the player can be given, as flags.
enum PlayerFace : unsigned {
  kFaceCjk = 1u << 0,     // Japanese, Chinese, Korean
  kFaceArabic = 1u << 1,  // Arabic (and other scripts beyond the Latin letters)
};

// The faces the texts of the movie at this path need (kFace* flags; 0:
// none). Unreadable or malformed files count as absent.
unsigned FacesForMovie(const QString& moviePath);

// The faces the characters of a text need (kFace* flags).
unsigned FacesForText(const QString& text);

// An installed face: its full name, by which the player knows it, and its
// file.
struct PlayerFont {
  unsigned face = 0;  // the kFace* flag it stands for
  QString name;
  QString file;
};

// Every face the player can be given, found by fontconfig; a face that is
// not installed is left out.
const std::vector<PlayerFont>& PlayerFonts();

// The installed faces among the flags, in the order of PlayerFonts().
std::vector<PlayerFont> PlayerFontsFor(unsigned faces);

}  // namespace viewer
