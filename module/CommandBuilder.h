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
    QByteArray id; // text of the ID box in CP949 (see IdBytes)
};

class CommandBuilder {
public:
    // Clears all ten slots, then fills slots 0 to 5 from the selections; an unselected or
    // out-of-range parameter leaves its slot empty.
    static void Build(CommandTable& table, const ModuleSelections& selections);
    // The ID text as the bytes the module gets: empty when a character has no code in CP949,
    // which leaves the ID's slot empty rather than sending a substitute.
    static QByteArray IdBytes(const QString& idText);
};
