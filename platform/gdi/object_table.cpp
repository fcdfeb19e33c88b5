/*
 * Resolves GDI handles to shared objects on top of lw::ObjectTable, and backs GetStockObject,
 * GetObject, GetObjectType and DeleteObject with that. Stock objects sit in a second table, built
 * on first use, which Find consults first; they can't be deleted. Deletion relies on shared_ptr
 * counts: an object in use is only marked, and ObjectRef::Reset later passes it to Released, which
 * erases the entry once no other user is left. The counts compared in Delete and Released must
 * therefore match the references those paths hold.
 */
#include "platform/gdi/object_table.h"

#include <array>
#include <cstring>

#include "platform/core/object_table.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/font.h"
#include "platform/gdi/objects.h"

namespace lw::gdi {

// The default for objects without a description: GetObject then returns 0.
int GdiObject::Describe(void*, int, bool) const { return 0; }

// A null buffer asks for the size needed. Otherwise the copy is cut to the buffer: a 92-byte
// record with cb = 40 copies 40 bytes and returns 40.
int CopyDescription(const void* desc, int size, void* buf, int cb) {
  if (!buf) return size;
  if (cb <= 0) return 0;
  int n = cb < size ? cb : size;
  std::memcpy(buf, desc, static_cast<size_t>(n));
  return n;
}

namespace {

using lw::ObjectKind;

// Not reversible for contexts, since OBJ_DC and OBJ_MEMDC both become kDC. Unknown types become
// kOther, which IsGdiKind rejects, so Find would not return such an object.
ObjectKind KindOf(DWORD type) {
  switch (type) {
    case OBJ_PEN: return ObjectKind::kPen;
    case OBJ_BRUSH: return ObjectKind::kBrush;
    case OBJ_FONT: return ObjectKind::kFont;
    case OBJ_REGION: return ObjectKind::kRegion;
    case OBJ_BITMAP: return ObjectKind::kBitmap;
    case OBJ_PAL: return ObjectKind::kPalette;
    case OBJ_DC:
    case OBJ_MEMDC: return ObjectKind::kDC;
    case OBJ_EXTPEN: return ObjectKind::kExtPen;
    case OBJ_METADC: return ObjectKind::kMetafileDC;
    case OBJ_ENHMETADC: return ObjectKind::kEnhMetafileDC;
    case OBJ_COLORSPACE: return ObjectKind::kColorSpace;
    case OBJ_ENHMETAFILE: return ObjectKind::kEnhMetafile;
    case OBJ_METAFILE: return ObjectKind::kMetafile;
    default: return ObjectKind::kOther;
  }
}

// Kinds whose table entries are GdiObjects (created through this module).
bool IsGdiKind(ObjectKind k) {
  // Find casts a table entry to GdiObject on the strength of this list, so a kind may be added
  // only if its entries really are GdiObjects.
  switch (k) {
    case ObjectKind::kPen: case ObjectKind::kBrush: case ObjectKind::kFont:
    case ObjectKind::kRegion: case ObjectKind::kBitmap: case ObjectKind::kPalette:
    case ObjectKind::kDC: case ObjectKind::kExtPen: case ObjectKind::kMetafileDC:
    case ObjectKind::kEnhMetafileDC: case ObjectKind::kColorSpace:
      return true;
    default:
      return false;
  }
}

// kDC is absent because one kind covers two types. TypeOf calls this only for kinds outside
// IsGdiKind, and asks live GDI objects for their own type.
DWORD TypeOfKind(ObjectKind k) {
  switch (k) {
    case ObjectKind::kPen: return OBJ_PEN;
    case ObjectKind::kBrush: return OBJ_BRUSH;
    case ObjectKind::kFont: return OBJ_FONT;
    case ObjectKind::kRegion: return OBJ_REGION;
    case ObjectKind::kBitmap: return OBJ_BITMAP;
    case ObjectKind::kPalette: return OBJ_PAL;
    case ObjectKind::kExtPen: return OBJ_EXTPEN;
    case ObjectKind::kMetafileDC: return OBJ_METADC;
    case ObjectKind::kEnhMetafileDC: return OBJ_ENHMETADC;
    case ObjectKind::kColorSpace: return OBJ_COLORSPACE;
    case ObjectKind::kEnhMetafile: return OBJ_ENHMETAFILE;
    case ObjectKind::kMetafile: return OBJ_METAFILE;
    default: return 0;
  }
}

struct StockEntry {
  HGDIOBJ handle = nullptr;
  std::shared_ptr<GdiObject> object;
};
// Covers the public indexes 0 to 19 and the private slots of GdiTable; a new private index must
// stay below it.
constexpr int kStockSlots = 23;

std::shared_ptr<GdiObject> MakeSolidBrush(COLORREF c, UINT style = BS_SOLID) {
  auto b = std::make_shared<BrushObject>();
  b->style = style;
  b->color = c;
  return b;
}

std::shared_ptr<GdiObject> MakePen(UINT style, COLORREF c) {
  auto p = std::make_shared<PenObject>();
  p->logpen.lopnStyle = style;
  p->logpen.lopnWidth = {1, 0};
  p->logpen.lopnColor = c;
  return p;
}

std::shared_ptr<GdiObject> MakeFont(LONG height, LONG weight, BYTE charset, BYTE pitch, const char* face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = charset;
  lf.lfPitchAndFamily = pitch;
  // Stops after 31 characters, so the zeroed last element remains as terminator. The plain cast
  // suits ASCII names only.
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = static_cast<char16_t>(face[i]);
  return std::make_shared<FontObject>(lf);
}

const std::array<StockEntry, kStockSlots>& StockObjects() {
  // Built once, on the first call. The initialiser inserts into lw::ObjectTable directly because
  // GdiTable::Insert calls StockObjects, and re-entering the initialisation of a static is
  // undefined.
  static const std::array<StockEntry, kStockSlots> table = [] {
    std::array<StockEntry, kStockSlots> t{};
    t[WHITE_BRUSH].object = MakeSolidBrush(0xFFFFFF);
    t[LTGRAY_BRUSH].object = MakeSolidBrush(0xC0C0C0);
    t[GRAY_BRUSH].object = MakeSolidBrush(0x808080);
    t[DKGRAY_BRUSH].object = MakeSolidBrush(0x404040);
    t[BLACK_BRUSH].object = MakeSolidBrush(0x000000);
    t[NULL_BRUSH].object = MakeSolidBrush(0x000000, BS_NULL);
    t[WHITE_PEN].object = MakePen(PS_SOLID, 0xFFFFFF);
    t[BLACK_PEN].object = MakePen(PS_SOLID, 0x000000);
    t[NULL_PEN].object = MakePen(PS_NULL, 0x000000);
    t[OEM_FIXED_FONT].object = MakeFont(12, FW_NORMAL, OEM_CHARSET, FIXED_PITCH | FF_MODERN, "Terminal");
    t[ANSI_FIXED_FONT].object = MakeFont(12, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Courier");
    t[ANSI_VAR_FONT].object = MakeFont(12, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
    t[SYSTEM_FONT].object = MakeFont(16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "System");
    t[DEVICE_DEFAULT_FONT].object = MakeFont(16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "System");
    {
      auto pal = std::make_shared<PaletteObject>();
      pal->entries.assign(DefaultPaletteEntries(), DefaultPaletteEntries() + kDefaultPaletteSize);
      t[DEFAULT_PALETTE].object = pal;
    }
    t[SYSTEM_FIXED_FONT].object = MakeFont(16, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Fixedsys");
    t[DEFAULT_GUI_FONT].object = MakeFont(-11, FW_NORMAL, ANSI_CHARSET, DEFAULT_PITCH, "MS Shell Dlg");
    t[DC_BRUSH].object = MakeSolidBrush(0xFFFFFF);
    t[DC_PEN].object = MakePen(PS_SOLID, 0x000000);
    {
      auto bm = std::make_shared<BitmapObject>();
      bm->width = bm->height = 1;
      bm->bitsPixel = 1;
      bm->mono.assign(1, 0);
      t[GdiTable::kDefaultBitmap].object = bm;
    }
    {
      // The display's surface: described, never read.
      DeviceCaps caps = DisplayCaps();
      auto bm = std::make_shared<BitmapObject>();
      bm->width = caps.horzRes;
      bm->height = caps.vertRes;
      bm->bitsPixel = static_cast<WORD>(caps.bitsPixel);
      t[GdiTable::kScreenSurface].object = bm;
    }
    for (auto& e : t) {
      // Unused slots, such as 9, keep a null handle.
      if (!e.object) continue;
      GdiTable::MarkStock(*e.object);
      e.handle = reinterpret_cast<HGDIOBJ>(
          lw::ObjectTable::instance().insert(KindOf(e.object->Type()), e.object));
    }
    return t;
  }();
  return table;
}

const StockEntry* FindStock(HGDIOBJ h) {
  // Without this test a null handle would match the first empty slot.
  if (!h) return nullptr;
  for (const StockEntry& e : StockObjects())
    if (e.handle == h) return &e;
  return nullptr;
}

}  // namespace

HGDIOBJ GdiTable::Insert(std::shared_ptr<GdiObject> obj) {
  if (!obj) return nullptr;
  StockObjects();  // stock handles come first
  ObjectKind kind = KindOf(obj->Type());
  return reinterpret_cast<HGDIOBJ>(lw::ObjectTable::instance().insert(kind, std::move(obj)));
}

std::shared_ptr<GdiObject> GdiTable::Find(HGDIOBJ h, DWORD type) {
  if (!h) return nullptr;
  std::shared_ptr<GdiObject> obj;
  if (const StockEntry* s = FindStock(h)) {
    obj = s->object;
  } else {
    ObjectKind kind = lw::ObjectTable::kind_of(reinterpret_cast<uintptr_t>(h));
    if (!IsGdiKind(kind)) return nullptr;
    obj = std::static_pointer_cast<GdiObject>(lw::ObjectTable::instance().find(reinterpret_cast<uintptr_t>(h), kind));
  }
  if (!obj) return nullptr;
  // The match is exact: asking for OBJ_DC doesn't find a memory context, although both have the
  // same handle kind.
  if (type != 0 && obj->Type() != type) return nullptr;
  return obj;
}

DWORD GdiTable::TypeOf(HGDIOBJ h) {
  if (!h) return 0;
  if (auto obj = Find(h)) return obj->Type();
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  ObjectKind kind = lw::ObjectTable::kind_of(v);
  // A GDI kind gets here only after Find has failed, so its handle is dead and has no type.
  if (IsGdiKind(kind) || !lw::ObjectTable::instance().find(v, kind)) return 0;
  return TypeOfKind(kind);
}

bool GdiTable::Delete(HGDIOBJ h) {
  // Deleting a stock object reports success and changes nothing.
  if (FindStock(h)) return true;
  std::shared_ptr<GdiObject> obj = Find(h);
  if (!obj) return false;
  DWORD t = obj->Type();
  // Device contexts are refused here even when unused; Remove has no such test.
  if (t == OBJ_DC || t == OBJ_MEMDC || t == OBJ_METADC || t == OBJ_ENHMETADC) return false;
  // Held by the table and by `obj`; anything more is a user.
  if (obj.use_count() > 2) {
    // The handle keeps resolving until the last user lets go.
    obj->delete_pending_ = true;
    return true;
  }
  // Drops the local reference first, so that the table's is normally the last and erasing it
  // destroys the object.
  obj.reset();
  return Remove(h);
}

bool GdiTable::Remove(HGDIOBJ h) {
  if (FindStock(h)) return false;
  // No use count is checked: present holders keep the object alive, but its handle stops
  // resolving.
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  return lw::ObjectTable::instance().erase(v, lw::ObjectTable::kind_of(v));
}

void GdiTable::Released(HGDIOBJ h, const std::shared_ptr<GdiObject>& obj) {
  if (!obj || !obj->delete_pending_) return;
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  auto entry = lw::ObjectTable::instance().find(v, lw::ObjectTable::kind_of(v));
  // The handle may by now be gone or name another object, which must not be erased in place of
  // this one.
  if (entry.get() != obj.get()) return;
  // The table's entry, `entry` and the caller's `obj`: no other user left.
  if (obj.use_count() <= 3) {
    entry.reset();
    lw::ObjectTable::instance().erase(v, lw::ObjectTable::kind_of(v));
  }
}

HGDIOBJ GdiTable::Stock(int index) {
  if (index < 0 || index >= kStockSlots) return nullptr;
  return StockObjects()[static_cast<size_t>(index)].handle;
}

void ObjectRef::Reset() {
  if (!obj_) {
    h_ = nullptr;
    return;
  }
  // Moved, not copied: a reference left in obj_ would raise the count in Released to 4, above its
  // limit of 3, and the entry would stay.
  std::shared_ptr<GdiObject> local = std::move(obj_);
  HGDIOBJ h = h_;
  h_ = nullptr;
  if (local->DeletePending()) GdiTable::Released(h, local);
}

}  // namespace lw::gdi

// ---------------------------------------------------------------------------

using lw::gdi::GdiTable;

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index > STOCK_LAST) return nullptr;
  return GdiTable::Stock(index);
}

DWORD GetObjectType(HGDIOBJ h) { return GdiTable::TypeOf(h); }

int GetObjectA(HGDIOBJ h, int cb, void* buf) {
  auto obj = GdiTable::Find(h);
  if (!obj) return 0;
  // The last argument selects the narrow form of the description; GetObjectW passes true for the
  // wide one.
  return obj->Describe(buf, cb, false);
}

int GetObjectW(HGDIOBJ h, int cb, void* buf) {
  auto obj = GdiTable::Find(h);
  if (!obj) return 0;
  return obj->Describe(buf, cb, true);
}

BOOL DeleteObject(HGDIOBJ h) { return GdiTable::Delete(h) ? TRUE : FALSE; }
