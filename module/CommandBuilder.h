// Turns the six module selections of the main window into the command table.
#pragma once

#include "module/CommandTable.h"

#include <QByteArray>

// One combo box as the builder sees it: the length of its window text and its list selection.
struct ComboSelection {
    qsizetype textBytes = 0; // window text length in CP949 bytes
    int index = -1;          // current list selection, -1 when none
};

struct ModuleSelections {
    ComboSelection power, channel, dataRate, dataLength, baud;
    QByteArray id; // text of the ID box in CP949
};

class CommandBuilder {
public:
    // Clears all ten slots, then fills slots 0 to 5 from the selections; an unselected or
    // out-of-range parameter leaves its slot empty.
    static void Build(CommandTable& table, const ModuleSelections& selections);
};
