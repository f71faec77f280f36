// Template 102: the main window.
#include "module/ParameterItems.h"
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

namespace res {

namespace {

constexpr unsigned kPane =
    MultiLine | ReadOnly | WantReturn | AutoHScroll | HScroll | VScroll | Border | TabStop;
constexpr unsigned kCombo = VScroll | TabStop;
const QString kMakerSite = QStringLiteral("Opens the maker's web site");

DialogTemplate Make()
{
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_ORBEX_DIALOG;
    t.caption = QStringLiteral("ORBEX-UTIL V01");
    t.cx = 419;
    t.cy = 334;
    t.fontPointSize = 9;
    t.minimizeBox = true;
    t.description =
        QStringLiteral("Configuration utility and serial terminal for the QB-ORBEX radio module");
    t.controls = {
        Described({IDOK, K::DefPushButton, "Connect", 116, 272, 52, 14, TabStop | MultiLine},
                  {{}, {}, "Opens the serial port set in Port Setting; Disconnect closes it"}),
        {IDCANCEL, K::PushButton, "Exit", 263, 272, 52, 14, TabStop},
        Described({IDC_LOGO_1, K::Picture, {}, 70, 309, 52, 18, Notify, {}, IDB_LOGO_1},
                  {"QB Tech logo", {}, kMakerSite}),
        Described({IDC_LOGO_2, K::Picture, {}, 125, 308, 102, 21, Notify, {}, IDB_LOGO_2},
                  {"ORBEX logo", {}, kMakerSite}),
        Described({IDC_LOGO_3, K::Picture, {}, 236, 292, 154, 37, Notify, {}, IDB_LOGO_3},
                  {"QB-ORBEX 2.4GHz RF Module logo", {}, kMakerSite}),
        Described({-1, K::GroupBox, {}, 7, 7, 405, 146, 0}, {"QB-ORBEX Configuration"}),
        Described({-1, K::GroupBox, {}, 7, 157, 201, 110, 0}, {"Send data"}),
        Described({IDC_EDIT_SEND, K::Edit, {}, 10, 166, 194, 98, kPane},
                  {"Send data", "What is typed here goes to the serial port as it is typed"}),
        Described({IDC_EDIT_RECV, K::Edit, {}, 213, 166, 194, 98, kPane | Scrollback},
                  {"Receive data", "What the module sends"}),
        Described({-1, K::GroupBox, {}, 210, 157, 201, 110, 0}, {"Receive data"}),
        Described({IDC_BTN_PORT_SETTING, K::PushButton, "시리얼 통신포트 설정", 177, 272, 75, 14,
                   TabStop},
                  {{}, {}, "Serial port setting: choose the port, its rate and its line settings"}),
        Described({-1, K::Picture, {}, 233, 18, 161, 109, 0, {}, IDB_BOARD},
                  {"QB-ORBEX module board", "The module's board with its DIP switch"}),
        Described({IDC_CB_POWER, K::ComboBox, {}, 125, 19, 90, 57, kCombo, ParameterItems::Power()},
                  {"RF output power control"}),
        Described(
            {IDC_CB_CHANNEL, K::ComboBox, {}, 125, 38, 90, 278, kCombo, ParameterItems::Channel()},
            {"RF channel control"}),
        Described({IDC_CB_DATA_RATE,
                   K::ComboBox,
                   {},
                   125,
                   57,
                   90,
                   50,
                   kCombo,
                   ParameterItems::DataRate()},
                  {"RF data rate control"}),
        Described({IDC_EDIT_ID, K::Edit, {}, 125, 76, 17, 14, AutoHScroll | Border | TabStop},
                  {"ID Setting", {}, "The module's ID: two letters, or one Hangul syllable"}),
        Described({IDC_CB_DATA_LENGTH,
                   K::ComboBox,
                   {},
                   125,
                   94,
                   90,
                   195,
                   kCombo,
                   ParameterItems::DataLength()},
                  {"RF data length control"}),
        Described({IDC_CB_BAUD, K::ComboBox, {}, 125, 113, 90, 124, kCombo, ParameterItems::Baud()},
                  {"UART baud rate control"}),
        Described(
            {IDC_BTN_APPLY, K::PushButton, "QB-ORBEX 설정실행", 16, 134, 73, 14,
             TabStop | Disabled},
            {{},
             {},
             "Execute the QB-ORBEX setting: sends the chosen settings, then checks the answer"}),
        Described(
            {IDC_BTN_SETTING_GUIDE, K::PushButton, "Setting Guide", 340, 134, 55, 14, TabStop},
            {{}, {}, "Shows the steps of a configuration"}),
        Described({-1, K::Picture, {}, 17, 20, 92, 105, 0, {}, IDB_ROW_LABELS},
                  {"RF output power control, RF channel control, RF data rate control, ID Setting, "
                   "RF data length control, UART baud rate control",
                   "The names of the six settings beside them"}),
        Described({IDC_BTN_CLEAR_SEND, K::PushButton, "clear", 5, 267, 20, 14, TabStop},
                  {"clear Send data", {}, "Empties the Send data pane"}),
        Described({IDC_BTN_CLEAR_RECV, K::PushButton, "clear", 391, 267, 20, 14, TabStop},
                  {"clear Receive data", {}, "Empties the Receive data pane"}),
        Described(
            {IDC_BTN_FACTORY, K::PushButton, "Default 설정실행", 94, 134, 61, 14,
             TabStop | Disabled},
            {{},
             {},
             "Execute the default setting: sends ORBEXFF00, which restores the module's defaults"}),
        Described(
            {IDC_BTN_SHOW_SETTINGS, K::PushButton, "현재 셋팅값 보기", 160, 134, 85, 14,
             TabStop | Disabled},
            {{}, {}, "View the current settings: sends ORBEXSS00; the module answers with them"}),
        Described({IDC_BTN_SHOW_COMMANDS, K::PushButton, "명령어 보기", 250, 134, 85, 14,
                   TabStop | Disabled},
                  {{}, {}, "View the commands: sends ORBEXHH00; the module answers with them"}),
        Described({-1, K::Picture, {}, 11, 7, 93, 9, 0, {}, IDB_TITLE_CONFIG},
                  {"QB-ORBEX Configuration", "The title of the settings box"}),
        Described({-1, K::Picture, {}, 11, 156, 38, 9, 0, {}, IDB_TITLE_SEND},
                  {"Send data", "The title of the Send data pane"}),
        Described({-1, K::Picture, {}, 214, 156, 46, 9, 0, {}, IDB_TITLE_RECV},
                  {"Receive data", "The title of the Receive data pane"}),
        Described(
            {IDC_BTN_FILL_DEFAULTS, K::PushButton, "Default 셋팅값으로\n 채우기", 145, 72, 71, 21,
             TabStop | MultiLine},
            {{}, {}, "Fill in the default settings: the module's defaults, nothing sent yet"}),
    };
    return t;
}

} // namespace

const DialogTemplate& MainDialogTemplate()
{
    static const DialogTemplate t = Make();
    return t;
}

} // namespace res
