// Image lists: pictures of one size cut from a strip, with a mask colour
// that leaves their background transparent when they are drawn.
#pragma once

#include "platform/ui/paint.h"

struct _IMAGELIST;
using HIMAGELIST = _IMAGELIST*;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// A bitmap resource cut into images `cx` wide; the mask colour is transparent
// (CLR_NONE: no mask).
HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR bitmap, int cx, int grow, COLORREF mask, UINT type,
                                UINT flags);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Adds the bitmap's images; pixels of the mask colour become transparent.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
// With ILD_NORMAL or ILD_TRANSPARENT the mask is honoured; background and
// foreground CLR_DEFAULT leave the image as it is; ILD_MASK draws the mask
// (black where the image is, white elsewhere).
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy, COLORREF background,
                      COLORREF foreground, UINT style);

class CImageList {
 public:
  CImageList() = default;
  ~CImageList() { DeleteImageList(); }
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  HIMAGELIST m_hImageList = nullptr;
  operator HIMAGELIST() const { return m_hImageList; }
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  // A bitmap resource cut into images `cx` wide, `mask` transparent.
  BOOL Create(UINT bitmap_id, int cx, int grow, COLORREF mask);
  BOOL DeleteImageList();
  int Add(CBitmap* bitmap, COLORREF mask);
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  BOOL Draw(CDC* dc, int image, POINT pt, UINT style);
  // The class library's full form; the raster operation is used with ILD_ROP
  // only (SRCCOPY is what the normal style does anyway).
  BOOL DrawIndirect(CDC* dc, int image, POINT pt, SIZE size, POINT origin, UINT style = ILD_NORMAL,
                    DWORD rop = SRCCOPY, COLORREF background = CLR_DEFAULT, COLORREF foreground = CLR_DEFAULT);
};
