// The one wait between two modules of a --repeat series, on a scripted clock: which Enter counts,
// what a device that goes and comes back does, what ends the series, and that the wait is paced
// (one pause of the device interval per look, never a loop that does not wait).
#include "run/ModuleRounds.h"

#include "serial/EventFd.h"

#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <unistd.h>

using namespace std::chrono;

using Actions = QMap<int, QString>; // by pause index: "enter", "eof", "stop", "away", "back"
Q_DECLARE_METATYPE(Actions)

namespace {

// Every pause returns at once: woken when a wake descriptor is readable, else elapsed after its
// time, and then the test's action for that pause runs, as if it happened meanwhile.
class ScriptClock final : public RunClock {
public:
    struct Step {
        milliseconds duration;
        bool woken;
    };
    std::map<int, std::function<void()>> actions; // by pause index
    int failAt = -1;                              // this pause fails with ENOMEM
    QList<Step> pauses;

    nanoseconds Now() override { return m_now; }
    Wake Pause(nanoseconds duration, std::initializer_list<int> wakeFds) override
    {
        const int index = static_cast<int>(pauses.size());
        if (index == failAt) {
            pauses.append({duration_cast<milliseconds>(duration), false});
            errno = ENOMEM;
            return Wake::Failed;
        }
        // A wait that never ends in a test is a fault of the wait: give up loudly.
        if (index > 1000)
            qFatal("the wait went on past 1000 pauses");
        for (int fd : wakeFds) {
            pollfd poll{fd, POLLIN, 0};
            if (fd >= 0 && ::poll(&poll, 1, 0) > 0) {
                pauses.append({duration_cast<milliseconds>(duration), true});
                return Wake::Woken;
            }
        }
        pauses.append({duration_cast<milliseconds>(duration), false});
        m_now += duration;
        if (const auto action = actions.find(index); action != actions.end())
            action->second();
        return Wake::Elapsed;
    }

private:
    nanoseconds m_now{0};
};

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe()
    {
        for (int fd : {read, write})
            if (fd >= 0)
                ::close(fd);
    }
    void Send(const char* text) const { QVERIFY(::write(write, text, strlen(text)) > 0); }
    void End()
    {
        ::close(write);
        write = -1;
    }
};

} // namespace

Q_DECLARE_METATYPE(ModuleRounds::Next)

class TestModuleRounds : public QObject {
    Q_OBJECT
private slots:
    void waitBetweenModules_data();
    void waitBetweenModules();
};

void TestModuleRounds::waitBetweenModules_data()
{
    QTest::addColumn<QByteArray>("typedDuringTheRun"); // in the input before the result
    QTest::addColumn<bool>("lostInTheRun");            // the run ended with the port lost
    QTest::addColumn<bool>("presentAtFirst");
    QTest::addColumn<Actions>("actions"); // each after its pause
    QTest::addColumn<int>("failAt");
    QTest::addColumn<ModuleRounds::Next>("next");
    QTest::addColumn<int>("pauses");
    QTest::addColumn<int>("wentAwayTold");
    QTest::addColumn<int>("waitError");

    using Next = ModuleRounds::Next;
    QTest::newRow("Enter after the result starts the next module")
        << QByteArray() << false << true << Actions{{2, "enter"}} << -1 << Next::Module << 4 << 0
        << 0;
    QTest::newRow("an Enter typed during the run does not count")
        << QByteArray("\n\n") << false << true << Actions{{3, "eof"}} << -1 << Next::End << 5 << 0
        << 0;
    QTest::newRow("the end of the input during the run ends the series at once")
        << QByteArray("EOF") << false << true << Actions{} << -1 << Next::End << 0 << 0 << 0;
    QTest::newRow("an Enter while the port is away does not count, and the wait stays paced")
        << QByteArray() << false << false << Actions{{1, "enter"}, {6, "back"}} << -1
        << Next::Module << 7 << 0 << 0;
    QTest::newRow("a port lost in its run that comes back starts its next module")
        << QByteArray() << true << true << Actions{} << -1 << Next::Module << 0 << 0 << 0;
    QTest::newRow("a port unplugged and replugged starts its next module")
        << QByteArray() << false << true << Actions{{1, "away"}, {4, "back"}} << -1 << Next::Module
        << 5 << 1 << 0;
    QTest::newRow("the end of the input ends the series")
        << QByteArray() << false << true << Actions{{1, "eof"}} << -1 << Next::End << 3 << 0 << 0;
    QTest::newRow("a stop ends the series")
        << QByteArray() << false << true << Actions{{2, "stop"}} << -1 << Next::End << 3 << 0 << 0;
    QTest::newRow("a wait the system cannot make ends the series, with its reason")
        << QByteArray() << false << true << Actions{} << 1 << Next::End << 2 << 0 << ENOMEM;
}

void TestModuleRounds::waitBetweenModules()
{
    QFETCH(QByteArray, typedDuringTheRun);
    QFETCH(bool, lostInTheRun);
    QFETCH(bool, presentAtFirst);
    QFETCH(Actions, actions);
    QFETCH(int, failAt);
    QFETCH(ModuleRounds::Next, next);
    QFETCH(int, pauses);
    QFETCH(int, wentAwayTold);
    QFETCH(int, waitError);

    Pipe input;
    EventFd stop;
    QVERIFY(input.read >= 0 && stop.Create());
    bool present = presentAtFirst;
    ScriptClock clock;
    clock.failAt = failAt;
    for (auto it = actions.begin(); it != actions.end(); ++it) {
        const QString what = it.value();
        clock.actions[it.key()] = [&, what] {
            if (what == "enter")
                input.Send("\n");
            else if (what == "eof")
                input.End();
            else if (what == "stop")
                stop.Signal();
            else
                present = what == "back";
        };
    }
    if (typedDuringTheRun == "EOF")
        input.End();
    else if (!typedDuringTheRun.isEmpty())
        input.Send(typedDuringTheRun.constData());

    ModuleRounds rounds(clock, input.read, stop.Descriptor());
    const int seen = rounds.ResultIn();
    int waitingTold = 0, wentAway = 0;
    const ModuleRounds::Outcome outcome =
        rounds.Wait({[&] { return present; }, [&](bool) { ++waitingTold; }, [&] { ++wentAway; }},
                    lostInTheRun, seen);
    QCOMPARE(outcome.next, next);
    QCOMPARE(outcome.waitError, waitError);
    // Told once, unless the series was over before the wait began.
    QCOMPARE(waitingTold, typedDuringTheRun == "EOF" ? 0 : 1);
    QCOMPARE(wentAway, wentAwayTold);
    QCOMPARE(clock.pauses.size(), pauses);
    // Paced: every look at the device is a pause of the device interval, and only something
    // that happened (an Enter, the end, a stop) cuts one short.
    int woken = 0;
    for (const ScriptClock::Step& pause : clock.pauses) {
        QCOMPARE(pause.duration, ModuleRounds::kDevicePollInterval);
        woken += pause.woken ? 1 : 0;
    }
    QVERIFY2(woken <= 1, qPrintable(QString::number(woken)));
}

QTEST_GUILESS_MAIN(TestModuleRounds)
#include "tst_modulerounds.moc"
