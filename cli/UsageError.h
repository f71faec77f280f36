// A command line that cannot be run: one line naming the option and the values it takes.
#pragma once

#include <QString>

namespace cli {

struct UsageError {
    QString text;
};

} // namespace cli
