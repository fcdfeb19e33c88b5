// Shared fixture of the metafile-document tests: a fresh folder per test, a
// private temporary folder, GDI+ running, and builders for page files (EMF,
// Windows metafiles, gzip copies, PNG and JPEG images, fonts).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pageconv/document/emf_document.h"
#include "testsupport/test_folder.h"
#include "platform/core/machine_profile.h"
#include "platform/core/message_box.h"
#include "platform/core/utf.h"
#include "platform/gdi/font.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/startup.h"
#include "testsupport/emf_builder.h"
#include "testsupport/wmf_builder.h"

namespace doctest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}
inline void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, Bytes(text.begin(), text.end()));
}
inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A gzip member around the data: header with the given flag byte (FNAME
// adds a file name), raw deflate data, CRC and size.
inline Bytes Gzip(const Bytes& data, uint8_t flags = 0) {
  Bytes out = {0x1F, 0x8B, 0x08, flags, 0, 0, 0, 0, 0, 0x03};
  if (flags & 0x08) {
    for (char c : std::string("page")) out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes deflated(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = deflated.data();
  z.avail_out = static_cast<uInt>(deflated.size());
  deflate(&z, Z_FINISH);
  deflated.resize(z.total_out);
  deflateEnd(&z);
  out.insert(out.end(), deflated.begin(), deflated.end());
  const uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
  const uint32_t size = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  return out;
}

// A small EMF page: a frame and one rectangle; EMF+ content on request.
enum class EmfPlus { kNone, kOnly, kDual };
inline Bytes SmallEmf(EmfPlus plus = EmfPlus::kNone, int32_t size = 100) {
  testsupport::EmfBuilder b;
  b.set_bounds({0, 0, size - 1, size - 1}).set_frame({0, 0, size * 26, size * 26});
  if (plus != EmfPlus::kNone)
    b.emf_plus_comment(testsupport::EmfBuilder::emf_plus_header(plus == EmfPlus::kDual));
  b.rectangle({10, 10, size - 10, size - 10});
  return b.build();
}

// A small Windows metafile, placeable (bounding box 0,0 - 1000,500 at 1440
// units per inch) or plain.
inline Bytes SmallWmf(bool placeable) {
  testsupport::WmfBuilder b;
  if (placeable) b.placeable(0, 0, 1000, 500, 1440);
  b.set_map_mode(8).set_window_org(0, 0).set_window_ext(1000, 500).rectangle(100, 100, 900, 400);
  return b.build();
}

// A regular 12-pixel font of the family, as the font tests ask for it.
inline LOGFONTW FontRequest(const char* family) {
  LOGFONTW lf{};
  const std::u16string face = lw::utf8_to_utf16(family);
  for (size_t i = 0; i < face.size() && i < 31; ++i) lf.lfFaceName[i] = face[i];
  lf.lfHeight = -12;
  lf.lfWeight = 400;
  return lf;
}
// A system font file for the embedded-font tests.
inline std::string SystemFontFile(const char* family) {
  lw::gdi::ResolvedFont r;
  return lw::gdi::ResolveFont(FontRequest(family), &r) ? r.file : std::string();
}
inline lw::gdi::ResolvedFont Resolve(const char* family) {
  lw::gdi::ResolvedFont r;
  lw::gdi::ResolveFont(FontRequest(family), &r);
  return r;
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = lwtest::FreshTestFolder("document_tests");
    fs::create_directories(dir_ / "tmp");
    const char* oldTmp = std::getenv("TMPDIR");
    hadTmp_ = oldTmp != nullptr;
    if (oldTmp) oldTmp_ = oldTmp;
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    lw::ResetMachineProfile();
    lw::gdi::ResetFontsForTests();
    Gdiplus::GdiplusTestReset();
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override {
    Gdiplus::GdiplusShutdown(token_);
    lw::ResetMachineProfile();
    lw::gdi::ResetFontsForTests();
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
  }

  // A path in this test's folder (parent folders made).
  std::string Path(const std::string& relative) const {
    const fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    return p.string();
  }
  std::string Write(const std::string& relative, const Bytes& bytes) const {
    const std::string p = Path(relative);
    WriteBytes(p, bytes);
    return p;
  }
  std::string WriteString(const std::string& relative, const std::string& text) const {
    return Write(relative, Bytes(text.begin(), text.end()));
  }
  // The private temporary folder's "Corvessa" subfolder.
  std::string TempCopies() const;

  fs::path dir_;
  ULONG_PTR token_ = 0;

 private:
  bool hadTmp_ = false;
  std::string oldTmp_;
};

inline std::string DocumentTest::TempCopies() const {
  return (dir_ / "tmp" / ("leafwright-" + std::to_string(getuid())) / "Corvessa").string() + "/";
}

}  // namespace doctest
