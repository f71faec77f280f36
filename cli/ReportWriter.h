// What the command line writes, in one place for every subcommand: messages on standard error,
// received text and results on standard output, a result as a tab-separated line or (--json) one
// JSON object to a line (JSON Lines), so a script reads each port's outcome as it comes. Lines of
// several threads (a bench's ports) never mix. A result that cannot be written is kept for the
// exit status (StandardOutput). On a terminal, text that came from the line never drives it: its
// controls show as escapes (VisibleControls), and the program's own lines start a line of their
// own.
#pragma once

#include "run/PortDescription.h"
#include "run/PortRun.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace cli {

class ReportWriter {
public:
    explicit ReportWriter(bool json = false) : m_json(json) {}
    bool Json() const { return m_json; }

    // One line on standard error.
    static void Say(const QString& text);
    // Bytes on standard output as they are (received text, a listing, --help); false when they
    // could not be written.
    static bool Print(const QByteArray& bytes);
    // Text received from a module on standard output, as the Receive pane shows it: unchanged
    // into a pipe or a file; on a terminal with its controls as escapes, and a line it leaves
    // unfinished is ended before the next line the program writes (on either output). False when
    // it could not be written.
    static bool PrintReceived(const QString& text);
    // One result on standard output: `fields` tab-separated (on a terminal with their controls as
    // escapes), or with --json the object `json`.
    bool Result(const QStringList& fields, const QJsonObject& json) const;

    // A port's object: its COM number ("com", 0 for none), device ("path", the one opened, links
    // resolved) and line settings ("line"); with an outcome also "commands" (the lines sent
    // whole), "received", "error" (why the run stopped, when nobody asked) and "verdict"
    // (`verdict` when given, else the outcome's). `extra` adds or replaces members.
    static QJsonObject PortObject(const PortDescription& port, const PortRun::Outcome* outcome,
                                  const QString& verdict = {}, const QJsonObject& extra = {});
    // The port's column of a result line: "COM3", or "-" for a device with no COM number.
    static QString ComColumn(qint64 comNumber);

private:
    bool m_json;
};

} // namespace cli
