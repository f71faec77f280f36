// orbex-util ports: the ports the Port Setting dialog lists, with COM number, device path and
// name, one line each or a JSON array.
#pragma once

#include "cli/Command.h"
#include "ports/SSerInfo.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace cli {

class PortsCommand final : public Command {
public:
    PortsCommand();
    int Run(const Context& context) override;
    // "COM3<TAB>/dev/ttyUSB0<TAB>name" lines, or the JSON array. In a line a path or name keeps
    // one field on one line: a backslash, TAB, LF or CR in it is written \\, \t, \n or \r.
    static QByteArray Text(const QList<SSerInfo>& ports);
    static QByteArray Json(const QList<SSerInfo>& ports);
    static QString Escaped(const QString& field);

protected:
    void AddOptions(QCommandLineParser& parser) const override;
    void Read(const QCommandLineParser& parser, bool demo) override;

private:
    bool m_json = false;
};

} // namespace cli
