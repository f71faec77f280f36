// The window's own options, parsed before any application object exists: a mistyped subcommand or
// a bad option is a usage error on standard error, with no display touched. A new window option
// is one more entry in Options() and one more field of WindowRequest.
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace cli {

struct WindowRequest {
    bool demo = false;
    std::uint32_t demoUartRate = 0; // 0: the simulated module's default
    bool configInXdg = false;
    // The Receive pane's line limit from --scrollback-lines or ORBEX_SCROLLBACK_LINES (the
    // option wins); none: the pane's default. 0: no limit.
    std::optional<qint64> scrollbackLines;
};

class WindowOptions {
public:
    static QList<QCommandLineOption> Options();
    // Throws UsageError for an unknown option, a missing or bad value, or any positional word
    // (none is a subcommand here: the window takes none).
    static WindowRequest Parse(const QStringList& arguments);
};

} // namespace cli
