// orbex-util send: one fixed command (factory-default, show-settings, show-commands) or a raw line
// to the module; prints what comes back within --wait seconds and tells whether "MOD" was in it.
#pragma once

#include "cli/Command.h"
#include "cli/LineOptions.h"

#include <QByteArray>
#include <QString>

namespace cli {

struct SendRequest {
    QByteArray line; // with its LF
    LineRequest port;
    int waitMs = 1000;
    bool json = false;
    QString recordPath;
};

class SendCommand final : public Command {
public:
    // A command line without its LF: with it, it fills the module's 99-character line.
    static constexpr int kMaxLineBytes = 98;
    static constexpr double kMaxWaitSeconds = 3600;

    SendCommand();
    const SendRequest& Request() const { return m_request; }
    int Run(const Context& context) override;

    // The line for COMMAND: a fixed command's name or a raw line, which gets an LF; throws
    // UsageError for a raw line with a control character, one beyond 99 bytes, or one that has
    // characters outside code page 949.
    static QByteArray LineFor(const QString& command);

protected:
    void AddOptions(QCommandLineParser& parser) const override;
    void Read(const QCommandLineParser& parser, bool demo) override;

private:
    SendRequest m_request;
};

} // namespace cli
