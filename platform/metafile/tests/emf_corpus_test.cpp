// Enhanced metafiles written by other programs, and damaged ones: every file
// loads (or, with a broken header, is refused), enumerates and plays on a
// device context without a crash, a hang or a sanitizer report, and without
// leaving objects behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/core/object_table.h"
#include "platform/gdi/gdi.h"
#include "platform/metafile/enh_metafile.h"

namespace fs = std::filesystem;

namespace {

std::string CorpusDir() {
  const char* env = std::getenv("LW_CORPUS");
  return env ? env : LW_CORPUS_DIR;
}

std::vector<fs::path> Files(const std::string& sub, const std::string& ext) {
  std::vector<fs::path> out;
  const fs::path dir = fs::path(CorpusDir()) / sub;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ext) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

struct Walk {
  int records = 0;
  std::vector<DWORD> types;
};

int CountProc(HDC, HANDLETABLE* table, const ENHMETARECORD* rec, int handles, LPARAM data) {
  auto* w = reinterpret_cast<Walk*>(data);
  ++w->records;
  w->types.push_back(rec->iType);
  EXPECT_NE(table->objectHandle[0], nullptr);
  EXPECT_GE(handles, 1);
  return 1;
}

// Plays the metafile into a memory device context the size of a page and
// checks that every object the playback made is gone afterwards.
void PlayAndCheck(HENHMETAFILE emf, const std::string& name) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const size_t before = lw::ObjectTable::instance().size();
  const RECT box{0, 0, 800, 1000};
  PlayEnhMetaFile(dc, emf, &box);
  EXPECT_EQ(lw::ObjectTable::instance().size(), before) << name << ": objects left behind";
  DeleteDC(dc);
}

TEST(EmfCorpus, EveryFileLoadsEnumeratesAndPlays) {
  const auto files = Files("emf", ".emf");
  if (files.empty()) GTEST_SKIP() << "corpus folder absent: " << CorpusDir();
  EXPECT_EQ(files.size(), 185u);
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    HENHMETAFILE emf = GetEnhMetaFileA(path.c_str());
    ASSERT_NE(emf, nullptr) << name;
    auto file = lw::metafile::GetEmfFile(emf);
    const auto valid = std::count_if(file->records.begin(), file->records.end(),
                                     [](const auto& r) { return r.valid; });
    Walk walk;
    EXPECT_TRUE(EnumEnhMetaFile(nullptr, emf, CountProc, &walk, nullptr)) << name;
    EXPECT_EQ(walk.records, valid) << name;
    ASSERT_FALSE(walk.types.empty());
    EXPECT_EQ(walk.types.front(), EMR_HEADER) << name;
    EXPECT_EQ(walk.types.back(), EMR_EOF) << name;
    ENHMETAHEADER h{};
    EXPECT_EQ(GetEnhMetaFileHeader(emf, sizeof h, &h), sizeof h);
    EXPECT_GT(h.szlDevice.cx, 0);
    PlayAndCheck(emf, name);
    EXPECT_TRUE(DeleteEnhMetaFile(emf));
  }
}

TEST(EmfCorpus, DamagedFilesAreRefusedOrSkippedRecordByRecord) {
  const auto files = Files("emf-corrupted", ".emf");
  if (files.empty()) GTEST_SKIP() << "corpus folder absent: " << CorpusDir();
  // Files whose header itself is broken (see the folder's README): a record
  // size past the file, a wrong record type, a description offset or length
  // outside the header.
  const std::set<std::string> bad_header = {
      "bad_corrupted_2014-12-02-215338.emf", "bad_corrupted_2014-12-02-215400.emf",
      "bad_corrupted_2014-12-02-215428.emf", "bad_corrupted_2014-12-14-080539.emf"};
  // Files with a damaged record that the validator must catch.
  const std::set<std::string> bad_record = {
      "bad_corrupted_2014-12-02-215358.emf",  // EMR_EXTTEXTOUTW, false text length
      "bad_corrupted_2014-12-02-215425.emf",  // EMR_POLYLINE16, bad cpts
      "bad_corrupted_2014-12-07-235709.emf",  // EMR_EXTTEXTOUTW
      "bad_corrupted_2014-12-09-002112.emf",  // EMR_EXTTEXTOUTA
      "bad_corrupted_2014-12-13-133727.emf",  // EMR_CREATEPEN, wrong ihPen
  };
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    HENHMETAFILE emf = GetEnhMetaFileA(path.c_str());
    if (bad_header.count(name)) {
      EXPECT_EQ(emf, nullptr) << name;
      continue;
    }
    ASSERT_NE(emf, nullptr) << name;
    auto file = lw::metafile::GetEmfFile(emf);
    if (bad_record.count(name)) {
      EXPECT_TRUE(std::any_of(file->records.begin(), file->records.end(), [](const auto& r) { return !r.valid; }))
          << name;
    }
    Walk walk;
    EnumEnhMetaFile(nullptr, emf, CountProc, &walk, nullptr);
    PlayAndCheck(emf, name);
    DeleteEnhMetaFile(emf);
  }
}

}  // namespace
