#include "cli/Command.h"

#include "cli/CommandLine.h"
#include "cli/ConfigureCommand.h"
#include "cli/FindCommand.h"
#include "cli/PortsCommand.h"
#include "cli/SendCommand.h"

namespace cli {

Command::Command(QString name, QString description, int minPositional, int maxPositional)
    : m_name(std::move(name)), m_description(std::move(description)),
      m_minPositional(minPositional), m_maxPositional(maxPositional)
{
}

std::unique_ptr<Command> Command::Named(const QString& name)
{
    if (name == QLatin1String("ports"))
        return std::make_unique<PortsCommand>();
    if (name == QLatin1String("configure"))
        return std::make_unique<ConfigureCommand>();
    if (name == QLatin1String("send"))
        return std::make_unique<SendCommand>();
    if (name == QLatin1String("find"))
        return std::make_unique<FindCommand>();
    return nullptr;
}

bool Command::Parse(const QStringList& arguments, bool demo)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(m_description);
    AddOptions(parser);
    CommandLine::Parse(parser, arguments, m_name, m_minPositional, m_maxPositional);
    if (parser.isSet(QStringLiteral("help"))) {
        m_helpText = CommandLine::SubcommandHelp(parser, m_name);
        return false;
    }
    Read(parser, demo || parser.isSet(QStringLiteral("demo")));
    return true;
}

} // namespace cli
