// Resource and control IDs of the converter's dialogs, strings and pictures.
#pragma once

// Dialog templates
inline constexpr unsigned IDD_ABOUTBOX = 100;
// Dialogs, strings, pictures and controls are numbered independently, so a value may recur between
// the groups: 103 is both the reading page and the Help string. Within one group, or among the
// controls of one dialog, a reused number would make a lookup ambiguous.
inline constexpr unsigned IDD_MAIN_WIZARD = 102;
inline constexpr unsigned IDD_READING_PAGE = 103;
inline constexpr unsigned IDD_OPTIONS_PAGE = 104;
inline constexpr unsigned IDD_FINISH_PAGE = 105;
inline constexpr unsigned IDD_PROGRESS = 107;
inline constexpr unsigned IDD_INPUT_PAGE = 129;

// Strings
inline constexpr unsigned IDS_ABOUTBOX = 101;
inline constexpr unsigned IDS_HELP = 103;
inline constexpr unsigned IDS_ABOUT = 104;
inline constexpr unsigned IDS_CONVERT_COMPLETELY = 112;
inline constexpr unsigned IDS_CLOSE = 113;
inline constexpr unsigned IDS_NO_WORD = 114;

// Pictures
inline constexpr unsigned IDR_MAINFRAME = 128;      // icon
inline constexpr unsigned IDC_LINK_CURSOR = 130;    // cursor
inline constexpr unsigned IDB_READING_PAGINATED = 132;
inline constexpr unsigned IDB_LEFT_TO_RIGHT = 133;
inline constexpr unsigned IDB_RIGHT_TO_LEFT = 134;
inline constexpr unsigned IDB_READING_CONTINUOUS = 135;
inline constexpr unsigned IDB_SCROLLING = 136;
inline constexpr unsigned IDB_BANNER = 139;
inline constexpr unsigned IDB_PROGRESS = 142;
inline constexpr unsigned IDI_PROGRESS_STEP = 143;  // icon
inline constexpr unsigned IDB_HELP_BUTTON = 1019;

// Commands
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
// 114 is also IDS_NO_WORD. The two do not clash, because a command arrives in WM_COMMAND while a
// string is looked up in the string table.
inline constexpr unsigned ID_CMD_ABOUT = 114;
inline constexpr unsigned ID_CMD_HELP = 116;

// Main wizard (102)
inline constexpr int IDC_PAGE_PLACEHOLDER = 1005;
inline constexpr int IDC_HELP_BUTTON = 1019;

// Input page (129)
inline constexpr int IDC_INPUT_FILE = 1001;
inline constexpr int IDC_BROWSE_INPUT = 1002;
inline constexpr int IDC_OUTPUT_FOLDER = 1003;
inline constexpr int IDC_BROWSE_OUTPUT = 1004;

// Reading page (103)
inline constexpr int IDC_PAGE_TITLE = 1009;
inline constexpr int IDC_SCROLLING = 1020;
inline constexpr int IDC_FLIP3D = 1021;
inline constexpr int IDC_CONTINUOUS = 1022;
inline constexpr int IDC_PAGINATION = 1023;
inline constexpr int IDC_FLIP_SOUND = 1024;
inline constexpr int IDC_PAPER_FOLD = 1025;
inline constexpr int IDC_CONTINUOUS_TEXT = 1061;
inline constexpr int IDC_PAGINATION_TEXT = 1062;
inline constexpr int IDC_MAGNIFIED_TEXT = 1063;

// Options page (104)
inline constexpr int IDC_TOOLBAR_TITLE = 1010;
inline constexpr int IDC_LANGUAGE = 1026;
inline constexpr int IDC_LOGO_BLANK = 1027;
inline constexpr int IDC_LOGO_TEXT_CHOICE = 1028;
inline constexpr int IDC_LOGO_TEXT = 1029;
inline constexpr int IDC_LOGO_PICTURE_CHOICE = 1030;
// Has the same value as IDC_BROWSE_OUTPUT on the input page. Asking the wrong page for 1004
// therefore yields a different control, not a missing one.
inline constexpr int IDC_LOGO_PICTURE = 1004;
inline constexpr int IDC_BROWSE_LOGO = 1031;
inline constexpr int IDC_BACKGROUND = 1032;
inline constexpr int IDC_MUSIC = 1033;
inline constexpr int IDC_BROWSE_MUSIC = 1034;
inline constexpr int IDC_ABOUT_BUTTON = 1035;
inline constexpr int IDC_TITLE = 1036;
inline constexpr int IDC_AUTHOR = 1037;
inline constexpr int IDC_THUMBNAILS = 1038;
inline constexpr int IDC_SHARE = 1039;
inline constexpr int IDC_MENU_TITLE = 1040;
inline constexpr int IDC_PRINT = 1041;
inline constexpr int IDC_RIGHT_TO_LEFT = 1050;
inline constexpr int IDC_LTR_PICTURE = 1051;
inline constexpr int IDC_RTL_PICTURE = 1052;
inline constexpr int IDC_URL = 1073;
inline constexpr int IDC_CHECK_URL = 1074;
// Repeats the value of IDC_FLIP3D on the reading page. The two stay apart only while each page
// handles the commands of its own controls.
inline constexpr int IDC_PACKAGE_EXE = 1021;

// Finish page (105)
inline constexpr int IDC_VIEW_IT = 1013;
inline constexpr int IDC_CONTACT = 1014;
// The progress dialog's template uses this ID as well, for the same note text.
inline constexpr int IDC_LINK_NOTE = 1056;
inline constexpr int IDC_OPEN_FOLDER = 1072;

// Progress dialog (107)
inline constexpr int IDC_STATUS = 1009;
inline constexpr int IDC_STOP = 1039;
inline constexpr int IDC_PROGRESS_BAR = 2006;
