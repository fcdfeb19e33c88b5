/*
 * Checks loading of shared libraries through LoadLibrary, GetProcAddress and FreeLibrary, and the
 * file names reported for loaded modules. The math library serves as a real library to load:
 * dladdr finds its file, and a link or copy is placed in a temporary folder under the name the
 * loader should arrive at. Tests that load it are skipped when it can't be found. The program's
 * own path, read from /proc/self/exe, is what the names reported for the null module are compared
 * with. The program folder is state of the whole process, so the test that moves it also puts it
 * back.
 */
#include "platform/core/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "core_test_util.h"
#include "platform/core/kernel.h"

using lw::test::TempDir;

namespace {

// readlink writes no terminating zero, so the string is built from the returned count; a failed
// call gives an empty string.
std::string self_path() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  return std::string(exe, n > 0 ? static_cast<size_t>(n) : 0);
}

// The math library's file, found from one of its functions.
std::string math_library() {
  // dladdr tells which loaded file holds an address. The typed pointer picks the double overload
  // of cos, whose address could not be taken without naming a type.
  Dl_info info{};
  double (*cosine)(double) = &::cos;
  if (!dladdr(reinterpret_cast<void*>(cosine), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace

TEST(ModuleTest, DllNameLoadsTheSharedLibraryBesideIt) {
  const std::string libm = math_library();
  if (libm.empty()) GTEST_SKIP() << "math library not found";
  TempDir dir("module");
  // m.dll is looked for as libm.so in the same folder, so the link must carry that name.
  ASSERT_EQ(symlink(libm.c_str(), (dir / "libm.so").c_str()), 0);
  HMODULE h = LoadLibraryA((dir / "m.dll").c_str());
  ASSERT_NE(h, nullptr);
  using Cos = double (*)(double);
  auto cosine = reinterpret_cast<Cos>(GetProcAddress(h, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.5), std::cos(0.5));
  // Cleared first, so the code checked below can only come from the failed lookup.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(h, "no_such_export"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // A second load counts a reference; the handle goes stale after the last free.
  EXPECT_EQ(LoadLibraryA((dir / "M.DLL").c_str()), nullptr);  // names keep their case
  // The refused M.DLL added no reference, so two are held here: the first free leaves h usable,
  // the second ends it and the third is refused.
  HMODULE again = LoadLibraryA((dir / "m.dll").c_str());
  EXPECT_EQ(again, h);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_NE(GetProcAddress(h, "cos"), nullptr);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_FALSE(FreeLibrary(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(h, "cos"), nullptr);
}

TEST(ModuleTest, MissingOrBrokenLibrariesFail) {
  TempDir dir("module-bad");
  // This file exists under the name broken.dll maps to, which tells a bad format apart from a
  // missing module.
  lw::test::write_file(dir / "libbroken.so", "not a shared library");
  struct Case {
    std::string name;
    DWORD error;
  } cases[] = {
      {dir / "Loomwork.dll", ERROR_MOD_NOT_FOUND},
      {"NoSuchSibling.dll", ERROR_MOD_NOT_FOUND},  // looked for beside the program only
      {dir / "broken.dll", ERROR_BAD_EXE_FORMAT},
      {"", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(c.name.c_str()), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
}

TEST(ModuleTest, ModuleFileNames) {
  char buf[4096];
  const std::string exe = self_path();
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), exe.size());
  EXPECT_EQ(buf, exe);
  // Five bytes hold four characters and the terminator. A cut name returns the buffer size, not
  // the length copied, and that is how a caller notices the cut.
  char small[5];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), exe.substr(0, 4));

  // An address inside the program's own code must lead to the same handle as the null module name.
  HMODULE self = lw::module_from_address(reinterpret_cast<const void*>(&self_path));
  EXPECT_EQ(self, GetModuleHandleA(nullptr));
  EXPECT_EQ(GetModuleFileNameA(self, buf, sizeof buf), exe.size());

  const std::string libm = math_library();
  if (!libm.empty()) {
    double (*cosine)(double) = &::cos;
    HMODULE m = lw::module_from_address(reinterpret_cast<const void*>(cosine));
    ASSERT_NE(m, nullptr);
    char16_t wide[4096];
    const DWORD n = GetModuleFileNameW(m, wide, 4096);
    ASSERT_GT(n, 0u);
    // The name reported is the resolved one, while dladdr may give a link, so realpath comes
    // first. The comparison widens byte by byte, which fits ASCII paths.
    char real[4096];
    ASSERT_NE(realpath(libm.c_str(), real), nullptr);
    EXPECT_EQ(std::u16string(wide, n), std::u16string(real, real + std::strlen(real)));
  }
}

TEST(ModuleTest, ProgramFolderSeamMovesTheProgramAndItsLibraries) {
  const std::string libm = math_library();
  if (libm.empty()) GTEST_SKIP() << "math library not found";
  TempDir dir("program-folder");
  ASSERT_EQ(symlink(libm.c_str(), (dir / "libLwSeamProbe.so").c_str()), 0);
  const std::string exe = self_path();
  const std::string name = exe.substr(exe.rfind('/') + 1);

  // Only the folder is replaced: the program keeps its own file name, so the expected length is
  // folder, slash and name.
  lw::SetProgramFolder(dir.path());
  char buf[4096];
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), dir.path().size() + 1 + name.size());
  EXPECT_EQ(std::string(buf), dir.path() + "/" + name);
  EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), buf, sizeof buf), dir.path().size() + 1 + name.size());
  EXPECT_EQ(lw::program_folder(), dir.path() + "/");
  // A library named without a folder is looked for in the seam's folder.
  HMODULE lib = LoadLibraryA("LwSeamProbe.dll");
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(GetProcAddress(lib, "cos"), nullptr);
  EXPECT_EQ(GetModuleHandleA("LwSeamProbe.dll"), lib);
  EXPECT_TRUE(FreeLibrary(lib));

  // An empty folder brings the real one back, and the probe library is then no longer found.
  lw::SetProgramFolder({});
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), exe.size());
  EXPECT_EQ(LoadLibraryA("LwSeamProbe.dll"), nullptr);
}

TEST(ModuleTest, LongPathsComeWhole) {
  const std::string libm = math_library();
  if (libm.empty()) GTEST_SKIP() << "math library not found";
  TempDir dir("long");
  // A folder deeper than the design's 260 characters.
  std::string folder = dir.path();
  // Each pass adds 37 characters, so the folder ends up between 600 and 636 long. mkdir makes one
  // level at a time, hence the call in every pass.
  while (folder.size() < 600) {
    folder += "/a-rather-long-folder-name-for-a-path";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  const std::string path = folder + "/libm.so";
  std::filesystem::copy_file(libm, path);
  HMODULE lib = LoadLibraryA((folder + "/m.dll").c_str());
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lw::module_path(lib), path);
  // One unit more than the path, for the terminator, which the returned length leaves out.
  std::u16string wide(path.size() + 1, u'\0');
  EXPECT_EQ(GetModuleFileNameW(lib, wide.data(), static_cast<DWORD>(wide.size())), path.size());
  char16_t small[260];
  EXPECT_EQ(GetModuleFileNameW(lib, small, 260), 260u);  // cut, and said so
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(FreeLibrary(lib));
}
