/*
 * Lists the program's bitmaps, icons and cursor by kind and number and hands them out as one
 * resource module. The application registers it at start-up, before the wizard is constructed.
 */
#include "app/gui/images.h"

namespace leafwright {

namespace {

using lw::ui::ImageKind;
using lw::ui::ImageResource;

// Code asks for a picture by its number, so a number changed here must change there too. The
// cursor's two extra values are its hot spot, 8 across and 2 down.
constexpr ImageResource kImages[] = {
    {ImageKind::kBitmap, 132, ":/leafwright/bitmap_132.bmp"},
    {ImageKind::kBitmap, 133, ":/leafwright/bitmap_133.bmp"},
    {ImageKind::kBitmap, 134, ":/leafwright/bitmap_134.bmp"},
    {ImageKind::kBitmap, 135, ":/leafwright/bitmap_135.bmp"},
    {ImageKind::kBitmap, 136, ":/leafwright/bitmap_136.bmp"},
    {ImageKind::kBitmap, 137, ":/leafwright/bitmap_137.bmp"},
    {ImageKind::kBitmap, 138, ":/leafwright/bitmap_138.bmp"},
    {ImageKind::kBitmap, 139, ":/leafwright/bitmap_139.bmp"},
    {ImageKind::kBitmap, 142, ":/leafwright/bitmap_142.bmp"},
    {ImageKind::kBitmap, 1019, ":/leafwright/bitmap_1019.bmp"},
    {ImageKind::kIcon, 128, ":/leafwright/icon_128.png"},
    {ImageKind::kIcon, 143, ":/leafwright/icon_143.png"},
    // The tip of the pointing finger.
    {ImageKind::kCursor, 130, ":/leafwright/cursor_130.png", 8, 2},
};

}  // namespace

const lw::ui::ResourceModule& GuiImages() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const lw::ui::ResourceModule module{{}, {}, kImages};
  return module;
}

}  // namespace leafwright
