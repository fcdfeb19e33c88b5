// The library's resources and its exports as the dynamic linker sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/registrar.h"
#include "platform/core/run_program.h"
#include "platform/gdi/gdi.h"
#include "shellext/resources.h"
#include "sidecar_test_util.h"

namespace {

TEST(SidecarResourcesTest, ScriptsStringAndTypeLibrary) {
  // Both registration scripts must parse. A null result fails the check and prints the script's id
  // with the parser's message and the offset it reports.
  for (UINT id : {lw::sidecar::IDR_SIDECAR, lw::sidecar::IDR_SCAVENGER}) {
    lw::com::ScriptError error;
    EXPECT_NE(lw::com::ParseRegistrarScript(lw::sidecar::FindRegistryScript(id), &error), nullptr)
        << id << ": " << error.message << " at " << error.offset;
  }
  // An id with no resource behind it yields an empty result, here for scripts and below for
  // strings.
  EXPECT_TRUE(lw::sidecar::FindRegistryScript(103).empty());
  EXPECT_EQ(lw::sidecar::FindStringResource(lw::sidecar::IDS_PROJNAME), u"Sidecar");
  EXPECT_TRUE(lw::sidecar::FindStringResource(101).empty());

  const auto& typelib = lw::sidecar::TypeLibrary();
  EXPECT_EQ(typelib.libid, LIBID_SidecarLib);
  EXPECT_EQ(typelib.major, 1);
  EXPECT_EQ(typelib.minor, 0);
  EXPECT_EQ(typelib.help, "Sidecar 1.0 Type Library");
  EXPECT_EQ(typelib.coclass, "Scavenger");
  EXPECT_EQ(typelib.coclass_help, "Scavenger Class");
  EXPECT_EQ(typelib.interface_name, "IScavenger");
  EXPECT_EQ(typelib.interface_help, "IScavenger Interface");
  EXPECT_EQ(typelib.method_help, "method Test");
}

TEST(SidecarResourcesTest, TheMenuPictureIsAFourBitDibOf14By14) {
  const auto dib = lw::sidecar::FindBitmapResource(lw::sidecar::IDB_MENU_BITMAP);
  // A 40-byte header, 16 colours of 4 bytes (64), then 14 rows. A row of 14 pixels at 4 bits is 56
  // bits, or 7 bytes, padded to a multiple of 4, so 8: 216 bytes in all.
  ASSERT_EQ(dib.size(), 40u + 64u + 8u * 14u);
  lw::gdi::DibImage image;
  ASSERT_TRUE(lw::gdi::DecodePackedDib(dib.data(), dib.size(), DIB_RGB_COLORS, nullptr, 0, &image));
  EXPECT_EQ(image.width, 14);
  EXPECT_EQ(image.height, 14);
  EXPECT_EQ(image.bitCount, 4);
  EXPECT_EQ(image.colors.size(), 16u);
  EXPECT_TRUE(lw::sidecar::FindBitmapResource(201).empty());
  // For an unknown id the loader returns a null handle, matching the empty bytes from the lookup.
  EXPECT_EQ(lw::sidecar::LoadBitmapResource(201), nullptr);
  HBITMAP bitmap = lw::sidecar::LoadBitmapResource(lw::sidecar::IDB_MENU_BITMAP);
  ASSERT_NE(bitmap, nullptr);
  // The loaded bitmap is the caller's to delete.
  DeleteObject(bitmap);
}

TEST(SidecarResourcesTest, TheLibraryExportsExactlyTheFiveEntries) {
  lw::test::TempDir out("nm");
  lw::ProgramRun run;
  // -D reads the dynamic symbol table, and --defined-only drops the symbols the library merely
  // imports.
  run.argv = {"nm", "-D", "--defined-only", lw::test::program_folder() + "libSidecar.so"};
  run.output = out / "symbols.txt";
  ASSERT_TRUE(lw::run_program(run, std::chrono::seconds(30)).ok());
  std::istringstream lines(lw::test::read_file(run.output));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    // "<address> <type> <name>"; the version script's own node is no symbol.
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name) || type == "A") continue;
    names.push_back(name);
  }
  // Sorted by byte value to match the expected list whatever order nm prints. Comparing whole
  // vectors makes an extra export fail as surely as a lost one.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllInstall",
                                             "DllRegisterServer", "DllUnregisterServer"}));
}

}  // namespace
