/*
 * Builds setting.xml in three stages and picks the interface data file names. SettingXmlText
 * composes the document as UTF-8, SettingXmlBytes turns it into UTF-16LE with a byte order mark,
 * and WriteSettingXml puts those bytes on disk. The name functions are plain lookups that return
 * string literals, so callers need not free them.
 */
#include "app/core/publication_files.h"

#include <cstdio>
#include <iterator>

#include "app/core/output_paths.h"
#include "platform/core/utf.h"

namespace {

// Goes through the text once, so the '&' of an inserted entity is not escaped again: "A<B&C"
// becomes "A&lt;B&amp;C". Quotes stay as they are, which is enough for element text but not for an
// attribute value. Other bytes pass unchanged, which keeps multi-byte UTF-8 characters whole.
std::string Escaped(const CString& text) {
  std::string out;
  for (const char c : text.str()) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Writes the value as given, so free text has to go through Escaped first.
void Element(std::string* out, const char* name, const std::string& value) {
  *out += '<';
  *out += name;
  *out += '>';
  *out += value;
  *out += "</";
  *out += name;
  *out += '>';
}

std::string Flag(BOOL value) { return value != 0 ? "1" : "0"; }

// The row is the language index and the column the reading mode, 3D first. Reordering rows would
// change which language an index selects.
constexpr const char* kDataFiles[][2] = {
    {"data.xml", "data2.xml"},       {"data_Fr.xml", "data_Fr2.xml"}, {"data_De.xml", "data_De2.xml"},
    {"data_Fi.xml", "data_Fi2.xml"}, {"data_pl.xml", "data_pl2.xml"}, {"data_nl.xml", "data_nl2.xml"},
    {"data_no.xml", "data_no2.xml"}, {"data_se.xml", "data_se2.xml"}, {"data_it.xml", "data_it2.xml"},
    {"data_ae.xml", "data_ae2.xml"}, {"data_es.xml", "data_es2.xml"}, {"data_jp.xml", "data_jp2.xml"},
};

}  // namespace

std::string SettingXmlText(const SettingXmlValues& v) {
  std::string logo;
  // The picture flag outranks logoSet. Without it, any logoSet other than 0 writes logoText.
  if (v.logoIsPicture) {
    logo = "[logopic]";
  } else if (v.logoSet == 0) {
    logo = "[null]";
  } else {
    logo = Escaped(v.logoText);
  }
  std::string x = "<Brevik information= \"Brevik Leafwright page flipping magazine\">";
  Element(&x, "pagewidth", std::to_string(v.pageWidth));
  Element(&x, "pageheight", std::to_string(v.pageHeight));
  Element(&x, "pagecount", std::to_string(v.pageCount));
  Element(&x, "pagedir", "Files");
  Element(&x, "logo", logo);
  Element(&x, "flipsound", v.flipSound ? "[default]" : "[mute]");
  Element(&x, "bgsound", Escaped(FileNameOf(v.music)));
  Element(&x, "righttoleft", Flag(v.rightToLeft));
  // Inverted: the element says whether to hide the fold, the option whether to show it.
  Element(&x, "hidesew", v.paperFold ? "0" : "1");
  Element(&x, "print", Flag(v.print));
  Element(&x, "ad_title", Escaped(v.title));
  Element(&x, "ad_author", Escaped(v.author));
  x += "\t\t\t";
  Element(&x, "thumbnails", Flag(v.thumbnails));
  Element(&x, "readmode", Flag(v.continuous));
  x += "\t\t\t";
  Element(&x, "sharebutton", Flag(v.share));
  Element(&x, "controlbar", "1");
  Element(&x, "aboutbutton", Flag(v.about));
  x += "\t\t\t\t";
  Element(&x, "logourl", Escaped(v.url));
  x += "</Brevik>";
  return x;
}

std::string SettingXmlBytes(const SettingXmlValues& values) {
  const std::u16string text = lw::utf8_to_utf16(SettingXmlText(values));
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + text.size() * 2);
  // Low byte first, whatever the machine's own byte order: U+20AC is written as AC 20. A character
  // outside the basic plane is two units here and takes four bytes.
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

BOOL WriteSettingXml(const CString& path, const SettingXmlValues& values) {
  const std::string bytes = SettingXmlBytes(values);
  FILE* file = std::fopen(path.GetString(), "wb");
  if (!file) return FALSE;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closed even after a short write, so the handle is not leaked. Buffered data may reach the disk
  // only now, so a full disk can first show as a failed close.
  const bool closed = std::fclose(file) == 0;
  return written && closed ? TRUE : FALSE;
}

const char* InterfaceDataFileName(int language, BOOL flip3d) {
  // Index 3 without 3D gives "data_Fi2.xml"; -1 or 12 falls back to row 0 instead of reading
  // outside the table.
  const int row = language >= 0 && language < static_cast<int>(std::size(kDataFiles)) ? language : 0;
  return kDataFiles[row][flip3d ? 0 : 1];
}

const char* InterfaceDataTargetName(BOOL flip3d) { return flip3d ? "data.xml" : "data2.xml"; }
