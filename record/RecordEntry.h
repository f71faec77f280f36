// One line of the configuration record: which port a run went to, what it sent, how it ended and
// what came back.
#pragma once

#include "serial/LineConfig.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QString>

struct RecordEntry {
    QDateTime time;       // when the run began; written as ISO 8601 with offset
    QString frontEnd;     // "window" or "command line"
    qint64 comNumber = 0; // 0 when the port is a device path with no COM number; may lie past
                          // COM254 (the number config.ini's index asks for)
    QString devicePath;
    QString deviceName;      // as Port Setting shows it, empty when discovery does not list it
    QString lineSettings;    // e.g. "115200 8N1, no flow control" (DescribeLine)
    QByteArrayList commands; // the command lines sent (CP949), each without its LF
    QString verdict;         // one of the texts in namespace record
    QString received;        // text received during the run, as the pane shows it (capped on write)

    // The line settings in words: rate, data bits, parity letter, stop bits, flow control.
    static QString DescribeLine(const LineConfig& config);
};

namespace record {
inline constexpr char kAcknowledged[] = "acknowledged", kNotAcknowledged[] = "not acknowledged",
                      kStopped[] = "stopped", kPortLost[] = "port lost",
                      kWriteFailed[] = "write failed";
inline constexpr char kWindow[] = "window", kCommandLine[] = "command line";
inline constexpr qsizetype kReceivedCapBytes = 4096; // UTF-8 bytes of received text kept
} // namespace record
