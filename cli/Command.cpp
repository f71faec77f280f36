/*
 * Keeps a subcommand's name, description and positional bounds. Parse lets the subclass add its
 * options, hands the shared options and checks to CommandLine::Parse, then either stores the help
 * text or calls Read.
 */
#include "cli/Command.h"

#include "cli/CommandLine.h"

#include <utility>

namespace cli {

Command::Command(QString name, QString description, int minPositional, int maxPositional)
    : m_name(std::move(name)), m_description(std::move(description)),
      m_minPositional(minPositional), m_maxPositional(maxPositional)
{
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
