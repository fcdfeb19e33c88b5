// Page conversion as the driver runs it, for the end-to-end tests: a page
// picture through the metafile document and the output controller into a
// movie of the real swf device, and what the movie holds.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pageconv/document/emf_document.h"
#include "pageconv/output/swf_output.h"
#include "pageconv/render/render_objects.h"
#include "platform/metafile/enh_metafile.h"
#include "testsupport/swf_reader.h"
#include "testsupport/swf_text.h"

namespace pagestest {

namespace fs = std::filesystem;

inline std::string CorpusDir() {
  if (const char* env = std::getenv("LW_CORPUS"); env && *env) return env;
#ifdef LW_CORPUS_DIR
  return LW_CORPUS_DIR;
#else
  return {};
#endif
}

inline std::vector<fs::path> FilesIn(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().extension() == extension) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Text records of a metafile that carry characters.
inline int TextRecordCount(HENHMETAFILE emf) {
  const UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
  std::vector<BYTE> bytes(size);
  if (size == 0 || GetEnhMetaFileBits(emf, size, bytes.data()) != size) return 0;
  int count = 0;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    DWORD type, length;
    std::memcpy(&type, &bytes[at], 4);
    std::memcpy(&length, &bytes[at + 4], 4);
    if (length < 8 || length > bytes.size() - at) break;
    // EMR_EXTTEXTOUTA/W: emrtext.nChars at offset 44.
    if ((type == 83 || type == 84) && length >= 48) {
      DWORD chars;
      std::memcpy(&chars, &bytes[at + 44], 4);
      if (chars > 0) ++count;
    }
    at += length;
  }
  return count;
}

struct PageResult {
  bool opened = false;
  bool written = false;
  int textTags = 0;
  int textRecords = 0;
  // Text records whose start lies outside the movie's frame.
  int textOutside = 0;
  std::string error;
};

// One page picture through the controller as the driver runs it: the page
// is the picture's frame in points, the content box the whole page.
inline PageResult ConvertPage(const fs::path& input, const fs::path& output) {
  PageResult result;
  CEmfDocument doc;
  if ((doc.OpenFile(input.string().c_str()) & 0xF) == 0) return result;
  HENHMETAFILE emf = doc.GetPageMetafile(0);
  if (!emf) return result;
  result.opened = true;
  result.textRecords = TextRecordCount(emf);

  ENHMETAHEADER header{};
  GetEnhMetaFileHeader(emf, sizeof(header), &header);
  float widthMm100 = static_cast<float>(header.rclFrame.right - header.rclFrame.left);
  float heightMm100 = static_cast<float>(header.rclFrame.bottom - header.rclFrame.top);
  if (!(widthMm100 > 0) || !(heightMm100 > 0)) {
    widthMm100 = 21590;
    heightMm100 = 27940;
  }
  const double pageWidth = widthMm100 / 2540.0 * 72.0, pageHeight = heightMm100 / 2540.0 * 72.0;

  fs::create_directories(output.parent_path());
  fs::remove(output);
  {
    CSwfOutput out;
    out.m_outputPath = output.string().c_str();
    out.m_contentWidth = static_cast<float>(pageWidth);
    out.m_contentHeight = static_cast<float>(pageHeight);
    out.m_pictureWidth = widthMm100;
    out.m_pictureHeight = heightMm100;
    out.m_wordVersion = 11.0f;
    out.BeginPage(&doc, pageWidth, pageHeight, 0, 0);
    out.RenderPage();
    out.EndPage();
  }
  ReleaseSharedFontCollection();

  lwtest::SwfMovie movie;
  if (!lwtest::ReadSwfFile(output, &movie, &result.error)) return result;
  result.written = true;
  for (const auto& tag : movie.tags) {
    if (tag.code != 11 && tag.code != 33) continue;
    ++result.textTags;
    const lwtest::DefineText text = lwtest::DecodeDefineText(tag.body, tag.code);
    int x = 0, y = 0;
    for (const lwtest::TextRecord& record : text.records) {
      if (record.x) x = *record.x;
      if (record.y) y = *record.y;
      if (!record.x && !record.y) continue;
      const int64_t px = int64_t{text.matrix.tx} + x, py = int64_t{text.matrix.ty} + y;
      if (px < movie.frame.xmin || px > movie.frame.xmax || py < movie.frame.ymin || py > movie.frame.ymax)
        ++result.textOutside;
    }
  }
  return result;
}

}  // namespace pagestest
