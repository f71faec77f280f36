// Numbers of the dialogs, controls, bitmaps and the icon, as the dialog templates use them.
#pragma once

namespace res {

// Dialog results and the two standard buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Dialog templates.
inline constexpr int IDD_ORBEX_DIALOG = 102;
inline constexpr int IDD_PORT_SETTING = 133;
inline constexpr int IDD_SETTING_GUIDE = 138;
inline constexpr int IDD_COM_ERROR = 155;

// Main window controls (template 102).
inline constexpr int IDC_EDIT_SEND = 1000;
inline constexpr int IDC_EDIT_RECV = 1001;
inline constexpr int IDC_BTN_PORT_SETTING = 1002;
inline constexpr int IDC_CB_POWER = 1008;
inline constexpr int IDC_CB_CHANNEL = 1009;
inline constexpr int IDC_CB_DATA_RATE = 1010;
inline constexpr int IDC_EDIT_ID = 1011;
inline constexpr int IDC_CB_DATA_LENGTH = 1012;
inline constexpr int IDC_CB_BAUD = 1013;
inline constexpr int IDC_BTN_APPLY = 1014;
inline constexpr int IDC_BTN_SETTING_GUIDE = 1015;
inline constexpr int IDC_BTN_FACTORY = 1016;
inline constexpr int IDC_BTN_CLEAR_SEND = 1017;
inline constexpr int IDC_BTN_CLEAR_RECV = 1018;
inline constexpr int IDC_BTN_SHOW_SETTINGS = 1019;
inline constexpr int IDC_BTN_SHOW_COMMANDS = 1020;
inline constexpr int IDC_LOGO_1 = 1021;
inline constexpr int IDC_LOGO_2 = 1022;
inline constexpr int IDC_LOGO_3 = 1023;
inline constexpr int IDC_BTN_FILL_DEFAULTS = 1024;

// Port Setting controls (template 133).
inline constexpr int IDC_CB_PORT = 1003;
inline constexpr int IDC_CB_BAUD_RATE = 1004;
inline constexpr int IDC_CB_DATA_BIT = 1005;
inline constexpr int IDC_CB_STOP_BIT = 1006;
inline constexpr int IDC_CB_FLOW_CONTROL = 1007;

// Icon and bitmaps.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDB_LOGO_1 = 129;
inline constexpr int IDB_LOGO_2 = 131;
inline constexpr int IDB_LOGO_3 = 132;
inline constexpr int IDB_ROW_LABELS = 146;
inline constexpr int IDB_BOARD = 150;
inline constexpr int IDB_TITLE_CONFIG = 152;
inline constexpr int IDB_TITLE_SEND = 153;
inline constexpr int IDB_TITLE_RECV = 154;
inline constexpr int IDB_PORT_LABELS = 149; // Port Setting row labels
// Setting guide (138).
inline constexpr int IDB_GUIDE_DIP = 141;
inline constexpr int IDB_GUIDE_STEP1 = 142;
inline constexpr int IDB_GUIDE_STEP2 = 144;
inline constexpr int IDB_GUIDE_STEP3 = 147;
inline constexpr int IDB_GUIDE_STEP4 = 148;
inline constexpr int IDB_GUIDE_STEP5 = 151;
// Error help (155).
inline constexpr int IDB_ERROR_HEADING = 157;
inline constexpr int IDB_ERROR_STEP1 = 158;
inline constexpr int IDB_ERROR_DIP = 159;
inline constexpr int IDB_ERROR_STEP2 = 160;
inline constexpr int IDB_ERROR_STEP3 = 161;
inline constexpr int IDB_ERROR_STEP4 = 162;

} // namespace res
