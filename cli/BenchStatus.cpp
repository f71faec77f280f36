/*
 * Folds the per-port tallies of a configure into one BenchCounts, then reads those counts twice:
 * once for the exit status a script checks and once for the summary line. Of must run first;
 * ExitStatus and Summary only read the result and take the same all and repeat flags, so both
 * treat busy ports and repeat series alike.
 */
#include "cli/BenchStatus.h"

#include "cli/ExitStatus.h"

namespace cli {

BenchCounts BenchCounts::Of(const QList<Bench::Tally>& tallies)
{
    BenchCounts counts;
    counts.ports = static_cast<int>(tallies.size());
    // Busy and CannotOpen tallies leave the loop by continue, so ran, runs, acknowledged, lost and
    // writeFailed count only ports that ran, while ports counts every tally.
    for (const Bench::Tally& tally : tallies) {
        switch (tally.state) {
        case Bench::Tally::State::Busy:
            ++counts.busy;
            continue;
        case Bench::Tally::State::CannotOpen:
            ++counts.cannotOpen;
            continue;
        case Bench::Tally::State::Ran:
            break;
        }
        ++counts.ran;
        counts.runs += tally.configured;
        counts.acknowledged += tally.acknowledged;
        // lost and writeFailed count ports, not runs: a port adds at most 1 to each, however many
        // of its runs were affected.
        counts.lost += tally.lost ? 1 : 0;
        counts.writeFailed += tally.writeFailed ? 1 : 0;
    }
    return counts;
}

int BenchStatus::ExitStatus(const BenchCounts& counts, bool all, bool repeat)
{
    // Checks run in order, so a port that could not be opened outweighs a lost one. With all true,
    // busy 2 and ran 0, the status is still kExitCannotOpen, because nothing ran.
    if (counts.cannotOpen > 0 || (counts.busy > 0 && !all) || counts.ran == 0)
        return kExitCannotOpen;
    if (counts.lost > 0 && !repeat)
        return kExitPortLost;
    if (counts.writeFailed > 0 && !repeat)
        return kExitWriteFailed;
    // The runs > 0 test keeps zero runs from counting as acknowledged. Runs 5 and acknowledged 5
    // give kExitAcknowledged; runs 5 and acknowledged 4 give kExitNotAcknowledged.
    return counts.runs > 0 && counts.acknowledged == counts.runs ? kExitAcknowledged
                                                                 : kExitNotAcknowledged;
}

QString BenchStatus::Summary(const BenchCounts& counts, bool all, bool repeat)
{
    // Runs 3 and acknowledged 2 give 1 not acknowledged.
    const int notAcknowledged = counts.runs - counts.acknowledged;
    QString summary = repeat ? QStringLiteral("%1 ports: configured %2, acknowledged %3, not "
                                              "acknowledged %4")
                                   .arg(counts.ports)
                                   .arg(counts.runs)
                                   .arg(counts.acknowledged)
                                   .arg(notAcknowledged)
                             : QStringLiteral("%1 ports: %2 acknowledged, %3 not acknowledged")
                                   .arg(counts.ports)
                                   .arg(counts.acknowledged)
                                   .arg(notAcknowledged);
    if (counts.lost > 0)
        summary += QStringLiteral(" (%1 lost)").arg(counts.lost);
    if (counts.writeFailed > 0)
        summary += QStringLiteral(" (%1 stopped by a failed write)").arg(counts.writeFailed);
    if (counts.cannotOpen > 0)
        summary += QStringLiteral(", %1 could not be opened").arg(counts.cannotOpen);
    if (counts.busy > 0)
        summary += all ? QStringLiteral(", %1 busy (skipped)").arg(counts.busy)
                       : QStringLiteral(", %1 busy").arg(counts.busy);
    return summary;
}

} // namespace cli
