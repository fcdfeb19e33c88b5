// Which faces the player is given for a movie: read from the reader's files
// beside it (the interface data files of the program folder, setting.xml
// as the converter writes it), and none for a movie without a data file.
#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/module.h"
#include "platform/core/utf.h"
#include "testsupport/test_folder.h"
#include "viewer/control/player_fonts.h"

namespace {

namespace fs = std::filesystem;
using viewer::FacesForMovie;
using viewer::kFaceArabic;
using viewer::kFaceCjk;

// setting.xml as the converter writes it: FF FE, then UTF-16LE.
void WriteSetting(const fs::path& folder, const std::string& title, const std::string& author,
                  const std::string& logo) {
  const std::string xml = "<Brevik information= \"x\"><pagewidth>612</pagewidth><logo>" + logo +
                          "</logo><ad_title>" + title + "</ad_title><ad_author>" + author +
                          "</ad_author><logourl>http://example.org/\xE6\x97\xA5</logourl></Brevik>";
  const std::u16string text = lw::utf8_to_utf16(xml);
  std::ofstream out(folder / "setting.xml", std::ios::binary);
  out << "\xFF\xFE";
  for (const char16_t c : text) out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
}

TEST(PlayerFonts, TheReadersFilesBesideTheMovieChooseTheFaces) {
  struct Case {
    const char* name;
    const char* dataFile;     // of the program folder, copied as data.xml; "" none
    const char* data2;        // written as data2.xml when not null
    const char* title;        // setting.xml's title ("" no setting.xml)
    const char* author;
    unsigned faces;
  };
  const Case cases[] = {
      {"english", "data.xml", nullptr, "", "", 0},
      {"german scrolling", "data_De2.xml", nullptr, "", "", 0},
      {"french", "data_Fr.xml", nullptr, "", "", 0},
      {"polish", "data_pl.xml", nullptr, "", "", 0},
      {"japanese", "data_jp.xml", nullptr, "", "", kFaceCjk},
      {"arabic", "data_ae.xml", nullptr, "", "", kFaceArabic},
      // A language that needs the face, with Latin texts only.
      {"korean", "", "<reader language=\"Korean\"><first>First</first></reader>", "", "", kFaceCjk},
      // The face a data file names, whatever its language.
      {"named face", "", "<reader language=\"Other\" font=\"dejavu sans\"/>", "", "", kFaceArabic},
      // The title and the author the reader shows beside its own texts.
      {"japanese title", "data.xml", nullptr, "\xE5\x9B\xB3\xE6\x9B\xB8", "Ann", kFaceCjk},
      {"russian author", "data.xml", nullptr, "Book", "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", kFaceArabic},
      {"accented title", "data.xml", nullptr, "Caf\xC3\xA9 \xC5\x81\xC3\xB3\x64\xC5\xBA", "", 0},
      {"both", "data_ae.xml", nullptr, "\xE3\x81\x82", "", kFaceCjk | kFaceArabic},
      // A data file that is not XML counts for nothing.
      {"broken data", "", "<reader language=\"Japanese\"", "", "", 0},
      {"not xml", "", "\x01\x02<<&&", "", "", 0},
  };
  const fs::path root = lwtest::TestOutputDir("viewer/fonts");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root / c.name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (*c.dataFile) fs::copy_file(fs::path(lw::program_folder()) / c.dataFile, folder / "data.xml");
    if (c.data2) std::ofstream(folder / "data2.xml") << c.data2;
    if (*c.title || *c.author) WriteSetting(folder, c.title, c.author, "[null]");
    EXPECT_EQ(FacesForMovie(QString::fromStdString((folder / "main.swf").string())), c.faces);
  }
}

TEST(PlayerFonts, APageMovieNeedsNoFaceWhateverIsBesideIt) {
  // The page movies lie in Files/, below the reader's files; a movie with
  // a setting.xml but no data file is no reader.
  const fs::path folder = lwtest::TestOutputDir("viewer/fonts") / "pages";
  fs::remove_all(folder);
  fs::create_directories(folder / "Files");
  fs::copy_file(fs::path(lw::program_folder()) / "data_jp.xml", folder / "data.xml");
  WriteSetting(folder / "Files", "\xE5\x9B\xB3", "", "\xE5\x9B\xB3");
  EXPECT_EQ(FacesForMovie(QString::fromStdString((folder / "Files" / "1.swf").string())), 0u);
  EXPECT_EQ(FacesForMovie(QString::fromStdString((folder / "main.swf").string())), kFaceCjk);
}

TEST(PlayerFonts, TheCompanyNameOfTheLogoCountsAndItsWebAddressDoesNot) {
  const fs::path folder = lwtest::TestOutputDir("viewer/fonts") / "logo";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(fs::path(lw::program_folder()) / "data.xml", folder / "data.xml");
  const QString movie = QString::fromStdString((folder / "main.swf").string());
  WriteSetting(folder, "Book", "Ann", "[null]");  // the address holds a kanji
  EXPECT_EQ(FacesForMovie(movie), 0u);
  WriteSetting(folder, "Book", "Ann", "\xED\x95\x9C");  // a hangul company name
  EXPECT_EQ(FacesForMovie(movie), kFaceCjk);
}

TEST(PlayerFonts, InstalledFacesAreGivenOnlyForTheirFlags) {
  EXPECT_TRUE(viewer::PlayerFontsFor(0).empty());
  for (const unsigned faces : {unsigned{kFaceCjk}, unsigned{kFaceArabic}, kFaceCjk | kFaceArabic}) {
    for (const viewer::PlayerFont& font : viewer::PlayerFontsFor(faces)) {
      EXPECT_NE(font.face & faces, 0u) << font.name.toStdString();
      EXPECT_FALSE(font.name.isEmpty());
      EXPECT_TRUE(fs::is_regular_file(font.file.toStdString()));
    }
  }
}

}  // namespace
