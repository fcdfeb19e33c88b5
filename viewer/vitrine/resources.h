// Vitrine's resources: dialog 129 with the Flash control 1001, and icon 128.
#pragma once

#include "platform/ui/resources.h"

namespace vitrine {

inline constexpr UINT IDD_MAINDLG = 129;
inline constexpr UINT IDR_MAINFRAME = 128;
inline constexpr int IDC_SHOCKWAVEFLASH = 1001;
// The control's class, as the dialog template names it.
inline constexpr char kShockwaveFlashClass[] = "{D27CDB6E-AE6D-11CF-96B8-444553540000}";

// The module of the resources (registered by the program's start).
const lw::ui::ResourceModule& Resources();

}  // namespace vitrine
