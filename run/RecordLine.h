// The record's line for one transmission, built the same way for the window and the command line:
// when it began, the front end, the port as PortDescription names it, then the commands sent whole,
// the verdict and what came back; and the record file it goes to, whose lock is waited for on the
// run's clock.
#pragma once

#include "module/RunClock.h"
#include "record/ConfigurationRecord.h"
#include "record/RecordEntry.h"
#include "run/PortDescription.h"

#include <QByteArray>
#include <QString>

class RecordLine {
public:
    enum class FrontEnd { Window, CommandLine };

    // The line of a transmission to `port` beginning now.
    static RecordEntry Begin(const PortDescription& port, FrontEnd frontEnd);
    // A line as the commands column holds it: without its LF.
    static QByteArray Command(const QByteArray& line);
    // The record at `path` (empty: none), another program's lock waited for on `clock` at most
    // ConfigurationRecord::kLockWait, cut short once `stopFd` (-1: none) is readable. The clock
    // outlives the record.
    static ConfigurationRecord Record(const QString& path, RunClock& clock, int stopFd = -1);
};
