// The choices of the reading-style and output-options pages that persist
// between runs, in the settings file's section "Tallowin2". Each page reads
// its keys when it is constructed and writes them when its window goes.
//
// Reading rules: a missing key gives its default; a flag is (value != 0);
// a logo choice outside 0..2 and a language outside the list read as 0.
// A text value is written only up to its first line break (the edits keep
// one line), so a value can never add lines to the file.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

inline constexpr const char* kSettingsSection = "Tallowin2";
// Entries of the options page's language list.
inline constexpr int kLanguageCount = 12;
inline constexpr int kLogoBlank = 0;
inline constexpr int kLogoCompanyName = 1;
inline constexpr int kLogoPicture = 2;

struct ReadingSettings {
  BOOL continuous = FALSE;  // "Pagination"
  BOOL flip3d = TRUE;       // "3dflip"
  BOOL flipSound = TRUE;    // "FlipSound"
  BOOL paperFold = TRUE;    // "Flip3deffect"

  void Load();
  void Save() const;
};

struct OptionsSettings {
  int language = 0;      // "Language"
  int logoSet = 0;       // "LogonSet"
  CString logoText;      // "LogoContent"
  CString logoPicture;   // "PicFile"
  CString music;         // "backgoundSound"
  BOOL rightToLeft = FALSE;  // "RtoL"
  BOOL print = TRUE;         // "Print"
  BOOL share = TRUE;         // "Share"
  BOOL thumbnails = TRUE;    // "Thumb"
  BOOL about = TRUE;         // "About"

  void Load();
  void Save() const;
};

// The text up to its first CR or LF.
CString FirstLine(const CString& text);
