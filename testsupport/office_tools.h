// Helpers for tests that run LibreOffice and the PDF tools themselves.
#pragma once

#include <filesystem>
#include <string>

namespace lw::test {

// Whether an executable of that name is in one of PATH's folders.
bool OnPath(const std::string &program);

// A fresh LibreOffice profile in dir; the argument that makes a run use it.
// LibreOffice runs a graphics self-test of some tens of seconds whenever the
// version a profile records is older than its own, and a headless run never
// records it: the profile records a version newer than any release.
std::string NewOfficeProfile(const std::filesystem::path &dir);

} // namespace lw::test
