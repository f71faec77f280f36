// --json: one JSON object per port and result, one to a line (JSON Lines) on standard output, so
// a script reads each port's outcome as it comes; messages stay on standard error.
#pragma once

#include "run/PortRun.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace cli {

class JsonReport {
public:
    // The port's COM number ("com", 0 for none), device ("path", links resolved) and line
    // settings ("line"); with an outcome also "commands" (the lines sent whole), "received",
    // "verdict" (`verdict` when given, else the outcome's) and "error" (why the run stopped, when
    // a write failed). `extra` adds or replaces members.
    static QJsonObject Object(const PortSession& port, const PortRun::Outcome* outcome,
                              const QString& verdict = {}, const QJsonObject& extra = {});
    // The object as one line, ending in LF.
    static QByteArray Line(const QJsonObject& object);
};

} // namespace cli
