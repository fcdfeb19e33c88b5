// The converter's dialog templates (the about box, the main wizard, its four
// pages and the progress dialog) and its strings, as one resource module.
#pragma once

#include "platform/ui/resources.h"

namespace leafwright {

const lw::ui::ResourceModule& GuiDialogs();

}  // namespace leafwright
