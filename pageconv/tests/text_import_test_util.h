// Shared pieces of the text-import tests: a folder per test, the machine
// profile and printer reset around each test, and a reader that turns a
// page metafile back into the text runs it draws, with the font and colour
// in effect for each.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/core/machine_profile.h"
#include "platform/core/utf.h"
#include "platform/gdi/gdi.h"
#include "testsupport/test_folder.h"
#include "platform/metafile/enh_metafile.h"

namespace textimport_test {

namespace fs = std::filesystem;

// One text output record, together with the font and colour that were current when it was played.
struct TextRun {
  std::string text;  // UTF-8
  int x = 0, y = 0;
  // One advance for each UTF-16 unit of the record, so the count can differ from the byte length
  // of the UTF-8 text. It stays empty if the record has no advances.
  std::vector<int> dx;
  std::string face;
  LONG height = 0;
  LONG weight = 0;
  bool italic = false, underline = false;
  COLORREF color = 0;
};

struct PageRecords {
  ENHMETAHEADER header{};
  std::vector<TextRun> runs;
  // Counts creation records, so the same font created twice counts twice.
  int fontCreations = 0;
  int colorChanges = 0;
  // The text of the page, runs joined in order.
  std::string Text() const {
    std::string s;
    for (const TextRun& r : runs) s += r.text;
    return s;
  }
};

// Replays the records in order, keeping the selected font and text colour as a device context
// would, and copies both into each run. A handle that is not a metafile adds a test failure and
// gives an empty page.
inline PageRecords ReadPage(HENHMETAFILE emf) {
  PageRecords page;
  auto file = lw::metafile::GetEmfFile(emf);
  if (!file) {
    ADD_FAILURE() << "not a metafile";
    return page;
  }
  page.header = file->header;
  std::map<DWORD, LOGFONTW> fonts;
  LOGFONTW current{};
  COLORREF color = 0;
  for (const auto& r : file->records) {
    if (!r.valid) continue;
    const uint8_t* p = file->bytes.data() + r.offset;
    switch (r.type) {
      case EMR_EXTCREATEFONTINDIRECTW: {
        EMREXTCREATEFONTINDIRECTW rec;
        std::memcpy(&rec, p, sizeof(rec));
        // A later creation under the same handle index replaces the earlier font.
        fonts[rec.ihFont] = rec.elfw;
        ++page.fontCreations;
        break;
      }
      case EMR_SELECTOBJECT: {
        DWORD ih;
        // Each record starts with a 4-byte type and a 4-byte size, so its first parameter is at
        // offset 8.
        std::memcpy(&ih, p + 8, 4);
        // Pens, brushes and stock objects are selected through the same record. Their indexes are
        // not in the map, so the current font stays.
        if (fonts.count(ih)) current = fonts[ih];
        break;
      }
      case EMR_SETTEXTCOLOR:
        std::memcpy(&color, p + 8, 4);
        ++page.colorChanges;
        break;
      case EMR_EXTTEXTOUTW: {
        EMREXTTEXTOUTW rec;
        std::memcpy(&rec, p, sizeof(rec));
        TextRun run;
        std::u16string text(rec.emrtext.nChars, u'\0');
        // offString and offDx count from the start of the record, not from the emrtext member.
        std::memcpy(text.data(), p + rec.emrtext.offString, rec.emrtext.nChars * 2);
        run.text = lw::utf16_to_utf8(text);
        run.x = rec.emrtext.ptlReference.x;
        run.y = rec.emrtext.ptlReference.y;
        if (rec.emrtext.offDx) {
          run.dx.resize(rec.emrtext.nChars);
          std::memcpy(run.dx.data(), p + rec.emrtext.offDx, rec.emrtext.nChars * 4);
        }
        std::u16string face;
        // A name that fills all LF_FACESIZE units has no terminator, so the length bounds the loop
        // too.
        for (int i = 0; i < LF_FACESIZE && current.lfFaceName[i]; ++i) face.push_back(current.lfFaceName[i]);
        run.face = lw::utf16_to_utf8(face);
        run.height = current.lfHeight;
        run.weight = current.lfWeight;
        run.italic = current.lfItalic != 0;
        run.underline = current.lfUnderline != 0;
        run.color = color;
        page.runs.push_back(run);
        break;
      }
      default: break;
    }
  }
  return page;
}

// Resets the profile and the printer on both sides of a test, so no test sees settings from the
// one before or leaves its own behind.
class TextImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = lwtest::FreshTestFolder("text_import_tests");
    lw::ResetMachineProfile();
    lw::gdi::SetTestPrinter(std::nullopt);
  }
  void TearDown() override {
    lw::gdi::SetTestPrinter(std::nullopt);
    lw::ResetMachineProfile();
  }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string p = (dir_ / name).string();
    // Binary mode keeps line ends and other bytes exactly as the test gives them.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << p;
    return p;
  }

  fs::path dir_;
};

}  // namespace textimport_test
