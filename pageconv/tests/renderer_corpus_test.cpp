// Every metafile of the corpus played through the renderer in output mode,
// bound to an output controller whose drawing device records what reaches
// it: nothing may crash, hang or trip a sanitizer, damaged files included.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pageconv/player/emf_player.h"
#include "pageconv/tests/player_test_support.h"
#include "platform/core/muldiv.h"

namespace {

namespace fs = std::filesystem;

// An environment variable that is set but empty counts as unset, so the compiled-in directory
// takes over. With neither, the empty result makes CorpusMetafiles return no files and the test
// skips itself.
std::string CorpusDir() {
  if (const char* env = std::getenv("LW_CORPUS")) {
    if (*env) return env;
  }
#ifdef LW_CORPUS_DIR
  return LW_CORPUS_DIR;
#else
  return {};
#endif
}

// Missing subdirectories are passed over, so a partial corpus still runs. The list is sorted
// because directory iteration has no defined order and runs should be comparable.
std::vector<fs::path> CorpusMetafiles() {
  std::vector<fs::path> files;
  const std::string root = CorpusDir();
  if (root.empty()) return files;
  for (const char* sub : {"emf", "emf-corrupted", "pages/emf"}) {
    const fs::path dir = fs::path(root) / sub;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      std::string ext = entry.path().extension().string();
      // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
      // plain char above 127 may be.
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (ext == ".emf") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One page body played as the controller plays it: the display device
// context as reference, the renderer in output mode with the controller's
// twips scale and settings.
UINT PlayThroughRenderer(HENHMETAFILE emf, int* records) {
  ENHMETAHEADER header{};
  GetEnhMetaFileHeader(emf, sizeof(header), &header);
  CSwfOutput output;
  output.m_contentWidth = 612;
  output.m_contentHeight = 792;
  output.BeginPage(nullptr, 612, 792, 0, 0);
  // Pixels per inch of the reference device: 1920 pixels over 508 mm give 1920 * 254 / 5080 = 96.
  // A header without a width in millimetres would give a zero divisor, so it falls back to 96.
  const int dpi_x = header.szlMillimeters.cx > 0
                        ? MulDiv(header.szlDevice.cx, 254, header.szlMillimeters.cx * 10) : 96;
  output.m_refDpiX = dpi_x;
  // rclFrame is in units of 0.01 mm, 2540 to the inch: a frame 21590 wide at 96 dpi is 816 pixels.
  output.m_pictureWidth = static_cast<float>(dpi_x) *
                          static_cast<float>(header.rclFrame.right - header.rclFrame.left) / 2540.0f;
  output.m_pictureHeight = static_cast<float>(dpi_x) *
                           static_cast<float>(header.rclFrame.bottom - header.rclFrame.top) / 2540.0f;
  UINT status;
  {
    CEmfPlayer player;
    CEmfRenderer& renderer = player.Renderer();
    // The renderer keeps a bare pointer to output, so the player lives in an inner block and is
    // gone before output is.
    renderer.m_pOutput = &output;
    renderer.m_bOutputMode = TRUE;
    renderer.m_twipsScale = output.m_twipsScale;
    output.m_renderSettings.usePageScale = 0;
    renderer.m_settings = output.m_renderSettings;
    const RECT dest{0, 0, 612, 792};
    status = player.Play(output.m_hDisplayDC, emf, 0, &dest);
    *records = player.m_nRecords;
  }
  return status;
}

TEST(RendererCorpus, EveryMetafilePlaysInOutputMode) {
  const std::vector<fs::path> files = CorpusMetafiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at '" << CorpusDir() << "'";
  playertest::GdiplusScope gdiplus;
  playertest::RecordingDeviceScope device;
  int played = 0, refused = 0, fonts = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    HENHMETAFILE emf = GetEnhMetaFileA(path.string().c_str());
    if (!emf) {
      // A file that GDI will not open is counted, not failed, since the corpus includes damaged
      // ones.
      ++refused;
      continue;
    }
    playertest::DeviceLog().clear();
    const auto start = std::chrono::steady_clock::now();
    int records = 0;
    const UINT status = PlayThroughRenderer(emf, &records);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A damaged record may end the enumeration early, so that status passes as well as success.
    EXPECT_TRUE(status == kPlayOk || status == kPlayEnumFailed) << status;
    EXPECT_GT(records, 0);
    EXPECT_LT(seconds, 20.0) << "playback took too long";
    for (const auto& call : playertest::DeviceLog()) fonts += call.op == "loadfont";
    DeleteEnhMetaFile(emf);
    ++played;
    // Fonts added to the shared collection belong to one metafile.
    ReleaseSharedFontCollection();
  }
  // Without this check a corpus in which no file opens would pass.
  EXPECT_GT(played, 0);
  EXPECT_GT(fonts, 0) << "text in the corpus selects fonts through the controller";
  std::printf("played %d metafiles, %d refused, %d font loads\n", played, refused, fonts);
}

}  // namespace
