// Page-list files (.bgp): a profile file that names the page files, in the
// list file's own folder, with texts per page and display settings.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "pageconv/document/emf_document.h"
#include "pageconv/util/file_utils.h"
#include "platform/core/path.h"
#include "platform/core/profile.h"

namespace {

constexpr DWORD kFileNameChars = 260;  // up to 259 characters
constexpr DWORD kTextChars = 1024;     // up to 1023 characters

// A name without a folder is a file in the current folder, not one in the
// settings folder.
std::string ProfilePath(const char* path) {
  std::string p(path ? path : "");
  if (lw::last_separator(p) == std::string::npos) p = "./" + p;
  return p;
}

// Values come from the list read once: a list may name 65536 pages, and
// reading the file again for each of their values would take time that
// grows with the square of its size.
CString ReadString(const char* section, const char* key, DWORD size, const lw::ProfileSnapshot& file) {
  std::string buffer(size, '\0');
  const DWORD n = file.GetString(section, key, "", buffer.data(), size);
  buffer.resize(n);
  return CString(buffer);
}

// The decimal value of a text, as the run-time library converts it:
// leading blanks, a sign, digits. Saturates instead of overflowing.
long long DecimalValue(const CString& text) {
  const char* p = text.GetString();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > 0xFFFFFFFFLL) v = 0xFFFFFFFFLL + 1;
  }
  return negative ? -v : v;
}

// One more than the highest index of the keys File0, File1, ... in section
// Files (0 without any), so that a list with a gap still reaches its last
// file; at most kMaxPageListPages.
unsigned FileKeyLimit(const lw::ProfileSnapshot& file) {
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const DWORD n = file.GetString("Files", nullptr, "", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n + 2 < buffer.size() || buffer.size() >= (size_t{1} << 26)) {
      buffer.resize(n);
      break;
    }
    buffer.assign(buffer.size() * 4, '\0');
  }
  unsigned long long limit = 0;
  size_t start = 0;
  while (start < buffer.size()) {
    size_t end = buffer.find('\0', start);
    if (end == std::string::npos) end = buffer.size();
    const std::string key = buffer.substr(start, end - start);
    start = end + 1;
    if (key.size() < 5 || key.size() > 14) continue;
    if (CString(key.substr(0, 4)).CompareNoCase("File") != 0) continue;
    const std::string digits = key.substr(4);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (digits.size() > 1 && digits[0] == '0') continue;  // never a name "File%d" gives
    const unsigned long long index = std::strtoull(digits.c_str(), nullptr, 10);
    limit = std::max(limit, std::min<unsigned long long>(index, lw::document::kMaxPageListPages) + 1);
  }
  return static_cast<unsigned>(std::min<unsigned long long>(limit, lw::document::kMaxPageListPages));
}

}  // namespace

int CEmfDocument::OpenPageList(const char* path, int /*append*/) {
  const lw::ProfileSnapshot file(ProfilePath(path).c_str());
  CString drive, dir;
  SplitPath(path, &drive, &dir, nullptr, nullptr);

  // The page count as the file gives it, but never below 0, never beyond the
  // last File%d key present and never beyond a sane maximum.
  const long long given = DecimalValue(ReadString("General", "NbFiles", kFileNameChars, file));
  unsigned n = 0;
  if (given > 0) {
    n = static_cast<unsigned>(std::min<long long>(given, lw::document::kMaxPageListPages));
    n = std::min(n, FileKeyLimit(file));
  }

  Reset(n, path);
  for (unsigned i = 0; i < n; ++i) {
    CString key;
    key.Format("File%d", static_cast<int>(i));
    const CString listed = ReadString("Files", key, kFileNameChars, file);
    CString name, ext;
    SplitPath(listed, nullptr, nullptr, &name, &ext);
    CString pagePath;
    pagePath.Format("%s%s%s%s", drive, dir, name, ext);
    SetPage(pagePath, i, i == 0);

    CEmfPage* page = GetPage(i);
    if (!page) continue;
    CString section;
    section.Format("Page%d", static_cast<int>(i));
    page->m_url = ReadString(section, "URL", kTextChars, file);
    page->m_credit = ReadString(section, "Credit", kTextChars, file);
    page->m_comment = ReadString(section, "Comment", kTextChars, file);
  }

  InstallDocumentFonts();
  ReadPageListSettings();
  return 1;
}

void CEmfDocument::ReadPageListSettings() {
  const lw::ProfileSnapshot file(ProfilePath(m_documentPath).c_str());
  PageListSettings& s = m_settings;
  s.url = ReadString("General", "URL", kTextChars, file);
  s.credit = ReadString("General", "Credit", kTextChars, file);

  auto int16 = [&](const char* key, int def) {
    return static_cast<int16_t>(file.GetInt("Settings", key, def));
  };
  auto int32 = [&](const char* key, int def) {
    return static_cast<int32_t>(file.GetInt("Settings", key, def));
  };
  s.ctlBorder = int16("CtlBorder", 0);
  s.ctlColorStyle = int16("CtlColorStyle", 1);
  s.ctlColor = int32("CtlColor", 15);
  s.pageBorderVisible = int32("PageBorderVisible", 1);
  s.pageShadowVisible = int32("PageShadowVisible", 1);
  s.paperColorStyle = int16("PaperColorStyle", 2);
  s.paperColor = int32("PaperColor", 0xFFFFFF);
  s.fitMode = int16("FitMode", 1);
  s.scale = int32("Scale", 10000);
  s.leftMargin = int32("LeftMargin", 32);
  s.topMargin = int32("TopMargin", 32);
  s.rightMargin = int32("RightMargin", 32);
  s.bottomMargin = int32("BottomMargin", 32);
  s.pageOrientation = int16("PageOrientation", 0);
  s.transparencyMode = int16("TransparencyMode", 1);
  s.reverseVideoMode = int16("ReverseVideoMode", 32);
  s.gdiplusEnabled = int32("GDIplusEnabled", 1);
  s.textRenderingQuality = int16("TextRenderingQuality", 4);
  s.textContrast = int16("TextContrast", 2);
  s.smoothingMode = int16("SmoothingMode", 2);
  s.interpolationMode = int16("InterpolationMode", 7);
  s.pixelOffsetMode = int16("PixelOffsetMode", 2);
}
