/*
 * Describes the converter's dialogs as constant tables and hands them out, together with the
 * strings, as one resource module. Each item row gives kind, ID, text, position, size and style,
 * then optionally an extended style, a list of choices and a picture. The item tables feed
 * kDialogs, which joins kStrings in kModule, and GuiDialogs returns that module. Positions are in
 * dialog units, so the layout scales with the dialog's font. Some controls share one spot on
 * purpose, such as Next and Finish or the two reading-direction pictures, and rely on the dialog
 * code to show one at a time.
 */
#include "app/gui/templates.h"

#include "app/gui/resource.h"

namespace leafwright {

namespace {

using lw::ui::DialogItem;
using lw::ui::DialogTemplate;
using lw::ui::ItemKind;

// The styles below build on this or on kTab, so their items start out visible. Code that wants one
// hidden has to hide it after the dialog is created.
constexpr DWORD kVisible = WS_VISIBLE;
// Tab moves through these items in table order, so the position of a row also decides the keyboard
// order.
constexpr DWORD kTab = WS_TABSTOP | WS_VISIBLE;
// SS_LEFT wraps text at the item's width. Lines beyond its height are cut off, so a longer text
// needs a larger height in its row.
constexpr DWORD kText = SS_LEFT | WS_VISIBLE;
// ES_AUTOHSCROLL lets the text run past the visible width; without it typing would stop at the
// edge of the field, which long paths easily reach.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | kTab;
constexpr DWORD kPush = BS_PUSHBUTTON | kTab;
// The automatic style flips the check mark on each click without any handler, so code reads the
// state instead of setting it.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | kTab;
// Checking one of these clears the others in its group, which runs from an item with WS_GROUP to
// the next item with WS_GROUP. On the options page the group opens at IDC_LOGO_BLANK and ends at
// the "url:" text, so the three logo choices exclude one another. Inserting a row with WS_GROUP
// between them would split the set.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | kTab;
// An SS_BITMAP static takes its picture from the last column of its row, so rows with this style
// have to fill in the extended style and the choices (0 and {}) to reach it.
constexpr DWORD kPicture = SS_BITMAP | kVisible;
// Pages are created as disabled children without WS_VISIBLE, so none appears or takes input until
// the wizard shows and enables it. DS_CONTROL makes the page act as part of the dialog around it,
// which lets Tab move between the page's controls and the wizard's buttons.
constexpr DWORD kPageStyle = WS_CHILD | WS_DISABLED | DS_CONTROL;
// Dialog units derive from the font, so a change of face or size here resizes every dialog that
// uses it, not just its text.
constexpr const char* kFace = "MS Sans Serif";

// Turns the unsigned IDs into the signed type of the item rows. Those rows also use -1, which
// several items of one dialog share, so an item that code must find needs an ID of its own.
int Id(unsigned id) { return static_cast<int>(id); }

// The about box.
const DialogItem kAboutItems[] = {
    {ItemKind::kStatic, -1, "", 11, 17, 20, 20, SS_ICON | kVisible, 0, {}, IDR_MAINFRAME},
    {ItemKind::kStatic, -1, "Orvane Leafwright", 40, 10, 119, 8, SS_NOPREFIX | kText},
    {ItemKind::kStatic, -1, "Word documents into page-flip publications", 40, 25, 160, 8, kText},
    {ItemKind::kButton, IDOK, "OK", 178, 7, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | kTab},
};

// The main wizard.
const DialogItem kWizardItems[] = {
    {ItemKind::kButton, IDCANCEL, "Cancel", 405, 327, 50, 14, kPush},
    {ItemKind::kStatic, -1, "", 0, 0, 473, 60, kPicture, 0, {}, IDB_BANNER},
    {ItemKind::kStatic, IDC_PAGE_PLACEHOLDER, "", 0, 60, 469, 259, SS_ETCHEDFRAME | kVisible},
    {ItemKind::kButton, Id(ID_WIZBACK), "Back", 302, 327, 50, 14, kPush},
    {ItemKind::kButton, Id(ID_WIZNEXT), "Next", 354, 327, 50, 14, BS_DEFPUSHBUTTON | kTab},
    {ItemKind::kButton, Id(ID_WIZFINISH), "Finish", 354, 327, 50, 14, kPush},
    {ItemKind::kButton, IDC_HELP_BUTTON, "Help", 12, 327, 50, 14, BS_OWNERDRAW | kTab},
    {ItemKind::kStatic, -1, "", 0, 53, 469, 1, SS_GRAYRECT | SS_SUNKEN | kVisible},
};

// The input page.
const DialogItem kInputItems[] = {
    {ItemKind::kStatic, -1, "Input word file:", 95, 32, 72, 8, kText},
    {ItemKind::kEdit, IDC_INPUT_FILE, "", 105, 48, 330, 12, kEdit},
    {ItemKind::kButton, IDC_BROWSE_INPUT, "...", 436, 48, 16, 13, kPush},
    {ItemKind::kStatic, -1, "Output folder:", 95, 79, 65, 8, kText},
    {ItemKind::kEdit, IDC_OUTPUT_FOLDER, "", 105, 95, 330, 12, kEdit},
    {ItemKind::kButton, IDC_BROWSE_OUTPUT, "...", 436, 95, 16, 13, kPush},
    {ItemKind::kStatic, 1009, "Choose Word file to be converted", 24, 12, 149, 11, kText},
    {ItemKind::kStatic, -1, "", 18, 117, 438, 1, SS_ETCHEDHORZ | kVisible},
    {ItemKind::kStatic, 1010, "Vector output technology", 24, 130, 133, 8, kText},
    {ItemKind::kStatic, 1011, "* Small converted file size", 95, 151, 167, 8, kText},
    {ItemKind::kStatic, 1014, "* High-fidelity image", 321, 151, 104, 8, kText},
    {ItemKind::kStatic, 1013, "* Stepless magnification", 95, 168, 158, 8, kText},
    {ItemKind::kStatic, 1015, "* Streaming page loadings", 321, 173, 114, 8, kText},
    {ItemKind::kStatic, 1012, "Page-flip simulation technology", 24, 185, 160, 8, kText},
    {ItemKind::kStatic, 1016, "* 3D animated page-flip effect", 95, 222, 147, 8, kText},
    {ItemKind::kStatic, 1017, "* 3D animated page folding effect", 96, 204, 162, 8, kText},
    {ItemKind::kStatic, 1018, "* Page flipping sound effect", 95, 242, 140, 8, kText},
};

// The reading-style page. The statics between the radio buttons start new
// groups, so the two pairs are independent.
const DialogItem kReadingItems[] = {
    {ItemKind::kStatic, IDC_PAGE_TITLE, "Select reading style in output publication:", 20, 16, 173, 8, kText},
    {ItemKind::kButton, IDC_SCROLLING, "Scrolling reading", 341, 37, 121, 10, kRadio | WS_GROUP},
    {ItemKind::kButton, IDC_FLIP3D, "3D flipping reading ", 20, 37, 164, 10, kRadio},
    {ItemKind::kStatic, -1, "", 311, 19, 1, 231, SS_ETCHEDVERT | WS_GROUP | kVisible},
    {ItemKind::kStatic, -1, "- single page reading", 354, 59, 85, 8, kText},
    {ItemKind::kStatic, -1, "- no 3D effects", 354, 77, 61, 8, kText},
    {ItemKind::kStatic, -1, "- show pages side-by-side", 32, 55, 101, 8, kText},
    {ItemKind::kStatic, IDC_MAGNIFIED_TEXT, "When pages are magnified \xE2\x80\xA6", 32, 93, 108, 8, kText},
    {ItemKind::kButton, IDC_CONTINUOUS, "Continuously reading", 38, 112, 96, 10, kRadio | WS_GROUP},
    {ItemKind::kButton, IDC_PAGINATION, "Pagination reading", 38, 163, 88, 10, kRadio},
    {ItemKind::kStatic, IDC_CONTINUOUS_TEXT, "- show single page and scroll to read", 46, 129, 149, 8, kText | WS_GROUP},
    {ItemKind::kStatic, IDC_PAGINATION_TEXT, "- show pages side-by-side and pan ", 46, 179, 137, 8, kText},
    {ItemKind::kButton, IDC_FLIP_SOUND, "Page-flip sound effect", 32, 214, 104, 10, kCheck | WS_GROUP},
    {ItemKind::kButton, IDC_PAPER_FOLD, "Paper-folding 3D effect (Dynamic shadows on papers)", 32, 233, 220, 10, kCheck},
    {ItemKind::kStatic, -1, "", 365, 112, 63, 111, kPicture, 0, {}, IDB_SCROLLING},
    {ItemKind::kStatic, -1, "", 210, 43, 77, 53, kPicture, 0, {}, IDB_LEFT_TO_RIGHT},
    {ItemKind::kStatic, -1, "", 236, 107, 51, 53, kPicture, 0, {}, IDB_READING_PAGINATED},
    {ItemKind::kStatic, -1, "", 210, 170, 77, 53, kPicture, 0, {}, IDB_READING_CONTINUOUS},
};

// The position in this list is the value the program works with: the combo box does not sort, and
// its selected index is what the settings file stores under Language. English is 0, German 2 and
// Arabic 9, and index 9 is the one that switches the reading direction. Add languages at the end;
// inserting one earlier would change the meaning of stored settings.
constexpr const char* kLanguages[] = {"English", "French",    "German", "Finnish", "Polish",  "Dutch",
                                      "Norwegian", "Swedish", "Italian", "Arabic", "spanish", "Japanese"};

// The output-options page.
const DialogItem kOptionsItems[] = {
    {ItemKind::kStatic, IDC_PAGE_TITLE, "Output Interface Options", 20, 12, 97, 8, kText},
    {ItemKind::kStatic, -1, "Output language:", 20, 32, 65, 8, kText},
    {ItemKind::kComboBox, IDC_LANGUAGE, "", 87, 29, 149, 213, CBS_DROPDOWNLIST | WS_VSCROLL | kTab, 0, kLanguages},
    {ItemKind::kButton, IDC_RIGHT_TO_LEFT, "Read right to left", 28, 62, 88, 10, kCheck},
    {ItemKind::kStatic, IDC_LTR_PICTURE, "", 159, 49, 77, 53, kPicture, 0, {}, IDB_LEFT_TO_RIGHT},
    {ItemKind::kStatic, IDC_RTL_PICTURE, "", 159, 49, 77, 53, kPicture, 0, {}, IDB_RIGHT_TO_LEFT},
    {ItemKind::kStatic, -1, "Top-left logo:", 20, 103, 57, 8, kText},
    {ItemKind::kButton, IDC_LOGO_BLANK, " Leave it blank", 28, 118, 76, 10, kRadio | WS_GROUP},
    {ItemKind::kButton, IDC_LOGO_TEXT_CHOICE, " Add company name", 28, 132, 84, 10, kRadio},
    {ItemKind::kEdit, IDC_LOGO_TEXT, "", 45, 142, 192, 14, kEdit},
    {ItemKind::kButton, IDC_LOGO_PICTURE_CHOICE, " Add company logo", 28, 159, 84, 10, kRadio},
    {ItemKind::kEdit, IDC_LOGO_PICTURE, "", 46, 173, 177, 14, kEdit},
    {ItemKind::kButton, IDC_BROWSE_LOGO, "...", 224, 173, 14, 14, kPush},
    {ItemKind::kStatic, -1, "url:", 28, 197, 17, 8, kText | WS_GROUP},
    {ItemKind::kEdit, IDC_URL, "", 46, 195, 147, 14, kEdit},
    {ItemKind::kButton, IDC_CHECK_URL, "Check URL", 195, 195, 43, 14, kPush},
    {ItemKind::kStatic, -1, "Background color:", 20, 219, 69, 8, kText},
    {ItemKind::kButton, IDC_BACKGROUND, "", 94, 216, 144, 14, kPush},
    {ItemKind::kStatic, -1, "Background music: ", 20, 239, 73, 8, kText},
    {ItemKind::kEdit, IDC_MUSIC, "", 93, 237, 130, 14, kEdit},
    {ItemKind::kButton, IDC_BROWSE_MUSIC, "...", 224, 236, 14, 14, kPush},
    {ItemKind::kStatic, -1, "", 247, 7, 1, 244, SS_ETCHEDVERT | kVisible},
    {ItemKind::kStatic, IDC_TOOLBAR_TITLE, "Toolbar options", 281, 23, 61, 8, kText},
    {ItemKind::kButton, IDC_ABOUT_BUTTON, "Add publication information: ", 281, 43, 132, 10, kCheck},
    {ItemKind::kStatic, -1, "Title:", 292, 73, 25, 8, kText},
    {ItemKind::kEdit, IDC_TITLE, "", 327, 69, 121, 14, kEdit},
    {ItemKind::kStatic, -1, "Author:", 292, 96, 29, 8, kText},
    {ItemKind::kEdit, IDC_AUTHOR, "", 327, 95, 121, 14, kEdit},
    {ItemKind::kButton, IDC_SHARE, "Readers can share this publication", 282, 126, 152, 10, kCheck},
    {ItemKind::kButton, IDC_THUMBNAILS, "Make page thumbnails", 282, 142, 96, 10, kCheck},
    {ItemKind::kStatic, IDC_MENU_TITLE, "Right click menu options", 275, 165, 97, 8, kText},
    {ItemKind::kButton, IDC_PRINT, "Enable printing", 281, 188, 76, 10, kCheck},
    {ItemKind::kStatic, -1, "Output to exe", 275, 207, 53, 8, kText},
    {ItemKind::kButton, IDC_PACKAGE_EXE, "Package output files into exe file.", 281, 221, 156, 10, kCheck},
};

// Shown by both the finish page and the progress dialog under IDC_LINK_NOTE, each time with
// SS_NOTIFY so that a click reaches the parent. The two boxes differ in size (340 by 39 and 298 by
// 19 units), so a longer text has to be checked in the smaller one.
constexpr const char* kLinkNote =
    "Hyperlinks are not activated locally but we guarantee that they'll work on a web server.\r\nFor more "
    "infomation, please  click here.";

// The finish page.
const DialogItem kFinishItems[] = {
    {ItemKind::kStatic, IDC_CONTACT, "Not satisfied with output result, contact us right now!", 91, 158, 194, 32,
     SS_NOTIFY | kText},
    {ItemKind::kButton, IDC_VIEW_IT, "View It", 345, 152, 63, 18, kPush},
    {ItemKind::kStatic, IDC_LINK_NOTE, kLinkNote, 91, 91, 340, 39, SS_NOTIFY | kText},
    {ItemKind::kStatic, IDC_PAGE_TITLE, "Convert completely.", 90, 31, 211, 29, kText},
    {ItemKind::kButton, IDC_OPEN_FOLDER, "Open Folder", 345, 195, 63, 18, kPush},
};

// The progress dialog.
const DialogItem kProgressItems[] = {
    {ItemKind::kStatic, IDC_STATUS, "title", 65, 9, 234, 20, kText},
    {ItemKind::kButton, IDC_STOP, "Stop", 247, 78, 50, 14, kPush},
    {ItemKind::kStatic, IDC_PROGRESS_BAR, "", 65, 31, 231, 15, kVisible, WS_EX_CLIENTEDGE},
    {ItemKind::kStatic, -1, "", 14, 8, 44, 38, kPicture, 0, {}, IDB_PROGRESS},
    {ItemKind::kStatic, IDC_LINK_NOTE, kLinkNote, 12, 57, 298, 19, SS_NOTIFY | kText},
};

// The pages are 469 by 259 units, exactly the size of the placeholder frame in the wizard. That
// frame starts at 60, below the banner, and ends at 60 + 259 = 319, which leaves room for the
// buttons at 327. A change to one of these sizes has to be carried through all four pages and the
// frame. WS_EX_APPWINDOW gives the wizard a taskbar button, and the progress dialog has no
// caption, so Stop is the only button it offers.
const DialogTemplate kDialogs[] = {
    {Id(IDD_ABOUTBOX), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 235, 55,
     "About Orvane Leafwright", kFace, 8, kAboutItems},
    {Id(IDD_MAIN_WIZARD), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_EX_APPWINDOW, 0, 0, 469, 346,
     "Tamsel Pendrell", kFace, 8, kWizardItems},
    {Id(IDD_INPUT_PAGE), kPageStyle, 0, 0, 0, 469, 259, nullptr, kFace, 8, kInputItems},
    {Id(IDD_READING_PAGE), kPageStyle, 0, 0, 0, 469, 259, nullptr, kFace, 8, kReadingItems},
    {Id(IDD_OPTIONS_PAGE), kPageStyle, 0, 0, 0, 469, 259, nullptr, kFace, 8, kOptionsItems},
    {Id(IDD_FINISH_PAGE), kPageStyle, 0, 0, 0, 469, 259, nullptr, kFace, 8, kFinishItems},
    {Id(IDD_PROGRESS), WS_POPUP | DS_MODALFRAME, 0, 0, 0, 320, 100, nullptr, "Arial", 8, kProgressItems},
};

// The ampersand in the first text marks the letter that serves as its menu shortcut, so a literal
// ampersand would have to be doubled there. The texts hold their own line breaks as \r\n.
const lw::ui::StringResource kStrings[] = {
    {IDS_ABOUTBOX, "&About Orvane Leafwright..."},
    {IDS_HELP, "Help"},
    {IDS_ABOUT, "About"},
    {IDS_CONVERT_COMPLETELY, "Convert completely."},
    {IDS_CLOSE, "Close"},
    {IDS_NO_WORD,
     "There is no Microsoft word installed on this computer,\r\n so that no swf document will be created, \r\n "
     "please install Microsoft word and re-run Word to PDF program."},
};

// Has to follow both tables: objects in one source file are initialised in the order of their
// definitions, and this one is built from the other two.
const lw::ui::ResourceModule kModule{kDialogs, kStrings};

}  // namespace

// The module exists once and lives until the program ends, so callers keep the reference without
// owning it.
const lw::ui::ResourceModule& GuiDialogs() { return kModule; }

}  // namespace leafwright
