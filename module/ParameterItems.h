// The items of the six module selections as the main window lists them, in list order: the list
// index is what the command builder turns into the command's parameter.
#pragma once

#include <QStringList>

class ParameterItems {
public:
    static QStringList Power();      // "-20dBm" … "  0dBm", right-aligned to six characters
    static QStringList Channel();    // "00" … "85"
    static QStringList DataRate();   // "250kbps(00)", "1Mbps(01)"
    static QStringList DataLength(); // "01" … "26"
    static QStringList Baud();       // "  2,400 bps" … "230,400 bps", right-aligned to eleven
};
