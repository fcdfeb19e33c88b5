#include "viewer/control/player_fonts.h"

#include <fontconfig/fontconfig.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace viewer {

namespace {

// The faces, by family: the CJK face has the Latin letters, the kana, the
// kanji and the hangul; the player takes a text's characters from one face
// only, so the face for Arabic, whose texts have Latin words among them,
// has both scripts.
struct FaceFamily {
  unsigned face;
  const char* family;
};
constexpr FaceFamily kFaceFamilies[] = {{kFaceCjk, "Noto Sans CJK JP"}, {kFaceArabic, "DejaVu Sans"}};

// The last character of the player's own face: it draws the Latin letters
// with their accents (Latin-1 and Latin Extended-A) and nothing beyond.
constexpr char32_t kOwnFaceLast = 0x017F;

// The files the reader reads beside its movie, and at most how much of
// each is read (the data files are a few KiB).
constexpr const char* kDataFiles[] = {"data.xml", "data2.xml"};
constexpr const char* kSettingFile = "setting.xml";
constexpr qint64 kMaxReadBytes = 1 << 20;
// The elements of setting.xml whose texts the reader shows.
constexpr const char* kShownSettings[] = {"logo", "ad_title", "ad_author"};

bool IsCjk(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) ||    // hangul jamo
         (c >= 0x2E80 && c <= 0x33FF) ||    // radicals, CJK punctuation, kana, bopomofo, compatibility
         (c >= 0x3400 && c <= 0x4DBF) ||    // ideographs, extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||    // ideographs
         (c >= 0xA960 && c <= 0xA97F) ||    // hangul jamo extended-A
         (c >= 0xAC00 && c <= 0xD7FF) ||    // hangul syllables, jamo extended-B
         (c >= 0xF900 && c <= 0xFAFF) ||    // compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE4F) ||    // compatibility forms
         (c >= 0xFF00 && c <= 0xFFEF) ||    // half and full width forms
         (c >= 0x20000 && c <= 0x3FFFF);    // ideographs, supplementary planes
}

QByteArray ReadSmallFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(kMaxReadBytes);
}

// The faces the reader's data file needs: by its language, the face it
// names and its texts.
unsigned DataFileFaces(const QByteArray& bytes) {
  unsigned faces = 0;
  QXmlStreamReader xml(bytes);
  bool root = true;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement && root) {
      root = false;
      const QString language = xml.attributes().value(QLatin1String("language")).toString().trimmed();
      for (const char* cjk : {"Japanese", "Chinese", "Korean"})
        if (language.compare(QLatin1String(cjk), Qt::CaseInsensitive) == 0) faces |= kFaceCjk;
      if (language.compare(QLatin1String("Arabic"), Qt::CaseInsensitive) == 0) faces |= kFaceArabic;
      const QString named = xml.attributes().value(QLatin1String("font")).toString().trimmed();
      for (const FaceFamily& f : kFaceFamilies)
        if (named.compare(QLatin1String(f.family), Qt::CaseInsensitive) == 0) faces |= f.face;
    } else if (token == QXmlStreamReader::Characters) {
      faces |= FacesForText(xml.text().toString());
    }
  }
  return faces;
}

// The faces the texts setting.xml gives the reader need.
unsigned SettingFaces(const QByteArray& bytes) {
  unsigned faces = 0;
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const QStringView name = xml.name();
    bool shown = false;
    for (const char* s : kShownSettings) shown = shown || name == QLatin1String(s);
    if (shown) faces |= FacesForText(xml.readElementText(QXmlStreamReader::SkipChildElements));
  }
  return faces;
}

// The installed face of exactly this family (regular), or none.
PlayerFont FontOf(const FaceFamily& family) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.family));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return {};
  PlayerFont font;
  bool same = false;
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
    same = same || QString::fromUtf8(reinterpret_cast<const char*>(value))
                           .compare(QLatin1String(family.family), Qt::CaseInsensitive) == 0;
  if (same && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch) {
    font.face = family.face;
    font.file = QString::fromUtf8(reinterpret_cast<const char*>(value));
    // The player knows a face by its full name ("Noto Sans CJK JP").
    font.name = FcPatternGetString(match, FC_FULLNAME, 0, &value) == FcResultMatch
                    ? QString::fromUtf8(reinterpret_cast<const char*>(value))
                    : QString::fromLatin1(family.family);
  }
  FcPatternDestroy(match);
  return font;
}

}  // namespace

unsigned FacesForText(const QString& text) {
  unsigned faces = 0;
  for (const char32_t c : text.toUcs4()) {
    if (c <= kOwnFaceLast) continue;
    faces |= IsCjk(c) ? kFaceCjk : kFaceArabic;
  }
  return faces;
}

unsigned FacesForMovie(const QString& moviePath) {
  const QDir folder = QFileInfo(moviePath).absoluteDir();
  unsigned faces = 0;
  bool reader = false;
  for (const char* name : kDataFiles) {
    const QString path = folder.filePath(QLatin1String(name));
    if (!QFileInfo(path).isFile()) continue;
    reader = true;
    faces |= DataFileFaces(ReadSmallFile(path));
  }
  if (!reader) return 0;
  const QString setting = folder.filePath(QLatin1String(kSettingFile));
  if (QFileInfo(setting).isFile()) faces |= SettingFaces(ReadSmallFile(setting));
  return faces;
}

const std::vector<PlayerFont>& PlayerFonts() {
  static const std::vector<PlayerFont> fonts = [] {
    std::vector<PlayerFont> found;
    if (!FcInit()) return found;
    for (const FaceFamily& family : kFaceFamilies) {
      PlayerFont font = FontOf(family);
      if (!font.file.isEmpty() && QFileInfo(font.file).isFile()) found.push_back(std::move(font));
    }
    return found;
  }();
  return fonts;
}

std::vector<PlayerFont> PlayerFontsFor(unsigned faces) {
  std::vector<PlayerFont> chosen;
  if (!faces) return chosen;
  for (const PlayerFont& font : PlayerFonts())
    if (font.face & faces) chosen.push_back(font);
  return chosen;
}

}  // namespace viewer
