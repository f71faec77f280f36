// orbex-util ports: the ports the Port Setting dialog lists, with COM number, device path and
// name, one line each or a JSON array.
#pragma once

#include "ports/SSerInfo.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace cli {

class PortsCommand {
public:
    // Throws UsageError.
    static int Run(const QStringList& arguments);
    // "COM3<TAB>/dev/ttyUSB0<TAB>name" lines, or the JSON array. In a line a path or name keeps
    // one field on one line: a backslash, TAB, LF or CR in it is written \\, \t, \n or \r.
    static QByteArray Text(const QList<SSerInfo>& ports);
    static QByteArray Json(const QList<SSerInfo>& ports);
    static QString Escaped(const QString& field);
};

} // namespace cli
