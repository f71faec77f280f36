// What `configure` says as its bench goes, on one port or on many. One port: the received text on
// standard output, a progress line per command on a terminal, the verdict ("module N: ..." in a
// series) and the advice on standard error, a prompt before each wait; JSON in place of the
// received text. Many ports: one result per port on standard output as it finishes (COM number,
// device, verdict, first answer line; or its JSON), failures on standard error.
#pragma once

#include "cli/ReportWriter.h"
#include "run/Bench.h"

namespace cli {

class ConfigureReport final : public Bench::Report {
public:
    enum class Ports { One, Many };
    // `all`: the ports are every port listed, so a busy one is only reported on standard output.
    ConfigureReport(Ports ports, bool json, bool all);

    void CannotOpen(const PortSession& port) override;
    void LineStarting(const PortSession& port, int index, int count,
                      const QByteArray& line) override;
    void Finished(const PortSession& port, const PortRun::Outcome& outcome, int module) override;
    void Waiting(const PortSession& port, bool gone) override;
    void WentAway(const PortSession& port) override;
    void CannotReopen(const PortSession& port) override;
    void WaitFailed(const PortSession& port, int error) override;

private:
    // One port's line of many, and with --json its object.
    void PortResult(const PortSession& port, const PortRun::Outcome* outcome,
                    const QString& verdict, int module) const;

    Ports m_ports;
    ReportWriter m_writer;
    bool m_all;
    bool m_progress; // standard error is a terminal
};

} // namespace cli
