// The files of a publication folder that Leafwright writes or chooses:
// setting.xml, the publication's description read by the reader movie, and
// the reader's interface data file for the language and reading mode.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

// The values setting.xml describes.
struct SettingXmlValues {
  int32_t pageWidth = 0;   // points, truncated
  int32_t pageHeight = 0;  // points, truncated
  int32_t pageCount = 0;
  BOOL logoIsPicture = FALSE;
  int32_t logoSet = 0;  // 0 blank, 1 company name, 2 picture
  CString logoText;
  BOOL flipSound = TRUE;
  CString music;  // the music file's path (only its name is written)
  BOOL rightToLeft = FALSE;
  BOOL paperFold = FALSE;
  BOOL print = FALSE;
  CString title;
  CString author;
  BOOL thumbnails = FALSE;
  BOOL continuous = FALSE;
  BOOL share = FALSE;
  BOOL about = FALSE;
  CString url;
};

// The document text: one root element Brevik, its child elements in their
// fixed order, element text with '&', '<' and '>' escaped, booleans as 0 or 1.
std::string SettingXmlText(const SettingXmlValues& values);
// The file's bytes: FF FE, then the text in UTF-16LE (no terminating zero).
std::string SettingXmlBytes(const SettingXmlValues& values);
// Writes the file (created or truncated); FALSE when it was not written whole.
BOOL WriteSettingXml(const CString& path, const SettingXmlValues& values);

// The interface data file in the program folder for a language index (the
// options page's list) and the reading mode; any other index is English.
const char* InterfaceDataFileName(int language, BOOL flip3d);
// The generic name the copy gets in the publication folder.
const char* InterfaceDataTargetName(BOOL flip3d);
