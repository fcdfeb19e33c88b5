// Resources: a program registers its dialog templates, strings, bitmaps,
// icons and cursors as constant tables; the loading calls find them by ID
// (later modules first). Pictures are files (or the toolkit's resources,
// ":/..."), BMP or PNG.
#pragma once

#include <span>

#include "platform/core/cstring.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui_types.h"

namespace lw::ui {

struct StringResource {
  UINT id;
  const char* text;
};

enum class ImageKind { kBitmap, kIcon, kCursor };

struct ImageResource {
  ImageKind kind;
  UINT id;
  const char* path;
  int hotspot_x = 0;  // cursors
  int hotspot_y = 0;
};

struct ResourceModule {
  std::span<const DialogTemplate> dialogs = {};
  std::span<const StringResource> strings = {};
  std::span<const ImageResource> images = {};
};

// The module is kept by address: it must outlive its registration.
void AddResourceModule(const ResourceModule& module);
void RemoveResourceModule(const ResourceModule& module);

const DialogTemplate* FindDialogTemplate(UINT id);
// The string with that ID; empty when there is none.
CString LoadStringResource(UINT id);

}  // namespace lw::ui

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
// A new bitmap of the display's format (the caller deletes it).
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
// Shared icons and cursors at the system size, loaded once. With no
// instance, the standard ones (IDI_APPLICATION, IDC_ARROW, IDC_HAND...).
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// IMAGE_BITMAP, IMAGE_ICON or IMAGE_CURSOR at a size (0: the picture's own,
// LR_DEFAULTSIZE: the system's); a new object unless LR_SHARED.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
// A copy of a bitmap or icon; LR_MONOCHROME makes a monochrome bitmap whose
// white pixels stay white and all others turn black (GDI's rule for the
// default white background).
HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);

struct COLORMAP {
  COLORREF from;
  COLORREF to;
};
using LPCOLORMAP = COLORMAP*;
// A bitmap resource with the colours of the map replaced.
HBITMAP CreateMappedBitmap(HINSTANCE instance, INT_PTR id, UINT flags, LPCOLORMAP map, int count);
