/*
 * Stores equally sized pictures behind a handle and draws them by index. Bitmaps are cut into
 * cells and the mask colour is turned into alpha once, when they are added, so drawing needs no
 * separate mask. The functions look the handle up in the shared object table, and CImageList wraps
 * one handle and destroys it with itself.
 */
#include "platform/ui/image_list.h"

#include <memory>
#include <vector>

#include "platform/core/object_table.h"
#include "platform/ui/paint_internal.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"

using namespace lw::ui::detail;

namespace {

// The position in images is the index callers draw with, and each picture measures cx by cy.
struct ImageListData {
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
  std::vector<QImage> images;  // ARGB32: transparent where the mask is
};

// The shared pointer keeps the data alive while a caller works with it. Callers test for null
// before using it.
std::shared_ptr<ImageListData> Find(HIMAGELIST list) {
  return lw::ObjectTable::instance().get<ImageListData>(list, lw::ObjectKind::kImageList);
}

}  // namespace

// The initial and grow counts are ignored because the vector grows as needed. A size that is not
// positive returns null, which also guarantees that the cutting loop in ImageList_AddMasked
// advances.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  auto data = std::make_shared<ImageListData>();
  data->cx = cx;
  data->cy = cy;
  data->flags = flags;
  return reinterpret_cast<HIMAGELIST>(lw::ObjectTable::instance().insert(lw::ObjectKind::kImageList, data));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  return lw::ObjectTable::instance().erase(reinterpret_cast<uintptr_t>(list), lw::ObjectKind::kImageList);
}

int ImageList_GetImageCount(HIMAGELIST list) {
  auto data = Find(list);
  return data ? static_cast<int>(data->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  auto data = Find(list);
  if (!data || !cx || !cy) return FALSE;
  *cx = data->cx;
  *cy = data->cy;
  return TRUE;
}

// Returns the index of the first new picture, or -1 when the list or bitmap is invalid or the
// strip is narrower than one picture.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask) {
  auto data = Find(list);
  const QImage strip = ImageOfBitmap(bitmap);
  if (!data || strip.isNull()) return -1;
  const int first = static_cast<int>(data->images.size());
  const QRgb transparent = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
  // An incomplete cell at the right end is dropped: a strip 50 wide cut at 16 gives three pictures
  // and leaves 2 columns unused.
  for (int x = 0; x + data->cx <= strip.width(); x += data->cx) {
    QImage image(data->cx, data->cy, QImage::Format_ARGB32);
    // Starting transparent means masked pixels are simply skipped, and rows below a strip that is
    // too short stay transparent.
    image.fill(Qt::transparent);
    for (int j = 0; j < data->cy && j < strip.height(); ++j) {
      for (int i = 0; i < data->cx; ++i) {
        // Alpha is forced to opaque so that the comparison with the mask depends on the colour
        // alone.
        const QRgb p = strip.pixel(x + i, j) | 0xFF000000u;
        if (mask == CLR_NONE || p != (transparent | 0xFF000000u)) image.setPixel(i, j, p);
      }
    }
    data->images.push_back(image);
  }
  return static_cast<int>(data->images.size()) > first ? first : -1;
}

// The picture height is the bitmap's height. A cx of zero or less makes the whole bitmap one
// picture. The bitmap is deleted at the end because the list holds its own copies of the pixels.
HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR bitmap, int cx, int grow, COLORREF mask, UINT type,
                                UINT) {
  if (type != IMAGE_BITMAP) return nullptr;
  HBITMAP picture = LoadBitmapA(instance, bitmap);
  if (!picture) return nullptr;
  BITMAP bm{};
  ::GetObjectA(picture, sizeof bm, &bm);
  HIMAGELIST list = ImageList_Create(cx > 0 ? cx : bm.bmWidth, bm.bmHeight, mask == CLR_NONE ? 0 : ILC_MASK, 1, grow);
  // A list that received no picture is destroyed, so the caller gets null and not an empty list.
  if (list && ImageList_AddMasked(list, picture, mask) < 0) {
    ImageList_Destroy(list);
    list = nullptr;
  }
  ::DeleteObject(picture);
  return list;
}

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy, COLORREF background,
                      COLORREF, UINT style) {
  auto data = Find(list);
  if (!data || index < 0 || index >= static_cast<int>(data->images.size())) return FALSE;
  // The changes below replace this local image, so the stored picture stays as it was.
  QImage image = data->images[static_cast<size_t>(index)];
  // The size crops from the top left and does not scale: 8 by 16 on a 16 by 16 picture draws its
  // left half. If either value is zero, the full picture is drawn.
  if (dx > 0 && dy > 0 && (dx < image.width() || dy < image.height())) image = image.copy(0, 0, dx, dy);
  // The mask replaces the picture altogether, so the background colour has no effect in this mode.
  if (style & ILD_MASK) {
    QImage mask(image.size(), QImage::Format_RGB32);
    for (int j = 0; j < image.height(); ++j)
      for (int i = 0; i < image.width(); ++i) mask.setPixel(i, j, qAlpha(image.pixel(i, j)) ? 0xFF000000u : 0xFFFFFFFFu);
    image = mask;
  } else if (background != CLR_DEFAULT && background != CLR_NONE && !(style & ILD_TRANSPARENT)) {
    // A background colour fills what the mask leaves out.
    QImage filled(image.size(), QImage::Format_ARGB32);
    filled.fill(QColor(GetRValue(background), GetGValue(background), GetBValue(background)));
    QPainter p(&filled);
    p.drawImage(0, 0, image);
    // Painting must be finished before the filled image is taken over and drawn.
    p.end();
    image = filled;
  }
  return DrawImageOn(dc, x, y, image) ? TRUE : FALSE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  // Zero sizes select the full picture, and CLR_DEFAULT leaves its masked pixels transparent.
  return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

// The old list is released first, so after a failed call the object holds no list at all.
BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  DeleteImageList();
  m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
  return m_hImageList ? TRUE : FALSE;
}

BOOL CImageList::Create(UINT bitmap_id, int cx, int grow, COLORREF mask) {
  DeleteImageList();
  m_hImageList = ImageList_LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(bitmap_id), cx, grow, mask,
                                      IMAGE_BITMAP, 0);
  return m_hImageList ? TRUE : FALSE;
}

// Clearing the handle makes a repeated call, including the one from the destructor, return FALSE
// without destroying anything.
BOOL CImageList::DeleteImageList() {
  if (!m_hImageList) return FALSE;
  ImageList_Destroy(m_hImageList);
  m_hImageList = nullptr;
  return TRUE;
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
  return bitmap ? ImageList_AddMasked(m_hImageList, static_cast<HBITMAP>(bitmap->m_hObject), mask) : -1;
}

BOOL CImageList::Draw(CDC* dc, int image, POINT pt, UINT style) {
  return dc ? ImageList_Draw(m_hImageList, image, dc->m_hDC, pt.x, pt.y, style) : FALSE;
}

// The unnamed origin and raster operation have no effect here. A size of zero draws the full
// picture, as in ImageList_DrawEx.
BOOL CImageList::DrawIndirect(CDC* dc, int image, POINT pt, SIZE size, POINT, UINT style, DWORD, COLORREF background,
                              COLORREF foreground) {
  return dc ? ImageList_DrawEx(m_hImageList, image, dc->m_hDC, pt.x, pt.y, size.cx, size.cy, background, foreground,
                               style)
            : FALSE;
}
