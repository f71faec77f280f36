// The ports discovery lists, looked up by COM number: what the record and the command line show
// for a port, by the same names the Port Setting dialog shows.
#pragma once

#include "ports/SSerInfo.h"

#include <QList>
#include <QString>

class PortDirectory {
public:
    // The ports of this machine; what could be listed before a discovery failure.
    static QList<SSerInfo> List();
    // The COM number of a friendly name's " (COMn)" suffix; 0 when it has none.
    static int ComNumberOf(const QString& friendlyName);
    // The friendly name of a COM number; empty when discovery does not list it.
    static QString NameOf(int comNumber);
};
