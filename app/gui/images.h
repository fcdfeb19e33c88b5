// The converter's pictures as resources: bitmaps 132 to 139 (the banner and
// the page illustrations), 142 (the progress dialog's picture) and 1019 (the
// Help button's picture, magenta transparent), icons 128 (the program) and
// 143 (the progress bar's step) and cursor 130 (links). They are drawn by
// res/make_images.py and built into the library.
#pragma once

#include "platform/ui/resources.h"

namespace leafwright {

const lw::ui::ResourceModule& GuiImages();

}  // namespace leafwright
