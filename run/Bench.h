// A production bench of 1 to N ports: every port runs the same configuration at the same time,
// each on its own thread and link, with its own pauses, check and record line; with --repeat one
// module after another on each, with ModuleRounds' one wait between two modules. What is said on
// the way is the front end's (Report): `configure` on one port and on many say it differently.
#pragma once

#include "module/RunClock.h"
#include "run/LineRequest.h"
#include "run/ModuleRounds.h"
#include "run/PortRun.h"
#include "run/PortSession.h"

#include <QByteArrayList>
#include <QList>
#include <QString>

class Bench {
public:
    // The front end's output, called on the ports' threads (several at once).
    class Report {
    public:
        virtual ~Report() = default;
        // The port could not be opened at the start (the link's LastOpenFailure says why).
        virtual void CannotOpen(const PortSession& port) = 0;
        // Line `index` (from 1) of `count` is about to go out.
        virtual void LineStarting(const PortSession& port, int index, int count,
                                  const QByteArray& line) = 0;
        // A run's result; `module` counts the port's modules from 1 in a series, else 0.
        virtual void Finished(const PortSession& port, const PortRun::Outcome& outcome,
                              int module) = 0;
        // Between two modules: the wait begins (gone: the device is away), the device went away,
        // the device is there but could not be opened again, a wait could not be made.
        virtual void Waiting(const PortSession& port, bool gone) = 0;
        virtual void WentAway(const PortSession& port) = 0;
        virtual void CannotReopen(const PortSession& port) = 0;
        virtual void WaitFailed(const PortSession& port, int error) = 0;
    };

    struct Setup {
        bool repeat = false;
        int inputFd = -1; // where Enter comes from in a series
        PortRun::Setup run;
    };

    // How one port fared.
    struct Tally {
        enum class State { Ran, CannotOpen, Busy };
        State state = State::Ran;
        int configured = 0; // runs that sent a command whole (a stop before one counts none)
        int acknowledged = 0;
        bool lost = false;        // a run of it ended with the port lost
        bool writeFailed = false; // a run of it stopped on a write that failed
    };

    // Every pause waits on `clock`; the clock and the report outlive the bench.
    Bench(RunClock& clock, Setup setup, Report& report);

    // Runs `lines` (each ending in LF) on every port at once, until each port's run (or series)
    // ends; one tally per port, in order.
    QList<Tally> Run(const QList<LineRequest>& ports, const QByteArrayList& lines);

private:
    void RunPort(const LineRequest& request, const QByteArrayList& lines, Tally& tally);
    // A port whose thread could not be started (errno `error`): reported as one that cannot be
    // opened, on the calling thread.
    void NotStarted(const LineRequest& request, Tally& tally, int error);
    enum class Reopen { Opened, NotOpened, Ended };
    // The port opened again after a module, trying a few times: a device that has just come back
    // may still be settling (its permissions set, an earlier close finishing). Ended: a stop, or
    // a wait that could not be made.
    Reopen OpenSoon(PortRun& run);

    RunClock& m_clock;
    Setup m_setup;
    Report& m_report;
    ModuleRounds m_rounds;
};
