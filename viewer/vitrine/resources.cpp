#include "viewer/vitrine/resources.h"

namespace vitrine {

namespace {

using lw::ui::DialogItem;
using lw::ui::DialogTemplate;
using lw::ui::ImageKind;
using lw::ui::ImageResource;
using lw::ui::ItemKind;

// The control fills the dialog; the control holds no persisted state of
// its own here: everything it needs is put by the dialog.
constexpr DialogItem kMainItems[] = {
    {ItemKind::kControl, IDC_SHOCKWAVEFLASH, "", 0, 0, 332, 202, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {}, 0,
     kShockwaveFlashClass},
};

// Overlapped, with caption, system menu, sizing border, minimise and
// maximise boxes; not visible when created.
constexpr DialogTemplate kDialogs[] = {
    {IDD_MAINDLG, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_SETFONT,
     0, 0, 0, 332, 202, "Powered by Tamsel", "MS Sans Serif", 8, kMainItems},
};

constexpr ImageResource kImages[] = {
    {ImageKind::kIcon, IDR_MAINFRAME, ":/vitrine/icon_128.png"},
};

}  // namespace

const lw::ui::ResourceModule& Resources() {
  static const lw::ui::ResourceModule module{kDialogs, {}, kImages};
  return module;
}

}  // namespace vitrine
