#include "run/Bench.h"

#include "serial/CComm.h"

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

Bench::Bench(RunClock& clock, Setup setup, Report& report)
    : m_clock(clock), m_setup(std::move(setup)), m_report(report),
      m_rounds(clock, m_setup.inputFd, m_setup.run.stopFd)
{
}

QList<Bench::Tally> Bench::Run(const QList<LineRequest>& ports, const QByteArrayList& lines)
{
    if (!m_setup.run.directory)
        m_setup.run.directory = std::make_shared<const PortDirectory>();
    QList<Tally> tallies(ports.size());
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(ports.size()));
    for (qsizetype i = 0; i < ports.size(); ++i) {
        try {
            threads.emplace_back(
                [this, &ports, &lines, &tallies, i] { RunPort(ports[i], lines, tallies[i]); });
        } catch (const std::system_error& error) {
            NotStarted(ports[i], tallies[i], error.code().value());
        } catch (const std::bad_alloc&) {
            NotStarted(ports[i], tallies[i], ENOMEM);
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    return tallies;
}

void Bench::NotStarted(const LineRequest& request, Tally& tally, int error)
{
    // Out of threads or memory: the port cannot be opened for its run, which is said as any
    // other open failure, and the other ports go on.
    CComm link;
    const PortRun run(link, m_clock, request, m_setup.run);
    const PortDescription& port = run.Session().Port();
    link.NoteOpenFailure(
        serial::OpenFailure::FromErrno(port.ComNumber(), port.DevicePath(), error));
    tally.state = Tally::State::CannotOpen;
    m_report.CannotOpen(run.Session());
}

Bench::Reopen Bench::OpenSoon(PortRun& run)
{
    constexpr int kTries = 10;
    for (int i = 0; i < kTries; ++i) {
        if (run.Open())
            return Reopen::Opened;
        const RunClock::Wake wake =
            m_clock.Pause(ModuleRounds::kDevicePollInterval, {m_setup.run.stopFd});
        if (wake == RunClock::Wake::Failed)
            m_report.WaitFailed(run.Session(), errno);
        if (wake != RunClock::Wake::Elapsed)
            return Reopen::Ended;
    }
    return Reopen::NotOpened;
}

void Bench::RunPort(const LineRequest& request, const QByteArrayList& lines, Tally& tally)
{
    // The port's own link, its device looked up in the command's one port map.
    CComm link;
    link.SetDeviceOpener(PortSession::MappedOpener(m_setup.run.directory));
    PortRun run(link, m_clock, request, m_setup.run);
    const PortSession& port = run.Session();
    if (!run.Open()) {
        const bool busy = run.OpenFailure().Why() == serial::OpenFailure::Cause::Busy;
        tally.state = busy ? Tally::State::Busy : Tally::State::CannotOpen;
        m_report.CannotOpen(port);
        return;
    }
    const ModuleRounds::Port waits{
        [&port] { return port.DeviceExists(); },
        [this, &port](bool gone) { m_report.Waiting(port, gone); },
        [this, &port] { m_report.WentAway(port); },
    };
    // Between two modules; false when the series ends.
    auto nextModule = [&](bool wentAway, int seen) {
        const ModuleRounds::Outcome wait = m_rounds.Wait(waits, wentAway, seen);
        if (wait.waitError != 0)
            m_report.WaitFailed(port, wait.waitError);
        return wait.next == ModuleRounds::Next::Module;
    };
    for (;;) {
        int index = 0;
        const PortRun::Outcome outcome = run.Configure(lines, [&](const QByteArray& line) {
            m_report.LineStarting(port, ++index, static_cast<int>(lines.size()), line);
        });
        // Only an Enter given after this result counts for the next module.
        const int seen = m_setup.repeat ? m_rounds.ResultIn() : 0;
        const int module = tally.configured + 1;
        // A run stopped before its first command went out whole configured nothing.
        if (outcome.verdict != PortRun::Verdict::Stopped || !outcome.sent.isEmpty())
            ++tally.configured;
        if (outcome.verdict == PortRun::Verdict::Acknowledged)
            ++tally.acknowledged;
        if (outcome.verdict == PortRun::Verdict::PortLost)
            tally.lost = true;
        if (outcome.verdict == PortRun::Verdict::WriteFailed)
            tally.writeFailed = true;
        m_report.Finished(port, outcome, m_setup.repeat ? module : 0);
        run.Close();
        if (!m_setup.repeat || !nextModule(outcome.verdict == PortRun::Verdict::PortLost, seen))
            return;
        // The port is back or Enter was pressed; a port that has just come back may need a moment
        // before it can be opened. One that cannot be says why, and waits for the next Enter or
        // for its device to go and come back.
        for (Reopen reopen = OpenSoon(run); reopen != Reopen::Opened; reopen = OpenSoon(run)) {
            if (reopen == Reopen::Ended || m_rounds.Ended())
                return;
            // An Enter from the moment it says why counts.
            const int seen = m_rounds.Round();
            const bool there = port.DeviceExists();
            if (there)
                m_report.CannotReopen(port);
            if (!nextModule(!there, seen))
                return;
        }
    }
}
