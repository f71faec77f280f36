// Template 133: the Port Setting dialog.
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

namespace res {

namespace {

constexpr unsigned kCombo = VScroll | TabStop; // editable drop-down, unsorted, no auto-scrolling

// Right-aligned with blanks; the last one is spelt "pbs" in the dialog itself.
const QStringList kBaudItems{"  2,400 bps", "  4,800 bps", "  9,600 bps",
                             " 14,400 bps", " 19,200 bps", " 38,400 bps",
                             " 57,600 bps", "115,200 bps", "230,400 pbs"};
const QStringList kFlowItems{"None", "DTR/DSR", "RTS/CTS", "XON/XOFF"};

DialogTemplate Make()
{
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_PORT_SETTING;
    t.caption = QStringLiteral("Port Setting");
    t.cx = 234;
    t.cy = 135;
    t.fontPointSize = 9;
    t.description = QStringLiteral("The serial port the program talks on, and its line settings");
    t.controls = {
        {IDOK, K::DefPushButton, "Setting", 54, 114, 50, 14, TabStop, {}, 0},
        {IDCANCEL, K::PushButton, "Cancel", 114, 114, 50, 14, TabStop, {}, 0},
        Described({-1, K::GroupBox, {}, 7, 3, 220, 106, 0, {}, 0}, {"Serial port"}),
        // The port list is filled when the dialog opens.
        Described({IDC_CB_PORT, K::ComboBox, {}, 64, 15, 154, 56, kCombo, {}, 0},
                  {"Port", {}, "The serial port, by its COM number"}),
        Described({IDC_CB_BAUD_RATE, K::ComboBox, {}, 64, 33, 58, 166, kCombo, kBaudItems, 0},
                  {"Baud Rate"}),
        Described({IDC_CB_DATA_BIT, K::ComboBox, {}, 64, 51, 58, 54, kCombo, {"7 bit", "8 bit"}, 0},
                  {"Data Bit"}),
        Described({IDC_CB_STOP_BIT, K::ComboBox, {}, 64, 69, 58, 45, kCombo, {"1", "2"}, 0},
                  {"Stop Bit"}),
        Described({IDC_CB_FLOW_CONTROL, K::ComboBox, {}, 64, 88, 58, 74, kCombo, kFlowItems, 0},
                  {"Flow Control"}),
        Described({-1, K::Picture, {}, 11, 17, 49, 85, 0, {}, IDB_PORT_LABELS},
                  {"Port, Baud Rate, Data Bit, Stop Bit, Flow Control",
                   "The names of the five settings beside them"}),
    };
    return t;
}

} // namespace

const DialogTemplate& PortSettingTemplate()
{
    static const DialogTemplate t = Make();
    return t;
}

} // namespace res
