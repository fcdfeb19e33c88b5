// The publication's description as the converter wrote it in setting.xml
// (UTF-16LE with a byte-order mark, one root element with one element per
// value), read when the reader movie is built.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace loomwork {

struct PublicationSettings {
  int pageWidth = 0;
  int pageHeight = 0;
  int pageCount = 0;
  std::string pageDir = "Files";
  std::string logo = "[null]";        // "[null]", "[logopic]" or a company name
  std::string flipSound = "[default]";  // "[mute]" switches the flip sound off
  std::string bgSound;                // music file name in the folder, or empty
  bool rightToLeft = false;
  bool hideSew = false;
  bool print = false;
  std::string title;
  std::string author;
  bool thumbnails = false;
  bool continuous = false;  // readmode 1
  bool shareButton = false;
  bool controlBar = true;
  bool aboutButton = false;
  std::string logoUrl;
};

// The element values of a setting.xml file's text (UTF-8 after decoding):
// element name -> text with the five XML entities and character references
// decoded. Missing or malformed elements are simply absent.
std::map<std::string, std::string> ReadSettingElements(const std::string& xml);

// Decodes the file's bytes: UTF-16LE after an FF FE mark, UTF-16BE after
// FE FF, else UTF-8 (an EF BB BF mark is dropped). Unpaired surrogates
// become U+FFFD.
std::string DecodeSettingText(const std::string& bytes);

// Reads setting.xml from the folder (path ending in '/'); false when it is
// missing. Values that are absent keep their defaults.
bool LoadPublicationSettings(const std::string& folder, PublicationSettings* settings);

}  // namespace loomwork
