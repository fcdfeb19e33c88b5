// Real metafiles from other programs: every DIB, region, pen, brush and font
// record they carry goes through this module, with the mapping, transform and
// saved-state records applied to a display context and every text record
// measured with the selected font. Nothing may crash, hang or read out of
// bounds (the sanitizer build runs this too); damaged records are refused.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gdi/gdi.h"

using namespace lw::gdi;
namespace fs = std::filesystem;

namespace {

// Totals for a whole run: one Stats is passed to the Walker of each file, and the tests check that
// the interesting counters moved.
struct Stats {
  int files = 0, records = 0, dibsDecoded = 0, dibsRefused = 0, regions = 0, fonts = 0, texts = 0, pens = 0,
      brushes = 0;
};

DWORD U32(const BYTE* p) {
  // Copied byte by byte because a field in a byte buffer needn't be aligned for a DWORD.
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}
LONG I32(const BYTE* p) { return static_cast<LONG>(U32(p)); }
FLOAT F32(const BYTE* p) {
  FLOAT v;
  std::memcpy(&v, p, 4);
  return v;
}

// A piece of a record (offset and size from the record itself) copied to a
// buffer of exactly its size, or empty when it does not lie inside.
std::vector<BYTE> Piece(const BYTE* rec, DWORD recSize, DWORD off, DWORD size) {
  // An offset below 8 would point into the record's own type and size fields. Subtracting after
  // the off test can't wrap, whereas off + size could: in a record of 100 bytes, offset 90 with
  // size 20 fails because only 10 bytes remain.
  if (off < 8 || off > recSize || size > recSize - off) return {};
  return std::vector<BYTE>(rec + off, rec + off + size);
}

// Replays one metafile: Walk cuts the file into records, Record carries each one out on dc_, and
// Store files created objects under the index that later select and delete records use. The walker
// owns those objects until a delete record or its destructor removes them.
class Walker {
 public:
  explicit Walker(Stats* stats) : stats_(stats), dc_(CreateDCA("DISPLAY", nullptr, nullptr, nullptr)) {
    // World transforms are accepted only in advanced graphics mode, so this has to come before the
    // transform records.
    SetGraphicsMode(dc_, GM_ADVANCED);
  }
  ~Walker() {
    for (HGDIOBJ h : handles_)
      if (h) DeleteObject(h);
    DeleteDC(dc_);
  }

  void Walk(const std::vector<BYTE>& file) {
    size_t at = 0;
    while (at + 8 <= file.size()) {
      DWORD type = U32(&file[at]), size = U32(&file[at + 4]);
      // A size of 0 would never advance and one beyond the remaining bytes would read past the
      // file. The walk ends at the first such record, since the start of the next one is unknown.
      if (size < 8 || size % 4 || size > file.size() - at) break;
      // Each record in a buffer of its own size, so reads past it are caught.
      std::vector<BYTE> rec(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size));
      Record(type, rec.data(), size);
      ++stats_->records;
      at += size;
      if (type == 14) break;  // EMR_EOF
    }
  }

 private:
  void Store(DWORD index, HGDIOBJ h) {
    if (!h) return;
    // Takes ownership of h in every case: an object that can't be filed is deleted at once instead
    // of leaking. Slot 0 isn't available to records, and until a header has sized the table every
    // index is out of range.
    if (index == 0 || index >= handles_.size()) {
      DeleteObject(h);
      return;
    }
    // A record may reuse an index without deleting it first, so the earlier object is released
    // here.
    if (handles_[index]) DeleteObject(handles_[index]);
    handles_[index] = h;
  }

  void Dib(const BYTE* r, DWORD size, DWORD offBmi, DWORD cbBmi, DWORD offBits, DWORD cbBits, DWORD usage) {
    // Blits without a source bitmap are legitimate and count neither as decoded nor as refused.
    if (offBmi == 0 || cbBmi == 0) return;
    // Bits that don't lie inside the record come back empty and reach the decoder as null, so the
    // decoder gets to judge a header without bits.
    std::vector<BYTE> info = Piece(r, size, offBmi, cbBmi), bits = Piece(r, size, offBits, cbBits);
    DibImage img;
    if (!info.empty() && DecodeDib(info.data(), info.size(), bits.empty() ? nullptr : bits.data(), bits.size(),
                                   usage, nullptr, 0, &img)) {
      ++stats_->dibsDecoded;
      ASSERT_EQ(img.pixels.size(), size_t(img.width) * size_t(img.height));
    } else {
      ++stats_->dibsRefused;
    }
  }

  // Offsets count from the start of the record, so the first field after type and size is at 8.
  // Each case that reads fixed fields first checks that the record is long enough, and shorter
  // records are skipped.
  void Record(DWORD type, const BYTE* r, DWORD size) {
    switch (type) {
      case 1:  // EMR_HEADER
        // The handle count is the 16-bit little-endian value at offset 56: bytes 05 01 give 261
        // slots, all null at first.
        if (size >= 60) handles_.assign(std::min<size_t>(r[56] | (r[57] << 8), 0xFFFF), nullptr);
        break;
      case 9: if (size >= 16) SetWindowExtEx(dc_, I32(r + 8), I32(r + 12), nullptr); break;
      case 10: if (size >= 16) SetWindowOrgEx(dc_, I32(r + 8), I32(r + 12), nullptr); break;
      case 11: if (size >= 16) SetViewportExtEx(dc_, I32(r + 8), I32(r + 12), nullptr); break;
      case 12: if (size >= 16) SetViewportOrgEx(dc_, I32(r + 8), I32(r + 12), nullptr); break;
      case 17: if (size >= 12) SetMapMode(dc_, I32(r + 8)); break;
      case 31: if (size >= 24) ScaleViewportExtEx(dc_, I32(r + 8), I32(r + 12), I32(r + 16), I32(r + 20), nullptr); break;
      case 32: if (size >= 24) ScaleWindowExtEx(dc_, I32(r + 8), I32(r + 12), I32(r + 16), I32(r + 20), nullptr); break;
      case 33: SaveDC(dc_); break;
      case 34: if (size >= 12) RestoreDC(dc_, I32(r + 8)); break;
      case 35:
      case 36: {
        if (size < 32) break;
        XFORM x{F32(r + 8), F32(r + 12), F32(r + 16), F32(r + 20), F32(r + 24), F32(r + 28)};
        if (type == 35) {
          SetWorldTransform(dc_, &x);
        } else if (size >= 36) {
          ModifyWorldTransform(dc_, &x, U32(r + 32));
        }
        break;
      }
      case 37: {  // EMR_SELECTOBJECT
        if (size < 12) break;
        DWORD ih = U32(r + 8);
        // The top bit marks a stock object and the remaining bits are its index, so 0x80000005
        // selects stock object 5. Other values are slots of handles_.
        if (ih & 0x80000000u) {
          SelectObject(dc_, GetStockObject(static_cast<int>(ih & 0x7FFFFFFF)));
        } else if (ih < handles_.size() && handles_[ih]) {
          SelectObject(dc_, handles_[ih]);
        }
        break;
      }
      case 38: {  // EMR_CREATEPEN
        if (size < 28) break;
        // A LOGPEN holds its width as a point, so the colour comes after two LONGs, at offset 24.
        LOGPEN lp{U32(r + 12), {I32(r + 16), I32(r + 20)}, U32(r + 24)};
        Store(U32(r + 8), CreatePenIndirect(&lp));
        ++stats_->pens;
        break;
      }
      case 39: {  // EMR_CREATEBRUSHINDIRECT
        if (size < 24) break;
        LOGBRUSH lb{U32(r + 12), U32(r + 16), U32(r + 20)};
        // For pattern styles lbHatch would be a handle or pointer, and a number from a file is
        // neither, so only styles that need none go through.
        if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_HATCHED && lb.lbStyle != BS_NULL) break;
        Store(U32(r + 8), CreateBrushIndirect(&lb));
        ++stats_->brushes;
        break;
      }
      case 40:  // EMR_DELETEOBJECT
        if (size >= 12 && U32(r + 8) < handles_.size() && handles_[U32(r + 8)]) {
          DeleteObject(handles_[U32(r + 8)]);
          // Clearing the slot keeps a later select record and the destructor from using the
          // deleted handle.
          handles_[U32(r + 8)] = nullptr;
        }
        break;
      case 71:  // EMR_FILLRGN
      case 75: {  // EMR_EXTSELECTCLIPRGN
        // The fill record has a bounding rectangle before its data size and a brush index after
        // it; the clip record has just the size and the combine mode. Hence data at 32 and at 16.
        DWORD cbAt = type == 71 ? 24 : 8, dataAt = type == 71 ? 32 : 16;
        if (size < dataAt) break;
        DWORD cb = U32(r + cbAt);
        std::vector<BYTE> data = Piece(r, size, dataAt, cb);
        if (data.empty()) break;
        HRGN rgn = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<RGNDATA*>(data.data()));
        if (rgn) {
          ++stats_->regions;
          if (type == 75) ExtSelectClipRgn(dc_, rgn, static_cast<int>(U32(r + 12)));
          DeleteObject(rgn);
        }
        break;
      }
      case 76:  // EMR_BITBLT
      case 77:  // EMR_STRETCHBLT
        // Only the source DIB is decoded; nothing is drawn. The usage field precedes the offsets
        // in this record but follows them in the DIB records below.
        if (size >= 100) Dib(r, size, U32(r + 84), U32(r + 88), U32(r + 92), U32(r + 96), U32(r + 80));
        break;
      case 80:  // EMR_SETDIBITSTODEVICE
      case 81:  // EMR_STRETCHDIBITS
        if (size >= 68) Dib(r, size, U32(r + 48), U32(r + 52), U32(r + 56), U32(r + 60), U32(r + 64));
        break;
      case 82: {  // EMR_EXTCREATEFONTINDIRECTW
        if (size < 12 + sizeof(LOGFONTW)) break;
        LOGFONTW lf;
        std::memcpy(&lf, r + 12, sizeof lf);
        Store(U32(r + 8), CreateFontIndirectW(&lf));
        ++stats_->fonts;
        break;
      }
      case 84: {  // EMR_EXTTEXTOUTW: measured with the selected font
        if (size < 76) break;
        LONG n = I32(r + 44);
        DWORD off = U32(r + 48);
        // The cap also keeps n * 2 far from overflowing: at most 200000 bytes.
        if (n <= 0 || n > 100000) break;
        std::vector<BYTE> text = Piece(r, size, off, static_cast<DWORD>(n) * 2);
        if (text.empty()) break;
        std::u16string s(static_cast<size_t>(n), u'\0');
        std::memcpy(s.data(), text.data(), text.size());
        std::vector<int> dx(static_cast<size_t>(n));
        SIZE sz{};
        if (GetTextExtentExPointW(dc_, s.data(), n, 0, nullptr, dx.data(), &sz)) {
          ++stats_->texts;
          // dx holds running totals, so its last entry must equal the full width: advances of 5, 6
          // and 7 give 5, 11, 18 and a width of 18.
          EXPECT_EQ(sz.cx, dx.back());
        }
        TEXTMETRICA tm;
        GetTextMetricsA(dc_, &tm);
        char face[LF_FACESIZE];
        GetTextFaceA(dc_, sizeof face, face);
        break;
      }
      case 93:  // EMR_CREATEMONOBRUSH
      case 94: {  // EMR_CREATEDIBPATTERNBRUSHPT
        if (size < 32) break;
        DWORD usage = U32(r + 12), offBmi = U32(r + 16), cbBmi = U32(r + 20), offBits = U32(r + 24), cbBits = U32(r + 28);
        std::vector<BYTE> info = Piece(r, size, offBmi, cbBmi), bits = Piece(r, size, offBits, cbBits);
        if (info.empty()) break;
        HGDIOBJ made = nullptr;
        if (type == 94) {
          // A packed DIB has its bits directly after the header and colours, while the record may
          // store the two pieces apart.
          std::vector<BYTE> packed(info);
          packed.insert(packed.end(), bits.begin(), bits.end());
          made = CreateDIBPatternBrushFromBytes(packed.data(), packed.size(), usage);
        } else {
          // The monochrome record takes the route through a bitmap. The bitmap can be deleted
          // straight away because a pattern brush keeps its own copy.
          HDC mem = CreateCompatibleDC(dc_);
          HBITMAP bm = CreateDIBitmapFromBytes(mem, info.data(), info.size(), bits.data(), bits.size(), usage);
          if (bm) made = CreatePatternBrush(bm);
          DeleteObject(bm);
          DeleteDC(mem);
        }
        if (made) ++stats_->brushes;
        Store(U32(r + 8), made);
        break;
      }
      case 95: {  // EMR_EXTCREATEPEN
        if (size < 52) break;
        LOGBRUSH32 lb{U32(r + 36), U32(r + 40), U32(r + 44)};
        DWORD entries = U32(r + 48);
        // The dash lengths start at 52, and dividing avoids overflow in entries * 4. A record of
        // 60 bytes has room for at most 2.
        if (entries > (size - 52) / 4) break;
        std::vector<DWORD> styles(entries);
        if (entries) std::memcpy(styles.data(), r + 52, entries * 4);
        std::vector<BYTE> info = Piece(r, size, U32(r + 12), U32(r + 16)),
                          bits = Piece(r, size, U32(r + 20), U32(r + 24));
        // Pens without a DIB have two empty pieces here, and null is passed on for them.
        info.insert(info.end(), bits.begin(), bits.end());
        HPEN pen = ExtCreatePenFromBytes(U32(r + 28), U32(r + 32), lb, entries, styles.data(),
                                         info.empty() ? nullptr : info.data(), info.size());
        if (pen) ++stats_->pens;
        Store(U32(r + 8), pen);
        break;
      }
      default:
        break;
    }
  }

  Stats* stats_;
  HDC dc_;
  std::vector<HGDIOBJ> handles_;
};

void WalkFolder(const fs::path& folder, Stats* stats) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".emf") files.push_back(e.path());
  // Directory order is unspecified; sorting makes runs repeatable. A fresh Walker for each file
  // keeps device context state and handles from carrying over.
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.string());
    std::ifstream in(p, std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Walker w(stats);
    w.Walk(bytes);
    ++stats->files;
  }
}

fs::path Corpus() { return fs::path(LW_CORPUS_DIR); }

}  // namespace

TEST(GdiRecordsCorpus, EveryMetafileOfTheCorpus) {
  // Machines without the corpus skip the test rather than fail it.
  if (!fs::exists(Corpus() / "emf")) GTEST_SKIP() << "corpus not found at " << Corpus();
  Stats stats;
  WalkFolder(Corpus() / "emf", &stats);
  WalkFolder(Corpus() / "pages" / "emf", &stats);
  std::printf("files %d, records %d, DIBs %d decoded / %d refused, regions %d, fonts %d, texts %d, pens %d, brushes %d\n",
              stats.files, stats.records, stats.dibsDecoded, stats.dibsRefused, stats.regions, stats.fonts,
              stats.texts, stats.pens, stats.brushes);
  // Guards against a walk that passes only because it stopped before reaching these records.
  EXPECT_GT(stats.dibsDecoded, 0);
  EXPECT_GT(stats.texts, 0);
  EXPECT_GT(stats.regions, 0);
}

TEST(GdiRecordsCorpus, DamagedMetafiles) {
  if (!fs::exists(Corpus() / "emf-corrupted")) GTEST_SKIP() << "corpus not found at " << Corpus();
  Stats stats;
  WalkFolder(Corpus() / "emf-corrupted", &stats);
  // Damaged files have no expected counts. Getting through them is the test, and this only makes
  // sure that some were read.
  EXPECT_GT(stats.files, 0);
}
