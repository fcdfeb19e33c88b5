// A corpus document through the real word processor (LibreOffice behind
// "Word.Application"), the driver, page conversion and the real sibling
// libraries: the publication folder a reader shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/tests/driver_test_support.h"
#include "platform/com/clipboard.h"
#include "platform/com/unknown.h"
#include "platform/word/word_application.h"
#include "testsupport/swf_reader.h"

namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  for (size_t start = 0; start <= p.size();) {
    const size_t colon = std::min(p.find(':', start), p.size());
    if (access((fs::path(p.substr(start, colon - start)) / program).c_str(), X_OK) == 0) return true;
    start = colon + 1;
  }
  return false;
}

// Text definitions (DefineText, DefineText2) of a movie.
int CountTags(const lwtest::SwfMovie& movie, std::initializer_list<uint16_t> codes) {
  int n = 0;
  for (const auto& tag : movie.tags)
    for (const uint16_t code : codes) n += tag.code == code;
  return n;
}

std::string Utf16(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

class ConverterSlow : public apptest::DriverBench {
 protected:
  void SetUp() override {
    apptest::DriverBench::SetUp();
    if (!OnPath("soffice")) GTEST_SKIP() << "LibreOffice not installed";
    SetWordSessionFactory(nullptr);
    CoInitialize(nullptr);
    cookie_ = lw::word::RegisterLibreOfficeWord();
  }
  void TearDown() override {
    if (cookie_) lw::word::RevokeWordApplication(cookie_);
    lw::ResetClipboard();
    apptest::DriverBench::TearDown();
  }
  DWORD cookie_ = 0;
};

TEST_F(ConverterSlow, MixedDocumentBecomesAPublication) {
  const fs::path document = fs::path(LW_CORPUS_DIR) / "word" / "mixed.docx";
  if (!fs::exists(document)) GTEST_SKIP() << "corpus document not found";
  ASSERT_NE(cookie_, 0u);
  programFolder_ = LW_PROGRAM_DIR;
  options_.inputFile = CString(document.string());
  ConversionResult result;
  ASSERT_TRUE(Convert(&result)) << ::testing::PrintToString(Messages());
  constexpr int kPages = 5;
  for (int p = 1; p <= kPages; ++p) {
    const fs::path movie = output_ / "Files" / (std::to_string(p) + ".swf");
    lwtest::SwfMovie swf;
    std::string error;
    ASSERT_TRUE(lwtest::ReadSwfFile(movie, &swf, &error)) << movie << ": " << error;
    // Every page of the document has text.
    EXPECT_GT(CountTags(swf, {11, 33}), 0) << movie;
    EXPECT_GT(fs::file_size(output_ / "Files" / (std::to_string(p) + ".jpg")), 0u) << p;
  }
  EXPECT_FALSE(fs::exists(output_ / "Files" / "6.swf"));
  const std::string setting = apptest::ReadBytes(output_ / "setting.xml");
  EXPECT_NE(setting.find(Utf16(u"<pagewidth>612</pagewidth><pageheight>792</pageheight><pagecount>5</pagecount>")),
            std::string::npos);
  EXPECT_EQ(apptest::ReadBytes(output_ / "data.xml"), apptest::ReadBytes(programFolder_ / "data.xml"));
  lwtest::SwfMovie main;
  std::string error;
  EXPECT_TRUE(lwtest::ReadSwfFile(output_ / "main.swf", &main, &error)) << error;
  EXPECT_TRUE(fs::exists(output_ / "mixed.exe"));
}

}  // namespace
