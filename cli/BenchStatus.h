// What a `configure` over its ports comes to: the counts over every port, the summary line a
// bench prints, and the exit status a script reads.
#pragma once

#include "run/Bench.h"

#include <QList>
#include <QString>

namespace cli {

struct BenchCounts {
    int ports = 0;
    int ran = 0;         // ports that were opened and ran
    int cannotOpen = 0;  // ports that could not be opened (not busy)
    int busy = 0;        // ports another program held
    int lost = 0;        // ports a run of which ended with the port lost
    int writeFailed = 0; // ports a run of which stopped on a failed write
    int runs = 0;        // modules configured over every port
    int acknowledged = 0;

    static BenchCounts Of(const QList<Bench::Tally>& tallies);
};

class BenchStatus {
public:
    // 0 when every run acknowledged; else the first that applies of 3 (a port could not be
    // opened, a port given by name was busy, or no port ran at all; a busy port --all skipped
    // counts for none), 4 (a port went away during its run), 5 (a write to a port failed) and 1
    // (a module did not answer, or a run was stopped). A --repeat series tells only whether every
    // module was acknowledged (0) or not (1), once its ports could be opened.
    static int ExitStatus(const BenchCounts& counts, bool all, bool repeat);
    // "3 ports: 2 acknowledged, 1 not acknowledged (1 lost), 1 busy (skipped)", or with --repeat
    // "2 ports: configured 5, acknowledged 5, not acknowledged 0".
    static QString Summary(const BenchCounts& counts, bool all, bool repeat);
};

} // namespace cli
