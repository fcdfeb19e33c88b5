// Helpers for tests that run LibreOffice and the PDF tools themselves.
#pragma once

#include <filesystem>
#include <string>

namespace lw::test {

// Whether an executable of that name is in one of PATH's folders.
bool OnPath(const std::string &program);

// How many processes have the folder in their command line (an office and
// its helper run in a work folder of their own).
int ProcessesNaming(const std::string &folder);

// A fresh LibreOffice profile in dir; the argument that makes a run use it.
// LibreOffice runs a graphics self-test of some tens of seconds whenever the
// version a profile records is older than its own, and a headless run never
// records it: the profile records a version newer than any release.
std::string NewOfficeProfile(const std::filesystem::path &dir);

// A text document in LibreOffice's flat format (.fodt) of those font faces,
// automatic styles and body text, each given as its lines of XML.
std::string FlatTextDocument(const std::string &fontFaces,
                             const std::string &automaticStyles,
                             const std::string &text);

// The font face and the list style (L1) of a bulleted list whose bullet is
// the Symbol font's bullet character (U+F0B7), as Word documents have it.
extern const char *const kSymbolFontFace;
extern const char *const kSymbolBulletListStyle;

} // namespace lw::test
