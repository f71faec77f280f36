// The six module parameters of a configure command: each option takes the item as the window
// lists it (blanks trimmed, matched whole) or the command's two-digit parameter; --id takes two
// bytes of code page 949; --defaults fills the six defaults, which the other options override.
#pragma once

#include "module/CommandBuilder.h"

#include <QCommandLineOption>
#include <QList>
#include <QStringList>

class QCommandLineParser;

namespace cli {

class ParameterChoice {
public:
    static QList<QCommandLineOption> Options();
    // The selections the options name; throws UsageError for a value that is no item, an ID that
    // is not two CP949 bytes, or no parameter at all.
    static ModuleSelections FromParser(const QCommandLineParser& parser);

    // The list index that `value` names among `items`: a trimmed item, or the two-digit parameter
    // (index + parameterOffset); -1 when it names none.
    static int IndexOf(const QStringList& items, const QString& value, int parameterOffset);
};

} // namespace cli
