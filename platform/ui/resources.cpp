/*
 * Finds dialog templates, strings and pictures in the tables of registered modules and turns the
 * pictures into bitmap, icon and cursor handles. Lookups walk the module list from the newest
 * registration back, under one mutex, so a later module overrides an earlier one with the same ID.
 * Icons and cursors pass through LoadIconOrCursor, which keeps shared handles in a cache under a
 * second mutex; DestroyIcon leaves those handles alive so that the cache stays usable. The
 * instance does not select a module: a null one makes the standard icons and cursors come first,
 * and it is part of the cache key.
 */
#include "platform/ui/resources.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/core/object_table.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/paint_internal.h"

using namespace lw::ui::detail;

namespace lw::ui {

namespace {

std::mutex g_mutex;
// The list is a function-local static, so a module can register from another file's global
// constructor whatever the order of initialisation. Callers hold g_mutex for as long as they use
// the reference.
std::vector<const ResourceModule*>& Modules() {
  static std::vector<const ResourceModule*> modules;
  return modules;
}

// The pointer leads into the module's own table and is used after the lock is released, so a
// module's tables must not be freed while a load is running.
const ImageResource* FindImage(ImageKind kind, UINT id) {
  std::lock_guard lock(g_mutex);
  for (auto it = Modules().rbegin(); it != Modules().rend(); ++it)
    for (const ImageResource& r : (*it)->images)
      if (r.kind == kind && r.id == id) return &r;
  return nullptr;
}

// A null image stands for both an unknown ID and a picture that cannot be read.
QImage LoadPicture(ImageKind kind, UINT id, QPoint* hotspot = nullptr) {
  const ImageResource* r = FindImage(kind, id);
  if (!r || !r->path) return QImage();
  if (hotspot) *hotspot = QPoint(r->hotspot_x, r->hotspot_y);
  return QImage(QString::fromUtf8(r->path));
}

// Resources are found by number alone: a name given as a string becomes 0, which the loaders treat
// as not found.
UINT IdOf(LPCSTR name) { return IS_INTRESOURCE(name) ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)) : 0; }

// Standard cursors by shape; the application icon is blank.
int StandardCursorShape(UINT id) {
  switch (id) {
    case 32512: return Qt::ArrowCursor;
    case 32513: return Qt::IBeamCursor;
    case 32514: return Qt::WaitCursor;
    case 32649: return Qt::PointingHandCursor;
    default: return -1;
  }
}

std::mutex g_shared_mutex;
// Keyed by cursor or icon, instance, ID and requested size, so one picture asked for at two sizes
// gives two handles. Guarded by g_shared_mutex.
std::map<std::tuple<bool, HINSTANCE, UINT, int, int>, HICON> g_shared;

HICON MakeIcon(const QImage& picture, QPoint hotspot, bool cursor, int cx, int cy, bool shared) {
  if (picture.isNull()) return nullptr;
  auto data = std::make_shared<IconData>();
  QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (cx > 0 && cy > 0 && (image.width() != cx || image.height() != cy)) {
    // The hot spot scales with the picture, in whole pixels: (5, 10) in a 32x32 image becomes (7,
    // 15) at 48x48. It is computed before the image is replaced because it needs the old width and
    // height.
    hotspot = QPoint(hotspot.x() * cx / std::max(1, image.width()), hotspot.y() * cy / std::max(1, image.height()));
    image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  data->image = image;
  data->hotspot = hotspot;
  data->cursor = cursor;
  data->shared = shared;
  return InsertIcon(std::move(data));
}

HICON LoadIconOrCursor(HINSTANCE instance, LPCSTR name, bool cursor, int cx, int cy, bool shared) {
  const UINT id = IdOf(name);
  if (!id) return nullptr;
  const auto key = std::make_tuple(cursor, instance, id, cx, cy);
  if (shared) {
    std::lock_guard lock(g_shared_mutex);
    auto it = g_shared.find(key);
    // A cached handle counts only while FindIcon still knows it; otherwise the icon is loaded
    // again and the entry replaced.
    if (it != g_shared.end() && FindIcon(it->second)) return it->second;
  }
  HICON icon = nullptr;
  // A standard cursor carries a shape and no image, so the requested size has no effect on it.
  if (!instance && cursor && StandardCursorShape(id) >= 0) {
    auto data = std::make_shared<IconData>();
    data->cursor = true;
    data->shared = true;
    data->shape = StandardCursorShape(id);
    icon = InsertIcon(std::move(data));
  } else if (!instance && !cursor && id == 32512) {
    QImage blank(cx > 0 ? cx : 32, cy > 0 ? cy : 32, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    // The blank image already has its final size, so the zeros keep MakeIcon from scaling it.
    icon = MakeIcon(blank, QPoint(), false, 0, 0, shared);
  } else {
    QPoint hotspot;
    const QImage picture = LoadPicture(cursor ? ImageKind::kCursor : ImageKind::kIcon, id, &hotspot);
    icon = MakeIcon(picture, hotspot, cursor, cx, cy, shared);
  }
  // Failures are not cached, so a later call tries again, for instance once the module has been
  // registered.
  if (icon && shared) {
    std::lock_guard lock(g_shared_mutex);
    g_shared[key] = icon;
  }
  return icon;
}

}  // namespace

void AddResourceModule(const ResourceModule& module) {
  std::lock_guard lock(g_mutex);
  auto& modules = Modules();
  // A second registration of the same address changes nothing, not even its rank; to put a module
  // first in the search again, remove it and add it anew.
  if (std::find(modules.begin(), modules.end(), &module) == modules.end()) modules.push_back(&module);
}

void RemoveResourceModule(const ResourceModule& module) {
  std::lock_guard lock(g_mutex);
  auto& modules = Modules();
  modules.erase(std::remove(modules.begin(), modules.end(), &module), modules.end());
}

const DialogTemplate* FindDialogTemplate(UINT id) {
  std::lock_guard lock(g_mutex);
  for (auto it = Modules().rbegin(); it != Modules().rend(); ++it)
    for (const DialogTemplate& t : (*it)->dialogs)
      if (static_cast<UINT>(t.id) == id) return &t;
  return nullptr;
}

CString LoadStringResource(UINT id) {
  std::lock_guard lock(g_mutex);
  for (auto it = Modules().rbegin(); it != Modules().rend(); ++it)
    for (const StringResource& s : (*it)->strings)
      if (s.id == id) return CString(s.text);
  return CString();
}

}  // namespace lw::ui

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const CString text = lw::ui::LoadStringResource(id);
  // One byte is kept for the terminator: "Hello" into a buffer of 4 gives "Hel" and returns 3.
  const int n = std::min(text.GetLength(), size - 1);
  std::memcpy(buffer, text.GetString(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name) {
  const UINT id = lw::ui::IdOf(name);
  if (!id) return nullptr;
  return BitmapOfImage(lw::ui::LoadPicture(lw::ui::ImageKind::kBitmap, id));
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  return lw::ui::LoadIconOrCursor(instance, name, false, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON),
                                  true);
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  // Zero sizes keep the picture's own size, so the hot spot is used as registered.
  return lw::ui::LoadIconOrCursor(instance, name, true, 0, 0, true);
}

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type == IMAGE_BITMAP) {
    HBITMAP bitmap = LoadBitmapA(instance, name);
    if (bitmap && cx > 0 && cy > 0) {
      // Of the flags, just LR_MONOCHROME is passed on: given LR_COPYDELETEORG, CopyImage would
      // itself delete the source that is deleted below.
      HANDLE scaled = CopyImage(bitmap, IMAGE_BITMAP, cx, cy, flags & LR_MONOCHROME);
      ::DeleteObject(bitmap);
      return scaled;
    }
    if (bitmap && (flags & LR_MONOCHROME)) {
      HANDLE mono = CopyImage(bitmap, IMAGE_BITMAP, 0, 0, LR_MONOCHROME);
      ::DeleteObject(bitmap);
      return mono;
    }
    return bitmap;
  }
  if (type != IMAGE_ICON && type != IMAGE_CURSOR) return nullptr;
  const bool cursor = type == IMAGE_CURSOR;
  if (flags & LR_DEFAULTSIZE) {
    if (cx == 0) cx = ::GetSystemMetrics(cursor ? SM_CXICON : SM_CXICON);
    if (cy == 0) cy = ::GetSystemMetrics(cursor ? SM_CYICON : SM_CYICON);
  }
  return lw::ui::LoadIconOrCursor(instance, name, cursor, cx, cy, (flags & LR_SHARED) != 0);
}

HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags) {
  if (type == IMAGE_BITMAP) {
    QImage picture = ImageOfBitmap(static_cast<HBITMAP>(image));
    if (picture.isNull()) return nullptr;
    // Fast scaling picks existing pixels instead of blending them, so the test for exact white
    // below still works after a resize.
    if (cx > 0 && cy > 0 && (cx != picture.width() || cy != picture.height()))
      picture = picture.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    HBITMAP copy;
    if (flags & LR_MONOCHROME) {
      copy = ::CreateBitmap(picture.width(), picture.height(), 1, 1, nullptr);
      auto bm = lw::gdi::GdiTable::FindAs<lw::gdi::BitmapObject>(copy, OBJ_BITMAP);
      if (!bm) return nullptr;
      // The mono array has one element per pixel, row after row without padding: in a picture 10
      // wide, pixel (3, 2) is at index 23. The mask drops alpha, so 0xFFFFFFFF gives 1 and
      // 0xFFFEFFFF gives 0.
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
          bm->mono[size_t(y) * size_t(picture.width()) + size_t(x)] =
              (picture.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
    } else {
      copy = BitmapOfImage(picture);
    }
    if (flags & LR_COPYDELETEORG) ::DeleteObject(image);
    return copy;
  }
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
    auto data = FindIcon(static_cast<HICON>(image));
    if (!data) return nullptr;
    HICON copy = lw::ui::MakeIcon(data->image, data->hotspot, data->cursor, cx, cy, false);
    if (auto c = FindIcon(copy)) c->shape = data->shape;
    if (flags & LR_COPYDELETEORG) DestroyIcon(static_cast<HICON>(image));
    return copy;
  }
  return nullptr;
}

BOOL DestroyIcon(HICON icon) {
  auto data = FindIcon(icon);
  if (!data) return FALSE;
  // Success is reported though nothing is erased, because g_shared and other callers may hold the
  // same handle.
  if (data->shared) return TRUE;
  const auto h = reinterpret_cast<uintptr_t>(icon);
  return lw::ObjectTable::instance().erase(h, data->cursor ? lw::ObjectKind::kCursor : lw::ObjectKind::kIcon);
}

BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

HBITMAP CreateMappedBitmap(HINSTANCE, INT_PTR id, UINT, LPCOLORMAP map, int count) {
  QImage picture = lw::ui::LoadPicture(lw::ui::ImageKind::kBitmap, static_cast<UINT>(id));
  if (picture.isNull()) return nullptr;
  // RGB32 stores one QRgb per pixel, which the cast of the scan line relies on.
  picture = picture.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      // The original colour is kept in c and the first matching entry ends the search, so
      // replacements never chain: a map of red to blue and blue to red swaps the two.
      const COLORREF c = RGB(qRed(row[x]), qGreen(row[x]), qBlue(row[x]));
      for (int i = 0; map && i < count; ++i) {
        if (map[i].from == c) {
          row[x] = qRgb(GetRValue(map[i].to), GetGValue(map[i].to), GetBValue(map[i].to));
          break;
        }
      }
    }
  }
  return BitmapOfImage(picture);
}

BOOL CBitmap::LoadBitmap(UINT id) { return Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(id))); }
