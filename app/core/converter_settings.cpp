/*
 * Moves two groups of settings between their structs and the profile section, one key per field.
 * Small helpers do the checking, so each Load and Save stays a plain list. Numbers are checked as
 * they are read, while texts are cut to one line as they are written. A key's spelling has to
 * agree between Load and Save, odd spellings included, or a saved choice is not found again.
 */
#include "app/core/converter_settings.h"

#include "platform/core/profile.h"

namespace {

int ReadInt(const char* key, int fallback) {
  return static_cast<int>(lw::GetAppProfileInt(kSettingsSection, key, fallback));
}

// A stored 5 loads as TRUE, so the next Save writes it back as 1.
BOOL ReadFlag(const char* key, BOOL fallback) { return ReadInt(key, fallback) != 0 ? TRUE : FALSE; }

// count is one past the last valid index: for logoSet it is 3, so 2 is kept while 3 and -1 both
// become 0.
int ReadIndex(const char* key, int count) {
  const int value = ReadInt(key, 0);
  return value >= 0 && value < count ? value : 0;
}

void WriteInt(const char* key, int value) { lw::WriteAppProfileInt(kSettingsSection, key, value); }

void WriteText(const char* key, const CString& value) {
  lw::WriteAppProfileString(kSettingsSection, key, FirstLine(value).GetString());
}

}  // namespace

CString FirstLine(const CString& text) {
  const int end = text.FindOneOf("\r\n");
  return end < 0 ? text : text.Left(end);
}

void ReadingSettings::Load() {
  continuous = ReadFlag("Pagination", FALSE);
  flip3d = ReadFlag("3dflip", TRUE);
  flipSound = ReadFlag("FlipSound", TRUE);
  paperFold = ReadFlag("Flip3deffect", TRUE);
}

void ReadingSettings::Save() const {
  WriteInt("Pagination", continuous);
  WriteInt("3dflip", flip3d);
  WriteInt("FlipSound", flipSound);
  WriteInt("Flip3deffect", paperFold);
}

void OptionsSettings::Load() {
  language = ReadIndex("Language", kLanguageCount);
  logoSet = ReadIndex("LogonSet", kLogoPicture + 1);
  logoText = lw::GetAppProfileString(kSettingsSection, "LogoContent", "");
  logoPicture = lw::GetAppProfileString(kSettingsSection, "PicFile", "");
  music = lw::GetAppProfileString(kSettingsSection, "backgoundSound", "");
  rightToLeft = ReadFlag("RtoL", FALSE);
  print = ReadFlag("Print", TRUE);
  share = ReadFlag("Share", TRUE);
  thumbnails = ReadFlag("Thumb", TRUE);
  about = ReadFlag("About", TRUE);
}

void OptionsSettings::Save() const {
  WriteInt("Language", language);
  WriteInt("LogonSet", logoSet);
  WriteText("LogoContent", logoText);
  WriteText("PicFile", logoPicture);
  WriteText("backgoundSound", music);
  WriteInt("RtoL", rightToLeft);
  WriteInt("Print", print);
  WriteInt("Share", share);
  WriteInt("Thumb", thumbnails);
  WriteInt("About", about);
}
