// Enumeration and playback of enhanced metafiles on a device context, with
// Windows NT semantics: the metafile's page transform (its mapping mode,
// window and viewport) and its world transform are kept here, per playback,
// and the device context's world transform is always
//   metafile world -> metafile page -> base (frame onto the rectangle)
//   -> the context's own transform at the start of the playback,
// while the context itself runs in MM_TEXT with zero origins. Text measured
// on the context is therefore in the metafile's logical units.

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/muldiv.h"
#include "platform/gdi/gdi.h"
#include "platform/metafile/enh_metafile.h"

namespace lw::metafile {

namespace {

// The mapping state a metafile can change, kept per playback because the context stays in MM_TEXT.
// The defaults make both the page and the world step an identity. EMR_SAVEDC copies the whole
// struct, so a field added here is saved and restored without further code.
struct PageState {
  int map_mode = MM_TEXT;
  POINT window_org{0, 0};
  POINT viewport_org{0, 0};
  SIZE window_ext{1, 1};
  SIZE viewport_ext{1, 1};
  XFORM world{1, 0, 0, 1, 0, 0};
};

// State of one running enumeration. It lives on the stack of EnumEnhMetaFile, and t_playbacks
// holds only a plain pointer to it, so the entry must be popped before this object goes away.
struct Playback {
  HDC dc = nullptr;
  HANDLETABLE* table = nullptr;
  UINT handles = 0;
  // Pixel and millimetre size of the device the metafile was recorded for. EnumEnhMetaFile
  // replaces these defaults with the header's values, and SetMode derives the extents of the fixed
  // modes from them.
  SIZEL ref_device{1920, 1080};
  SIZEL ref_mm{508, 286};
  XFORM outer{1, 0, 0, 1, 0, 0};  // base, then the context's own transform
  PageState state;
  // One entry for each EMR_SAVEDC still open in this playback, oldest first; its length is the
  // depth that PlayRestore counts against.
  std::vector<PageState> saved;
};

// The playbacks running on this thread, innermost last (a callback may
// enumerate another metafile).
thread_local std::vector<Playback*> t_playbacks;

// Searches from the innermost playback outwards and needs both the table and the context to match.
// Null means the record is played outside an enumeration of this table, and the mapping records
// then act on the context's own mapping mode and transform.
Playback* FindPlayback(HDC dc, HANDLETABLE* table) {
  for (auto it = t_playbacks.rbegin(); it != t_playbacks.rend(); ++it)
    if ((*it)->table == table && (*it)->dc == dc) return *it;
  return nullptr;
}

// Window-to-viewport mapping as a matrix: x' = (x - window_org) * scale + viewport_org. With
// window origin 10, viewport origin 5 and extents 100 to 200, the scale is 2 and eDx is 5 - 20 =
// -15, so logical 10 lands on 5.
XFORM PageXform(const PageState& s) {
  XFORM x{1, 0, 0, 1, 0, 0};
  // A zero window extent would divide by zero; the identity is used instead.
  if (s.window_ext.cx == 0 || s.window_ext.cy == 0) return x;
  const double sx = static_cast<double>(s.viewport_ext.cx) / s.window_ext.cx;
  const double sy = static_cast<double>(s.viewport_ext.cy) / s.window_ext.cy;
  x.eM11 = static_cast<FLOAT>(sx);
  x.eM22 = static_cast<FLOAT>(sy);
  x.eDx = static_cast<FLOAT>(s.viewport_org.x - s.window_org.x * sx);
  x.eDy = static_cast<FLOAT>(s.viewport_org.y - s.window_org.y * sy);
  return x;
}

// Must follow every change to p.state or the context keeps the old mapping. ComposeXform applies
// its first argument first, so the order here is world, page, outer. The matrix replaces the
// context's transform as a whole, so repeated calls do not accumulate.
void ApplyTransform(const Playback& p) {
  const XFORM full = gdi::ComposeXform(gdi::ComposeXform(p.state.world, PageXform(p.state)), p.outer);
  SetWorldTransform(p.dc, &full);
}

// Millimetres of the reference device in a fixed mode's units, rounded and
// kept within the range of an extent (the header's sizes are outside data).
LONG Units(LONG mm, int64_t num, int64_t den) {
  // Adding half the divisor rounds to nearest: 286 mm in 0.01 inch units is (286000 + 127) / 254 =
  // 1126. The product is formed in 64 bits because a large size times 14400 would not fit in 32.
  // The lower bound of 1 keeps window extents from being zero in PageXform.
  const int64_t v = (int64_t{mm} * num + den / 2) / den;
  return static_cast<LONG>(std::clamp<int64_t>(v, 1, INT32_MAX));
}

// Mapping modes against the metafile's reference device.
void SetMode(Playback& p, int mode) {
  PageState& s = p.state;
  // An unknown mode leaves the state as it was. A valid one changes the mode and perhaps the
  // extents, but not the origins.
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
  s.map_mode = mode;
  const LONG dev_x = p.ref_device.cx, dev_y = p.ref_device.cy;
  const LONG mm_x = p.ref_mm.cx, mm_y = p.ref_mm.cy;
  switch (mode) {
    case MM_TEXT:
      s.window_ext = {1, 1};
      s.viewport_ext = {1, 1};
      break;
    // MM_ISOTROPIC starts from the 0.1 mm extents of MM_LOMETRIC; unlike that mode it lets later
    // extent records change them.
    case MM_LOMETRIC:
    case MM_ISOTROPIC:
      s.window_ext = {Units(mm_x, 10, 1), Units(mm_y, 10, 1)};
      // The negative height makes y grow upwards, as the metric and English modes require.
      s.viewport_ext = {dev_x, -dev_y};
      break;
    case MM_HIMETRIC:
      s.window_ext = {Units(mm_x, 100, 1), Units(mm_y, 100, 1)};
      s.viewport_ext = {dev_x, -dev_y};
      break;
    case MM_LOENGLISH:
      // An inch is 25.4 mm, so hundredths of an inch are mm * 1000 / 254: a 508 mm wide device
      // gives 2000 units, which is 20 inches.
      s.window_ext = {Units(mm_x, 1000, 254), Units(mm_y, 1000, 254)};
      s.viewport_ext = {dev_x, -dev_y};
      break;
    case MM_HIENGLISH:
      s.window_ext = {Units(mm_x, 10000, 254), Units(mm_y, 10000, 254)};
      s.viewport_ext = {dev_x, -dev_y};
      break;
    case MM_TWIPS:
      // A twip is 1/1440 inch, hence 14400 / 254 per millimetre; 508 mm gives 28800.
      s.window_ext = {Units(mm_x, 14400, 254), Units(mm_y, 14400, 254)};
      s.viewport_ext = {dev_x, -dev_y};
      break;
    default:  // MM_ANISOTROPIC keeps the extents
      break;
  }
}

// A computed extent, rounded, within the 32-bit range and never 0.
LONG RoundExtent(double v) {
  // The cast truncates, so half is added away from zero first: 2.6 becomes 3 and -2.6 becomes -3.
  // The clamp has to come before the cast, because converting a double outside the LONG range is
  // undefined.
  v = std::clamp(v < 0 ? v - 0.5 : v + 0.5, -2147483647.0, 2147483647.0);
  const LONG r = static_cast<LONG>(v);
  return r != 0 ? r : 1;
}

// Makes both axes scale equally by shrinking the viewport on the axis with the larger scale,
// keeping that axis's direction. With window 100 x 100 and viewport 200 x -300 the scales are 2
// and -3, so the viewport height becomes -200. The window extents stay as given.
void FixIsotropic(PageState& s) {
  if (s.map_mode != MM_ISOTROPIC || s.window_ext.cx == 0 || s.window_ext.cy == 0) return;
  const double xs = static_cast<double>(s.viewport_ext.cx) / s.window_ext.cx;
  const double ys = static_cast<double>(s.viewport_ext.cy) / s.window_ext.cy;
  const double ax = xs < 0 ? -xs : xs, ay = ys < 0 ? -ys : ys;
  if (ax < ay) {
    s.viewport_ext.cy = RoundExtent(s.window_ext.cy * ax * (ys < 0 ? -1 : 1));
  } else if (ay < ax) {
    s.viewport_ext.cx = RoundExtent(s.window_ext.cx * ay * (xs < 0 ? -1 : 1));
  }
}

// Reads a field at a byte offset from the start of the record, counting the 8 bytes of type and
// size. The copy avoids any alignment demand on the field. There is no bounds check here: the
// offset must lie inside a record that has already been validated.
template <typename T>
T Rd(const ENHMETARECORD* r, size_t off) {
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(r) + off, sizeof(T));
  return v;
}

// Unchecked access; the index must be below the table's handle count.
HGDIOBJ& Slot(HANDLETABLE* t, UINT i) { return t->objectHandle[i]; }

// Hands ownership of obj to the table. An object already in the slot is deleted first, so a
// metafile that reuses an index does not leak. If creation failed, the slot keeps what it had.
void StoreObject(HANDLETABLE* t, UINT ih, HGDIOBJ obj) {
  if (!obj) return;
  if (Slot(t, ih)) DeleteObject(Slot(t, ih));
  Slot(t, ih) = obj;
}

// The high bit marks a stock object and the remaining bits are its index: 0x80000007 gives
// GetStockObject(7), the black pen. An index outside the table and an empty slot both give null,
// so callers must test the result.
HGDIOBJ ObjectFor(HANDLETABLE* t, UINT handles, DWORD ih) {
  if (ih & ENHMETA_STOCK_OBJECT) return GetStockObject(static_cast<int>(ih & ~ENHMETA_STOCK_OBJECT));
  return ih < handles ? Slot(t, ih) : nullptr;
}

// Creates the brush of a pattern-brush record from its DIB, copied into one
// block (the record's info and bits need not be adjacent or aligned).
HBRUSH PatternBrush(const ENHMETARECORD* r, bool mono) {
  const auto* rec = reinterpret_cast<const uint8_t*>(r);
  const auto usage = Rd<DWORD>(r, 12), off_bmi = Rd<DWORD>(r, 16), cb_bmi = Rd<DWORD>(r, 20);
  const auto off_bits = Rd<DWORD>(r, 24), cb_bits = Rd<DWORD>(r, 28);
  // The info goes first and the bits directly after it. The sum is formed in size_t because two
  // 32-bit sizes could wrap.
  std::vector<uint8_t> packed(size_t{cb_bmi} + cb_bits);
  std::memcpy(packed.data(), rec + off_bmi, cb_bmi);
  std::memcpy(packed.data() + cb_bmi, rec + off_bits, cb_bits);
  // A mono brush is created with DIB_RGB_COLORS whatever usage its record states.
  return gdi::CreateDIBPatternBrushFromBytes(packed.data(), packed.size(), mono ? DIB_RGB_COLORS : usage);
}

// Restores the context and the matching PageState together. The record's level is turned into a
// relative one, because the context's absolute levels also count saves made before the playback.
void PlayRestore(Playback* p, HDC dc, LONG i) {
  if (!p) {
    RestoreDC(dc, i);
    return;
  }
  const LONG depth = static_cast<LONG>(p->saved.size());
  // Levels to go back, in 64 bits: the record's value may be the most
  // negative LONG, whose negation does not fit.
  int64_t back;
  if (i < 0) {
    back = -static_cast<int64_t>(i);
  } else if (i > 0) {
    // Positive values count from the playback's first save: with three saves open, 1 means going
    // back 3 levels, to saved[0], and 3 means going back one.
    back = static_cast<int64_t>(depth) - i + 1;
  } else {
    return;
  }
  // Stops a metafile from restoring past its own saves. The level saved by EnumEnhMetaFile lies
  // just below them and is needed at the end of the playback.
  if (back < 1 || back > depth) return;
  // The state follows only when the context was really restored, so the two stay in step. No
  // ApplyTransform is needed: the restored context brings back the transform it had at the save.
  if (!RestoreDC(dc, static_cast<LONG>(-back))) return;
  p->state = p->saved[static_cast<size_t>(depth - back)];
  p->saved.resize(static_cast<size_t>(depth - back));
}

// The playback defaults: what every playback starts from.
void SetPlaybackDefaults(HDC dc) {
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, OPAQUE);
  SetROP2(dc, R2_COPYPEN);
  SetPolyFillMode(dc, ALTERNATE);
  SetStretchBltMode(dc, BLACKONWHITE);
  SetTextAlign(dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
  SetTextCharacterExtra(dc, 0);
  SetTextJustification(dc, 0, 0);
  SetArcDirection(dc, AD_COUNTERCLOCKWISE);
  SetMiterLimit(dc, 10.0f, nullptr);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  MoveToEx(dc, 0, 0, nullptr);
  // The metafile's clipping stays inside the context's clip.
  SetMetaRgn(dc);
}

}  // namespace

}  // namespace lw::metafile

using namespace lw::metafile;

// Plays one record by its type. With a matching playback, mapping records change its PageState and
// then call ApplyTransform; without one they go to the context directly. Objects created here
// belong to the table. Many cases return TRUE even if the GDI call fails, so the result is not a
// full report of success.
BOOL PlayEnhMetaFileRecord(HDC dc, LPHANDLETABLE table, const ENHMETARECORD* record, UINT handles) {
  if (!record || !table || handles == 0) return FALSE;
  // Type and size alone take 8 bytes; a smaller size cannot be a record.
  if (record->nSize < 8) return FALSE;
  // Work on an aligned copy when the caller's record is not aligned.
  std::vector<uint32_t> aligned;
  if (reinterpret_cast<uintptr_t>(record) % alignof(uint32_t) != 0) {
    aligned.resize((record->nSize + 3) / 4);
    std::memcpy(aligned.data(), record, record->nSize);
    record = reinterpret_cast<const ENHMETARECORD*>(aligned.data());
  }
  const DWORD type = record->iType;
  // Both are accepted without effect. This test must precede ValidateEmfRecord, which does not
  // accept the header record.
  if (type == EMR_HEADER || type == EMR_EOF) return TRUE;
  // The fixed offsets, counts and table indexes used in the cases below rely on this check; a new
  // case needs its layout covered there too.
  if (!ValidateEmfRecord(reinterpret_cast<const uint8_t*>(record), record->nSize, handles)) return FALSE;
  Playback* p = FindPlayback(dc, table);
  const ENHMETARECORD* r = record;
  const auto* bytes = reinterpret_cast<const uint8_t*>(r);
  switch (type) {
    // Objects
    case EMR_CREATEPEN: {
      LOGPEN lp = Rd<LOGPEN>(r, 12);
      // A failed creation is not reported here; if the slot was empty, it shows when a later
      // EMR_SELECTOBJECT finds no object.
      StoreObject(table, Rd<DWORD>(r, 8), CreatePenIndirect(&lp));
      return TRUE;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      const auto lb32 = Rd<LOGBRUSH32>(r, 12);
      LOGBRUSH lb{lb32.lbStyle, lb32.lbColor, lb32.lbHatch};
      // A record can only describe solid, hollow and hatched brushes; any
      // other style (its hatch field would be a pointer) becomes solid.
      if (lb.lbStyle == BS_HATCHED && lb.lbHatch > static_cast<ULONG_PTR>(HS_DIAGCROSS)) lb.lbStyle = BS_SOLID;
      if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_NULL && lb.lbStyle != BS_HATCHED) lb.lbStyle = BS_SOLID;
      if (lb.lbStyle != BS_HATCHED) lb.lbHatch = 0;
      StoreObject(table, Rd<DWORD>(r, 8), CreateBrushIndirect(&lb));
      return TRUE;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      LOGFONTW lf = Rd<LOGFONTW>(r, 12);
      // The record's 32 characters need not contain a terminator, so one is forced.
      lf.lfFaceName[LF_FACESIZE - 1] = 0;
      StoreObject(table, Rd<DWORD>(r, 8), CreateFontIndirectW(&lf));
      return TRUE;
    }
    case EMR_EXTCREATEPEN: {
      const auto elp = Rd<EXTLOGPEN32>(r, 28);
      LOGBRUSH lb{elp.elpBrushStyle, elp.elpColor, elp.elpHatch};
      if (lb.lbStyle == BS_HATCHED && lb.lbHatch > static_cast<ULONG_PTR>(HS_DIAGCROSS)) lb.lbStyle = BS_SOLID;
      // Pattern pens would need a bitmap the record cannot hand over safely;
      // they draw in their colour.
      if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_NULL && lb.lbStyle != BS_HATCHED) lb.lbStyle = BS_SOLID;
      if (lb.lbStyle != BS_HATCHED) lb.lbHatch = 0;
      std::vector<DWORD> dashes;
      // Only user-styled pens carry dash lengths. They follow the fixed part at offset 52, 4 bytes
      // apart, so the second is at 56; 16 is the most ExtCreatePen takes.
      if ((elp.elpPenStyle & PS_STYLE_MASK) == PS_USERSTYLE)
        for (DWORD i = 0; i < elp.elpNumEntries && i < 16; ++i) dashes.push_back(Rd<DWORD>(r, 52 + size_t{i} * 4));
      StoreObject(table, Rd<DWORD>(r, 8),
                  ExtCreatePen(elp.elpPenStyle, elp.elpWidth, &lb, static_cast<DWORD>(dashes.size()),
                               dashes.empty() ? nullptr : dashes.data()));
      return TRUE;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
      StoreObject(table, Rd<DWORD>(r, 8), PatternBrush(r, type == EMR_CREATEMONOBRUSH));
      return TRUE;
    case EMR_CREATEPALETTE: {
      const WORD count = Rd<WORD>(r, 14);
      // LOGPALETTE already contains one entry, so the buffer has one to spare and stays large
      // enough for a count of 0. For 256 entries it holds 1032 bytes, of which 4 + 1024 are
      // copied.
      std::vector<uint8_t> lp(sizeof(LOGPALETTE) + size_t{count} * sizeof(PALETTEENTRY));
      std::memcpy(lp.data(), bytes + 12, 4 + size_t{count} * 4);
      StoreObject(table, Rd<DWORD>(r, 8), CreatePalette(reinterpret_cast<const LOGPALETTE*>(lp.data())));
      return TRUE;
    }
    case EMR_CREATECOLORSPACE: {
      const auto lcs = Rd<LOGCOLORSPACEA>(r, 12);
      StoreObject(table, Rd<DWORD>(r, 8), CreateColorSpaceA(&lcs));
      return TRUE;
    }
    case EMR_CREATECOLORSPACEW: {
      const auto lcs = Rd<LOGCOLORSPACEW>(r, 12);
      StoreObject(table, Rd<DWORD>(r, 8), CreateColorSpaceW(&lcs));
      return TRUE;
    }
    case EMR_DELETEOBJECT:
    case EMR_DELETECOLORSPACE: {
      const DWORD ih = Rd<DWORD>(r, 8);
      // Deleting an empty slot counts as success. Clearing the slot afterwards keeps the clean-up
      // in EnumEnhMetaFile from deleting the handle again.
      if (Slot(table, ih)) {
        if (type == EMR_DELETECOLORSPACE)
          DeleteColorSpace(Slot(table, ih));
        else
          DeleteObject(Slot(table, ih));
        Slot(table, ih) = nullptr;
      }
      return TRUE;
    }
    case EMR_SELECTOBJECT: {
      HGDIOBJ h = ObjectFor(table, handles, Rd<DWORD>(r, 8));
      // A missing object fails the record here, whereas the colour space and palette cases skip it
      // and return TRUE.
      if (!h) return FALSE;
      return SelectObject(dc, h) ? TRUE : FALSE;
    }
    case EMR_SETCOLORSPACE: {
      HGDIOBJ h = ObjectFor(table, handles, Rd<DWORD>(r, 8));
      if (h) SetColorSpace(dc, h);
      return TRUE;
    }
    // Palettes
    case EMR_SELECTPALETTE: {
      HGDIOBJ h = ObjectFor(table, handles, Rd<DWORD>(r, 8));
      // TRUE selects it as a background palette, so realizing it does not take over the system
      // palette.
      if (h) SelectPalette(dc, static_cast<HPALETTE>(h), TRUE);
      return TRUE;
    }
    case EMR_SETPALETTEENTRIES: {
      HGDIOBJ h = ObjectFor(table, handles, Rd<DWORD>(r, 8));
      const DWORD count = Rd<DWORD>(r, 16);
      if (h) {
        std::vector<PALETTEENTRY> e(count);
        if (count) std::memcpy(e.data(), bytes + 20, size_t{count} * 4);
        SetPaletteEntries(static_cast<HPALETTE>(h), Rd<DWORD>(r, 12), count, e.data());
      }
      return TRUE;
    }
    case EMR_RESIZEPALETTE: {
      HGDIOBJ h = ObjectFor(table, handles, Rd<DWORD>(r, 8));
      if (h) ResizePalette(static_cast<HPALETTE>(h), Rd<DWORD>(r, 12));
      return TRUE;
    }
    case EMR_REALIZEPALETTE:
      RealizePalette(dc);
      return TRUE;
    // Saved states
    case EMR_SAVEDC:
      if (SaveDC(dc) == 0) return FALSE;
      // Pushed only after SaveDC succeeded, so the depth of saved equals the levels this playback
      // added to the context.
      if (p) p->saved.push_back(p->state);
      return TRUE;
    case EMR_RESTOREDC:
      PlayRestore(p, dc, Rd<LONG>(r, 8));
      return TRUE;
    // Mapping and world transform
    case EMR_SETMAPMODE:
      if (!p) return SetMapMode(dc, static_cast<int>(Rd<DWORD>(r, 8))) != 0;
      SetMode(*p, static_cast<int>(Rd<DWORD>(r, 8)));
      ApplyTransform(*p);
      return TRUE;
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTORGEX: {
      const POINTL o = Rd<POINTL>(r, 8);
      if (!p) {
        return type == EMR_SETWINDOWORGEX ? SetWindowOrgEx(dc, o.x, o.y, nullptr) : SetViewportOrgEx(dc, o.x, o.y, nullptr);
      }
      (type == EMR_SETWINDOWORGEX ? p->state.window_org : p->state.viewport_org) = {o.x, o.y};
      ApplyTransform(*p);
      return TRUE;
    }
    case EMR_SETWINDOWEXTEX:
    case EMR_SETVIEWPORTEXTEX: {
      const SIZEL e = Rd<SIZEL>(r, 8);
      if (!p) {
        return type == EMR_SETWINDOWEXTEX ? SetWindowExtEx(dc, e.cx, e.cy, nullptr)
                                          : SetViewportExtEx(dc, e.cx, e.cy, nullptr);
      }
      // Extents count only in the scalable modes; zero extents are refused.
      if (p->state.map_mode != MM_ISOTROPIC && p->state.map_mode != MM_ANISOTROPIC) return TRUE;
      if (e.cx == 0 || e.cy == 0) return FALSE;
      (type == EMR_SETWINDOWEXTEX ? p->state.window_ext : p->state.viewport_ext) = {e.cx, e.cy};
      // A change of either extent can upset the equal scales, so the viewport is refitted before
      // the transform is rebuilt.
      FixIsotropic(p->state);
      ApplyTransform(*p);
      return TRUE;
    }
    case EMR_SCALEWINDOWEXTEX:
    case EMR_SCALEVIEWPORTEXTEX: {
      const LONG xn = Rd<LONG>(r, 8), xd = Rd<LONG>(r, 12), yn = Rd<LONG>(r, 16), yd = Rd<LONG>(r, 20);
      if (!p) {
        return type == EMR_SCALEWINDOWEXTEX ? ScaleWindowExtEx(dc, xn, xd, yn, yd, nullptr)
                                            : ScaleViewportExtEx(dc, xn, xd, yn, yd, nullptr);
      }
      if (p->state.map_mode != MM_ISOTROPIC && p->state.map_mode != MM_ANISOTROPIC) return TRUE;
      if (xd == 0 || yd == 0) return FALSE;
      // The new extents are computed apart and stored only when both are non-zero, so a refused
      // record leaves the state whole. Scaling 100 by 3/2 gives 150.
      SIZE& ext = type == EMR_SCALEWINDOWEXTEX ? p->state.window_ext : p->state.viewport_ext;
      const SIZE scaled{MulDiv(ext.cx, xn, xd), MulDiv(ext.cy, yn, yd)};
      if (scaled.cx == 0 || scaled.cy == 0) return FALSE;
      ext = scaled;
      FixIsotropic(p->state);
      ApplyTransform(*p);
      return TRUE;
    }
    case EMR_SETWORLDTRANSFORM: {
      const XFORM x = Rd<XFORM>(r, 8);
      if (!p) {
        // SetWorldTransform fails unless the context is in GM_ADVANCED mode. In a playback
        // EnumEnhMetaFile has already set it.
        SetGraphicsMode(dc, GM_ADVANCED);
        return SetWorldTransform(dc, &x);
      }
      p->state.world = x;
      ApplyTransform(*p);
      return TRUE;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
      const XFORM x = Rd<XFORM>(r, 8);
      const DWORD mode = Rd<DWORD>(r, 32);
      if (!p) {
        SetGraphicsMode(dc, GM_ADVANCED);
        return ModifyWorldTransform(dc, &x, mode);
      }
      // Only the metafile's world matrix is changed, not the context's, which also contains the
      // page and outer steps. A left multiply applies x before the present world transform, a
      // right multiply after it. An unknown mode fails with nothing changed.
      switch (mode) {
        case MWT_IDENTITY: p->state.world = lw::gdi::IdentityXform(); break;
        case MWT_LEFTMULTIPLY: p->state.world = lw::gdi::ComposeXform(x, p->state.world); break;
        case MWT_RIGHTMULTIPLY: p->state.world = lw::gdi::ComposeXform(p->state.world, x); break;
        case MWT_SET: p->state.world = x; break;
        default: return FALSE;
      }
      ApplyTransform(*p);
      return TRUE;
    }
    // Modes and colours
    case EMR_SETBKMODE: SetBkMode(dc, static_cast<int>(Rd<DWORD>(r, 8))); return TRUE;
    // These attributes are not tracked in PageState; the context holds them, so its own SaveDC and
    // RestoreDC cover them. The setters' results are ignored.
    case EMR_SETPOLYFILLMODE: SetPolyFillMode(dc, static_cast<int>(Rd<DWORD>(r, 8))); return TRUE;
    case EMR_SETROP2: SetROP2(dc, static_cast<int>(Rd<DWORD>(r, 8))); return TRUE;
    case EMR_SETSTRETCHBLTMODE: SetStretchBltMode(dc, static_cast<int>(Rd<DWORD>(r, 8))); return TRUE;
    case EMR_SETTEXTALIGN: SetTextAlign(dc, Rd<DWORD>(r, 8)); return TRUE;
    case EMR_SETTEXTCOLOR: SetTextColor(dc, Rd<COLORREF>(r, 8)); return TRUE;
    case EMR_SETBKCOLOR: SetBkColor(dc, Rd<COLORREF>(r, 8)); return TRUE;
    case EMR_SETARCDIRECTION: SetArcDirection(dc, static_cast<int>(Rd<DWORD>(r, 8))); return TRUE;
    case EMR_SETMITERLIMIT: SetMiterLimit(dc, Rd<FLOAT>(r, 8), nullptr); return TRUE;
    case EMR_SETMAPPERFLAGS: SetMapperFlags(dc, Rd<DWORD>(r, 8)); return TRUE;
    case EMR_SETICMMODE: SetICMMode(dc, static_cast<int>(Rd<DWORD>(r, 8))); return TRUE;
    case EMR_SETLAYOUT: SetLayout(dc, Rd<DWORD>(r, 8)); return TRUE;
    case EMR_SETCOLORADJUSTMENT: {
      const auto ca = Rd<COLORADJUSTMENT>(r, 8);
      SetColorAdjustment(dc, &ca);
      return TRUE;
    }
    case EMR_SETBRUSHORGEX: {
      const POINTL o = Rd<POINTL>(r, 8);
      SetBrushOrgEx(dc, o.x, o.y, nullptr);
      return TRUE;
    }
    case EMR_SETTEXTJUSTIFICATION:
      SetTextJustification(dc, Rd<LONG>(r, 8), Rd<LONG>(r, 12));
      return TRUE;
    // Clipping
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
      // The rectangle is in logical units and passes through the transform last set on the
      // context.
      const RECTL c = Rd<RECTL>(r, 8);
      if (type == EMR_INTERSECTCLIPRECT)
        IntersectClipRect(dc, c.left, c.top, c.right, c.bottom);
      else
        ExcludeClipRect(dc, c.left, c.top, c.right, c.bottom);
      return TRUE;
    }
    case EMR_OFFSETCLIPRGN: {
      const POINTL o = Rd<POINTL>(r, 8);
      OffsetClipRgn(dc, o.x, o.y);
      return TRUE;
    }
    case EMR_SETMETARGN:
      SetMetaRgn(dc);
      return TRUE;
    case EMR_EXTSELECTCLIPRGN: {
      const DWORD cb = Rd<DWORD>(r, 8);
      const int mode = static_cast<int>(Rd<DWORD>(r, 12));
      // No region data means the clip region is removed, whatever mode the record holds. The meta
      // region set at the start of the playback still limits drawing.
      if (cb == 0) return ExtSelectClipRgn(dc, nullptr, RGN_COPY) != ERROR;
      // The region is in the metafile's device units.
      std::vector<uint32_t> data((cb + 3) / 4);
      std::memcpy(data.data(), bytes + 16, cb);
      // Clip regions are in device units and bypass the world transform, so the data is mapped by
      // outer alone, without the metafile's world and page steps.
      HRGN rgn = ExtCreateRegion(p ? &p->outer : nullptr, cb, reinterpret_cast<const RGNDATA*>(data.data()));
      if (!rgn) return FALSE;
      const int result = ExtSelectClipRgn(dc, rgn, mode);
      // ExtSelectClipRgn works on a copy, so the region is still owned here.
      DeleteObject(rgn);
      return result != ERROR;
    }
    // Current position
    case EMR_MOVETOEX:
    case EMR_LINETO: {
      // Only the end point matters here: it becomes the current position and no line is drawn.
      const POINTL pt = Rd<POINTL>(r, 8);
      MoveToEx(dc, pt.x, pt.y, nullptr);
      return TRUE;
    }
    case EMR_POLYLINETO:
    case EMR_POLYBEZIERTO: {
      const DWORD n = Rd<DWORD>(r, 24);
      if (n) {
        // The last point becomes the current position. Points start at offset 28 and take 8 bytes,
        // so with n = 3 it is read at 28 + 16 = 44. With no points the position stays, and the
        // test also keeps n - 1 from wrapping.
        const POINTL pt = Rd<POINTL>(r, 28 + size_t{n - 1} * 8);
        MoveToEx(dc, pt.x, pt.y, nullptr);
      }
      return TRUE;
    }
    case EMR_POLYLINETO16:
    case EMR_POLYBEZIERTO16: {
      const DWORD n = Rd<DWORD>(r, 24);
      if (n) {
        // The 16-bit form packs a point into 4 bytes, so with n = 3 the last one is at 36.
        const POINTS pt = Rd<POINTS>(r, 28 + size_t{n - 1} * 4);
        MoveToEx(dc, pt.x, pt.y, nullptr);
      }
      return TRUE;
    }
    default:
      // Comments, drawing and unknown records change nothing here.
      return TRUE;
  }
}

// Sets up the context and handle table, then passes the valid records to proc in file order. A
// null dc is allowed and skips the context set-up. Returns FALSE as soon as proc returns 0; the
// clean-up runs on that path as well.
BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE emf, ENHMFENUMPROC proc, LPVOID data, const RECT* rect) {
  auto file = GetEmfFile(emf);
  if (!file || !proc) return FALSE;
  // At least one slot is needed, because slot 0 holds the metafile's own handle.
  const UINT handles = file->header.nHandles ? file->header.nHandles : 1;
  std::vector<HGDIOBJ> slots(handles, nullptr);
  slots[0] = emf;
  auto* table = reinterpret_cast<HANDLETABLE*>(slots.data());

  Playback playback;
  playback.dc = dc;
  playback.table = table;
  playback.handles = handles;
  playback.ref_device = file->header.szlDevice;
  playback.ref_mm = file->header.szlMillimeters;
  int saved_level = 0;
  if (dc) {
    auto dco = lw::gdi::FindDc(dc);
    if (!dco) return FALSE;
    // Comes before any change to the context, so restoring this level undoes everything the
    // playback does to it.
    saved_level = SaveDC(dc);
    if (saved_level == 0) return FALSE;
    // Must be read before the transform and mapping are reset below, or the caller's own placement
    // would be lost.
    const XFORM own = dco->FullXform();
    const XFORM base = rect ? FrameToRectTransform(file->header, *rect) : lw::gdi::IdentityXform();
    // The frame is first fitted to the rectangle in the caller's logical units, then the caller's
    // transform takes it to the device. Without a rectangle the base step is an identity.
    playback.outer = lw::gdi::ComposeXform(base, own);
    SetGraphicsMode(dc, GM_ADVANCED);
    const XFORM identity = lw::gdi::IdentityXform();
    SetWorldTransform(dc, &identity);
    SetMapMode(dc, MM_TEXT);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetPlaybackDefaults(dc);
    // The fresh state is an identity, so this puts outer alone on the context before the first
    // record.
    ApplyTransform(playback);
  }
  // The end of the playback, also when a callback throws: the context
  // restored, then the objects left in the table deleted.
  struct Finish {
    HDC dc;
    int level;
    std::vector<HGDIOBJ>& slots;
    ~Finish() {
      // Nested enumerations have removed their entries by now, so the last one is this playback.
      t_playbacks.pop_back();
      // The context comes first because a pen or brush still selected into it cannot be deleted.
      // The absolute level also drops saves the metafile left open.
      if (dc) RestoreDC(dc, level);
      // Starts at 1: slot 0 is the metafile handle, which belongs to the caller.
      for (size_t i = 1; i < slots.size(); ++i) {
        if (slots[i]) DeleteObject(slots[i]);
        slots[i] = nullptr;
      }
    }
  };
  // Pushed before Finish is constructed, since its destructor pops unconditionally.
  t_playbacks.push_back(&playback);
  Finish finish{dc, saved_level, slots};
  for (const EmfRecordRef& ref : file->records) {
    if (!ref.valid) continue;
    if (!proc(dc, table, file->record_at(ref), static_cast<int>(handles), reinterpret_cast<LPARAM>(data)))
      return FALSE;
  }
  return TRUE;
}

namespace {
// Ignores the record's result and returns 1, so one failing record does not end the playback.
int PlayProc(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, LPARAM) {
  PlayEnhMetaFileRecord(dc, table, record, static_cast<UINT>(handles));
  return 1;
}
}  // namespace

// Needs a context, unlike EnumEnhMetaFile. TRUE means the records were gone through, not that each
// one succeeded.
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE emf, const RECT* rect) {
  if (!dc) return FALSE;
  return EnumEnhMetaFile(dc, emf, PlayProc, nullptr, rect);
}
