// Dialog templates as data: every control with its id, kind, text, place and style, in dialog
// units.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace res {

enum class ControlKind {
    DefPushButton,
    PushButton,
    GroupBox,
    Edit,     // single line unless MultiLine is set
    ComboBox, // drop-down with an editable field
    Picture,  // a bitmap shown at its own size
};

// Style bits of a control; a subset of what the templates use.
enum ControlStyle : unsigned {
    TabStop = 1u << 0,
    MultiLine = 1u << 1, // edit: several lines; button: label may break into lines
    ReadOnly = 1u << 2,
    WantReturn = 1u << 3,
    AutoHScroll = 1u << 4,
    HScroll = 1u << 5,
    VScroll = 1u << 6,
    Border = 1u << 7,
    Disabled = 1u << 8,
    Notify = 1u << 9, // picture: reports clicks
    // multi-line edit: keeps its text up to a scrollback limit and lays out only the lines in view
    Scrollback = 1u << 10,
};

// What a control tells a screen reader, and its tooltip, in English; the dialog's own texts stay
// as they are. An empty name leaves the control's own text as its name (a button's label).
struct ControlHelp {
    QString name;        // accessible name
    QString description; // accessible description; the tooltip stands in where this is empty
    QString toolTip;
};

struct ControlTemplate {
    int id = -1; // -1: a control with no number of its own
    ControlKind kind = ControlKind::PushButton;
    QString text;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units; a combo's cy is its dropped-down height
    unsigned style = 0;
    QStringList items; // combo-box items, in order, unsorted
    int bitmap = 0;    // picture: bitmap number
    ControlHelp help;
};

// A template row with what it tells a screen reader and its tooltip.
inline ControlTemplate Described(ControlTemplate control, ControlHelp help)
{
    control.help = std::move(help);
    return control;
}

struct DialogTemplate {
    int id = 0;
    QString caption;
    int cx = 0, cy = 0; // dialog units
    int fontPointSize = 9;
    bool minimizeBox = false;
    QString description; // what the window is for, in English, for a screen reader
    std::vector<ControlTemplate> controls; // template order = tab order
};

// Path of a bitmap or icon image in the application's resources.
QString BitmapPath(int bitmap);
QString IconPath(int icon, int size);

const DialogTemplate& MainDialogTemplate();   // 102, res/MainDialogTemplate.cpp
const DialogTemplate& PortSettingTemplate();  // 133, res/PortSettingTemplate.cpp
const DialogTemplate& SettingGuideTemplate(); // 138, res/HelpTemplates.cpp
const DialogTemplate& ComErrorTemplate();     // 155, res/HelpTemplates.cpp

} // namespace res
