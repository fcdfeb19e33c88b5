/*
 * Checks how ReadingSettings and OptionsSettings load from and save to an INI file in a per-test
 * folder. The fixture sets up the environment and profile name first, so that Load and Save work
 * on the path Ini() returns. Tests then either write bytes there and check the loaded fields, or
 * save and compare the bytes on disk. Both types share the [Tallowin2] section, so saving one must
 * keep the other's keys.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/core/converter_settings.h"
#include "app/core/tests/app_test_folder.h"
#include "platform/core/profile.h"

namespace {

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = apptest::FreshTestFolder("app");
    // The final 1 replaces a value already set, such as the folder of an earlier test in this
    // process.
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    lw::SetAppProfileName("Leafwright");
  }
  void TearDown() override { lw::ResetAppProfile(); }
  std::filesystem::path Ini() const { return dir_ / "Leafwright.INI"; }
  std::filesystem::path dir_;
};

TEST_F(SettingsFile, FirstRunDefaults) {
  ReadingSettings reading;
  reading.Load();
  EXPECT_EQ(reading.continuous, FALSE);
  EXPECT_EQ(reading.flip3d, TRUE);
  EXPECT_EQ(reading.flipSound, TRUE);
  EXPECT_EQ(reading.paperFold, TRUE);
  OptionsSettings options;
  options.Load();
  EXPECT_EQ(options.language, 0);
  EXPECT_EQ(options.logoSet, 0);
  EXPECT_EQ(options.logoText, "");
  EXPECT_EQ(options.logoPicture, "");
  EXPECT_EQ(options.music, "");
  EXPECT_EQ(options.rightToLeft, FALSE);
  EXPECT_EQ(options.print, TRUE);
  EXPECT_EQ(options.share, TRUE);
  EXPECT_EQ(options.thumbnails, TRUE);
  EXPECT_EQ(options.about, TRUE);
  // Loading must not create the file; the defaults apply without one.
  EXPECT_FALSE(std::filesystem::exists(Ini()));
}

TEST_F(SettingsFile, WrittenInTableOrder) {
  ReadingSettings reading;
  // Saved first because the expected bytes start with the reading keys.
  reading.Save();
  OptionsSettings options;
  options.language = 9;
  options.logoSet = 2;
  options.logoText = "Acme";
  options.logoPicture = "/p/logo.jpg";
  options.music = "/m/a.mp3";
  options.Save();
  EXPECT_EQ(apptest::ReadBytes(Ini()),
            "[Tallowin2]\r\nPagination=0\r\n3dflip=1\r\nFlipSound=1\r\nFlip3deffect=1\r\nLanguage=9\r\n"
            "LogonSet=2\r\nLogoContent=Acme\r\nPicFile=/p/logo.jpg\r\nbackgoundSound=/m/a.mp3\r\nRtoL=0\r\n"
            "Print=1\r\nShare=1\r\nThumb=1\r\nAbout=1\r\n");
}

TEST_F(SettingsFile, ReadingRules) {
  struct Case {
    const char* file;
    int language, logoSet;
    BOOL print, flip3d;
  };
  // Language 11 is kept but 12 and -1 fall back to 0, as do LogonSet 3 and -7. Flags become
  // exactly TRUE or FALSE: 5, -1 and 2 give TRUE, the non-numeric x gives FALSE, and a missing key
  // keeps its default. Section and key names match in any case.
  const Case cases[] = {
      {"[Tallowin2]\r\nLanguage=11\r\nLogonSet=2\r\nPrint=0\r\n3dflip=0\r\n", 11, 2, FALSE, FALSE},
      {"[Tallowin2]\r\nLanguage=12\r\nLogonSet=3\r\nPrint=5\r\n3dflip=-1\r\n", 0, 0, TRUE, TRUE},
      {"[Tallowin2]\r\nLanguage=-1\r\nLogonSet=-7\r\nPrint=x\r\n3dflip=2\r\n", 0, 0, FALSE, TRUE},
      {"[tallowin2]\r\nlanguage=3\r\nLOGONSET=1\r\n", 3, 1, TRUE, TRUE},
  };
  for (const Case& c : cases) {
    apptest::WriteBytes(Ini(), c.file);
    OptionsSettings options;
    options.Load();
    ReadingSettings reading;
    reading.Load();
    EXPECT_EQ(options.language, c.language) << c.file;
    EXPECT_EQ(options.logoSet, c.logoSet) << c.file;
    EXPECT_EQ(options.print, c.print) << c.file;
    EXPECT_EQ(reading.flip3d, c.flip3d) << c.file;
  }
}

TEST_F(SettingsFile, LineBreaksNeverReachTheFile) {
  OptionsSettings options;
  // Written whole, this value would start a section of its own; only the text before the first
  // break is kept.
  options.logoText = "Acme\r\n[Other]\r\nkey=1";
  options.music = "/m/a.mp3\nLanguage=9";
  options.Save();
  const std::string ini = apptest::ReadBytes(Ini());
  EXPECT_NE(ini.find("LogoContent=Acme\r\n"), std::string::npos);
  EXPECT_NE(ini.find("backgoundSound=/m/a.mp3\r\n"), std::string::npos);
  EXPECT_EQ(ini.find("[Other]"), std::string::npos);
  OptionsSettings back;
  back.Load();
  EXPECT_EQ(back.logoText, "Acme");
  EXPECT_EQ(back.language, 0);
  // A lone carriage return also ends the line.
  EXPECT_EQ(FirstLine("a\rb"), "a");
  EXPECT_EQ(FirstLine("ab"), "ab");
}

}  // namespace
