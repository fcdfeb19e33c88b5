// Page conversion as the driver runs it, for the end-to-end tests: a page
// picture through the metafile document and the output controller into a
// movie of the real swf device, and what the movie holds.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pageconv/document/emf_document.h"
#include "pageconv/output/swf_output.h"
#include "pageconv/render/render_objects.h"
#include "platform/metafile/emf_records.h"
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

// The bytes of a metafile.
inline std::vector<BYTE> MetafileBytes(HENHMETAFILE emf) {
  const UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
  std::vector<BYTE> bytes(size);
  if (size == 0 || GetEnhMetaFileBits(emf, size, bytes.data()) != size) bytes.clear();
  return bytes;
}

// Calls visit(type, record bytes, size) for each record of a metafile.
template <typename Visit>
void ForEachRecord(const std::vector<BYTE>& bytes, Visit visit) {
  for (size_t at = 0; at + 8 <= bytes.size();) {
    DWORD type, length;
    std::memcpy(&type, &bytes[at], 4);
    std::memcpy(&length, &bytes[at + 4], 4);
    if (length < 8 || length > bytes.size() - at) break;
    visit(type, &bytes[at], static_cast<size_t>(length));
    at += length;
  }
}

inline int32_t RecordInt(const BYTE* record, size_t size, size_t offset) {
  int32_t v = 0;
  if (offset + 4 <= size) std::memcpy(&v, record + offset, 4);
  return v;
}

// Text records of a metafile that carry characters.
inline int TextRecordCount(HENHMETAFILE emf) {
  int count = 0;
  ForEachRecord(MetafileBytes(emf), [&](DWORD type, const BYTE* r, size_t size) {
    // EMR_EXTTEXTOUTA/W: emrtext.nChars at offset 44.
    if ((type == 83 || type == 84) && size >= 48 && RecordInt(r, size, 44) > 0) ++count;
  });
  return count;
}

// Characters that draw nothing: blanks, line and paragraph separators,
// zero-width characters, controls, and the space of a symbol font.
inline bool IsBlankCharacter(uint32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0xFEFF ||
         c == 0xF020;
}

// What a page picture draws inside its page (the header's frame): the
// non-blank characters of its text records, each at its reference point
// moved on by the record's advances, and the bitmap records whose
// destination meets the page. Positions follow the mapping mode, window and
// viewport records (with SaveDC and RestoreDC); world transforms are not
// applied, as the renderer's output mode does not apply them.
struct PictureContent {
  int charsInside = 0;
  int charsOutside = 0;
  int picturesInside = 0;
  int picturesOutside = 0;
};

inline PictureContent ReadPictureContent(HENHMETAFILE emf) {
  // Text options: glyph indices instead of characters, and advances in
  // pairs (x and y).
  constexpr int32_t kGlyphIndex = 0x0010, kPdy = 0x2000;
  PictureContent content;
  const std::vector<BYTE> bytes = MetafileBytes(emf);
  ENHMETAHEADER header{};
  if (bytes.size() < sizeof(header)) return content;
  std::memcpy(&header, bytes.data(), sizeof(header));
  if (header.szlDevice.cx <= 0 || header.szlDevice.cy <= 0 || header.szlMillimeters.cx <= 0 ||
      header.szlMillimeters.cy <= 0)
    return content;
  struct Mapping {
    int32_t mode = 1;
    double wox = 0, woy = 0, wex = 1, wey = 1, vox = 0, voy = 0, vex = 1, vey = 1;
  };
  Mapping m;
  std::vector<Mapping> saved;
  // Device pixels per 0.01 mm of the reference device.
  const double pxPerX = double(header.szlDevice.cx) / (header.szlMillimeters.cx * 100.0);
  const double pxPerY = double(header.szlDevice.cy) / (header.szlMillimeters.cy * 100.0);
  // A logical point in 0.01 mm of the reference device.
  const auto toFrame = [&](double x, double y, double* fx, double* fy) {
    double dx, dy;
    switch (m.mode) {
      case MM_ISOTROPIC:
      case MM_ANISOTROPIC:
        dx = (x - m.wox) * (m.wex ? m.vex / m.wex : 1) + m.vox;
        dy = (y - m.woy) * (m.wey ? m.vey / m.wey : 1) + m.voy;
        break;
      case MM_LOMETRIC: dx = x * 10 * pxPerX, dy = -y * 10 * pxPerY; break;
      case MM_HIMETRIC: dx = x * pxPerX, dy = -y * pxPerY; break;
      case MM_LOENGLISH: dx = x * 25.4 * pxPerX, dy = -y * 25.4 * pxPerY; break;
      case MM_HIENGLISH: dx = x * 2.54 * pxPerX, dy = -y * 2.54 * pxPerY; break;
      case MM_TWIPS: dx = x * (2540.0 / 1440.0) * pxPerX, dy = -y * (2540.0 / 1440.0) * pxPerY; break;
      default: dx = x - m.wox + m.vox, dy = y - m.woy + m.voy; break;
    }
    *fx = dx / pxPerX;
    *fy = dy / pxPerY;
  };
  // Half a millimetre of slack at the edges of the page.
  constexpr double kSlack = 50;
  const RECTL& f = header.rclFrame;
  const auto inside = [&](double x, double y) {
    double fx, fy;
    toFrame(x, y, &fx, &fy);
    return fx >= f.left - kSlack && fx <= f.right + kSlack && fy >= f.top - kSlack && fy <= f.bottom + kSlack;
  };
  const auto meets = [&](double x, double y, double w, double h) {
    double x0, y0, x1, y1;
    toFrame(x, y, &x0, &y0);
    toFrame(x + w, y + h, &x1, &y1);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    return x1 >= f.left && x0 <= f.right && y1 >= f.top && y0 <= f.bottom;
  };
  const auto picture = [&](bool meetsPage) { ++(meetsPage ? content.picturesInside : content.picturesOutside); };
  ForEachRecord(bytes, [&](DWORD type, const BYTE* r, size_t size) {
    const auto at = [&](size_t offset) { return RecordInt(r, size, offset); };
    switch (type) {
      case EMR_SETMAPMODE: m.mode = at(8); break;
      case EMR_SETWINDOWEXTEX: m.wex = at(8), m.wey = at(12); break;
      case EMR_SETWINDOWORGEX: m.wox = at(8), m.woy = at(12); break;
      case EMR_SETVIEWPORTEXTEX: m.vex = at(8), m.vey = at(12); break;
      case EMR_SETVIEWPORTORGEX: m.vox = at(8), m.voy = at(12); break;
      case EMR_SAVEDC: saved.push_back(m); break;
      case EMR_RESTOREDC: {
        const int32_t n = at(8);
        const int64_t i = n >= 0 ? n - 1 : int64_t(saved.size()) + n;
        if (i >= 0 && i < int64_t(saved.size())) {
          m = saved[size_t(i)];
          saved.resize(size_t(i));
        }
        break;
      }
      case EMR_EXTTEXTOUTA:
      case EMR_EXTTEXTOUTW: {
        const int32_t x = at(36), y = at(40), n = at(44), offString = at(48), options = at(52), offDx = at(72);
        const size_t unit = type == EMR_EXTTEXTOUTW ? 2 : 1;
        if (n <= 0 || offString < 0 || size_t(offString) + size_t(n) * unit > size) break;
        const bool pdy = (options & kPdy) != 0;
        const bool dxValid = offDx > 0 && size_t(offDx) + size_t(n) * (pdy ? 8 : 4) <= size;
        double px = x, py = y;
        for (int32_t i = 0; i < n; ++i) {
          uint32_t c;
          if (unit == 2) {
            uint16_t u;
            std::memcpy(&u, r + offString + 2 * i, 2);
            c = u;
          } else {
            c = r[offString + i];
          }
          const bool glyphIndex = (options & kGlyphIndex) != 0;
          if (glyphIndex || !IsBlankCharacter(c)) ++(inside(px, py) ? content.charsInside : content.charsOutside);
          if (dxValid) {
            px += RecordInt(r, size, size_t(offDx) + size_t(i) * (pdy ? 8 : 4));
            if (pdy) py += RecordInt(r, size, size_t(offDx) + size_t(i) * 8 + 4);
          }
        }
        break;
      }
      case EMR_BITBLT:
        if (at(100) > 0) picture(meets(at(24), at(28), at(32), at(36)));  // cbBitsSrc
        break;
      case EMR_STRETCHBLT:
        if (at(100) > 0) picture(meets(at(24), at(28), at(32), at(36)));
        break;
      case EMR_SETDIBITSTODEVICE:
        if (at(60) > 0) picture(meets(at(24), at(28), at(40), at(44)));  // cbBitsSrc; cxSrc, cySrc
        break;
      case EMR_STRETCHDIBITS:
        if (at(60) > 0) picture(meets(at(24), at(28), at(72), at(76)));  // cbBitsSrc; cxDest, cyDest
        break;
      default: break;
    }
  });
  return content;
}

// What a movie shows inside its frame: the glyphs of its text records that
// draw something (their font's shape has an edge), and its bitmap
// characters.
struct MovieContent {
  int textTags = 0;
  int glyphsInside = 0;
  int glyphsOutside = 0;
  int bitmaps = 0;
  // Text records whose start lies outside the frame.
  int textOutside = 0;
};

inline MovieContent ReadMovieContent(const lwtest::SwfMovie& movie) {
  MovieContent content;
  // Per font id, whether each glyph has an edge.
  std::map<uint16_t, std::vector<bool>> drawn;
  for (const auto& tag : movie.tags) {
    if (tag.code != 48) continue;
    const lwtest::DefineFont2 font = lwtest::DecodeDefineFont2(tag.body);
    std::vector<bool>& glyphs = drawn[font.id];
    for (const lwtest::ShapeRecords& shape : font.shapes) {
      bool edge = false;
      for (const lwtest::ShapeRecord& record : shape.records)
        edge = edge || record.kind == lwtest::ShapeRecord::Straight || record.kind == lwtest::ShapeRecord::Curved;
      glyphs.push_back(edge);
    }
  }
  const auto in = [&](int64_t x, int64_t y) {
    return x >= movie.frame.xmin && x <= movie.frame.xmax && y >= movie.frame.ymin && y <= movie.frame.ymax;
  };
  for (const auto& tag : movie.tags) {
    if (tag.code == 6 || tag.code == 20 || tag.code == 21 || tag.code == 35 || tag.code == 36 || tag.code == 90)
      ++content.bitmaps;
    if (tag.code != 11 && tag.code != 33) continue;
    ++content.textTags;
    const lwtest::DefineText text = lwtest::DecodeDefineText(tag.body, tag.code);
    int x = 0, y = 0;
    uint16_t fontId = 0;
    for (const lwtest::TextRecord& record : text.records) {
      if (record.font_id) fontId = *record.font_id;
      if (record.x) x = *record.x;
      if (record.y) y = *record.y;
      if (record.x || record.y) {
        if (!in(int64_t{text.matrix.tx} + x, int64_t{text.matrix.ty} + y)) ++content.textOutside;
      }
      const std::vector<bool>& glyphs = drawn[fontId];
      for (const lwtest::TextGlyph& g : record.glyphs) {
        if (g.index < glyphs.size() && glyphs[g.index])
          ++(in(int64_t{text.matrix.tx} + x, int64_t{text.matrix.ty} + y) ? content.glyphsInside
                                                                              : content.glyphsOutside);
        x += g.advance;
      }
    }
  }
  return content;
}

using lwtest::PlacedGlyph;
using lwtest::PlacedGlyphs;

struct PageResult {
  bool opened = false;
  bool written = false;
  int textTags = 0;
  int textRecords = 0;
  // Text records whose start lies outside the movie's frame.
  int textOutside = 0;
  PictureContent picture;
  MovieContent movie;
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
  result.picture = ReadPictureContent(emf);
  result.movie = ReadMovieContent(movie);
  result.textTags = result.movie.textTags;
  result.textOutside = result.movie.textOutside;
  return result;
}

}  // namespace pagestest
